// Clipping of float images to a ceiling, a floor, both, or the range of a 16-bit pixel.
#pragma once

#include <blitz/array.h>

namespace VoRecon
{

// The kind of an image as far as clipping is concerned: magnitude images are non-negative,
// every other value selects the signed 16-bit range.
enum class ImageType : int
{
  Magnitude = 0
};

// Limits the values of a 2-D float image in place. Any view is accepted (strides, storage
// order, bases); only its own elements are visited. NaN elements stay NaN, since every
// comparison with them is false.
class Clipper
{
public:
  // Every element above the ceiling becomes the ceiling.
  static void ApplyCeiling(blitz::Array<float, 2>& image, float ceiling);

  // Every element below the floor becomes the floor.
  static void ApplyFloor(blitz::Array<float, 2>& image, float floor);

  // The ceiling pass over the whole image, then the floor pass; with the floor above the
  // ceiling every element but NaN ends at the floor.
  static void Apply(blitz::Array<float, 2>& image, float ceiling, float floor);

  // 0 .. 32767 for magnitude images, -32768 .. 32767 for any other type.
  static void Apply(blitz::Array<float, 2>& image, ImageType type);
};

}  // namespace VoRecon
