#include "Common/ImageUtilsTransposeAndRotate.h"

#include <cstdint>
#include <utility>

#include <boost/numeric/conversion/cast.hpp>

namespace VoRecon
{

char const* TransposeAndRotateException::what() const noexcept
{
  return "Error calling transpose and rotate.\n";
}

namespace ImageUtils
{

namespace
{

// The corner permutation on four values of any kind. Four turns give back the start, so
// only the remainder is applied (a huge count must not loop for ever).
template <typename T>
void PermuteCorners(unsigned long quarterTurns, bool transpose, T& c0, T& c1, T& c2, T& c3)
{
  if (transpose)
  {
    std::swap(c1, c3);
  }
  for (unsigned long turn = 0; turn < quarterTurns % 4; ++turn)
  {
    T const first = c0;
    c0 = c1;
    c1 = c2;
    c2 = c3;
    c3 = first;
  }
}

}  // namespace

void TransposeAndRotateCornerPoints(unsigned long quarterTurns, bool transpose, int& c0, int& c1,
                                    int& c2, int& c3)
{
  PermuteCorners(quarterTurns, transpose, c0, c1, c2, c3);
}

void TransposeAndRotate(float* destination, float const* source, int quarterTurns, bool transpose)
{
  float points[4][3];
  for (int k = 0; k < 3; ++k)
  {
    points[0][k] = source[k];
    points[1][k] = source[3 + k];
    points[2][k] = (source[3 + k] + source[6 + k]) - source[k];
    points[3][k] = source[6 + k];
  }
  int c0 = 0;
  int c1 = 1;
  int c2 = 2;
  int c3 = 3;
  // A negative count wraps modulo 2^64, which is a multiple of 4: -1 acts as 3 turns.
  TransposeAndRotateCornerPoints(static_cast<unsigned long>(static_cast<long>(quarterTurns)),
                                 transpose, c0, c1, c2, c3);
  int const order[4] = {c0, c1, c2, c3};
  for (int corner = 0; corner < 4; ++corner)
  {
    for (int k = 0; k < 3; ++k)
    {
      destination[3 * corner + k] = points[order[corner]][k];
    }
  }
}

template <typename Dst, typename Src>
typename std::enable_if<IsPixelPair<Dst, Src>::value>::type TransposeAndRotate(
    Dst* destination, Src const* source, unsigned long destinationExtent0,
    unsigned long /*destinationExtent1*/, long destinationStride0, long destinationStride1,
    unsigned long sourceExtent0, unsigned long sourceExtent1, long sourceStride0,
    long sourceStride1, unsigned long quarterTurns, bool transpose)
{
  if (static_cast<void const*>(destination) == static_cast<void const*>(source) ||
      sourceExtent0 != sourceExtent1 || destinationExtent0 != sourceExtent0 || quarterTurns > 3)
  {
    throw TransposeAndRotateException();
  }
  // The extent and the strides must each fit in 32 bits (Boost's overflow errors otherwise);
  // the offsets below are then formed in 64 bits, where they cannot overflow.
  std::int64_t const n = boost::numeric_cast<std::int32_t>(sourceExtent0);
  std::int64_t const s0 = boost::numeric_cast<std::int32_t>(sourceStride0);
  std::int64_t const s1 = boost::numeric_cast<std::int32_t>(sourceStride1);
  if (n == 0)
  {
    return;
  }

  // Offsets of the source's corners in cyclic order, permuted so that c0 is the source of
  // the destination's first element, c1 of the end of its first row, c3 of the start of
  // its last row.
  std::int64_t c0 = 0;
  std::int64_t c1 = s0 * (n - 1);
  std::int64_t c3 = s1 * (n - 1);
  std::int64_t c2 = c1 + c3;
  PermuteCorners(quarterTurns, transpose, c0, c1, c2, c3);

  // Source steps along a destination row and from row to row. A 1 x 1 image has no steps
  // (every corner is its single element).
  std::int64_t const along = n > 1 ? (c1 - c0) / (n - 1) : 0;
  std::int64_t const across = n > 1 ? (c3 - c0) / (n - 1) : 0;

  for (std::int64_t row = 0; row < n; ++row)
  {
    Move(destination + row * destinationStride1, destinationStride0, source + c0 + row * across,
         along, static_cast<std::uint64_t>(n));
  }
}

template <typename Dst, typename Src>
typename std::enable_if<IsPixelPair<Dst, Src>::value>::type Transpose(
    Dst* destination, Src const* source, unsigned long destinationExtent0,
    unsigned long destinationExtent1, long destinationStride0, long destinationStride1,
    unsigned long sourceExtent0, unsigned long sourceExtent1, long sourceStride0,
    long sourceStride1)
{
  TransposeAndRotate(destination, source, destinationExtent0, destinationExtent1,
                     destinationStride0, destinationStride1, sourceExtent0, sourceExtent1,
                     sourceStride0, sourceStride1, 0, true);
}

template <typename Dst, typename Src>
typename std::enable_if<IsPixelPair<Dst, Src>::value>::type Rotate(
    Dst* destination, Src const* source, unsigned long destinationExtent0,
    unsigned long destinationExtent1, long destinationStride0, long destinationStride1,
    unsigned long sourceExtent0, unsigned long sourceExtent1, long sourceStride0,
    long sourceStride1, unsigned long quarterTurns)
{
  TransposeAndRotate(destination, source, destinationExtent0, destinationExtent1,
                     destinationStride0, destinationStride1, sourceExtent0, sourceExtent1,
                     sourceStride0, sourceStride1, quarterTurns, false);
}

#define VO_IMAGE_UTILS_INSTANTIATE_TRANSPOSE(Dst, Src)                                             \
  template void TransposeAndRotate<Dst, Src>(Dst*, Src const*, unsigned long, unsigned long, long, \
                                             long, unsigned long, unsigned long, long, long,       \
                                             unsigned long, bool);                                 \
  template void Transpose<Dst, Src>(Dst*, Src const*, unsigned long, unsigned long, long, long,    \
                                    unsigned long, unsigned long, long, long);                     \
  template void Rotate<Dst, Src>(Dst*, Src const*, unsigned long, unsigned long, long, long,       \
                                 unsigned long, unsigned long, long, long, unsigned long);
VO_IMAGE_UTILS_PIXEL_PAIRS(VO_IMAGE_UTILS_INSTANTIATE_TRANSPOSE)
#undef VO_IMAGE_UTILS_INSTANTIATE_TRANSPOSE

}  // namespace ImageUtils
}  // namespace VoRecon
