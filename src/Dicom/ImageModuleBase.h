// The general image module: instance and acquisition numbers, images in the acquisition,
// content and acquisition dates and times, and the referenced images.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Dicom/Module.h"

namespace VoDicom
{

// Every element is written, an empty text as an empty element; the referenced image sequence
// only when there is a referenced image.
class ImageModuleBase : public Module
{
public:
  // No referenced images, empty texts, numbers 0.
  ImageModuleBase();
  explicit ImageModuleBase(int instanceNumber);

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  // Absent elements leave their fields; the referenced images become as many as the sequence
  // has items.
  void Read(DataSet const& dataSet) override;

  // Referenced SOP class UID, referenced SOP instance UID.
  using ReferencedImage = std::pair<std::string, std::string>;

  VO_DICOM_FIELD(std::vector<ReferencedImage>, referencedImages, ReferencedImages)
  VO_DICOM_FIELD(std::string, contentDate, ContentDate)
  VO_DICOM_FIELD(std::string, contentTime, ContentTime)
  VO_DICOM_FIELD(std::string, acquisitionDate, AcquisitionDate)
  VO_DICOM_FIELD(std::string, acquisitionTime, AcquisitionTime)
  VO_DICOM_FIELD(int, instanceNumber, InstanceNumber)
  VO_DICOM_FIELD(int, imagesInAcquisition, ImagesInAcquisition)
  VO_DICOM_FIELD(int, acquisitionNumber, AcquisitionNumber)
};

}  // namespace VoDicom
