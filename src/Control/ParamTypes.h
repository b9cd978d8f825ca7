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

// The ten plain numeric kinds of parameter values, one row each: the C++ kind, the name of
// its code and the code. The codes are stored in archives as they stand. Apply X to every row.
#define VO_PARAM_NUMERIC_KINDS(X)          \
  X(unsigned char, TypeUnsignedChar, 5)    \
  X(signed char, TypeSignedChar, 8)        \
  X(short, TypeShort, 76)                  \
  X(unsigned short, TypeUnsignedShort, 90) \
  X(unsigned int, TypeUnsignedInt, 678)    \
  X(int, TypeInt, 900)                     \
  X(float, TypeFloat, 987)                 \
  X(unsigned long, TypeUnsignedLong, 1000) \
  X(long, TypeLong, 1090)                  \
  X(double, TypeDouble, 2000)

#define VO_PARAM_TYPE_ENUMERATOR(Kind, Name, Code) Name = Code,
enum Types : std::int32_t
{
  TypeOther = 66,  // every other kind: bool and the non-numeric kinds
  VO_PARAM_NUMERIC_KINDS(VO_PARAM_TYPE_ENUMERATOR)
};
#undef VO_PARAM_TYPE_ENUMERATOR

// The code of a value kind: one of the ten plain numeric kinds, else TypeOther (bool too).
template <class T>
struct TypeCode : std::integral_constant<std::int32_t, TypeOther>
{
};

// The kind a numeric code stands for.
template <int Code>
struct StoredKind;

#define VO_PARAM_KIND_TRAITS(Kind, Name, Code)                       \
  template <>                                                        \
  struct TypeCode<Kind> : std::integral_constant<std::int32_t, Name> \
  {                                                                  \
  };                                                                 \
  template <>                                                        \
  struct StoredKind<Name>                                            \
  {                                                                  \
    typedef Kind Type;                                               \
  };
VO_PARAM_NUMERIC_KINDS(VO_PARAM_KIND_TRAITS)
#undef VO_PARAM_KIND_TRAITS

template <class T>
struct IsNumericKind : std::integral_constant<bool, TypeCode<T>::value != TypeOther>
{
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
#define VO_PARAM_CONVERT_CASE(Kind, Name, Code) \
  case Name:                                    \
    return Converter<T, Name>::Run(value);
    VO_PARAM_NUMERIC_KINDS(VO_PARAM_CONVERT_CASE)
#undef VO_PARAM_CONVERT_CASE
    default:
      return Converter<T, TypeOther>::Run(value);
  }
}

}  // namespace Details
}  // namespace Control
}  // namespace VoRecon
