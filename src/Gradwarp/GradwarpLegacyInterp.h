// The line interpolator of separable gradient-warp correction: image lines resampled at
// precomputed warped positions with a four-tap table kernel, each result multiplied by the
// local spacing of the positions.
#pragma once

#include <blitz/array.h>

namespace VoRecon
{
namespace GradwarpLegacyInterp
{

// Resamples one line. Output k is the line at positions[k] (counted from 1: sample s is at
// position s) times the spacing positions[k] - positions[k - 1] (for k = 0 the spacing
// positions[1] - positions[0]), written to out[k * outStride]. `in` addresses the line so that
// in[i] .. in[i + 3] are the four taps of a position whose integer part is i: with a padded line
// (s(1), s(1) .. s(n), s(n), s(n)) it is one element before the padded line. The kernel has
// 2^bits rows of four weights; the row of a position is the first `bits` binary digits of its
// fraction. The line is taken to have `count` samples: a position outside [1, count + 1) (a
// NaN too) is never turned into an index and gives 0, and so does a spacing that is not
// finite. A line of one sample gives 0.
void OneDGradwarpPreComputedErrorLocation(float const* in, float* out, int outStride,
                                          float const (*table)[4], unsigned int bits,
                                          unsigned int count, float const* positions);

// Resamples every line of `data` along its first index in place, at the positions of the same
// line of `positions`, through `workLine` as the padded line; `table` is the cubic-convolution
// table of MDArray::Kernel (4 x 1024, column-major). Lines have n = data.extent(0) samples (at
// least 2); `positions` has data's extents; both are contiguous column-major; workLine is
// contiguous with at least n + 3 elements. Anything else is refused with the reconstruction
// exception before a line is changed.
void ApplyAlongFirstDimPreComputedErrors(blitz::Array<float, 2>& data,
                                         blitz::Array<float, 1>& workLine,
                                         blitz::Array<float, 2> const& table,
                                         blitz::Array<float, 2> const& positions);

}  // namespace GradwarpLegacyInterp
}  // namespace VoRecon
