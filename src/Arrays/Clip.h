// Clipping of real arrays to an interval, in place.
// Instances: Clip<float, 1>, Clip<float, 2>.
#pragma once

#include <blitz/array.h>

namespace MDArray
{

// Two whole passes: first every element above high becomes high, then every element below
// low becomes low. NaN elements stay; with low above high everything but NaN ends at low.
template <typename T, int N>
void Clip(blitz::Array<T, N>& array, T low, T high);

}  // namespace MDArray
