#include "Common/ImageUtilsMove.h"

#include <cstdint>
#include <limits>

namespace VoRecon
{
namespace ImageUtils
{

namespace
{

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the conversions below assume IEEE floating types");

// Truncation toward zero into 32 bits. A value whose truncation does not fit, NaN and the
// infinities give -2147483648 (nothing saturates): C++ leaves that case undefined, so it is
// chosen here explicitly and the compiler may still turn the select into a blend.
inline std::int32_t TruncateToInt32(double value)
{
  bool const inRange = value > -2147483649.0 && value < 2147483648.0;
  return inRange ? static_cast<std::int32_t>(value) : std::numeric_limits<std::int32_t>::min();
}

// The low 16 bits read as a two's-complement number.
inline std::int16_t LowBits16(std::int32_t value)
{
  std::int32_t const low = value & 0xFFFF;
  return static_cast<std::int16_t>(low >= 0x8000 ? low - 0x10000 : low);
}

// Rounding to the nearest float; beyond the float range an infinity of the same sign (the
// C++ conversion is undefined there), NaN stays NaN.
inline float RoundToFloat(double value)
{
  // Halfway between the largest float and the next power of two: from here on, rounding
  // to nearest (ties to even) gives infinity.
  constexpr double overflow = 0x1.ffffffp+127;
  if (value >= overflow)
  {
    return std::numeric_limits<float>::infinity();
  }
  if (value <= -overflow)
  {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

template <typename T>
struct IsComplex : std::false_type
{
};
template <typename T>
struct IsComplex<std::complex<T>> : std::true_type
{
};

// The conversion of one pixel, for every pair of the pixel-pair table: the rule follows
// from the kinds of the two types, so the table stays the one list of pairs. Complex pixels
// convert their real and imaginary parts separately.
template <typename Dst, typename Src>
inline Dst Convert(Src const& value)
{
  if constexpr (std::is_same<Dst, Src>::value)
  {
    return value;
  }
  else if constexpr (IsComplex<Dst>::value)
  {
    typedef typename Dst::value_type Part;
    return Dst(Convert<Part>(value.real()), Convert<Part>(value.imag()));
  }
  else if constexpr (std::is_integral<Dst>::value)
  {
    static_assert(std::is_same<Dst, int>::value || std::is_same<Dst, short>::value,
                  "integer pixels are 16 or 32 bits");
    // Floating values truncate into 32 bits first; short keeps the low 16 bits of that.
    std::int32_t wide;
    if constexpr (std::is_floating_point<Src>::value)
    {
      wide = TruncateToInt32(value);
    }
    else
    {
      wide = value;
    }
    if constexpr (std::is_same<Dst, short>::value)
    {
      return LowBits16(wide);
    }
    else
    {
      return wide;
    }
  }
  else if constexpr (std::is_same<Dst, float>::value && std::is_same<Src, double>::value)
  {
    return RoundToFloat(value);
  }
  else
  {
    // Widening, exact, or int to float, which rounds to nearest.
    return static_cast<Dst>(value);
  }
}

}  // namespace

template <typename Dst, typename Src>
typename std::enable_if<IsPixelPair<Dst, Src>::value>::type Move(Dst* destination,
                                                                 std::int64_t destinationStride,
                                                                 Src const* source,
                                                                 std::int64_t sourceStride,
                                                                 std::uint64_t count)
{
  if (destinationStride == 1 && sourceStride == 1)
  {
    // Contiguous on both sides: one plain loop the compiler can vectorise.
    for (std::uint64_t i = 0; i < count; ++i)
    {
      destination[i] = Convert<Dst>(source[i]);
    }
    return;
  }
  // Offsets are formed per element so that no pointer is ever moved past either run.
  for (std::uint64_t i = 0; i < count; ++i)
  {
    std::int64_t const index = static_cast<std::int64_t>(i);
    destination[index * destinationStride] = Convert<Dst>(source[index * sourceStride]);
  }
}

#define VO_IMAGE_UTILS_INSTANTIATE_MOVE(Dst, Src) \
  template void Move<Dst, Src>(Dst*, std::int64_t, Src const*, std::int64_t, std::uint64_t);
VO_IMAGE_UTILS_PIXEL_PAIRS(VO_IMAGE_UTILS_INSTANTIATE_MOVE)
#undef VO_IMAGE_UTILS_INSTANTIATE_MOVE

}  // namespace ImageUtils
}  // namespace VoRecon
