// The image plane module: pixel spacing, image orientation and position, slice thickness and
// slice location.
#pragma once

#include <string>

#include "Dicom/Module.h"

namespace VoDicom
{

// Orientation and position are complete DS texts made by the caller; the numbers are written
// here: the spacings and the thickness with six significant digits, the slice location with
// ten decimals.
class ImagePlaneModule : public Module
{
public:
  // Empty texts, numbers 0.
  ImagePlaneModule();
  // Slice location and plane code 0; the image series writer sets both afterwards.
  ImagePlaneModule(float columnSpacing, float rowSpacing, std::string const& orientation,
                   std::string const& position, float sliceThickness);

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  // A pixel spacing of fewer than two values sets both spacings to 0.
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, orientation, Orientation)
  VO_DICOM_FIELD(std::string, position, Position)
  VO_DICOM_FIELD(float, sliceThickness, SliceThickness)
  VO_DICOM_FIELD(float, sliceLocation, SliceLocation)
  // The horizontal pixel size: the second value of the pixel spacing.
  VO_DICOM_FIELD(float, columnSpacing, ColumnSpacing)
  // The vertical pixel size: the first value of the pixel spacing.
  VO_DICOM_FIELD(float, rowSpacing, RowSpacing)
  // A one-character code of the image plane, kept with the orientation for the image series
  // writer; neither written nor read.
  VO_DICOM_FIELD(unsigned char, planeCode, PlaneCode)
};

}  // namespace VoDicom
