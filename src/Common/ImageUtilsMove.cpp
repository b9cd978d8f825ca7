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

// The conversion of one part of a pixel.
template <typename Dst, typename Src>
struct Convert;

template <typename T>
struct Convert<T, T>
{
  static T Apply(T value) { return value; }
};

template <>
struct Convert<double, float>
{
  static double Apply(float value) { return value; }
};
template <>
struct Convert<short, float>
{
  static short Apply(float value) { return LowBits16(TruncateToInt32(value)); }
};
template <>
struct Convert<int, float>
{
  static int Apply(float value) { return TruncateToInt32(value); }
};
template <>
struct Convert<float, double>
{
  static float Apply(double value) { return RoundToFloat(value); }
};
template <>
struct Convert<short, double>
{
  static short Apply(double value) { return LowBits16(TruncateToInt32(value)); }
};
template <>
struct Convert<int, double>
{
  static int Apply(double value) { return TruncateToInt32(value); }
};
template <>
struct Convert<int, short>
{
  static int Apply(short value) { return value; }
};
template <>
struct Convert<float, short>
{
  static float Apply(short value) { return value; }
};
template <>
struct Convert<double, short>
{
  static double Apply(short value) { return value; }
};
template <>
struct Convert<short, int>
{
  static short Apply(int value) { return LowBits16(value); }
};
template <>
struct Convert<float, int>
{
  static float Apply(int value) { return static_cast<float>(value); }
};
template <>
struct Convert<double, int>
{
  static double Apply(int value) { return value; }
};

template <typename T>
struct Convert<std::complex<T>, std::complex<T>>
{
  static std::complex<T> Apply(std::complex<T> const& value) { return value; }
};

// Complex pixels convert their real and imaginary parts separately.
template <typename Dst, typename Src>
struct Convert<std::complex<Dst>, std::complex<Src>>
{
  static std::complex<Dst> Apply(std::complex<Src> const& value)
  {
    return std::complex<Dst>(Convert<Dst, Src>::Apply(value.real()),
                             Convert<Dst, Src>::Apply(value.imag()));
  }
};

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
      destination[i] = Convert<Dst, Src>::Apply(source[i]);
    }
    return;
  }
  // Offsets are formed per element so that no pointer is ever moved past either run.
  for (std::uint64_t i = 0; i < count; ++i)
  {
    std::int64_t const index = static_cast<std::int64_t>(i);
    destination[index * destinationStride] = Convert<Dst, Src>::Apply(source[index * sourceStride]);
  }
}

#define VO_IMAGE_UTILS_INSTANTIATE_MOVE(Dst, Src) \
  template void Move<Dst, Src>(Dst*, std::int64_t, Src const*, std::int64_t, std::uint64_t);
VO_IMAGE_UTILS_PIXEL_PAIRS(VO_IMAGE_UTILS_INSTANTIATE_MOVE)
#undef VO_IMAGE_UTILS_INSTANTIATE_MOVE

}  // namespace ImageUtils
}  // namespace VoRecon
