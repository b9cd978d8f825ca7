// Multi-byte fields inside stored segment bytes, read and written byte by byte in their stored
// order: element headers, frame fields and samples are little-endian, 16-bit packet fields
// big-endian. No field is reached through a cast of the segment's bytes, so neither the
// host's byte order nor the field's alignment matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace VoRecon
{
namespace Acquisition
{

// The unsigned or signed integer of sizeof(T) bytes stored little-endian at bytes.
template <typename T>
T ReadLittleEndian(unsigned char const* bytes)
{
  static_assert(std::is_integral<T>::value, "fields are integers");
  typedef typename std::make_unsigned<T>::type Unsigned;
  Unsigned value = 0;
  for (std::size_t i = sizeof(T); i > 0; --i)
  {
    value = static_cast<Unsigned>((value << 8) | bytes[i - 1]);
  }
  return static_cast<T>(value);
}

// Stores the integer little-endian at bytes.
template <typename T>
void WriteLittleEndian(unsigned char* bytes, T value)
{
  static_assert(std::is_integral<T>::value, "fields are integers");
  typedef typename std::make_unsigned<T>::type Unsigned;
  Unsigned bits = static_cast<Unsigned>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i)
  {
    bytes[i] = static_cast<unsigned char>(bits & 0xFFu);
    bits = static_cast<Unsigned>(bits >> 8);
  }
}

// The unsigned value of width bytes (1 to 4) stored little-endian at bytes.
inline std::uint32_t ReadLittleEndianField(unsigned char const* bytes, unsigned width)
{
  std::uint32_t value = 0;
  for (unsigned i = width; i > 0; --i)
  {
    value = (value << 8) | bytes[i - 1];
  }
  return value;
}

// Stores the low width bytes (1 to 4) of the value little-endian at bytes.
inline void WriteLittleEndianField(unsigned char* bytes, unsigned width, std::uint32_t value)
{
  for (unsigned i = 0; i < width; ++i)
  {
    bytes[i] = static_cast<unsigned char>(value & 0xFFu);
    value >>= 8;
  }
}

// The unsigned value of width bytes (1 or 2) stored big-endian at bytes, the high byte first.
inline std::uint32_t ReadBigEndianField(unsigned char const* bytes, unsigned width)
{
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i)
  {
    value = (value << 8) | bytes[i];
  }
  return value;
}

}  // namespace Acquisition
}  // namespace VoRecon
