// Tabulated interpolation kernels (four taps at 1024 phases, built once per process) and the
// resamplers that use them.
// Instances: Kernel<CubicConvolution>, Kernel<CubicBSpline>;
// Interpolate<Clamp, CubicConvolution, float> (1-D), Interpolate<Zero, CubicConvolution, float>
// (2-D), Interpolate<ClampNearEdge, CubicConvolution, float> (3-D) and
// Interpolate<ClampNearEdge, CubicConvolution, CubicConvolution or CubicBSpline, float> (3-D with
// its own kernel along the slices).
#pragma once

#include <blitz/array.h>

namespace MDArray
{

// The kernel of a resampler; stored values.
enum class InterpolationKernel
{
  CubicConvolution = 11,
  CubicBSpline = 77,
  // No table is built for the remaining values and no operation uses them.
  Reserved66 = 66,
  Reserved88 = 88,
  Reserved99 = 99
};

// How a resampler treats positions near and beyond the data; stored values.
enum class InterpolationEdgeHandling
{
  Clamp = 12,         // every tap index is clamped into the data
  Zero = 99,          // 0 as soon as any tap falls outside the data
  ClampNearEdge = 76  // clamped taps up to one sample outside, 0 farther out
};

// The process-wide weight table of kernel K: a column-major float array of extents
// (taps, phases) = (4, 1024) with bases 0, element (t, phase) the weight of tap t when the
// position lies phase/1024 of a sample past sample floor(p); tap t stands on sample
// floor(p) - 1 + t. Built on first use and never changed afterwards. Cubic convolution
// (a = -1) reproduces the samples at phase 0 (weights 0, 1, 0, 0); the cubic B-spline smooths
// them (1/6, 2/3, 1/6, 0).
template <InterpolationKernel K>
class Kernel : public blitz::Array<float, 2>
{
public:
  static int const Taps = 4;
  static int const Phases = 1024;

  // The table, built on the first call under the process-wide static mutex; thread-safe.
  static Kernel const& Instance();

private:
  Kernel();
};

// One-dimensional resampling: output(i) = input at the fractional sample position
// positions(i) (0 the first sample). Taps beyond either end repeat the edge sample.
// Positions are quantised down to 1/1024 of a sample. output is not resized and needs at
// least as many elements as positions (the system's invalid-argument exception otherwise,
// thrown before anything is written). A position that is not a number gives NaN; infinite
// or very large positions give the edge sample; an empty input gives 0.
template <InterpolationEdgeHandling E, InterpolationKernel K, typename T>
void Interpolate(blitz::Array<float, 1>& output, blitz::Array<T, 1> const& input,
                 blitz::Array<float, 1> const& positions);

// Two-dimensional resampling from an image, edge handling Zero: output(i, j) = data at the
// position (x(i, j), y(i, j)) in fractional zero-based samples, 0 wherever any of the 4 x 4 taps
// falls outside the data (so the valid band along a dimension of n samples is 1 <= p < n - 2;
// non-numbers, infinite and huge positions give 0 too). The output keeps its shape; the maps
// need at least its extents (the system's invalid-argument exception otherwise, thrown before
// anything is written). Arrays are taken from their first element whatever their bases.
template <InterpolationEdgeHandling E, InterpolationKernel K, typename T>
void Interpolate(blitz::Array<float, 2>& output, blitz::Array<T, 2> const& data,
                 blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y);

// Three-dimensional resampling from a stack of slices (x, y, z with z the slice), edge
// handling ClampNearEdge: a position up to one sample beyond the first or last sample of every
// dimension (-1 <= p < n) is sampled with the missing taps replaced by the edge sample; any
// farther position (or a non-number), and every position of a stack with an empty dimension,
// gives 0. The maps are checked against the output as above. Kernel K serves all three
// dimensions.
template <InterpolationEdgeHandling E, InterpolationKernel K, typename T>
void Interpolate(blitz::Array<float, 2>& output, blitz::Array<T, 3> const& data,
                 blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y,
                 blitz::Array<float, 2> const& z);

// As above, with kernel K in the slice plane and kernel KZ along the slices (z).
template <InterpolationEdgeHandling E, InterpolationKernel K, InterpolationKernel KZ, typename T>
void Interpolate(blitz::Array<float, 2>& output, blitz::Array<T, 3> const& data,
                 blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y,
                 blitz::Array<float, 2> const& z);

}  // namespace MDArray
