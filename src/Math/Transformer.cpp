#include "Math/Transformer.h"

#include "Math/FftShift.h"

#include <algorithm>
#include <complex>

namespace VoMath
{

namespace
{

// Real weights scale both parts alike; complex weights multiply without conjugation.
template <typename R>
inline std::complex<R> Weighted(std::complex<R> const& x, R w)
{
  return std::complex<R>(x.real() * w, x.imag() * w);
}

template <typename R>
inline std::complex<R> Weighted(std::complex<R> const& x, std::complex<R> const& w)
{
  return std::complex<R>(x.real() * w.real() - x.imag() * w.imag(),
                         x.real() * w.imag() + x.imag() * w.real());
}

// count elements from a strided line to a strided line; index arithmetic in 64 bits.
template <typename T>
inline void CopyLine(T* dst, long dstStride, T const* src, long srcStride, long count)
{
  if (count <= 0)
  {
    return;
  }
  if (dstStride == 1 && srcStride == 1)
  {
    std::copy(src, src + count, dst);
    return;
  }
  for (long k = 0; k < count; ++k)
  {
    dst[k * dstStride] = src[k * srcStride];
  }
}

// Where a line of the given length meets the transform length n: the first buffer
// position it covers and the first of its own elements that is used (one of the two is
// 0), and how many elements are shared. The extra element of an odd difference lies at
// the high-index end.
struct Overlap
{
  long bufferStart;
  long lineStart;
  long count;
};

inline Overlap Centred(long n, long length)
{
  if (length < n)
  {
    return Overlap{(n - length) / 2, 0, length};
  }
  return Overlap{0, (length - n) / 2, n};
}

}  // namespace

template <TransformDirection Direction, typename T, TransformScheme Scheme, typename W>
Transformer<Direction, T, Scheme, W>::Transformer(int n) : myPolicy(new Policy(n))
{
}

template <TransformDirection Direction, typename T, TransformScheme Scheme, typename W>
Transformer<Direction, T, Scheme, W>::~Transformer() = default;

template <TransformDirection Direction, typename T, TransformScheme Scheme, typename W>
void Transformer<Direction, T, Scheme, W>::Execute(T* out, int outLength, long outStride,
                                                   T const* in, int inLength, long inStride) const
{
  long const n = Length();
  T* buffer = Buffer();
  if (inLength < n)
  {
    Zero();
  }
  Overlap const input = Centred(n, inLength);
  CopyLine(buffer + input.bufferStart, 1, in + input.lineStart * inStride, inStride, input.count);
  myPolicy->Execute();
  CopyOut(out, outLength, outStride);
}

template <TransformDirection Direction, typename T, TransformScheme Scheme, typename W>
void Transformer<Direction, T, Scheme, W>::Execute(T* out, int outLength, long outStride,
                                                   T const* in, int inLength, long inStride,
                                                   W const* weights, long weightStride) const
{
  long const n = Length();
  T* buffer = Buffer();
  if (inLength < n)
  {
    Zero();
  }
  Overlap const input = Centred(n, inLength);
  // Input element j and its weight share the index j of the input line.
  T* b = buffer + input.bufferStart;
  for (long k = 0; k < input.count; ++k)
  {
    long const j = input.lineStart + k;
    b[k] = Weighted(in[j * inStride], weights[j * weightStride]);
  }
  myPolicy->Execute();
  CopyOut(out, outLength, outStride);
}

template <TransformDirection Direction, typename T, TransformScheme Scheme, typename W>
void Transformer<Direction, T, Scheme, W>::ShiftAndExecute(T* out, int outLength, long outStride,
                                                           T const* in, int inLength,
                                                           long inStride) const
{
  int const n = Length();
  T* buffer = Buffer();
  if (inLength < n)
  {
    Zero();
  }
  // The same two shifts for both directions: floor(n / 2) in, ceil(n / 2) out, so that at
  // equal lengths the second undoes the first.
  Shift<TransformDirection::Forward, T>(buffer, 1, n, in, inStride, inLength);
  myPolicy->Execute();
  Shift<TransformDirection::Inverse, T>(out, outStride, outLength, buffer, 1, n);
}

template <TransformDirection Direction, typename T, TransformScheme Scheme, typename W>
void Transformer<Direction, T, Scheme, W>::CopyOut(T* out, int outLength, long outStride) const
{
  Overlap const output = Centred(Length(), outLength);
  CopyLine(out + output.lineStart * outStride, outStride, Buffer() + output.bufferStart, 1,
           output.count);
}

// Every direction, element type, scheme and weight type (the real type of the element's
// precision, or the element type itself).
#define VO_TRANSFORMER_WEIGHTS(D, T, S, R)                                     \
  template class Transformer<TransformDirection::D, T, TransformScheme::S, R>; \
  template class Transformer<TransformDirection::D, T, TransformScheme::S, T>;
#define VO_TRANSFORMER_SCHEMES(D, T, R)    \
  VO_TRANSFORMER_WEIGHTS(D, T, Measure, R) \
  VO_TRANSFORMER_WEIGHTS(D, T, Estimate, R)
#define VO_TRANSFORMER(T, R)            \
  VO_TRANSFORMER_SCHEMES(Forward, T, R) \
  VO_TRANSFORMER_SCHEMES(Inverse, T, R)

VO_TRANSFORMER(std::complex<float>, float)
VO_TRANSFORMER(std::complex<double>, double)

#undef VO_TRANSFORMER
#undef VO_TRANSFORMER_SCHEMES
#undef VO_TRANSFORMER_WEIGHTS

}  // namespace VoMath
