/*
 * Forms backward differences of a 2-D float array along dimension 0 or 1: it checks sizes and
 * throws before any write, fills indices 1 to n-1, then copies index 1 into index 0.
 */
#include "Arrays/Difference.h"

#include <sstream>
#include <stdexcept>

namespace MDArray
{

template <typename T>
void Difference(blitz::Array<T, 2> const& input, blitz::Array<T, 2>& output, int dimension)
{
  if (dimension != 0 && dimension != 1)
  {
    return;
  }
  int const n = input.extent(dimension);
  // m counts the lines across the other dimension, each differenced on its own.
  int const m = input.extent(1 - dimension);
  // Index 0 is copied from index 1, and every input sample has its place in the output: a
  // shorter dimension or a smaller output would be read or written beyond its end.
  if (n < 2 || output.extent(0) < input.extent(0) || output.extent(1) < input.extent(1))
  {
    std::ostringstream message;
    message << "Difference along dimension " << dimension
            << " needs at least two samples and an output "
            << "no smaller than the input. Input [" << input.extent(0) << "x" << input.extent(1)
            << "], output [" << output.extent(0) << "x" << output.extent(1) << "].";
    throw std::runtime_error(message.str());
  }
  int const i0 = input.lbound(0);
  int const i1 = input.lbound(1);
  int const o0 = output.lbound(0);
  int const o1 = output.lbound(1);
  if (dimension == 0)
  {
    for (int c = 0; c < m; ++c)
    {
      for (int k = 1; k < n; ++k)
      {
        output(o0 + k, o1 + c) = input(i0 + k, i1 + c) - input(i0 + k - 1, i1 + c);
      }
    }
    // Must follow the differencing loop, since index 1 is the source.
    for (int c = 0; c < output.extent(1); ++c)
    {
      output(o0, o1 + c) = output(o0 + 1, o1 + c);
    }
  }
  else
  {
    for (int k = 1; k < n; ++k)
    {
      for (int c = 0; c < m; ++c)
      {
        output(o0 + c, o1 + k) = input(i0 + c, i1 + k) - input(i0 + c, i1 + k - 1);
      }
    }
    for (int c = 0; c < output.extent(0); ++c)
    {
      // The same copy along dimension 1, across the output's first extent.
      output(o0 + c, o1) = output(o0 + c, o1 + 1);
    }
  }
}

template void Difference<float>(blitz::Array<float, 2> const&, blitz::Array<float, 2>&, int);

}  // namespace MDArray
