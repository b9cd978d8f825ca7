#include "Core/Clipper.h"

namespace VoRecon
{

namespace
{

// Visits every element of the view once by its indices, whatever its bases, strides and
// storage order; memory outside the view is never touched.
template <typename Visit>
void ForEachElement(blitz::Array<float, 2>& image, Visit visit)
{
  for (int j = image.lbound(1); j <= image.ubound(1); ++j)
  {
    for (int i = image.lbound(0); i <= image.ubound(0); ++i)
    {
      visit(image(i, j));
    }
  }
}

}  // namespace

void Clipper::ApplyCeiling(blitz::Array<float, 2>& image, float ceiling)
{
  ForEachElement(image,
                 [ceiling](float& x)
                 {
                   if (x > ceiling)
                   {
                     x = ceiling;
                   }
                 });
}

void Clipper::ApplyFloor(blitz::Array<float, 2>& image, float floor)
{
  ForEachElement(image,
                 [floor](float& x)
                 {
                   if (x < floor)
                   {
                     x = floor;
                   }
                 });
}

void Clipper::Apply(blitz::Array<float, 2>& image, float ceiling, float floor)
{
  ApplyCeiling(image, ceiling);
  ApplyFloor(image, floor);
}

void Clipper::Apply(blitz::Array<float, 2>& image, ImageType type)
{
  float const floor = type == ImageType::Magnitude ? 0.0f : -32768.0f;
  Apply(image, 32767.0f, floor);
}

}  // namespace VoRecon
