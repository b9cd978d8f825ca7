// The numbers that tag the type of a scalar or text value; they are stored in archives, and
// the reconstruction's parameter store uses the same numbers.
#pragma once

#include <cstdint>
#include <string>

namespace VoSystem
{

enum class ValueKind : std::int32_t
{
  UnsignedChar = 5,
  SignedChar = 8,
  Other = 66,
  Short = 76,
  UnsignedShort = 90,
  UnsignedInt = 678,
  Int = 900,
  Float = 987,
  UnsignedLong = 1000,
  Long = 1090,
  Double = 2000,
  String = 3400
};

// The kind of a value type; only the types of the table have one.
template <class T>
struct ValueKindOf;

template <>
struct ValueKindOf<unsigned char>
{
  static constexpr ValueKind Kind = ValueKind::UnsignedChar;
};
template <>
struct ValueKindOf<signed char>
{
  static constexpr ValueKind Kind = ValueKind::SignedChar;
};
template <>
struct ValueKindOf<short>
{
  static constexpr ValueKind Kind = ValueKind::Short;
};
template <>
struct ValueKindOf<unsigned short>
{
  static constexpr ValueKind Kind = ValueKind::UnsignedShort;
};
template <>
struct ValueKindOf<unsigned int>
{
  static constexpr ValueKind Kind = ValueKind::UnsignedInt;
};
template <>
struct ValueKindOf<int>
{
  static constexpr ValueKind Kind = ValueKind::Int;
};
template <>
struct ValueKindOf<float>
{
  static constexpr ValueKind Kind = ValueKind::Float;
};
template <>
struct ValueKindOf<unsigned long>
{
  static constexpr ValueKind Kind = ValueKind::UnsignedLong;
};
template <>
struct ValueKindOf<long>
{
  static constexpr ValueKind Kind = ValueKind::Long;
};
template <>
struct ValueKindOf<double>
{
  static constexpr ValueKind Kind = ValueKind::Double;
};
template <>
struct ValueKindOf<std::string>
{
  static constexpr ValueKind Kind = ValueKind::String;
};

}  // namespace VoSystem
