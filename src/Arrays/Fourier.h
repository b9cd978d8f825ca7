// In-place Fourier transforms of complex Blitz++ arrays in any ascending layout, handed to the
// strided transforms of the math library through the arrays' own strides, and the guard that
// gives descending arrays a temporary column-major copy.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <vector>

namespace MDArray
{

// Scope object: refers to the caller's array when it is stored ascending in every dimension,
// otherwise holds a column-major copy of it and writes that copy back on destruction.
template <typename T, int N>
class AscendingGuard
{
public:
  explicit AscendingGuard(blitz::Array<T, N>& a);
  ~AscendingGuard();

  AscendingGuard(AscendingGuard const&) = delete;
  AscendingGuard& operator=(AscendingGuard const&) = delete;

  // The caller's array, or the private column-major copy.
  blitz::Array<T, N>& operator*();

  // True when every dimension of a is stored ascending.
  static bool IsAscending(blitz::Array<T, N>& a);

private:
  bool myIsAscending;
  blitz::Array<T, N>* myArray;
  blitz::Array<T, N> myAscendingArray;
};

namespace Fourier
{

// Forward transform over all dimensions, in place, exponent sign -1, unscaled.
template <typename T, int N>
void Fft(blitz::Array<std::complex<T>, N>& a);

// Inverse transform over all dimensions, in place, exponent sign +1, not divided by the count.
template <typename T, int N>
void Ifft(blitz::Array<std::complex<T>, N>& a);

// Forward transform of every line along one dimension. Throws std::runtime_error
// "Cannot transform across dimension of an array greater than its rank." for a dimension
// outside the array.
template <typename T, int N>
void Fft(blitz::Array<std::complex<T>, N>& a, int dimension);

// Inverse transform of every line along one dimension; same check.
template <typename T, int N>
void Ifft(blitz::Array<std::complex<T>, N>& a, int dimension);

// The array's element strides, dimension 0 first. Throws boost::numeric::bad_numeric_cast
// when a stride does not fit an int.
template <typename T, int N>
std::vector<int> Strides(blitz::Array<T, N> const& a);

}  // namespace Fourier
}  // namespace MDArray
