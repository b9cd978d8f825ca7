// The window (VOI LUT) module: the window centre and width in which an image is shown.
#pragma once

#include <blitz/array.h>

#include "Dicom/Module.h"

namespace VoDicom
{

// The width is a 32-bit number so that it never wraps: an image spanning the whole 16-bit
// range gives 65535. The window rule keeps it at 1 or more, the least width DICOM allows,
// so a constant image still gives a valid window.
class ImageVOILUTModule : public Module
{
public:
  // Width and level 0.
  ImageVOILUTModule();
  ImageVOILUTModule(int windowWidth, short windowLevel);
  // Width and level from the pixel range of the image (the window rule).
  explicit ImageVOILUTModule(blitz::Array<short, 2> const& image);

  // The window rule, then the module is dirty.
  void UpdateWindowWidthWindowLevel(blitz::Array<short, 2> const& image);

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  // Absent elements leave their fields; a text that is no number reads as 0.
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(int, windowWidth, WindowWidth)
  VO_DICOM_FIELD(short, windowLevel, WindowLevel)

private:
  void Compute(blitz::Array<short, 2> const& image);
};

}  // namespace VoDicom
