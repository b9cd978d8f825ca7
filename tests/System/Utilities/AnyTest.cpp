// The type-erased value: exact-kind access, copies, swaps, text and JSON forms.
#include "System/Utilities/Any.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using VoSystem::Any;
using VoSystem::AnyException;

namespace
{

// Scoped enumeration with a fixed underlying type; held values of this kind have neither a text
// form ("Unknown") nor a JSON form, as the tests below check.
enum class TestEnum : std::int32_t
{
  First = 1001
};

// Plain record with a default member, used as a held kind that AsString reports as "Unknown".
struct TestRecord
{
  int field = 3;
};

// Runs the probe on the value and returns the message of the AnyException it throws, or "no
// exception" when the probe returns normally; exceptions of other types pass through to the
// caller. This lets a table of cases collect each mismatch message before any comparison.
template <class Probe>
std::string MismatchMessage(Any const& value, Probe probe)
{
  try
  {
    probe(value);
  }
  catch (AnyException const& error)
  {
    return error.what();
  }
  return "no exception";
}

}  // namespace

TEST(AnyTest, EmptyValueRefusesAccessAndWritesNothing)
{
  Any empty;
  EXPECT_TRUE(empty.IsEmpty());
  try
  {
    // As<int> on an empty Any throws before any cast, so the FAIL line runs only if nothing was
    // thrown.
    empty.As<int>();
    FAIL() << "As on an empty Any must throw";
  }
  catch (std::exception const& error)
  {
    // Caught as std::exception: the same message as through AnyException.
    EXPECT_STREQ("Cannot cast Any without a value.", error.what());
  }

  // The object starts with one member so that any write by the empty value would show up as a
  // second member.
  Json::Value json(Json::objectValue);
  json["kept"] = 1;
  empty.WriteToJson("x", json);
  EXPECT_EQ(1u, json.size());
  // Not even a null member is created under the key.
  EXPECT_FALSE(json.isMember("x"));

  // Copying an empty Any gives another empty one, which also refuses access.
  Any copy(empty);
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_THROW(copy.As<int>(), AnyException);
}

TEST(AnyTest, AccessIsByExactKindOnly)
{
  Any value(7);
  EXPECT_EQ(7, value.As<int>());
  // As returns a reference into the held value, so assignment through it changes the stored int.
  value.As<int>() = 8;
  EXPECT_EQ(8, value.As<int>());
  Any const& constant = value;
  EXPECT_EQ(8, constant.As<int>());

  // Expected message: the fixed text, the held type's typeid name, the fixed text again, then the
  // requested type's name.
  std::string const prefix =
      std::string("Trying to cast Any of real type ") + typeid(int).name() + " to incorrect type ";
  struct Case
  {
    char const* requested;
    std::string message;
  };
  // Each requested kind differs from int only in signedness, width or floating form; none is
  // converted, so all four throw. MismatchMessage runs while the array is built, before the loop
  // compares.
  Case const cases[] = {
      {typeid(unsigned int).name(),
       MismatchMessage(value, [](Any const& a) { a.As<unsigned int>(); })},
      {typeid(long).name(), MismatchMessage(value, [](Any const& a) { a.As<long>(); })},
      {typeid(short).name(), MismatchMessage(value, [](Any const& a) { a.As<short>(); })},
      {typeid(float).name(), MismatchMessage(value, [](Any const& a) { a.As<float>(); })},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(prefix + c.requested, c.message);
  }
  // The value is unchanged by the failed accesses.
  EXPECT_EQ(8, value.As<int>());
}

TEST(AnyTest, TextBecomesStdString)
{
  // A string literal is held as std::string, not as a character pointer or array, so
  // As<std::string> succeeds and As<char const*> throws.
  Any text("hello <world>");
  EXPECT_EQ("hello <world>", text.As<std::string>());
  EXPECT_EQ("hello <world>", text.AsString());
  EXPECT_THROW(text.As<char const*>(), AnyException);
  Json::Value json;
  text.WriteToJson("t", json);
  // The JSON form of held text is a JSON string, not an array of characters.
  ASSERT_TRUE(json["t"].isString());
  EXPECT_EQ("hello <world>", json["t"].asString());

  // Pointers to const and to mutable char and a char array are all held as std::string as well.
  char const* pointer = "abc";
  EXPECT_EQ("abc", Any(pointer).As<std::string>());
  char writable[] = "xy";
  char* mutablePointer = writable;
  EXPECT_EQ("xy", Any(mutablePointer).As<std::string>());
  EXPECT_EQ("xy", Any(writable).As<std::string>());
}

TEST(AnyTest, TextFormOfEachKind)
{
  // One-character string holding NUL: unsigned char 0 prints as that character, not as "0".
  std::string nul(1, '\0');
  struct Case
  {
    char const* name;
    Any value;
    std::string text;
  };
  // Character kinds print as characters (65 gives "A"), integers in decimal, floating values with
  // six significant digits in general form: 1/3 gives "0.333333", 100000 stays fixed but 1000000
  // becomes "1e+06", and 1234567 rounds to "1.23457e+06". Containers, enumerations and records all
  // give "Unknown".
  Case const cases[] = {
      {"bool true", Any(true), "true"},
      {"bool false", Any(false), "false"},
      {"char", Any('A'), "A"},
      {"unsigned char 65", Any(static_cast<unsigned char>(65)), "A"},
      {"unsigned char 0", Any(static_cast<unsigned char>(0)), nul},
      {"short", Any(static_cast<short>(-300)), "-300"},
      {"unsigned short", Any(static_cast<unsigned short>(65535)), "65535"},
      {"int", Any(-12), "-12"},
      {"unsigned int", Any(4000000000u), "4000000000"},
      {"long", Any(-9000000000L), "-9000000000"},
      {"unsigned long max", Any(std::numeric_limits<unsigned long>::max()), "18446744073709551615"},
      {"float 0.1", Any(0.1f), "0.1"},
      {"double 2", Any(2.0), "2"},
      {"double 0.1", Any(0.1), "0.1"},
      {"double third", Any(1.0 / 3.0), "0.333333"},
      {"double 100000", Any(100000.0), "100000"},
      {"double million", Any(1000000.0), "1e+06"},
      {"double 1234567", Any(1234567.0), "1.23457e+06"},
      {"double 0.00001", Any(0.00001), "1e-05"},
      {"string", Any(std::string("a b\tc")), "a b\tc"},
      {"vector<int>", Any(std::vector<int>{1, 2}), "Unknown"},
      {"vector<string>", Any(std::vector<std::string>{}), "Unknown"},
      {"enumeration", Any(TestEnum::First), "Unknown"},
      {"record", Any(TestRecord()), "Unknown"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.value.AsString());
  }
}

TEST(AnyTest, JsonFormOfEachKind)
{
  Json::Value json(Json::objectValue);
  Any(5).WriteToJson("int", json);
  Any(static_cast<char>(-1)).WriteToJson("char", json);
  Any(static_cast<char>(0xC8)).WriteToJson("charC8", json);
  Any(static_cast<unsigned char>(200)).WriteToJson("uchar", json);
  Any(0.5f).WriteToJson("float", json);
  Any(0.1f).WriteToJson("float01", json);
  Any(false).WriteToJson("bool", json);
  Any(std::numeric_limits<unsigned long>::max()).WriteToJson("ulong", json);
  Any(std::numeric_limits<long>::min()).WriteToJson("long", json);
  Any(3000000000u).WriteToJson("uint", json);
  Any(static_cast<unsigned short>(65535)).WriteToJson("ushort", json);

  ASSERT_TRUE(json["int"].isInt());
  EXPECT_EQ(5, json["int"].asInt());
  // These expectations read char as signed: 0xC8 comes back as -56 (200 - 256), while unsigned
  // char 200 stays 200.
  EXPECT_EQ(-1, json["char"].asInt());
  EXPECT_EQ(-56, json["charC8"].asInt());
  EXPECT_EQ(200, json["uchar"].asInt());
  ASSERT_TRUE(json["float"].isDouble());
  EXPECT_EQ(0.5, json["float"].asDouble());
  // The float is widened to double before writing, so 0.1f reads back as the double nearest that
  // float, which differs from the double literal 0.1.
  EXPECT_EQ(static_cast<double>(0.1f), json["float01"].asDouble());
  EXPECT_NE(0.1, json["float01"].asDouble());
  ASSERT_TRUE(json["bool"].isBool());
  EXPECT_FALSE(json["bool"].asBool());
  // The unsigned long maximum is stored as an unsigned 64-bit JSON value and keeps its full value.
  ASSERT_TRUE(json["ulong"].isUInt64());
  EXPECT_EQ(std::numeric_limits<unsigned long>::max(), json["ulong"].asUInt64());
  EXPECT_EQ(std::numeric_limits<long>::min(), json["long"].asInt64());
  EXPECT_EQ(3000000000u, json["uint"].asUInt());
  EXPECT_EQ(65535, json["ushort"].asInt());

  // A second write under the same key replaces the first.
  Any(6).WriteToJson("int", json);
  EXPECT_EQ(6, json["int"].asInt());

  // Kinds without a JSON form neither add nor change a member.
  Json::Value::Members const before = json.getMemberNames();
  Any(std::vector<float>{1.f}).WriteToJson("vector", json);
  // Writing a kind without a JSON form under the existing key "int" leaves the earlier 6 in place,
  // as checked below.
  Any(std::vector<int>{}).WriteToJson("int", json);
  Any(TestEnum::First).WriteToJson("enum", json);
  EXPECT_EQ(before, json.getMemberNames());
  EXPECT_EQ(6, json["int"].asInt());

  // A null value becomes an object.
  Json::Value null;
  Any(1).WriteToJson("k", null);
  EXPECT_TRUE(null.isObject());
}

TEST(AnyTest, CopiesAreDeepAsTheValueCopy)
{
  Any source(std::vector<int>{1, 2, 3});
  Any copy(source);
  // Copy construction copies the held vector, so changing element 0 of the copy leaves the source
  // at 1.
  copy.As<std::vector<int>>()[0] = 9;
  EXPECT_EQ(1, source.As<std::vector<int>>()[0]);

  Any strings(std::vector<std::string>{"a", "b"});
  Any assigned;
  // Assigning into an empty Any copies the held vector too, so the later change reaches only the
  // copy.
  assigned = strings;
  assigned.As<std::vector<std::string>>()[1] = "changed";
  EXPECT_EQ("b", strings.As<std::vector<std::string>>()[1]);

  // Self-assignment keeps the value.
  Any& alias = assigned;
  assigned = alias;
  EXPECT_EQ("changed", assigned.As<std::vector<std::string>>()[1]);
}

TEST(AnyTest, SwapExchangesHolders)
{
  Any holding(42);
  Any empty;
  // Address of the stored int, taken before the swap, to show that the holders trade places and
  // the value itself is neither moved nor copied.
  int* address = &holding.As<int>();
  holding.Swap(empty);
  EXPECT_TRUE(holding.IsEmpty());
  EXPECT_THROW(holding.As<int>(), AnyException);
  EXPECT_EQ(42, empty.As<int>());
  // The reference follows the holder.
  EXPECT_EQ(address, &empty.As<int>());

  // Swapping with itself leaves the value in place.
  empty.Swap(empty);
  EXPECT_EQ(42, empty.As<int>());

  // Replacing a stored value: construct, then swap; the kind changes in one step.
  Any replacement(std::string("text"));
  // The kinds change in a single swap; the other side then holds the old int until it goes out of
  // scope.
  empty.Swap(replacement);
  EXPECT_EQ("text", empty.As<std::string>());
  EXPECT_EQ(42, replacement.As<int>());
}

TEST(AnyTest, ValueTypeNamesAreTheRuntimeNames)
{
  struct Case
  {
    Any value;
    char const* name;
  };
  // Expected names are the platform's typeid names, the same text the mismatch message carries;
  // they are compared as written.
  Case const cases[] = {
      {Any(true), "b"},
      {Any('c'), "c"},
      {Any(static_cast<unsigned char>(1)), "h"},
      {Any(1L), "l"},
      {Any(1UL), "m"},
      {Any(1.0), "d"},
      {Any(std::vector<double>{}), "St6vectorIdSaIdEE"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, c.value.HeldTypeName());
    try
    {
      // signed char differs from every held kind in the table, char included, so each access
      // throws with the held name first and typeid(signed char).name() last.
      c.value.As<signed char>();
      FAIL();
    }
    catch (AnyException const& error)
    {
      std::string const expected = std::string("Trying to cast Any of real type ") + c.name +
                                   " to incorrect type " + typeid(signed char).name();
      EXPECT_EQ(expected, error.what());
    }
  }
  // An empty Any reports an empty type name instead of throwing.
  EXPECT_EQ("", Any().HeldTypeName());
}
