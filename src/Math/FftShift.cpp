#include "Math/FftShift.h"

#include <algorithm>
#include <complex>

namespace VoMath
{

namespace
{

// Copies count elements from src (starting at source index from) to dst (starting at
// destination index to), both strided; the index arithmetic is done in 64 bits.
template <typename T>
inline void CopyRun(T* dst, long dstStride, long to, T const* src, long srcStride, long from,
                    long count)
{
  T* d = dst + to * dstStride;
  T const* s = src + from * srcStride;
  for (long k = 0; k < count; ++k, d += dstStride, s += srcStride)
  {
    *d = *s;
  }
}

// Source elements 0 .. s-1 go to destination positions (h + i) mod length; s <= length.
template <typename T>
void ScatterCircular(T* dst, long dstStride, long length, long h, T const* src, long srcStride,
                     long s)
{
  long const first = std::min(s, length - h);
  CopyRun(dst, dstStride, h, src, srcStride, 0, first);
  CopyRun(dst, dstStride, 0, src, srcStride, first, s - first);
}

// Destination elements 0 .. d-1 receive source elements (h + k) mod length; d <= length.
template <typename T>
void GatherCircular(T* dst, long dstStride, long d, T const* src, long srcStride, long length,
                    long h)
{
  long const first = std::min(d, length - h);
  CopyRun(dst, dstStride, 0, src, srcStride, h, first);
  CopyRun(dst, dstStride, first, src, srcStride, 0, d - first);
}

// The shift of a line of length n: floor(n / 2) forward, ceil(n / 2) inverse.
inline long CentreShift(TransformDirection direction, long n)
{
  return direction == TransformDirection::Forward ? n / 2 : (n + 1) / 2;
}

}  // namespace

template <typename T>
void FftShift(T* dst, long dstStride, T const* src, long srcStride, int n)
{
  if (n <= 0)
  {
    return;
  }
  ScatterCircular(dst, dstStride, n, n / 2, src, srcStride, n);
}

template <typename T>
void IfftShift(T* dst, long dstStride, T const* src, long srcStride, int n)
{
  if (n <= 0)
  {
    return;
  }
  ScatterCircular(dst, dstStride, n, (static_cast<long>(n) + 1) / 2 % n, src, srcStride, n);
}

template <TransformDirection Direction, typename T>
void Shift(T* dst, long dstStride, int dstLength, T const* src, long srcStride, int srcLength)
{
  long const d = dstLength;
  long const s = srcLength;
  if (d <= 0 || s <= 0)
  {
    return;
  }
  if (s <= d)
  {
    // Centre the source in the destination length, then shift at that length. The sum can
    // reach d (odd d, inverse direction), hence the modulo.
    long const h = (CentreShift(Direction, d) + (d - s) / 2) % d;
    ScatterCircular(dst, dstStride, d, h, src, srcStride, s);
  }
  else
  {
    // Shift the whole source at its own length, then take its centred part: position k of
    // the shifted line holds source element (k - shift) mod s = (k + s - shift) mod s.
    long const h = (s - CentreShift(Direction, s) + (s - d) / 2) % s;
    GatherCircular(dst, dstStride, d, src, srcStride, s, h);
  }
}

template void FftShift<float>(float*, long, float const*, long, int);
template void FftShift<double>(double*, long, double const*, long, int);
template void FftShift<std::complex<float>>(std::complex<float>*, long, std::complex<float> const*,
                                            long, int);
template void FftShift<std::complex<double>>(std::complex<double>*, long,
                                             std::complex<double> const*, long, int);
template void IfftShift<float>(float*, long, float const*, long, int);
template void IfftShift<double>(double*, long, double const*, long, int);
template void IfftShift<std::complex<float>>(std::complex<float>*, long, std::complex<float> const*,
                                             long, int);
template void IfftShift<std::complex<double>>(std::complex<double>*, long,
                                              std::complex<double> const*, long, int);
template void Shift<TransformDirection::Forward, std::complex<float>>(std::complex<float>*, long,
                                                                      int,
                                                                      std::complex<float> const*,
                                                                      long, int);
template void Shift<TransformDirection::Inverse, std::complex<float>>(std::complex<float>*, long,
                                                                      int,
                                                                      std::complex<float> const*,
                                                                      long, int);
template void Shift<TransformDirection::Forward, std::complex<double>>(std::complex<double>*, long,
                                                                       int,
                                                                       std::complex<double> const*,
                                                                       long, int);
template void Shift<TransformDirection::Inverse, std::complex<double>>(std::complex<double>*, long,
                                                                       int,
                                                                       std::complex<double> const*,
                                                                       long, int);

}  // namespace VoMath
