// The type codes of parameter values and the converters that read a stored plain number as
// another numeric kind. A parameter records which numeric kind its value has, so that a
// reader can ask for the kind it needs and get a range-checked conversion.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include <boost/numeric/conversion/cast.hpp>

#include "System/Utilities/Any.h"

namespace VoRecon
{
namespace Control
{
namespace Details
{

// The numbers are stored in archives as they stand.
enum Types : std::int32_t
{
  TypeUnsignedChar = 5,
  TypeSignedChar = 8,
  TypeOther = 66,
  TypeShort = 76,
  TypeUnsignedShort = 90,
  TypeUnsignedInt = 678,
  TypeInt = 900,
  TypeFloat = 987,
  TypeUnsignedLong = 1000,
  TypeLong = 1090,
  TypeDouble = 2000
};

// The code of a value kind: one of the ten plain numeric kinds, else TypeOther (bool too).
template <class T>
struct TypeCode : std::integral_constant<std::int32_t, TypeOther>
{
};
#define VO_PARAM_TYPE_CODE(Kind, Code)                               \
  template <>                                                        \
  struct TypeCode<Kind> : std::integral_constant<std::int32_t, Code> \
  {                                                                  \
    typedef Kind Stored;                                             \
  };
VO_PARAM_TYPE_CODE(unsigned char, TypeUnsignedChar)
VO_PARAM_TYPE_CODE(signed char, TypeSignedChar)
VO_PARAM_TYPE_CODE(short, TypeShort)
VO_PARAM_TYPE_CODE(unsigned short, TypeUnsignedShort)
VO_PARAM_TYPE_CODE(unsigned int, TypeUnsignedInt)
VO_PARAM_TYPE_CODE(int, TypeInt)
VO_PARAM_TYPE_CODE(float, TypeFloat)
VO_PARAM_TYPE_CODE(unsigned long, TypeUnsignedLong)
VO_PARAM_TYPE_CODE(long, TypeLong)
VO_PARAM_TYPE_CODE(double, TypeDouble)
#undef VO_PARAM_TYPE_CODE

template <class T>
struct IsNumericKind : std::integral_constant<bool, TypeCode<T>::value != TypeOther>
{
};

// The kind a numeric code stands for.
template <int Code>
struct StoredKind;
template <>
struct StoredKind<TypeUnsignedChar>
{
  typedef unsigned char Type;
};
template <>
struct StoredKind<TypeSignedChar>
{
  typedef signed char Type;
};
template <>
struct StoredKind<TypeShort>
{
  typedef short Type;
};
template <>
struct StoredKind<TypeUnsignedShort>
{
  typedef unsigned short Type;
};
template <>
struct StoredKind<TypeUnsignedInt>
{
  typedef unsigned int Type;
};
template <>
struct StoredKind<TypeInt>
{
  typedef int Type;
};
template <>
struct StoredKind<TypeFloat>
{
  typedef float Type;
};
template <>
struct StoredKind<TypeUnsignedLong>
{
  typedef unsigned long Type;
};
template <>
struct StoredKind<TypeLong>
{
  typedef long Type;
};
template <>
struct StoredKind<TypeDouble>
{
  typedef double Type;
};

// A floating value that is not a number has no integer counterpart: the range check lets it
// through to an undefined conversion, so it is refused like an out-of-range value.
template <class T, class S>
void CheckNotANumber(S value, std::true_type)
{
  if (std::is_integral<T>::value && std::isnan(value))
  {
    throw boost::numeric::bad_numeric_cast();
  }
}
template <class T, class S>
void CheckNotANumber(S, std::false_type)
{
}

template <class T, int Code, bool Numeric = IsNumericKind<T>::value&& Code != TypeOther>
struct ConverterImpl
{
  // Non-numeric kinds (and code 66): the value itself, never converted.
  static T Run(VoSystem::Any const& value) { return value.As<T>(); }
};

template <class T, int Code>
struct ConverterImpl<T, Code, true>
{
  static T Run(VoSystem::Any const& value)
  {
    typedef typename StoredKind<Code>::Type Stored;
    Stored const stored = value.As<Stored>();
    CheckNotANumber<T>(stored, std::is_floating_point<Stored>());
    return boost::numeric_cast<T>(stored);
  }
};

// Reads a value stored under a code as T: numeric T converts from the code's kind with a
// range check; code 66 and non-numeric T read T itself.
template <class T, int Code>
struct Converter
{
  static T Run(VoSystem::Any const& value) { return ConverterImpl<T, Code>::Run(value); }
};

// Picks the converter of a code at run time; a number that is no code reads T itself.
template <class T>
T ConvertByCode(std::int32_t code, VoSystem::Any const& value)
{
  switch (code)
  {
    case TypeUnsignedChar:
      return Converter<T, TypeUnsignedChar>::Run(value);
    case TypeSignedChar:
      return Converter<T, TypeSignedChar>::Run(value);
    case TypeShort:
      return Converter<T, TypeShort>::Run(value);
    case TypeUnsignedShort:
      return Converter<T, TypeUnsignedShort>::Run(value);
    case TypeUnsignedInt:
      return Converter<T, TypeUnsignedInt>::Run(value);
    case TypeInt:
      return Converter<T, TypeInt>::Run(value);
    case TypeFloat:
      return Converter<T, TypeFloat>::Run(value);
    case TypeUnsignedLong:
      return Converter<T, TypeUnsignedLong>::Run(value);
    case TypeLong:
      return Converter<T, TypeLong>::Run(value);
    case TypeDouble:
      return Converter<T, TypeDouble>::Run(value);
    default:
      return Converter<T, TypeOther>::Run(value);
  }
}

}  // namespace Details
}  // namespace Control
}  // namespace VoRecon
