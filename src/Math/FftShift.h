#pragma once

#include "Math/TransformDirection.h"

// Strided line copies with the circular centre shift of a discrete Fourier transform,
// optionally combined with a centred change of length. Source and destination must not
// overlap; lengths are not negative.

namespace VoMath
{

// Source element i goes to destination position (i + floor(n / 2)) mod n.
// For float, double, std::complex<float> and std::complex<double>.
template <typename T>
void FftShift(T* dst, long dstStride, T const* src, long srcStride, int n);

// Source element i goes to destination position (i + ceil(n / 2)) mod n; undoes FftShift.
template <typename T>
void IfftShift(T* dst, long dstStride, T const* src, long srcStride, int n);

// The shift of FftShift (Forward) or IfftShift (Inverse), taken at the longer of the two
// lengths: a shorter source is centred in the destination length first (the remaining
// destination elements are left as they are), a longer source is shifted at its own
// length and its centred part taken. For std::complex<float> and std::complex<double>.
template <TransformDirection Direction, typename T>
void Shift(T* dst, long dstStride, int dstLength, T const* src, long srcStride, int srcLength);

}  // namespace VoMath
