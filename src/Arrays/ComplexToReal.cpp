/*
 * Derives real arrays from complex ones element by element. ComplexToReal first gives the output
 * the input's extents, then hands Magnitude to ComplexToMagnitude and computes phase, real or
 * imaginary parts itself through Detail::ZeroBased views, so arrays with different lower bounds
 * still pair by position. ComplexToMagnitude walks raw memory when both arrays are contiguous and
 * uses the views otherwise.
 */
#include "Arrays/ComplexToReal.h"

#include "Arrays/Contiguous.h"
#include "Arrays/Positions.h"

#include <cmath>

namespace MDArray
{

template <int N>
void ComplexToMagnitude(blitz::Array<float, N>& output,
                        blitz::Array<std::complex<float>, N> const& input)
{
  // With both arrays contiguous column-major and of equal extents, position and memory offset k
  // agree in both, so one index serves both.
  if (IsContiguous(output) && IsContiguous(input))
  {
    long const n = static_cast<long>(input.numElements());
    if (n < 1)
    {
      return;
    }
    float* out = output.data();
    std::complex<float> const* in = input.data();
    // Kept free of calls so that the compiler vectorises it.
    for (long k = 0; k < n; ++k)
    {
      float const re = in[k].real();
      float const im = in[k].imag();
      out[k] = re * re + im * im;
    }
    // Square roots in a second loop keep the first free of calls; e.g. z = 3+4i gives 25, then 5.
    for (long k = 0; k < n; ++k)
    {
      out[k] = sqrtf(out[k]);
    }
    return;
  }
  blitz::Array<float, N> out = Detail::ZeroBased(output);
  blitz::Array<std::complex<float>, N> const in = Detail::ZeroBased(input);
  // Other layouts visit each index of the output's extents and read the input at the same
  // zero-based index.
  Detail::ForEachIndex<N>(output.extent(),
                          [&](blitz::TinyVector<int, N> const& index)
                          {
                            std::complex<float> const z = in(index);
                            // std::abs of a single-precision complex is the C library's cabsf
                            // (hypot-like).
                            out(index) = std::abs(z);
                          });
}

template <typename T, int N>
void ComplexToReal(blitz::Array<T, N>& output, blitz::Array<std::complex<T>, N> const& input,
                   DataType quantity)
{
  bool sameExtents = true;
  for (int d = 0; d < N; ++d)
  {
    sameExtents = sameExtents && output.extent(d) == input.extent(d);
  }
  // A mismatch in any dimension reallocates the output and drops its old values, even for
  // quantities that then return without writing.
  if (!sameExtents)
  {
    output.resize(input.shape());
  }

  if (quantity == DataType::Magnitude)
  {
    ComplexToMagnitude<N>(output, input);
    return;
  }
  if (quantity != DataType::Phase && quantity != DataType::Real && quantity != DataType::Imaginary)
  {
    return;
  }
  blitz::Array<T, N> out = Detail::ZeroBased(output);
  blitz::Array<std::complex<T>, N> const in = Detail::ZeroBased(input);
  if (quantity == DataType::Phase)
  {
    Detail::ForEachIndex<N>(input.extent(),
                            [&](blitz::TinyVector<int, N> const& index)
                            {
                              std::complex<T> const z = in(index);
                              // atan2f gives angles in [-pi, pi]; e.g. -1+0i gives pi, 0+1i gives
                              // pi/2.
                              out(index) = atan2f(z.imag(), z.real());
                            });
  }
  else if (quantity == DataType::Real)
  {
    out = blitz::real(in);
  }
  else
  {
    out = blitz::imag(in);
  }
}

template void ComplexToMagnitude<1>(blitz::Array<float, 1>&,
                                    blitz::Array<std::complex<float>, 1> const&);
template void ComplexToMagnitude<2>(blitz::Array<float, 2>&,
                                    blitz::Array<std::complex<float>, 2> const&);
template void ComplexToMagnitude<4>(blitz::Array<float, 4>&,
                                    blitz::Array<std::complex<float>, 4> const&);
template void ComplexToReal<float, 2>(blitz::Array<float, 2>&,
                                      blitz::Array<std::complex<float>, 2> const&, DataType);

}  // namespace MDArray
