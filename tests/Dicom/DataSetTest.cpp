// The data set layer: the value rules of string inserts, the study and series UID
// dependencies, typed inserts with and without a VR, their failure traces, and copies.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "Dicom/DataSet.h"
#include "Dicom/ElementText.h"
#include "Dicom/UIDManager.h"
#include "System/Trace/Trace.h"
#include "support/TraceCapture.h"

namespace
{

using VoDicom::DataSet;
using VoDicom::InsertPolicy;
using VoDicom::VRType;
using VoDicomTest::Text;

VoTest::TraceCapture CaptureDicomTrace()
{
  return VoTest::TraceCapture(DataSet::Trace()->Buffer());
}

struct RuleCase
{
  char const* name;
  unsigned short group;
  unsigned short element;
  std::string value;
  std::string stored;  // what the rules make of the value
  std::string read;    // what a get reads back: trailing blanks are padding in DICOM texts

  // Names the case in test listings instead of its bytes.
  friend void PrintTo(RuleCase const& c, std::ostream* os) { *os << c.name; }
};

class ValueRuleTest : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(ValueRuleTest, StringInsertsPassTheRules)
{
  RuleCase const& c = GetParam();
  DataSet const dataSet;
  // The rules hold for the dictionary's VR and for a VR given explicitly, and SkipEmpty
  // sees the value after them.
  dataSet.Insert<std::string>(c.group, c.element, c.value, InsertPolicy::SkipEmpty);
  EXPECT_EQ(c.read, Text(dataSet, c.group, c.element));
  DataSet const withVR;
  withVR.Insert<VRType::LO, std::string>(c.group, c.element, c.value, InsertPolicy::Always);
  EXPECT_EQ(c.read, Text(withVR, c.group, c.element));
  EXPECT_EQ(c.stored, VoDicom::DataSetInterface::UpdateValue(c.group, c.element, c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ValueRuleTest,
    ::testing::Values(
        RuleCase{"DescriptionMarked", 0x0008, 0x103E, "T2 FLAIR", "NOT DIAGNOSTIC: T2 FLAIR",
                 "NOT DIAGNOSTIC: T2 FLAIR"},
        RuleCase{"MarkedStays", 0x0008, 0x103E, "NOT DIAGNOSTIC: T2 FLAIR",
                 "NOT DIAGNOSTIC: T2 FLAIR", "NOT DIAGNOSTIC: T2 FLAIR"},
        RuleCase{"MarkLaterIsNoPrefix", 0x0008, 0x103E, "Scan NOT DIAGNOSTIC:",
                 "NOT DIAGNOSTIC: Scan NOT DIAGNOSTIC:", "NOT DIAGNOSTIC: Scan NOT DIAGNOSTIC:"},
        RuleCase{"EmptyDescriptionWritten", 0x0008, 0x103E, "",
                 "NOT DIAGNOSTIC: ", "NOT DIAGNOSTIC:"},
        // The description is one LO value: what the mark pushes beyond 64 characters is cut.
        RuleCase{"LongDescriptionCut", 0x0008, 0x103E, std::string(60, 'd'),
                 "NOT DIAGNOSTIC: " + std::string(48, 'd'),
                 "NOT DIAGNOSTIC: " + std::string(48, 'd')},
        RuleCase{
            "LongMarkedDescriptionCut", 0x0008, 0x103E, "NOT DIAGNOSTIC: " + std::string(60, 'd'),
            "NOT DIAGNOSTIC: " + std::string(48, 'd'), "NOT DIAGNOSTIC: " + std::string(48, 'd')},
        RuleCase{"SequenceMarked", 0x0018, 0x0020, "SE", "RM\\SE", "RM\\SE"},
        RuleCase{"MarkAnywhereStays", 0x0018, 0x0020, "GR\\RM", "GR\\RM", "GR\\RM"},
        RuleCase{"EmptySequenceWritten", 0x0018, 0x0020, "", "RM\\", "RM\\"},
        RuleCase{"OtherTagUnchanged", 0x0008, 0x1030, "T2 FLAIR", "T2 FLAIR", "T2 FLAIR"}),
    [](::testing::TestParamInfo<RuleCase> const& info) { return info.param.name; });

TEST(DataSetTest, StudyIdRefreshesUidsWhenASeriesNumberIsPresent)
{
  VoDicom::UIDManager& manager = VoDicom::UIDManager::Instance();
  DataSet const dataSet;
  dataSet.Insert<std::string>(0x0020, 0x0011, std::string("700"), InsertPolicy::Always);
  EXPECT_EQ("<absent>", Text(dataSet, 0x0020, 0x000D));  // no study ID yet: no UID
  dataSet.Insert<std::string>(0x0020, 0x0010, std::string("7"), InsertPolicy::Always);
  EXPECT_EQ(manager.SeriesUID(7, 700), Text(dataSet, 0x0020, 0x000E));
  EXPECT_EQ(manager.StudyUID(7), Text(dataSet, 0x0020, 0x000D));
  EXPECT_EQ("7", Text(dataSet, 0x0020, 0x0010));

  DataSet const alone;
  alone.Insert<std::string>(0x0020, 0x0010, std::string("7"), InsertPolicy::Always);
  EXPECT_EQ("<absent>", Text(alone, 0x0020, 0x000D));
  EXPECT_EQ("<absent>", Text(alone, 0x0020, 0x000E));
}

TEST(DataSetTest, SeriesNumberThatIsNoNumberCountsAsZero)
{
  VoDicom::UIDManager& manager = VoDicom::UIDManager::Instance();
  DataSet const dataSet;
  dataSet.Insert<std::string>(0x0020, 0x0010, std::string("3"), InsertPolicy::Always);
  dataSet.Insert<std::string>(0x0020, 0x0011, std::string("abc"), InsertPolicy::Always);
  EXPECT_EQ(manager.SeriesUID(3, 0), Text(dataSet, 0x0020, 0x000E));
  EXPECT_EQ(manager.StudyUID(3), Text(dataSet, 0x0020, 0x000D));
}

TEST(DataSetTest, DependenciesRunBeforeASkippedValue)
{
  // The empty series number is skipped, but the UIDs it triggers are written: the empty
  // text reads as series 0.
  VoDicom::UIDManager& manager = VoDicom::UIDManager::Instance();
  DataSet const dataSet;
  dataSet.Insert<std::string>(0x0020, 0x0010, std::string("41"), InsertPolicy::Always);
  dataSet.Insert<std::string>(0x0020, 0x0011, std::string(), InsertPolicy::SkipEmpty);
  EXPECT_EQ("<absent>", Text(dataSet, 0x0020, 0x0011));
  EXPECT_EQ(manager.SeriesUID(41, 0), Text(dataSet, 0x0020, 0x000E));
}

TEST(DataSetTest, TypedInsertsWriteTheirText)
{
  DataSet const dataSet;
  dataSet.Insert<VRType::DS, float>(0x0018, 0x0050, 0.1f, InsertPolicy::Always);
  dataSet.Insert<VRType::IS, int>(0x0020, 0x0013, -5, InsertPolicy::Always);
  dataSet.Insert<VRType::DS, short>(0x0018, 0x0088, short(-12), InsertPolicy::Always);
  dataSet.Insert<std::string, int>(0x0020, 0x0012, -42, InsertPolicy::Always);
  EXPECT_EQ("0.100000", Text(dataSet, 0x0018, 0x0050));
  EXPECT_EQ("-5", Text(dataSet, 0x0020, 0x0013));
  EXPECT_EQ("-12", Text(dataSet, 0x0018, 0x0088));
  EXPECT_EQ("-42", Text(dataSet, 0x0020, 0x0012));

  dataSet.Insert<VRType::SS, short>(0x0043, 0x1030, short(-3), InsertPolicy::Always);
  dataSet.Insert<VRType::UL, unsigned int>(0x0020, 0x9057, 4000000000u, InsertPolicy::Always);
  dataSet.Insert<VRType::FD, double>(0x0019, 0x1001, 2.5, InsertPolicy::Always);
  short s = 0;
  unsigned int ul = 0;
  double d = 0;
  EXPECT_TRUE(dataSet.Get(s, 0x0043, 0x1030));
  EXPECT_TRUE(dataSet.Get(ul, 0x0020, 0x9057));
  EXPECT_TRUE(dataSet.Get(d, 0x0019, 0x1001));
  EXPECT_EQ(-3, s);
  EXPECT_EQ(4000000000u, ul);
  EXPECT_EQ(2.5, d);
  // FL from text: the numbers between the backslashes.
  dataSet.Insert<VRType::FL, std::string>(0x0043, 0x1038, std::string("1.5\\2\\-3"),
                                          InsertPolicy::Always);
  std::vector<float> floats;
  EXPECT_TRUE(dataSet.Get(floats, 0x0043, 0x1038));
  EXPECT_EQ((std::vector<float>{1.5f, 2.0f, -3.0f}), floats);
}

TEST(DataSetTest, InsertsWithoutVrUseTheDictionaryOrTheTypesDefault)
{
  VoDicom::Dictionary const& dictionary = VoDicom::Dictionary::Instance();
  EXPECT_TRUE(dictionary.Has(0x0010, 0x0010));
  EXPECT_EQ(VRType::PN, dictionary.Type(0x0010, 0x0010));
  EXPECT_EQ(VRType::FD, dictionary.Type(0x0018, 0x9087));
  EXPECT_EQ(VRType::FL, dictionary.Type(0x0018, 0x1320));
  EXPECT_EQ(VRType::OF, dictionary.Type(0x0018, 0x1638));
  EXPECT_FALSE(dictionary.Has(0x0009, 0x1002));
  EXPECT_EQ(VRType::Unknown, dictionary.Type(0x0009, 0x1002));

  DataSet const dataSet;
  // A private tag takes the type's default VR: LO for text, UL, US, SS for numbers.
  dataSet.Insert<std::string>(0x0009, 0x1002, std::string("private"), InsertPolicy::Always);
  dataSet.Insert<unsigned int>(0x0009, 0x1003, 7u, InsertPolicy::Always);
  dataSet.Insert<unsigned short>(0x0009, 0x1004, static_cast<unsigned short>(8),
                                 InsertPolicy::Always);
  dataSet.Insert<short>(0x0009, 0x1005, static_cast<short>(-9), InsertPolicy::Always);
  // A dictionary tag its own VR: Rows is US.
  dataSet.Insert<unsigned short>(0x0028, 0x0010, static_cast<unsigned short>(256),
                                 InsertPolicy::Always);
  EXPECT_EQ("private", Text(dataSet, 0x0009, 0x1002));
  EXPECT_EQ("7", Text(dataSet, 0x0009, 0x1003));
  EXPECT_EQ("8", Text(dataSet, 0x0009, 0x1004));
  EXPECT_EQ("-9", Text(dataSet, 0x0009, 0x1005));
  unsigned short rows = 0;
  EXPECT_TRUE(dataSet.Get(rows, 0x0028, 0x0010));
  EXPECT_EQ(256, rows);
  // The VRs as written, read back through a saved file, are checked by the file tests.
}

TEST(DataSetTest, FailedInsertIsTracedAndChangesNothing)
{
  DataSet const dataSet;
  dataSet.Insert<std::string>(0x0018, 0x0020, std::string("EP"), InsertPolicy::Always);
  VoTest::TraceCapture const capture = CaptureDicomTrace();
  // A number into a text element: DCMTK refuses it.
  dataSet.Insert<unsigned short>(0x0018, 0x0020, static_cast<unsigned short>(5),
                                 InsertPolicy::Always);
  // A float array for a DS element: only FL and OF take float arrays.
  float const values[] = {1, 0, 0};
  dataSet.Insert<float>(0x0018, 0x0050, values, 3, InsertPolicy::Always);
  EXPECT_THAT(capture.Bodies(), ::testing::ElementsAre("Insertion failed! Tag(24,32)",
                                                       "Insertion failed! Tag(24,80)"));
  EXPECT_EQ("RM\\EP", Text(dataSet, 0x0018, 0x0020));
  EXPECT_EQ("<absent>", Text(dataSet, 0x0018, 0x0050));
}

TEST(DataSetTest, SkippedEmptyValuesAreNotTraced)
{
  DataSet const dataSet;
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string("Kept"), InsertPolicy::Always);
  VoTest::TraceCapture const capture = CaptureDicomTrace();
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string(), InsertPolicy::SkipEmpty);
  dataSet.Insert<unsigned char>(0x7FE0, 0x0010, static_cast<unsigned char const*>(nullptr), 0,
                                InsertPolicy::SkipEmpty);
  EXPECT_TRUE(capture.Bodies().empty());
  EXPECT_EQ("Kept", Text(dataSet, 0x0010, 0x0010));
  EXPECT_EQ("<absent>", Text(dataSet, 0x7FE0, 0x0010));
  // Always writes the empty element.
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string(), InsertPolicy::Always);
  EXPECT_EQ("", Text(dataSet, 0x0010, 0x0010));
}

TEST(DataSetTest, SequenceInsertsMakeTheirItems)
{
  DataSet const dataSet;
  EXPECT_EQ(0u, dataSet.SequenceSize(0x0008, 0x1140));
  dataSet.Insert(0x0008, 0x1140, 0x0008, 0x1155, "1.2.3", 2);
  dataSet.Insert(0x0008, 0x1140, 0x0009, 0x1010, "private", 2);
  EXPECT_EQ(3u, dataSet.SequenceSize(0x0008, 0x1140));
  std::string text;
  EXPECT_TRUE(dataSet.Get(text, 0x0008, 0x1140, 0x0008, 0x1155, 2));
  EXPECT_EQ("1.2.3", text);
  EXPECT_TRUE(dataSet.Get(text, 0x0008, 0x1140, 0x0009, 0x1010, 2));
  EXPECT_EQ("private", text);
  EXPECT_FALSE(dataSet.Get(text, 0x0008, 0x1140, 0x0008, 0x1155, 0));
  EXPECT_FALSE(dataSet.Get(text, 0x0008, 0x1140, 0x0008, 0x1155, 5));

  // A sequence tag that holds text cannot take items: traced with all four numbers.
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string("Name"), InsertPolicy::Always);
  VoTest::TraceCapture const capture = CaptureDicomTrace();
  dataSet.Insert(0x0010, 0x0010, 0x0008, 0x1155, "1.2.3", 0);
  EXPECT_THAT(capture.Bodies(),
              ::testing::ElementsAre("Bad Sequence Insertion! Sequence(16,16) Tag(8,4437)"));
}

TEST(DataSetTest, CopiesAreDeep)
{
  DataSet const source;
  source.Insert<std::string>(0x0010, 0x0010, std::string("Source"), InsertPolicy::Always);
  DataSet const copy(source);
  copy.Insert<std::string>(0x0010, 0x0010, std::string("Copy"), InsertPolicy::Always);
  EXPECT_EQ("Source", Text(source, 0x0010, 0x0010));
  DataSet assigned;
  assigned = source;
  assigned.Insert<std::string>(0x0010, 0x0020, std::string("ID"), InsertPolicy::Always);
  EXPECT_EQ("<absent>", Text(source, 0x0010, 0x0020));
  EXPECT_EQ("Source", Text(assigned, 0x0010, 0x0010));
  DataSet& self = assigned;
  assigned = self;
  EXPECT_EQ("ID", Text(assigned, 0x0010, 0x0020));
}

}  // namespace
