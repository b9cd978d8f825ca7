// The frame-of-reference module: the UID of the patient coordinate frame and the position
// reference indicator.
#pragma once

#include <string>

#include "Dicom/Module.h"

namespace VoDicom
{

class FrameOfReferenceModule : public Module
{
public:
  // Both empty; no UID is made.
  FrameOfReferenceModule();
  FrameOfReferenceModule(std::string const& uid, std::string const& positionReferenceIndicator);

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, frameOfReferenceUid, FrameOfReferenceUid)
  VO_DICOM_FIELD(std::string, positionReferenceIndicator, PositionReferenceIndicator)
};

}  // namespace VoDicom
