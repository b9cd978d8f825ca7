// One named reconstruction parameter: a value of any kind, the type code that says which
// plain numeric kind the value has, and the name. Parameters are shared between collections
// through shared pointers and never copied by them.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include <boost/serialization/access.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <boost/serialization/export.hpp>

#include "Control/ParamTypes.h"
#include "System/Serialization/PendingLoads.h"
#include "System/Utilities/Any.h"

namespace VoRecon
{
namespace Control
{

namespace Details
{
// A failed conversion of Base's kind (a Boost numeric overflow) whose text names the
// parameter, so that a caller that catches the conversion's kind still catches it.
template <class Base>
class NamedConversionFailure : public Base
{
public:
  explicit NamedConversionFailure(std::string message) : myMessage(std::move(message)) {}
  char const* what() const noexcept override { return myMessage.c_str(); }

private:
  std::string myMessage;
};
}  // namespace Details

class Param
{
public:
  // Name "Unknown", empty value, code 66: the target of an archive read.
  Param();
  // Empty value, code 66.
  explicit Param(std::string const& name);
  // A copy of the value with the code of T.
  template <class T>
  Param(std::string const& name, T const& value)
      : myValue(value), myType(Details::TypeCode<T>::value), myName(name)
  {
  }
  ~Param();

  std::string const& Name() const { return myName; }
  std::int32_t Type() const { return myType; }
  // The raw value, for serialization and diagnostics.
  VoSystem::Any const& RawValue() const { return myValue; }

  // The stored value, which must be exactly a T: an empty value or another kind raises the
  // bad-cast exception with the value's own text. The reference lives as long as the value.
  template <class T>
  T const& ValueAsStrict() const
  {
    try
    {
      return myValue.As<T>();
    }
    catch (VoSystem::AnyException const& error)
    {
      ThrowBadCast(myName, error);
    }
  }

  // The value as a T, converted through the type code: a stored number of another numeric
  // kind is range-checked into T (boost::numeric overflow exceptions); a code equal to that
  // of T reads exactly as ValueAsStrict. Other failures are the value's AnyException. The
  // texts of the bad-cast and overflow exceptions begin with the parameter's name.
  template <class T>
  T ValueAs() const
  {
    if (myType == Details::TypeCode<T>::value)
    {
      return ValueAsStrict<T>();
    }
    try
    {
      return Details::ConvertByCode<T>(myType, myValue);
    }
    catch (boost::numeric::negative_overflow const& error)
    {
      throw Details::NamedConversionFailure<boost::numeric::negative_overflow>(
          ConversionText(error));
    }
    catch (boost::numeric::positive_overflow const& error)
    {
      throw Details::NamedConversionFailure<boost::numeric::positive_overflow>(
          ConversionText(error));
    }
    catch (boost::numeric::bad_numeric_cast const& error)
    {
      throw Details::NamedConversionFailure<boost::numeric::bad_numeric_cast>(
          ConversionText(error));
    }
  }

  // Replaces the value and takes the code of T, whatever was held before.
  template <class T>
  void Value(T const& value)
  {
    VoSystem::Any replacement(value);
    myValue.Swap(replacement);
    myType = Details::TypeCode<T>::value;
  }

  // Replaces the value only when the parameter is empty or holds a T already; another kind
  // raises the reconstruction exception and leaves the parameter as it was.
  template <class T>
  void ValueStrict(T const& value)
  {
    if (!myValue.IsEmpty())
    {
      try
      {
        myValue.As<T>();
      }
      catch (VoSystem::AnyException const&)
      {
        ThrowKindMismatch();
      }
    }
    Value(value);
  }

  // Whether collections are saved after a trial pass that drops unwritable parameters
  // (option "VoRecon.SafeParamCollectionSerialization"), read once per process.
  static bool SafeCollectionSerialization();

  // "Value", "Type", "Name"; compiled for the XML and binary archives in ControlArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  friend class boost::serialization::access;

  [[noreturn]] static void ThrowBadCast(std::string const& name,
                                        VoSystem::AnyException const& error);
  // "Parameter <name>: " and the conversion's own text.
  std::string ConversionText(std::exception const& error) const;
  [[noreturn]] static void ThrowKindMismatch();

  VoSystem::Any myValue;
  std::int32_t myType;
  std::string myName;
};

// Read through a pointer per entry of a parameter collection.
VO_OWN_LOAD_ENDS_ON_FAILURE(Param)

}  // namespace Control
}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::Control::Param, "VoRecon::Control::Param")
