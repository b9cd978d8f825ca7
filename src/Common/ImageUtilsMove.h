// The type-converting strided copy of pixel runs.
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>

// The (destination, source) pixel-type pairs that the copy and the image transposition
// exist for, one row per pair: real types pair among themselves, complex integer types
// among themselves and complex floating types among themselves. Apply X to every pair.
#define VO_IMAGE_UTILS_PIXEL_PAIRS(X)           \
  X(float, float)                               \
  X(double, float)                              \
  X(short, float)                               \
  X(int, float)                                 \
  X(double, double)                             \
  X(float, double)                              \
  X(short, double)                              \
  X(int, double)                                \
  X(short, short)                               \
  X(int, short)                                 \
  X(float, short)                               \
  X(double, short)                              \
  X(int, int)                                   \
  X(short, int)                                 \
  X(float, int)                                 \
  X(double, int)                                \
  X(std::complex<float>, std::complex<float>)   \
  X(std::complex<double>, std::complex<float>)  \
  X(std::complex<double>, std::complex<double>) \
  X(std::complex<float>, std::complex<double>)  \
  X(std::complex<short>, std::complex<short>)   \
  X(std::complex<int>, std::complex<short>)     \
  X(std::complex<int>, std::complex<int>)       \
  X(std::complex<short>, std::complex<int>)

namespace VoRecon
{
namespace ImageUtils
{

// True for the pixel-type pairs of the table above.
template <typename Dst, typename Src>
struct IsPixelPair : std::false_type
{
};

#define VO_IMAGE_UTILS_PIXEL_PAIR_TRAIT(Dst, Src) \
  template <>                                     \
  struct IsPixelPair<Dst, Src> : std::true_type   \
  {                                               \
  };
VO_IMAGE_UTILS_PIXEL_PAIRS(VO_IMAGE_UTILS_PIXEL_PAIR_TRAIT)
#undef VO_IMAGE_UTILS_PIXEL_PAIR_TRAIT

// Copies count elements: destination[i * destinationStride] receives the converted
// source[i * sourceStride], for i = 0 to count - 1 in this order. Strides are signed
// element counts of each side's own type. Conversions: integers from floating values are
// truncated toward zero, and a value outside the 32-bit range (or NaN) gives -2147483648;
// short destinations keep the low 16 bits of that 32-bit value (nothing saturates);
// floating destinations round to nearest. Checks nothing, allocates nothing; overlapping
// ranges are not supported. Defined for the pairs of the table above.
template <typename Dst, typename Src>
typename std::enable_if<IsPixelPair<Dst, Src>::value>::type Move(Dst* destination,
                                                                 std::int64_t destinationStride,
                                                                 Src const* source,
                                                                 std::int64_t sourceStride,
                                                                 std::uint64_t count);

}  // namespace ImageUtils
}  // namespace VoRecon
