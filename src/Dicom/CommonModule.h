// The SOP common module: the SOP class and instance UIDs of one image. A copy is a new
// instance: it gets a SOP instance UID of its own and is dirty.
#pragma once

#include <string>

#include "Dicom/Module.h"

namespace VoDicom
{

class CommonModule : public Module
{
public:
  // An empty SOP class UID.
  CommonModule();
  explicit CommonModule(std::string const& sopClassUid);
  CommonModule(CommonModule const& other);
  CommonModule& operator=(CommonModule const& other);

  boost::shared_ptr<Module> Clone() const override;
  // Also the specific character set ISO_IR 100.
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, sopClassUid, SopClassUid)
  VO_DICOM_FIELD(std::string, sopInstanceUid, SopInstanceUid)
};

}  // namespace VoDicom
