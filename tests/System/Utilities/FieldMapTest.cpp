// Field maps over plain records: texts, dotted-name lookups, updates, printing and errors.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Utilities/FieldMap.h"
#include "System/Utilities/RecordFields.h"

namespace FieldMapTestRecords
{

// Offsets chosen so that `weight` and `stamp` are not at multiples of their own width.
#define VO_FIELDS_SECTION(FIELD, UNMAPPED) \
  FIELD(0, rdb_hdr_run_int, int, )         \
  FIELD(4, ratio, float, )                 \
  FIELD(8, label, char, [8])               \
  FIELD(16, counts, short, [3])            \
  UNMAPPED(22, spare, short, )             \
  FIELD(24, grid, float, [2][2])           \
  FIELD(40, flag, unsigned char, )         \
  UNMAPPED(41, pad, char, [3])             \
  FIELD(44, weight, double, )              \
  FIELD(52, stamp, unsigned long, )        \
  FIELD(60, levels, double, [2])
// VO_RECORD declares Section from the field list with a total size of 76. FIELD rows are mapped,
// while UNMAPPED rows (spare, pad) only hold their bytes. The Header list below nests one Section
// and two more, for 76 + 2 * 76 = 228 bytes.
VO_RECORD(Section, 76, VO_FIELDS_SECTION)

#define VO_FIELDS_HEADER(FIELD, UNMAPPED) \
  FIELD(0, rdb_hdr_rec, Section, )        \
  FIELD(76, slots, Section, [2])
VO_RECORD(Header, 228, VO_FIELDS_HEADER)

}  // namespace FieldMapTestRecords

// The same field lists generate the map builders, so layout and map cannot drift apart.
// AddCustomStructEntry in SetUp uses them.
VO_RECORD_FIELD_MAP(FieldMapTestRecords::Section, VO_FIELDS_SECTION)
VO_RECORD_FIELD_MAP(FieldMapTestRecords::Header, VO_FIELDS_HEADER)

namespace
{

using FieldMapTestRecords::Header;
using FieldMapTestRecords::Section;
using VoSystem::StructEntry;
using VoSystem::StructMap;

// Zeroing first makes label's six unused bytes and all unmapped bytes zero, which the 8-byte label
// text in FieldTexts relies on. stamp is set to the largest 64-bit unsigned value.
void Fill(Section& s, int run)
{
  std::memset(&s, 0, sizeof(s));
  s.rdb_hdr_run_int = run;
  s.ratio = 2.5f;
  std::memcpy(s.label, "ab", 2);
  s.counts[0] = 1;
  s.counts[1] = 2;
  s.counts[2] = 3;
  s.grid[0][0] = 1;
  s.grid[0][1] = 2;
  s.grid[1][0] = 3;
  s.grid[1][1] = 4;
  s.weight = 0.125;
  s.flag = 'Y';
  s.stamp = 18446744073709551615ul;
  s.levels[0] = -1.5;
  s.levels[1] = 1e-5;
}

// The exception's text, or a note that nothing was thrown.
std::string FieldFailure(std::function<void()> const& action)
{
  // Only VoSystem::ExceptionBase is caught. Any other exception escapes and fails the test in
  // gtest's handler.
  try
  {
    action();
  }
  catch (VoSystem::ExceptionBase const& error)
  {
    return error.what();
  }
  return "(nothing thrown)";
}

class FieldMapTest : public ::testing::Test
{
protected:
  // The three sections differ only in their run value (12345, 1, 2), so a lookup can show which
  // section it reached.
  void SetUp() override
  {
    Fill(header.rdb_hdr_rec, 12345);
    Fill(header.slots[0], 1);
    Fill(header.slots[1], 2);
    VoSystem::AddCustomStructEntry(map, header);
  }

  Header header;
  // The root name "header" is why dotted names may start with or without "header.".
  StructMap map{"header"};
};

TEST_F(FieldMapTest, FieldTexts)
{
  struct Case
  {
    char const* name;
    std::string text;
  };
  // A char array prints as its raw 8 bytes, and a 1-D array prints as "[a b c]". A 2-D array
  // prints each row followed by ";". Elements of a record array are reached as indexN.
  Case const cases[] = {
      {"rdb_hdr_rec.rdb_hdr_run_int", "12345"},
      {"rdb_hdr_rec.ratio", "2.5"},
      {"rdb_hdr_rec.label", std::string("ab\0\0\0\0\0\0", 8)},
      {"rdb_hdr_rec.counts", "[1 2 3]"},
      {"rdb_hdr_rec.grid", "[ 1 2; 3 4;]"},
      {"rdb_hdr_rec.weight", "0.125"},
      {"rdb_hdr_rec.flag", "Y"},
      {"rdb_hdr_rec.stamp", "18446744073709551615"},
      {"rdb_hdr_rec.levels", "[-1.5 1e-05]"},
      {"header.slots.index1.rdb_hdr_run_int", "2"},
      {"header.slots.index1.weight", "0.125"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map.Value(c.name), c.text);
  }
}

TEST_F(FieldMapTest, EmptyArrayText)
{
  int none[1] = {0};
  // A zero-length array prints "[]" and has size 0. The one-element buffer only gives the entry
  // something to point at.
  VoSystem::StructEntryArrayT<int> const empty("none", 0, none, 0);
  EXPECT_EQ(empty.Value(), "[]");
  EXPECT_EQ(empty.Size(), 0u);
}

TEST_F(FieldMapTest, DottedNamesWithAndWithoutRoot)
{
  // Both spellings must resolve to the very same entry object, not to equal copies.
  StructEntry& shortName = map.Find("rdb_hdr_rec.rdb_hdr_run_int");
  StructEntry& fullName = map.Find("header.rdb_hdr_rec.rdb_hdr_run_int");
  EXPECT_EQ(&shortName, &fullName);
  EXPECT_EQ(shortName.Type(), StructEntry::Scalar);
  // A component that repeats a member map's own name selects that map.
  EXPECT_EQ(&map.Find("rdb_hdr_rec.rdb_hdr_rec"), &map.FindMember("rdb_hdr_rec"));
  EXPECT_EQ(&map.Find("header"), &map);
}

TEST_F(FieldMapTest, FailedLookups)
{
  // Walking past a scalar reports "Cannot find entry", while an unknown name at the top or inside
  // a member map reports "Failed to locate entry".
  EXPECT_NE(FieldFailure([&] { map.Find("rdb_hdr_rec.rdb_hdr_run_int.x"); })
                .find("Cannot find entry with name x."),
            std::string::npos);
  EXPECT_NE(
      FieldFailure([&] { map.Find("nosuch"); }).find("Failed to locate entry with name nosuch."),
      std::string::npos);
  EXPECT_NE(FieldFailure([&] { map.Find("rdb_hdr_rec.nosuch"); })
                .find("Failed to locate entry with name nosuch."),
            std::string::npos);
}

TEST_F(FieldMapTest, RefusedOperations)
{
  // Maps refuse both Value and Update. Arrays refuse Update, the char string included. A map also
  // refuses AsNumeric.
  EXPECT_NE(FieldFailure([&] { map.Value("rdb_hdr_rec"); }).find("Cannot get value of a StructMap"),
            std::string::npos);
  EXPECT_NE(FieldFailure([&] { map.Update("rdb_hdr_rec", "1"); }).find("Cannot update a StructMap"),
            std::string::npos);
  for (char const* name : {"rdb_hdr_rec.label", "rdb_hdr_rec.counts", "rdb_hdr_rec.grid"})
  {
    SCOPED_TRACE(name);
    EXPECT_NE(FieldFailure([&] { map.Update(name, "1"); })
                  .find("Update is not supported for array of POD."),
              std::string::npos);
  }
  EXPECT_NE(FieldFailure([&] { map.Find("rdb_hdr_rec").AsNumeric(); })
                .find("Numeric conversion not supported for entry type."),
            std::string::npos);
}

TEST_F(FieldMapTest, UpdateWritesIntoTheRecord)
{
  map.Update("rdb_hdr_rec.rdb_hdr_run_int", "42");
  EXPECT_EQ(header.rdb_hdr_rec.rdb_hdr_run_int, 42);
  EXPECT_EQ(map.Value("rdb_hdr_rec.rdb_hdr_run_int"), "42");
  map.Update("rdb_hdr_rec.flag", "Q");
  EXPECT_EQ(header.rdb_hdr_rec.flag, 'Q');
  // slots.index0 resolves into header.slots[0], so updates reach array elements too.
  map.Update("slots.index0.ratio", "0.5");
  EXPECT_EQ(header.slots[0].ratio, 0.5f);
  // Reads see the record's current bytes.
  header.rdb_hdr_rec.weight = 3.0;
  EXPECT_EQ(map.Value("rdb_hdr_rec.weight"), "3");
}

// Fields at offsets that are not multiples of their width are read and written through
// byte copies; the record's packed members see the same values.
TEST_F(FieldMapTest, MisalignedWideFields)
{
  map.Update("slots.index1.weight", "2.5e3");
  // Leading spaces are accepted by the numeric parse.
  map.Update("rdb_hdr_rec.stamp", "  12");
  // Copied out first: a reference to a packed member would be misaligned.
  double const weight = header.slots[1].weight;
  unsigned long const stamp = header.rdb_hdr_rec.stamp;
  EXPECT_EQ(weight, 2500.0);
  EXPECT_EQ(stamp, 12ul);
  // levels sits at offset 60 with the same misalignment, and index 1 is read through the same
  // byte-copy path.
  EXPECT_EQ(map.Find("rdb_hdr_rec.levels").AsNumeric({1}), 1e-5);
  // 2^64 - 1 has no exact double, so the conversion rounds up to 2^64.
  EXPECT_EQ(map.Find("slots.index0.stamp").AsNumeric(), 18446744073709551616.0);
}

// The declaration gives the layout, and the map lists exactly the mapped fields at their
// offsets, in order.
TEST_F(FieldMapTest, OneDeclarationGivesLayoutAndMap)
{
  // sizeof and offsetof confirm the declared offsets are the real layout, with weight at 44, not a
  // multiple of 8.
  EXPECT_EQ(sizeof(Section), 76u);
  EXPECT_EQ(offsetof(Section, weight), 44u);
  StructMap const& section = dynamic_cast<StructMap const&>(map.Find("rdb_hdr_rec"));
  std::vector<std::string> names;
  std::vector<unsigned long> offsets;
  for (auto const& member : section.Members())
  {
    names.push_back(member->Name());
    offsets.push_back(member->Offset());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"rdb_hdr_run_int", "ratio", "label", "counts", "grid",
                                             "flag", "weight", "stamp", "levels"}));
  // Offsets 22 and 41 (spare, pad) are absent, and the lookup below confirms unmapped names cannot
  // be found.
  EXPECT_EQ(offsets, (std::vector<unsigned long>{0, 4, 8, 16, 24, 40, 44, 52, 60}));
  EXPECT_NE(FieldFailure([&] { map.Find("rdb_hdr_rec.spare"); })
                .find("Failed to locate entry with name spare."),
            std::string::npos);
}

TEST_F(FieldMapTest, UnparsableUpdateLeavesTheFieldAlone)
{
  // An unparsable text neither throws nor changes the field.
  map.Update("rdb_hdr_rec.rdb_hdr_run_int", "not a number");
  EXPECT_EQ(header.rdb_hdr_rec.rdb_hdr_run_int, 12345);
}

TEST_F(FieldMapTest, NumericReads)
{
  EXPECT_EQ(map.Find("rdb_hdr_rec.rdb_hdr_run_int").AsNumeric(), 12345.0);
  // A char array reads numerically one character at a time, with the first index defaulting to 0.
  EXPECT_EQ(map.Find("rdb_hdr_rec.label").AsNumeric(), static_cast<double>('a'));
  EXPECT_EQ(map.Find("rdb_hdr_rec.label").AsNumeric({1}), static_cast<double>('b'));
  EXPECT_EQ(map.Find("rdb_hdr_rec.counts").AsNumeric({2, 99}), 3.0);  // extra index ignored
  // A 2-D array with no indices reads element [0][0].
  EXPECT_EQ(map.Find("rdb_hdr_rec.grid").AsNumeric(), 1.0);
  EXPECT_EQ(map.Find("rdb_hdr_rec.grid").AsNumeric({1, 0}), 3.0);
  // A scalar ignores indices.
  EXPECT_EQ(map.Find("rdb_hdr_rec.ratio").AsNumeric({5}), 2.5);
}

TEST_F(FieldMapTest, IndexChecks)
{
  StructEntry const& label = map.Find("rdb_hdr_rec.label");
  StructEntry const& counts = map.Find("rdb_hdr_rec.counts");
  StructEntry const& grid = map.Find("rdb_hdr_rec.grid");
  // A 1-D array needs at least one index, and an empty index list is refused.
  EXPECT_NE(FieldFailure([&] { counts.AsNumeric(std::vector<unsigned long>()); })
                .find("Invalid indices."),
            std::string::npos);
  EXPECT_NE(
      FieldFailure([&] { label.AsNumeric(std::vector<unsigned long>()); }).find("Invalid indices."),
      std::string::npos);
  // A 2-D array needs two indices.
  EXPECT_NE(FieldFailure([&] { grid.AsNumeric({1}); }).find("Invalid indices."), std::string::npos);
  // Indices outside the dimensions are refused rather than read past the field.
  EXPECT_NE(FieldFailure([&] { counts.AsNumeric({3}); }).find("outside entry counts"),
            std::string::npos);
  // label holds 8 chars, so index 8 is the first out of range.
  EXPECT_NE(FieldFailure([&] { label.AsNumeric({8}); }).find("outside entry label"),
            std::string::npos);
  EXPECT_NE(FieldFailure(
                [&] {
                  grid.AsNumeric({2, 0});
                })
                .find("outside entry grid"),
            std::string::npos);
  EXPECT_NE(FieldFailure(
                [&] {
                  grid.AsNumeric({0, 2});
                })
                .find("outside entry grid"),
            std::string::npos);
  int none[1] = {0};
  VoSystem::StructEntryArrayT<int> const empty("none", 0, none, 0);
  // With no elements, even the default index 0 lies outside the entry.
  EXPECT_NE(FieldFailure([&] { empty.AsNumeric(); }).find("outside entry none"), std::string::npos);
}

TEST_F(FieldMapTest, SizesDimsAndTypes)
{
  struct Case
  {
    char const* name;
    unsigned long size;
    std::vector<unsigned long> dims;
    StructEntry::ValueType type;
  };
  // For a record, Size is its count of mapped members (9 here), and for slots the element count.
  // Entries that are not arrays report dims {1}.
  Case const cases[] = {
      {"rdb_hdr_rec.ratio", 1, {1}, StructEntry::Scalar},
      {"rdb_hdr_rec.label", 8, {8}, StructEntry::String},
      {"rdb_hdr_rec.counts", 3, {3}, StructEntry::Array},
      {"rdb_hdr_rec.grid", 4, {2, 2}, StructEntry::Array},
      {"rdb_hdr_rec", 9, {1}, StructEntry::Struct},
      {"slots", 2, {1}, StructEntry::StructArray},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    StructEntry const& entry = map.Find(c.name);
    EXPECT_EQ(entry.Size(), c.size);
    EXPECT_EQ(entry.Dims(), c.dims);
    EXPECT_EQ(entry.Type(), c.type);
  }
  // These pin the numeric values of the type enum, so renumbering it fails here.
  EXPECT_EQ(static_cast<int>(StructEntry::Scalar), 1107);
  EXPECT_EQ(static_cast<int>(StructEntry::Array), 920);
  EXPECT_EQ(static_cast<int>(StructEntry::String), 1984);
  EXPECT_EQ(static_cast<int>(StructEntry::Struct), 2014);
  EXPECT_EQ(static_cast<int>(StructEntry::StructArray), 1225);
  // A StructMap built with MapType 1 reports type Struct.
  EXPECT_EQ(StructMap("x", 0, static_cast<StructMap::MapType>(1)).Type(), StructEntry::Struct);
}

TEST_F(FieldMapTest, ArrayOfRecords)
{
  StructEntry& slots = map.Find("slots");
  StructMap& array = dynamic_cast<StructMap&>(slots);
  ASSERT_EQ(array.Members().size(), 2u);
  EXPECT_EQ(array.Members()[0]->Name(), "index0");
  EXPECT_EQ(array.Members()[1]->Name(), "index1");
  // Element offsets count from the start of Header, and index1 lies one Section further than
  // index0.
  EXPECT_EQ(array.Members()[0]->Offset(), offsetof(Header, slots));
  EXPECT_EQ(array.Members()[1]->Offset(), offsetof(Header, slots) + sizeof(Section));
}

TEST_F(FieldMapTest, PrintLines)
{
  std::ostringstream one;
  map.Print("rdb_hdr_rec.rdb_hdr_run_int", one, "");
  std::ostringstream expected;
  // A single-entry print gives the bare member name, its offset in parentheses, and the value.
  expected << "rdb_hdr_run_int (" << offsetof(Section, rdb_hdr_run_int) << ") = 12345\n";
  EXPECT_EQ(one.str(), expected.str());

  std::ostringstream all;
  map.Print(all, "");
  std::string const text = all.str();
  std::ostringstream line;
  line << "header.rdb_hdr_rec.ratio (" << offsetof(Section, ratio) << ") = 2.5\n";
  EXPECT_NE(text.find(line.str()), std::string::npos);
  EXPECT_NE(text.find("header.slots.index1.flag ("), std::string::npos);
  // rfind from position 0 only matches at the start, so the first printed line must be the first
  // field inserted.
  EXPECT_EQ(text.rfind("header.rdb_hdr_rec.rdb_hdr_run_int (", 0), 0u);  // insertion order
  // 9 mapped fields in each of three sections.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 27);

  // A default-built map has an empty root name, so its printed paths start with a lone dot.
  StructMap unnamed;
  int value = 5;
  VoSystem::AddStructEntryT(unnamed, "v", 4, value);
  std::ostringstream dotted;
  unnamed.Print(dotted, "");
  EXPECT_EQ(dotted.str(), ".v (4) = 5\n");
}

TEST_F(FieldMapTest, DuplicateMemberIsRefused)
{
  int value = 1;
  StructMap small("small");
  VoSystem::AddStructEntryT(small, "v", 0, value);
  EXPECT_NE(FieldFailure([&] { VoSystem::AddStructEntryT(small, "v", 4, value); })
                .find("Entry with name v already exists."),
            std::string::npos);
  // The refused duplicate leaves the map with its one original entry.
  EXPECT_EQ(small.Size(), 1u);
}

}  // namespace

namespace
{

// Text and number forms of single entries, one row per field type.
TEST(FieldEntryTest, TextsNumbersAndUpdatesByType)
{
  float f27 = 27.0f, f01 = 0.1f;
  double big = 1234567890.5;
  short minusOne = -1;
  unsigned short top16 = 65535;
  unsigned long top64 = 18446744073709551615ul;
  unsigned char u200 = 200;
  char letter = 83;
  using VoSystem::StructEntryT;
  EXPECT_EQ(StructEntryT<float>("f", 0, f27).Value(), "27");
  // The text uses six significant digits, so 0.1f prints as 0.1. AsNumeric instead widens the
  // exact float value to double.
  EXPECT_EQ(StructEntryT<float>("f", 0, f01).Value(), "0.1");
  EXPECT_EQ(StructEntryT<float>("f", 0, f01).AsNumeric(), 0.100000001490116119384765625);
  // Six significant digits turn 1234567890.5 into 1.23457e+09, while AsNumeric keeps the full
  // value.
  EXPECT_EQ(StructEntryT<double>("d", 0, big).Value(), "1.23457e+09");
  EXPECT_EQ(StructEntryT<double>("d", 0, big).AsNumeric(), 1234567890.5);
  EXPECT_EQ(StructEntryT<short>("s", 0, minusOne).Value(), "-1");
  EXPECT_EQ(StructEntryT<short>("s", 0, minusOne).AsNumeric(), -1.0);
  EXPECT_EQ(StructEntryT<unsigned short>("u", 0, top16).Value(), "65535");
  EXPECT_EQ(StructEntryT<unsigned long>("l", 0, top64).Value(), "18446744073709551615");
  EXPECT_EQ(StructEntryT<unsigned long>("l", 0, top64).AsNumeric(), 18446744073709551616.0);
  // unsigned char prints as the raw byte 200, not as digits, while AsNumeric still gives 200.
  EXPECT_EQ(StructEntryT<unsigned char>("b", 0, u200).Value(), std::string(1, '\xC8'));
  EXPECT_EQ(StructEntryT<unsigned char>("b", 0, u200).AsNumeric(), 200.0);
  EXPECT_EQ(StructEntryT<char>("c", 0, letter).Value(), "S");

  StructEntryT<unsigned char> byte("b", 0, u200);
  // An unsigned char takes the first character of the text, so "7" stores 55.
  byte.Update("7");
  EXPECT_EQ(u200, 55);  // the character 7
  int whole = 0;
  StructEntryT<int> integer("i", 0, whole);
  // The int parse skips leading spaces and stops at the first character that cannot continue the
  // number. "  42abc" gives 42 and "3.5" gives 3.
  integer.Update("  42abc");
  EXPECT_EQ(whole, 42);
  integer.Update("3.5");
  EXPECT_EQ(whole, 3);
  float real = 0;
  StructEntryT<float>("f", 0, real).Update("2.5e3");
  EXPECT_EQ(real, 2500.0f);
}

TEST(FieldEntryTest, TwoDimensionalArrays)
{
  float grid[4][256];
  for (int i = 0; i < 1024; ++i)
  {
    grid[i / 256][i % 256] = static_cast<float>(i);
  }
  // The entry walks the buffer row by row, so {1, 2} is element 1 * 256 + 2 = 258. A third index
  // is ignored, while a single one is refused.
  VoSystem::StructEntry2DArrayT<float> entry("g", 0, &grid[0][0], 4, 256);
  EXPECT_EQ(entry.Size(), 1024u);
  EXPECT_EQ(entry.Dims(), (std::vector<unsigned long>{4, 256}));
  EXPECT_EQ(entry.AsNumeric({1, 2}), 258.0);
  EXPECT_EQ(entry.AsNumeric({1, 2, 9}), 258.0);
  EXPECT_NE(FieldFailure([&] { entry.AsNumeric({1}); }).find("Invalid indices."),
            std::string::npos);
  char text[2][3] = {{'a', 'b', 'c'}, {'d', 'e', 'f'}};
  EXPECT_EQ(VoSystem::StructEntry2DArrayT<char>("t", 0, &text[0][0], 2, 3).Value(),
            "[ a b c; d e f;]");
  int values[3] = {1, -2, 3};
  EXPECT_EQ(VoSystem::StructEntryArrayT<int>("v", 0, values, 3).Value(), "[1 -2 3]");
  signed char codes[3] = {'a', 'b', 'c'};
  // signed char elements print as characters, like plain char.
  EXPECT_EQ(VoSystem::StructEntryArrayT<signed char>("c", 0, codes, 3).Value(), "[a b c]");
}

}  // namespace
