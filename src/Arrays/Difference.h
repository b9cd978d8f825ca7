// Backward differences of a 2-D array along one of its dimensions.
#pragma once

#include <blitz/array.h>

namespace MDArray
{

// output(k, c) = input(k, c) - input(k - 1, c) for k >= 1 along the chosen dimension (0 or 1),
// and index 0 repeats the first difference (copied from index 1 across the output's whole
// other extent): the result keeps the input's length, without a half-sample shift. Any other
// dimension leaves the output untouched. Throws std::runtime_error, before writing, when the
// chosen dimension has fewer than two samples or the output is smaller than the input.
// Elements are addressed from each array's lower bounds. Instances: float.
template <typename T>
void Difference(blitz::Array<T, 2> const& input, blitz::Array<T, 2>& output, int dimension);

}  // namespace MDArray
