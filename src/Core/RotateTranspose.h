// Bringing a square image into its display orientation: transposition and quarter turns by
// the slice's orientation codes, with pixel-type conversion.
#pragma once

#include <complex>

#include <blitz/array.h>

#include "Common/ImageUtilsTransposeAndRotate.h"
#include "Common/SliceOrientation.h"

namespace VoRecon
{

// Turns a square 2-D image by the quarter turns of its rotation code, transposed first when
// the transpose code is Transpose::Code0, and converts each pixel plainly (floating to
// integer truncates, narrowing integers keep the low bits; nothing is clipped). Exists for
// the (target, source) pairs of VO_IMAGE_UTILS_PIXEL_PAIRS.
//
// Failures, each before any pixel is written: a rotation code outside 1001-1006 raises the
// recon exception "Invalid rotate value specified"; a target that starts at the source's
// first element, a source that is not square and a target that is not N x N raise
// TransposeAndRotateException; a side or stride beyond 32 bits raises Boost's overflow error.
class RotateTranspose
{
public:
  // Fill form: writes the result through the target's own layout (any strides, bases and
  // storage order, views of larger arrays included); the target keeps its shape.
  template <typename TDst, typename TSrc>
  static void Apply(blitz::Array<TDst, 2>& target, blitz::Array<TSrc, 2> const& source,
                    Rotation rotation, Transpose transpose);

  // Returning form: a new column-major array with lower bounds 0 and the source's extents.
  template <typename TDst, typename TSrc>
  static blitz::Array<TDst, 2> Apply(blitz::Array<TSrc, 2> const& source, Rotation rotation,
                                     Transpose transpose);
};

}  // namespace VoRecon
