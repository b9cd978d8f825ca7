// The coefficient file "gw_coils.dat": every key into its own field whatever the order, the
// lines that are skipped, and the refusals with their line numbers and syslog entries.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Path.h"
#include "Gradwarp/GradwarpFileSource.h"
#include "Gradwarp/GradwarpTraces.h"
#include "System/Archive/ArchiveRegistry.h"
#include "System/Archive/RecordingArchive.h"
#include "System/Utilities/FileAccessException.h"
#include "System/Utilities/SyslogEntry.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using VoRecon::GradientCoilSphericalHarmonics;
using VoRecon::GradwarpFileSource;

using Line = std::pair<std::string, std::string>;  // key, value text

// Every key in record order, each with a value of its own.
std::vector<Line> AllKeys()
{
  // The record starts with GRADWARPTYPE as word 0, so the loop fills words 1 onward in the order
  // of Keys; each word w gets the value text "w.375e-(w % 7 + 1)", so word 1 gives "1.375e-2" and
  // word 31 gives "31.375e-4", which the DELTA expectation below relies on.
  std::vector<Line> lines{{"GRADWARPTYPE", "4"}};
  for (int word = 1; word < GradientCoilSphericalHarmonics::Words; ++word)
  {
    // Even words are negative, so both signs are read, and no two words share a value, so a value
    // landing in another word's field changes the record.
    std::string const sign = word % 2 == 0 ? "-" : "";
    lines.emplace_back(GradientCoilSphericalHarmonics::Keys[word],
                       sign + std::to_string(word) + ".375e-" + std::to_string(word % 7 + 1));
  }
  return lines;
}

// One space between key and value and a line feed after every line, which is the plainest layout
// the source accepts.
std::string Text(std::vector<Line> const& lines)
{
  std::string text;
  for (Line const& line : lines)
  {
    text += line.first + " " + line.second + "\n";
  }
  return text;
}

// The record those lines describe.
GradientCoilSphericalHarmonics RecordOf(std::vector<Line> const& lines)
{
  // Builds the expected record without the source: it starts value-initialised, each line is
  // matched against Keys by exact text, and an unmatched key leaves every field at zero.
  GradientCoilSphericalHarmonics record{};
  for (Line const& line : lines)
  {
    for (int word = 0; word < GradientCoilSphericalHarmonics::Words; ++word)
    {
      if (line.first != GradientCoilSphericalHarmonics::Keys[word])
      {
        continue;
      }
      if (word == 0)
      {
        // strtof followed by the int cast truncates toward zero, as the stream cases expect: "3.7"
        // becomes 3 and "-2.5" becomes -2.
        record.GRADWARPTYPE = static_cast<int>(std::strtof(line.second.c_str(), nullptr));
      }
      else
      {
        record.CoefficientWord(word) = std::strtof(line.second.c_str(), nullptr);
      }
    }
  }
  return record;
}

// A line feed after each body keeps the end of one trace entry from running into the start of the
// next when searched as one string.
std::string Joined(std::vector<std::string> const& bodies)
{
  std::string all;
  for (std::string const& body : bodies)
  {
    all += body + "\n";
  }
  return all;
}

class GradwarpFileSourceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The source looks for gw_coils.dat under this path, so pointing it at the fresh temporary
    // directory gives each test its own file; NoCheck allows the path to be set without checking
    // it.
    VoRecon::Path::ScannerConfig(directory_.Path(), VoSystem::SetPathOption::NoCheck);
    // The archive appends every save call to this shared log, which the tests read after
    // constructing a source.
    offers_ = boost::make_shared<std::vector<VoSystemTest::RecordingArchive::SaveCall>>();
    archive_ = boost::make_shared<VoSystemTest::RecordingArchive>(offers_);
    VoSystem::ArchiveRegistry::Instance().Register(archive_);
  }
  // Unregistering here keeps later tests from recording into this fixture's log.
  void TearDown() override { VoSystem::ArchiveRegistry::Instance().Unregister(); }

  boost::filesystem::path File() const { return directory_ / "gw_coils.dat"; }
  void Write(std::string const& text) const { VoTest::WriteFile(File(), text); }

  VoTest::TempDirectory directory_;
  VoSystemTest::RecordingArchive::CallLog offers_;
  boost::shared_ptr<VoSystem::Archive> archive_;  // the registry keeps only a weak reference
};

TEST_F(GradwarpFileSourceTest, LoadsEachKeyIntoItsFieldPastCommentsAndEmptyLines)
{
  std::vector<Line> const lines = AllKeys();
  // A comment line and an empty line come first, and '#' lines sit between the keys, so only the
  // keyed lines may fill fields.
  std::string text = "# gradient coil coefficients\n\n";
  for (Line const& line : lines)
  {
    // Three spaces before the value and words after it: only the first word after the key is read
    // as the value.
    text += line.first + "   " + line.second + " trailing words\n#\n";
  }
  Write(text);
  // The capture must exist before the source is built, because the "Using" trace is written while
  // loading.
  VoTest::TraceCapture const trace(VoRecon::GradwarpTraces::Config().Buffer());

  // Construction reads the file; Coefficients only returns the record loaded then.
  GradwarpFileSource const source;

  GradientCoilSphericalHarmonics const record = source.Coefficients();
  EXPECT_EQ(RecordOf(lines), record);
  EXPECT_EQ(4, record.GRADWARPTYPE);
  EXPECT_EQ(std::strtof("1.375e-2", nullptr), record.SCALEX[0]);
  EXPECT_EQ(std::strtof("31.375e-4", nullptr), record.DELTA);
  EXPECT_THAT(Joined(trace.Bodies()),
              HasSubstr("Using " + File().string() + " for gradwarp coefficients"));
  // Loading offers the file to the archive exactly once, as text, with a restore key naming the
  // scanner-config path and a path relative to it.
  ASSERT_EQ(1u, offers_->size());
  EXPECT_EQ(VoSystem::Archive::Type::Text, offers_->front().type);
  EXPECT_EQ("VoRecon.Path.ScannerConfig", offers_->front().restoreKey);
  EXPECT_EQ(boost::filesystem::path("gw_coils.dat"), offers_->front().restorePath);
}

TEST_F(GradwarpFileSourceTest, KeysInAnyOrderFillTheirOwnFields)
{
  std::vector<Line> lines = AllKeys();
  std::swap(lines[1], lines[2]);  // SCALEX2 before SCALEX1
  // Moves DELTA (word 31) to the front and GRADWARPTYPE to position 31, so both the first and the
  // last slots hold another key.
  std::swap(lines[0], lines[31]);
  Write(Text(lines));

  GradientCoilSphericalHarmonics const record = GradwarpFileSource().Coefficients();

  // Compared with the unswapped lines: the order of the file does not change the record.
  EXPECT_EQ(RecordOf(AllKeys()), record);
  EXPECT_EQ(std::strtof("1.375e-2", nullptr), record.SCALEX[0]);
  EXPECT_EQ(std::strtof("-2.375e-3", nullptr), record.SCALEX[1]);
}

TEST_F(GradwarpFileSourceTest, ValueTextsReadAsAFloatStreamExtractionReadsThem)
{
  struct Case
  {
    char const* type;
    int expectedType;
    char const* scale;
    float expectedScale;
  };
  // Each case sets both the integer type and a float word, so the integer and float reads are
  // checked with the same value text.
  Case const cases[] = {
      {"3.7", 3, "1.5e-4abc", 1.5e-4f},  // the number at the start is enough
      {"-2.5", -2, "\t0.25", 0.25f},     // white space before it is skipped
      {"1.9\r", 1, "-7\r", -7.0f},       // a carriage return ends the number
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.type);
    std::vector<Line> lines = AllKeys();
    lines[0].second = c.type;
    lines[1].second = c.scale;
    Write(Text(lines));
    GradientCoilSphericalHarmonics const record = GradwarpFileSource().Coefficients();
    EXPECT_EQ(c.expectedType, record.GRADWARPTYPE);
    EXPECT_EQ(c.expectedScale, record.SCALEX[0]);
  }
}

TEST_F(GradwarpFileSourceTest, RefusesABadLineWithItsNumberAndASyslogEntry)
{
  struct Case
  {
    char const* description;
    std::string text;  // the whole file
    std::string message;
    char const* syslog;  // the parse error's entry
  };
  // The valid file has 32 lines: GRADWARPTYPE and words 1 to 31, DELTA last.
  std::string const all = Text(AllKeys());
  std::vector<Line> lines = AllKeys();
  lines.pop_back();
  std::string const withoutDelta = "# no DELTA\n" + Text(lines);
  Case const cases[] = {
      // Messages and traces drop tabs, carriage returns and line feeds from their arguments.
      {"tab", "#\nSCALEX1\t0.5\n" + all,
       "Parse error on line 2. Unexpected coefficient name SCALEX10.5.",
       "Code 2227976. Operator advice code 0. Arg0: Gradwarp configuration file reading error. "
       "Arg1: SCALEX10.5."},
      {"comment after blanks", "  # word\n" + all,
       "Parse error on line 1. Unexpected coefficient name #.", "Arg1: #."},
      {"lower case", "scalex1 0.5\n" + all,
       "Parse error on line 1. Unexpected coefficient name scalex1.", "Arg1: scalex1."},
      {"blanks only", "\n\n   \n" + all,
       "Parse error on line 3. Values may be missing or not in the expected order.",
       "Code 2227976. Operator advice code 0. Arg0: Gradwarp configuration file reading error. "
       "Arg1: Value missing or not in expected order."},
      {"carriage return only", "GRADWARPTYPE 1\r\n\r\n",
       "Parse error on line 2. Unexpected "
       "coefficient name .",
       "Code 2227976"},
      {"no value", "\nSCALEY2\n", "Parse error on line 2. Value for SCALEY2 is missing.",
       "Arg1: SCALEY2."},
      {"not a number", "SCALEY2 abc\n",
       "Parse error on line 1. Value for SCALEY2 cannot be converted to a floating point number",
       "Code 2227975. Operator advice code 0. Arg0: Gradwarp configuration file reading error. "
       "Arg1: abc."},
      {"repeated key", all + "# again\nSCALEX3 1\n",
       "Parse error on line 34. Value for SCALEX3 is given more than once.", "Arg1: SCALEX3."},
      {"missing key", withoutDelta, "Parse error on line 32. Value for DELTA is missing.",
       "Arg1: DELTA."},
      {"empty file", "", "Parse error on line 0. Value for GRADWARPTYPE is missing.",
       "Arg1: GRADWARPTYPE."},
      {"type out of range", "GRADWARPTYPE 1e30\n" + all.substr(all.find('\n') + 1),
       "Parse error on line 1. Value for GRADWARPTYPE cannot be converted to an integer",
       "Code 2227975"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.description);
    Write(c.text);
    // A fresh capture for each case, so the entries searched are only those of that case's failed
    // load.
    VoTest::TraceCapture const syslog(VoSystem::SyslogInterface::SharedTrace()->Buffer());
    // The refusal comes from the constructor itself, so no source is ever made from a bad file.
    std::string const error =
        VoTest::ErrorOf<VoTest::ReconException>([] { GradwarpFileSource const source; });
    EXPECT_THAT(error, HasSubstr("Gradwarp configuration file reading error. " + c.message));
    std::string const entries = Joined(syslog.Bodies());
    EXPECT_THAT(entries, HasSubstr(c.syslog));
    // The failed load is reported after the parse error.
    EXPECT_LT(entries.find(c.syslog), entries.find("Code 2227974. Operator advice code 0."))
        << entries;
  }
}

// Nothing is written, so gw_coils.dat does not exist in the fresh temporary directory.
TEST_F(GradwarpFileSourceTest, MissingFileFailsTheConstructorAfterASyslogEntry)
{
  VoTest::TraceCapture const syslog(VoSystem::SyslogInterface::SharedTrace()->Buffer());
  std::string const error =
      VoTest::ErrorOf<VoSystem::FileAccessException>([] { GradwarpFileSource const source; });
  EXPECT_THAT(error, HasSubstr("File Does Not Exist"));
  EXPECT_THAT(error, HasSubstr(File().string()));
  // The failed load's syslog entry, code 2227974, is written before the exception leaves the
  // constructor.
  EXPECT_THAT(Joined(syslog.Bodies()), HasSubstr("Code 2227974"));
}

TEST_F(GradwarpFileSourceTest, UnreadableFileIsRefusedByName)
{
  // Refused before it is read: a directory holds no lines.
  boost::filesystem::create_directory(File());
  std::string const error =
      VoTest::ErrorOf<VoSystem::FileAccessException>([] { GradwarpFileSource const source; });
  EXPECT_THAT(error, HasSubstr(File().string() +
                               ". File Cannot Be Read. It is a directory, not a regular file"));
}

TEST_F(GradwarpFileSourceTest, LoadedRecordStaysWhenTheFileChanges)
{
  Write(Text(AllKeys()));
  GradwarpFileSource const source;
  std::vector<Line> changed = AllKeys();
  changed[0].second = "2";
  Write(Text(changed));
  // Pushing the modification time 10 seconds later makes the change visible by timestamp as well
  // as by content; the source still returns the record its constructor read.
  boost::filesystem::last_write_time(File(), boost::filesystem::last_write_time(File()) + 10);

  EXPECT_EQ(RecordOf(AllKeys()), source.Coefficients());
}

}  // namespace
