// The numbers that tag the type of a scalar or text value; they are stored in archives, and
// the reconstruction's parameter store uses the same numbers.
#pragma once

#include <cstdint>
#include <string>

namespace VoSystem
{

// The kinds that a value type has, one row each: the type, the kind's name and its number.
// Apply X to every row.
#define VO_VALUE_KINDS(X)              \
  X(unsigned char, UnsignedChar, 5)    \
  X(signed char, SignedChar, 8)        \
  X(short, Short, 76)                  \
  X(unsigned short, UnsignedShort, 90) \
  X(unsigned int, UnsignedInt, 678)    \
  X(int, Int, 900)                     \
  X(float, Float, 987)                 \
  X(unsigned long, UnsignedLong, 1000) \
  X(long, Long, 1090)                  \
  X(double, Double, 2000)              \
  X(std::string, String, 3400)

#define VO_VALUE_KIND_ENUMERATOR(Type, Name, Number) Name = Number,
enum class ValueKind : std::int32_t
{
  Other = 66,  // a value of none of the types of the table
  VO_VALUE_KINDS(VO_VALUE_KIND_ENUMERATOR)
};
#undef VO_VALUE_KIND_ENUMERATOR

// The kind of a value type; only the types of the table have one.
template <class T>
struct ValueKindOf;

#define VO_VALUE_KIND_OF(Type, Name, Number)           \
  template <>                                          \
  struct ValueKindOf<Type>                             \
  {                                                    \
    static constexpr ValueKind Kind = ValueKind::Name; \
  };
VO_VALUE_KINDS(VO_VALUE_KIND_OF)
#undef VO_VALUE_KIND_OF

}  // namespace VoSystem
