// Parameters and keys: construction, type codes, the two setters and the order of keys.
#include <string>

#include <gtest/gtest.h>

#include "Control/Param.h"
#include "Control/ParamKey.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::Control::Param;
using VoRecon::Control::ParamKey;
namespace Details = VoRecon::Control::Details;
using VoTest::ReconException;

TEST(ParamTest, DefaultAndNamedParametersAreEmptyWithCodeOther)
{
  // A default-constructed parameter has the name "Unknown", code Details::TypeOther and no value.
  Param const unnamed;
  EXPECT_EQ("Unknown", unnamed.Name());
  EXPECT_EQ(Details::TypeOther, unnamed.Type());
  EXPECT_TRUE(unnamed.RawValue().IsEmpty());

  // Naming a parameter without giving a value yields code 66 and still leaves the value empty.
  Param const named("NumChannels");
  EXPECT_EQ("NumChannels", named.Name());
  EXPECT_EQ(66, named.Type());
  EXPECT_TRUE(named.RawValue().IsEmpty());
}

TEST(ParamTest, ConstructorStoresTheCodeOfTheValueKind)
{
  struct Case
  {
    char const* kind;
    Param param;
    int code;
  };
  // Each row pairs a value kind with the code the constructor records. Bool, std::string and char
  // all share code 66, while each numeric kind has its own code.
  Case const cases[] = {
      {"unsigned char", Param("p", static_cast<unsigned char>(1)), 5},
      {"signed char", Param("p", static_cast<signed char>(1)), 8},
      {"short", Param("p", static_cast<short>(1)), 76},
      {"unsigned short", Param("p", static_cast<unsigned short>(1)), 90},
      {"unsigned int", Param("p", 1u), 678},
      {"int", Param("p", 1), 900},
      {"float", Param("p", 1.0f), 987},
      {"unsigned long", Param("p", 1ul), 1000},
      {"long", Param("p", 1l), 1090},
      {"double", Param("p", 1.0), 2000},
      {"bool", Param("p", true), 66},
      {"string", Param("p", std::string("x")), 66},
      {"char", Param("p", 'x'), 66},
  };
  for (Case const& c : cases)
  {
    // Labels any failing expectation with the kind of the row being checked.
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.code, c.param.Type());
  }
}

TEST(ParamTest, ValueSetterTakesTheNewKindAndCode)
{
  Param param("p", 3);
  // Value replaces the held kind as well as the value, so the code moves from 900 (int) to 987
  // (float).
  param.Value(2.5f);
  EXPECT_EQ(987, param.Type());
  EXPECT_EQ(2.5f, param.ValueAsStrict<float>());
}

TEST(ParamTest, ValueStrictSetterKeepsTheKind)
{
  Param flag("flag", false);
  flag.ValueStrict(true);
  EXPECT_TRUE(flag.ValueAsStrict<bool>());
  EXPECT_EQ(66, flag.Type());

  Param number("number", 7);
  try
  {
    // Storing a bool into an int-held parameter is refused with a ReconException located at
    // Param::ValueStrict. The value 7 and the code 900 stay as they were.
    number.ValueStrict(true);
    FAIL() << "a bool stored into an int parameter must be refused";
  }
  catch (ReconException const& error)
  {
    EXPECT_STREQ("Param", error.Location().FileName());
    EXPECT_STREQ("ValueStrict", error.Location().FunctionName());
  }
  EXPECT_EQ(7, number.ValueAsStrict<int>());
  EXPECT_EQ(900, number.Type());

  // A parameter with no value accepts any kind through ValueStrict and takes that kind's code.
  Param empty("empty");
  empty.ValueStrict(true);
  EXPECT_TRUE(empty.ValueAsStrict<bool>());
  EXPECT_EQ(66, empty.Type());
}

TEST(ParamKeyTest, KeysCompareByHashOnly)
{
  ParamKey const a("NumChannels");
  ParamKey const b(std::string("NumChannels"));
  // Neither key is less than the other, so the ordering treats them as equivalent. A key built
  // from a char pointer and one built from a std::string of the same name end up the same.
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  // Both the empty name and the default key hash to 0.
  EXPECT_EQ(0u, ParamKey("").GetHash());
  EXPECT_EQ(0u, ParamKey().GetHash());
  EXPECT_EQ(VoSystem::StringHashKey::Hash("NumChannels"), a.GetHash());
}

TEST(ParamKeyTest, KeysOrderByHashNotByName)
{
  // The names are listed in rising hash order, which is not alphabetical. The loop checks each
  // neighbouring pair, which is three pairs for four names.
  char const* const ordered[] = {"TransformXRes", "NumChannels", "SliceTable", "AcquiredXRes"};
  for (std::size_t i = 0; i + 1 < sizeof(ordered) / sizeof(ordered[0]); ++i)
  {
    SCOPED_TRACE(ordered[i]);
    EXPECT_TRUE(ParamKey(ordered[i]) < ParamKey(ordered[i + 1]));
  }
}

}  // namespace
