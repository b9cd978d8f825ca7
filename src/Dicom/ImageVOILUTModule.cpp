/*
 * Derives, writes and reads the display window of an image. Compute scans the grayscale pixels for
 * their smallest and largest values and sets width and level from them. Write stores the level as
 * the window center and the width as the window width, both as DS texts. Read takes either back
 * only when Get finds it.
 */
#include "Dicom/ImageVOILUTModule.h"

#include <algorithm>

#include "Dicom/DataSet.h"
#include "Dicom/ValueFormat.h"

namespace VoDicom
{

namespace
{

unsigned short const WindowGroup = 0x0028;
unsigned short const CenterElement = 0x1050;
unsigned short const WidthElement = 0x1051;

// Lower bound of the width: a constant image, whose largest and smallest values are equal, would
// otherwise give 0.
int const MinimumWidth = 1;

}  // namespace

ImageVOILUTModule::ImageVOILUTModule() : windowWidth(0), windowLevel(0) {}

ImageVOILUTModule::ImageVOILUTModule(int width, short level)
    : windowWidth(width), windowLevel(level)
{
}

ImageVOILUTModule::ImageVOILUTModule(blitz::Array<short, 2> const& image)
    : windowWidth(0), windowLevel(0)
{
  Compute(image);
}

// Unlike the constructor that takes an image, this also marks the module dirty.
void ImageVOILUTModule::UpdateWindowWidthWindowLevel(blitz::Array<short, 2> const& image)
{
  Compute(image);
  SetDirty();
}

void ImageVOILUTModule::Compute(blitz::Array<short, 2> const& image)
{
  // The bounds start inverted so that the first pixel sets both; an empty image keeps them, giving
  // width max(1, -65535) = 1 and level (-32768 + 32767) / 2 = 0.
  int largest = -32768;
  int smallest = 32767;
  // Blitz++'s iterators of an array without elements offset its null data pointer.
  if (image.numElements() > 0)
  {
    for (auto it = image.begin(); it != image.end(); ++it)
    {
      largest = std::max<int>(largest, *it);
      smallest = std::min<int>(smallest, *it);
    }
  }
  // Pixels from -100 to 300 give width 400 and level 100; pixels from -3 to 0 give width 3 and
  // level -1, since the division truncates toward zero.
  windowWidth = std::max(MinimumWidth, largest - smallest);
  // Both lie in the 16-bit range, and so does their mean.
  windowLevel = static_cast<short>((largest + smallest) / 2);
}

boost::shared_ptr<Module> ImageVOILUTModule::Clone() const
{
  return boost::shared_ptr<Module>(new ImageVOILUTModule(*this));
}

void ImageVOILUTModule::Write(DataSet const& dataSet) const
{
  dataSet.Insert<VRType::DS, short>(WindowGroup, CenterElement, windowLevel, InsertPolicy::Always);
  dataSet.Insert<VRType::DS, int>(WindowGroup, WidthElement, windowWidth, InsertPolicy::Always);
}

void ImageVOILUTModule::Read(DataSet const& dataSet)
{
  std::string text;
  if (dataSet.Get(text, WindowGroup, CenterElement))
  {
    windowLevel = Cast<short>(text);
  }
  if (dataSet.Get(text, WindowGroup, WidthElement))
  {
    windowWidth = Cast<int>(text);
  }
}

}  // namespace VoDicom
