/*
 * Writes and reads the image plane attributes of a data set: pixel spacing, slice location, slice
 * thickness, orientation and position. Write turns the float fields into texts and inserts every
 * element with InsertPolicy::Always, so zeros and empty texts are written too. Read parses the
 * texts back, and the orientation and position texts pass through unchanged. The plane code is
 * touched by neither.
 */
#include "Dicom/ImagePlaneModule.h"

#include <vector>

#include "Dicom/DataSet.h"
#include "Dicom/ValueFormat.h"

namespace VoDicom
{

namespace
{

unsigned short const PixelSpacingGroup = 0x0028;
unsigned short const PixelSpacingElement = 0x0030;
unsigned short const SliceLocationGroup = 0x0020;
unsigned short const SliceLocationElement = 0x1041;
unsigned short const SliceThicknessGroup = 0x0018;
unsigned short const SliceThicknessElement = 0x0050;
unsigned short const OrientationGroup = 0x0020;
unsigned short const OrientationElement = 0x0037;
unsigned short const PositionGroup = 0x0020;
unsigned short const PositionElement = 0x0032;

// Digits after the decimal point for the slice location only; the spacings and the thickness use
// ToString's default formatting.
int const SliceLocationDecimals = 10;

}  // namespace

ImagePlaneModule::ImagePlaneModule()
    : sliceThickness(0), sliceLocation(0), columnSpacing(0), rowSpacing(0), planeCode(0)
{
}

ImagePlaneModule::ImagePlaneModule(float columns, float rows, std::string const& imageOrientation,
                                   std::string const& imagePosition, float thickness)
    : orientation(imageOrientation),
      position(imagePosition),
      sliceThickness(thickness),
      sliceLocation(0),
      columnSpacing(columns),
      rowSpacing(rows),
      planeCode(0)
{
}

boost::shared_ptr<Module> ImagePlaneModule::Clone() const
{
  return boost::shared_ptr<Module>(new ImagePlaneModule(*this));
}

void ImagePlaneModule::Write(DataSet const& dataSet) const
{
  // Row spacing first: DICOM gives the distance between rows before that between columns.
  dataSet.Insert<std::string>(PixelSpacingGroup, PixelSpacingElement,
                              ToString<float>(rowSpacing) + "\\" + ToString<float>(columnSpacing),
                              InsertPolicy::Always);
  dataSet.Insert<std::string>(SliceLocationGroup, SliceLocationElement,
                              ToString<float>(sliceLocation, SliceLocationDecimals),
                              InsertPolicy::Always);
  dataSet.Insert<std::string>(SliceThicknessGroup, SliceThicknessElement,
                              ToString<float>(sliceThickness), InsertPolicy::Always);
  dataSet.Insert<std::string>(OrientationGroup, OrientationElement, orientation,
                              InsertPolicy::Always);
  dataSet.Insert<std::string>(PositionGroup, PositionElement, position, InsertPolicy::Always);
}

void ImagePlaneModule::Read(DataSet const& dataSet)
{
  std::string text;
  // The spacing text is parsed whatever Get returns, so an absent spacing comes to the same as one
  // with fewer than two values.
  dataSet.Get(text, PixelSpacingGroup, PixelSpacingElement);
  std::vector<float> spacing;
  Parse<float>(spacing, text);
  // For a spacing text "0.5\0.7", the row spacing is 0.5 and the column spacing 0.7, the same
  // order Write uses; with a single value, neither spacing takes it and both become 0.
  rowSpacing = spacing.size() < 2 ? 0.0f : spacing[0];
  columnSpacing = spacing.size() < 2 ? 0.0f : spacing[1];
  // Orientation and position take whatever Get leaves, while thickness and location below keep
  // their previous values when Get returns false.
  dataSet.Get(orientation, OrientationGroup, OrientationElement);
  dataSet.Get(position, PositionGroup, PositionElement);
  if (dataSet.Get(text, SliceThicknessGroup, SliceThicknessElement))
  {
    sliceThickness = Cast<float>(text);
  }
  if (dataSet.Get(text, SliceLocationGroup, SliceLocationElement))
  {
    sliceLocation = Cast<float>(text);
  }
}

}  // namespace VoDicom
