// The typed reads of a parameter: for every stored kind and every requested kind, the value
// read or the exact exception raised.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <blitz/array.h>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "System/Serialization/SerializerBase.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::Control::Param;
using VoRecon::Control::ProcessingControl;
using VoTest::BadCastException;
using VoTest::ReconException;
// Writes a store to an XML buffer with Boost's xml_oarchive and reads one back with
// XmlInputArchive. Recoded uses it to rewrite a saved type code.
typedef VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                                 ProcessingControl>
    Serializer;

// What a read gives: a value (as text, so that one table holds every kind) or an exception.
enum class Outcome
{
  Value,
  BadCast,
  AnyError,
  NegativeOverflow,
  PositiveOverflow,
  // Covers a boost::numeric::bad_numeric_cast that is neither overflow kind, such as one raised by
  // a NaN source.
  BadNumericCast
};

struct Result
{
  Outcome outcome;
  // The read value widened to double, which holds every tested result exactly, including
  // 4294967296. It is 0 when an exception was caught.
  double value;
};

template <class T>
Result Read(Param const& param, bool strict)
{
  // Catch clauses are tried in order and the first match wins. The two overflow kinds come before
  // bad_numeric_cast, which Boost makes their base, so they keep their own outcome. Any exception
  // not listed leaves the function.
  try
  {
    // When strict is set, the exact ValueAsStrict is used; otherwise the converting ValueAs is
    // used.
    T const value = strict ? param.ValueAsStrict<T>() : param.ValueAs<T>();
    // A bool becomes 1 or 0 through this cast.
    return {Outcome::Value, static_cast<double>(value)};
  }
  catch (BadCastException const&)
  {
    return {Outcome::BadCast, 0};
  }
  catch (VoSystem::AnyException const&)
  {
    return {Outcome::AnyError, 0};
  }
  catch (boost::numeric::negative_overflow const&)
  {
    return {Outcome::NegativeOverflow, 0};
  }
  catch (boost::numeric::positive_overflow const&)
  {
    return {Outcome::PositiveOverflow, 0};
  }
  catch (boost::numeric::bad_numeric_cast const&)
  {
    return {Outcome::BadNumericCast, 0};
  }
}

struct ConversionCase
{
  // Row label, also used to build the generated test name, so rows need distinct descriptions.
  char const* description;
  // Builds a fresh parameter for each run.
  std::function<Param()> make;
  char const* requested;  // "int", "unsigned int", "float", "bool", "short"
  bool strict;
  Result expected;
};

// Maps the requested kind's text to the matching Read instantiation. Unknown text records a test
// failure and returns a zero value.
Result ReadAs(std::string const& requested, Param const& param, bool strict)
{
  if (requested == "int")
    return Read<int>(param, strict);
  if (requested == "unsigned int")
    return Read<unsigned int>(param, strict);
  if (requested == "float")
    return Read<float>(param, strict);
  if (requested == "bool")
    return Read<bool>(param, strict);
  if (requested == "short")
    return Read<short>(param, strict);
  if (requested == "double")
    return Read<double>(param, strict);
  ADD_FAILURE() << "unknown kind " << requested;
  return {Outcome::Value, 0};
}

template <class T>
std::function<Param()> Make(T value)
{
  // Captures the value by copy, so each call builds a new Param holding that same value.
  return [value]
  {
    return Param("p", value);
  };
}

// V marks an expected value; E marks an expected exception kind, with value 0.
Result V(double value)
{
  return {Outcome::Value, value};
}
Result E(Outcome outcome)
{
  return {outcome, 0};
}

class TypedAccessTest : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(TypedAccessTest, ReadGivesTheValueOrTheException)
{
  ConversionCase const& c = GetParam();
  Param const param = c.make();
  Result const result = ReadAs(c.requested, param, c.strict);
  // Outcomes are compared as ints because the enum class has no printer. Values are compared only
  // when both sides read a value, so a wrong outcome is reported once.
  EXPECT_EQ(static_cast<int>(c.expected.outcome), static_cast<int>(result.outcome));
  if (c.expected.outcome == Outcome::Value && result.outcome == Outcome::Value)
  {
    EXPECT_EQ(c.expected.value, result.value);
  }
}

// Worked bounds: 70000 and 65535 exceed short's 32767, and 3e9 and 4e9 exceed int's 2147483647.
// 2^32 = 4294967296 exceeds unsigned int's 4294967295 yet is exact as a float, and 1e40 exceeds
// float's largest value of about 3.4e38. Float to int truncates toward zero, so 2.7 gives 2 and
// -2.7 gives -2.
ConversionCase const Cases[] = {
    // int 3 (code 900)
    {"int 3 as float", Make(3), "float", false, V(3.0)},
    {"int 3 as unsigned", Make(3), "unsigned int", false, V(3)},
    {"int 3 as int", Make(3), "int", false, V(3)},
    {"int 3 as bool", Make(3), "bool", false, E(Outcome::AnyError)},
    {"int 3 strict float", Make(3), "float", true, E(Outcome::BadCast)},
    {"int 3 strict int", Make(3), "int", true, V(3)},
    {"int 3 as short", Make(3), "short", false, V(3)},
    {"int 70000 as short", Make(70000), "short", false, E(Outcome::PositiveOverflow)},
    {"int -1 as unsigned", Make(-1), "unsigned int", false, E(Outcome::NegativeOverflow)},
    // float (code 987)
    {"float 2.7 as int", Make(2.7f), "int", false, V(2)},
    {"float -2.7 as int", Make(-2.7f), "int", false, V(-2)},
    {"float 3e9 as int", Make(3.0e9f), "int", false, E(Outcome::PositiveOverflow)},
    {"float -1 as unsigned", Make(-1.0f), "unsigned int", false, E(Outcome::NegativeOverflow)},
    {"float NaN as int", Make(std::numeric_limits<float>::quiet_NaN()), "int", false,
     E(Outcome::BadNumericCast)},
    {"float 2.5 as double", Make(2.5f), "double", false, V(2.5)},
    {"float as bool", Make(1.0f), "bool", false, E(Outcome::AnyError)},
    // unsigned long 2^32 (code 1000)
    {"ulong 2^32 as int", Make(4294967296ul), "int", false, E(Outcome::PositiveOverflow)},
    {"ulong 2^32 as unsigned", Make(4294967296ul), "unsigned int", false,
     E(Outcome::PositiveOverflow)},
    {"ulong 2^32 as float", Make(4294967296ul), "float", false, V(4294967296.0)},
    // the other numeric codes
    {"uchar 200 as int", Make(static_cast<unsigned char>(200)), "int", false, V(200)},
    {"schar -5 as int", Make(static_cast<signed char>(-5)), "int", false, V(-5)},
    {"schar -5 as unsigned", Make(static_cast<signed char>(-5)), "unsigned int", false,
     E(Outcome::NegativeOverflow)},
    {"short -7 as float", Make(static_cast<short>(-7)), "float", false, V(-7)},
    {"ushort 65535 as short", Make(static_cast<unsigned short>(65535)), "short", false,
     E(Outcome::PositiveOverflow)},
    {"uint 4e9 as int", Make(4000000000u), "int", false, E(Outcome::PositiveOverflow)},
    {"long -3 as int", Make(-3l), "int", false, V(-3)},
    {"double 1e40 as float", Make(1.0e40), "float", false, E(Outcome::PositiveOverflow)},
    {"double 0.5 as float", Make(0.5), "float", false, V(0.5)},
    // bool and non-numeric kinds (code 66): never converted
    {"bool as bool", Make(true), "bool", false, V(1)},
    {"bool as int", Make(true), "int", false, E(Outcome::AnyError)},
    {"bool strict int", Make(true), "int", true, E(Outcome::BadCast)},
    {"string as int", Make(std::string("3")), "int", false, E(Outcome::AnyError)},
    // empty value: exact path translates, converting path does not
    {"empty strict int", [] { return Param("p"); }, "int", true, E(Outcome::BadCast)},
    {"empty as int", [] { return Param("p"); }, "int", false, E(Outcome::AnyError)},
    {"empty as bool", [] { return Param("p"); }, "bool", false, E(Outcome::BadCast)},
};

INSTANTIATE_TEST_SUITE_P(Conversions, TypedAccessTest, ::testing::ValuesIn(Cases),
                         [](::testing::TestParamInfo<ConversionCase> const& info)
                         {
                           // Replaces each character that is not a letter or digit with an
                           // underscore, since Google Test names allow only those; "int 3 as
                           // float" becomes int_3_as_float. The cast to unsigned char keeps
                           // std::isalnum defined for negative chars.
                           std::string name = info.param.description;
                           for (char& c : name)
                           {
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                             {
                               c = '_';
                             }
                           }
                           return name;
                         });

// A parameter read back from a document whose "Type" was changed: the code and the held
// kind then disagree, and the code decides which path a read takes.
template <class T>
Param Recoded(T value, int storedCode, int newCode)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("Recoded", value));
  std::string text = Serializer::BuildBuffer(*control);
  std::string const from = "<Type>" + std::to_string(storedCode) + "</Type>";
  // Only the first occurrence of the old code is rewritten. The store holds a single parameter, so
  // that occurrence is its Type element.
  std::size_t const at = text.find(from);
  EXPECT_NE(std::string::npos, at);
  text.replace(at, from.size(), "<Type>" + std::to_string(newCode) + "</Type>");
  boost::shared_ptr<ProcessingControl> const loaded = ProcessingControl::Create();
  Serializer::LoadObject(*loaded, text);
  // Returns a copy of the loaded parameter, whose code is newCode while its held value keeps its
  // original kind.
  return *loaded->Get("Recoded");
}

TEST(TypedAccessMismatchTest, ShortStoredWithCodeOtherIsReadOnlyAsShort)
{
  // Code 66 over a held short: the converting int read fails with AnyError, while the exact short
  // read still returns 5.
  Param const param = Recoded(static_cast<short>(5), 76, 66);
  EXPECT_EQ(66, param.Type());
  EXPECT_EQ(static_cast<int>(Outcome::AnyError), static_cast<int>(Read<int>(param, false).outcome));
  EXPECT_EQ(5, param.ValueAsStrict<short>());
}

TEST(TypedAccessMismatchTest, CodeIntOverFloatValue)
{
  // Code 900 over a held float: the converting int read gets BadCast, and the float read fails
  // with AnyError.
  Param const param = Recoded(2.5f, 987, 900);
  EXPECT_EQ(900, param.Type());
  EXPECT_EQ(static_cast<int>(Outcome::BadCast), static_cast<int>(Read<int>(param, false).outcome));
  EXPECT_EQ(static_cast<int>(Outcome::AnyError),
            static_cast<int>(Read<float>(param, false).outcome));
}

TEST(TypedAccessMismatchTest, NumberThatIsNoCodeReadsTheRequestedKind)
{
  // With 12345, a number matching none of the codes, the int read returns the held 7 and the float
  // read fails with AnyError.
  Param const param = Recoded(7, 900, 12345);
  EXPECT_EQ(7, param.ValueAs<int>());
  EXPECT_EQ(static_cast<int>(Outcome::AnyError),
            static_cast<int>(Read<float>(param, false).outcome));
}

TEST(TypedAccessTest, BadCastCarriesTheValueText)
{
  // A strict read of an empty parameter names the missing value and is located at
  // Param::ValueAsStrict. A kind mismatch has its own text.
  Param const empty("p");
  try
  {
    empty.ValueAsStrict<int>();
    FAIL();
  }
  catch (BadCastException const& error)
  {
    EXPECT_NE(std::string::npos,
              std::string(error.what()).find("Cannot cast Any without a value."));
    EXPECT_STREQ("Param", error.Location().FileName());
    EXPECT_STREQ("ValueAsStrict", error.Location().FunctionName());
  }
  Param const number("p", 3);
  try
  {
    number.ValueAsStrict<float>();
    FAIL();
  }
  catch (BadCastException const& error)
  {
    EXPECT_NE(std::string::npos,
              std::string(error.what()).find("Trying to cast Any of real type "));
  }
}

// A read that fails names the parameter in its text, and keeps the conversion's own kind and
// words after the name (a caller that catches the conversion's kind still catches it).
TEST(TypedAccessTest, FailedReadsNameTheParameter)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("NumChannels", -1));
  control->Add(boost::make_shared<Param>("BigCount", 70000));
  control->Add(boost::make_shared<Param>("NotANumber", std::nanf("")));
  // Returns the text of any std::exception the read throws, or an empty string when it throws
  // nothing.
  auto const text = [](auto&& read) -> std::string
  {
    try
    {
      read();
    }
    catch (std::exception const& error)
    {
      return error.what();
    }
    return "";
  };
  // Each message is "Parameter <name>: " followed by Boost's own text. Here -1 read as unsigned is
  // a negative overflow, 70000 exceeds unsigned short's 65535, and NaN gives the plain overflow
  // text.
  EXPECT_EQ("Parameter NumChannels: bad numeric conversion: negative overflow",
            text([&] { control->Value<unsigned int>("NumChannels"); }));
  EXPECT_EQ("Parameter BigCount: bad numeric conversion: positive overflow",
            text([&] { control->Value<unsigned short>("BigCount"); }));
  EXPECT_EQ("Parameter NotANumber: bad numeric conversion: overflow",
            text([&] { control->Value<int>("NotANumber"); }));
  // The thrown kinds stay Boost's own, so callers catching those kinds still catch them.
  EXPECT_THROW(control->Value<unsigned int>("NumChannels"), boost::numeric::negative_overflow);
  EXPECT_THROW(control->Value<unsigned short>("BigCount"), boost::numeric::positive_overflow);
  EXPECT_THROW(control->Value<int>("NotANumber"), boost::numeric::bad_numeric_cast);
  // Strict mismatches carry the same name prefix.
  EXPECT_THAT(text([&] { control->ValueStrict<float>("NumChannels"); }),
              testing::HasSubstr("Parameter NumChannels: Trying to cast Any of real type "));
}

TEST(TypedAccessTest, VectorsAreCopiedArraysShareTheirData)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("Vector", std::vector<int>{1, 2, 3}));
  blitz::Array<float, 1> array(3);
  // Blitz comma initialization fills the three elements in order.
  array = 1.0f, 2.0f, 3.0f;
  control->Add(boost::make_shared<Param>("Array", array));

  // Changing the vector read out leaves the stored vector's first element at 1.
  std::vector<int> vector = control->Value<std::vector<int>>("Vector");
  vector[0] = 99;
  EXPECT_EQ(1, control->ValueStrict<std::vector<int>>("Vector")[0]);

  // An array read out references the stored data, so writing element 0 is seen by the next read.
  blitz::Array<float, 1> shared = control->Value<blitz::Array<float, 1>>("Array");
  shared(0) = 99.0f;
  // The extra parentheses stop the template argument's comma from splitting the macro arguments.
  EXPECT_EQ(99.0f, (control->ValueStrict<blitz::Array<float, 1>>("Array")(0)));
}

TEST(TypedAccessTest, AbsentNameIsReported)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  try
  {
    // Reading an absent name throws a ReconException whose text names the key.
    control->Value<int>("NumChannels");
    FAIL();
  }
  catch (ReconException const& error)
  {
    EXPECT_NE(std::string::npos,
              std::string(error.what()).find("Param with key NumChannels not found."));
  }
}

}  // namespace
