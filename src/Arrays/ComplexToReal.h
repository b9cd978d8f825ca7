// Real images of complex arrays: magnitude, phase, real or imaginary part of every element.
// Elements of output and input correspond by position, whatever their bases and layouts.
// Instances: ComplexToReal<float, 2>; ComplexToMagnitude<1>, <2>, <4>.
#pragma once

#include <blitz/array.h>

#include <complex>

namespace MDArray
{

// The quantity that ComplexToReal produces, passed by value.
enum class DataType
{
  Magnitude = 0,
  Phase = 1,
  Real = 2,
  Imaginary = 3
};

// Gives the output the input's extents when it lacks them (fresh storage, its own storage
// order and bases kept), then fills it with the quantity. A value outside the four quantities
// writes nothing.
template <typename T, int N>
void ComplexToReal(blitz::Array<T, N>& output, blitz::Array<std::complex<T>, N> const& input,
                   DataType quantity);

// abs(z) of every input element into the output element at the same position. The output
// must already have the input's extents. Contiguous arrays take two plain loops over memory
// (sum of squares, then square roots), other layouts cabsf per element; the two agree up to
// rounding except at the ends of the single-precision range.
template <int N>
void ComplexToMagnitude(blitz::Array<float, N>& output,
                        blitz::Array<std::complex<float>, N> const& input);

}  // namespace MDArray
