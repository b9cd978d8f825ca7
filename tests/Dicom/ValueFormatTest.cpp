// Header values into DICOM text and DICOM text into numbers: the worked values of each rule.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Dicom/ValueFormat.h"

namespace
{

using VoDicom::FormatMode;

TEST(ValueFormatTest, NumbersBecomeClassicText)
{
  // ToString renders an integer in plain decimal with a leading minus for negatives and no padding
  // or plus sign.
  EXPECT_EQ("42", VoDicom::ToString<int>(42));
  EXPECT_EQ("-7", VoDicom::ToString<int>(-7));
  // -32768 is the lowest value a short holds, so the sign must come out right at the type's bottom
  // edge.
  EXPECT_EQ("-32768", VoDicom::ToString<short>(-32768));
  // Each Case pairs a double with the exact text ToString must give; SCOPED_TRACE below names a
  // failing case by its expected text.
  struct Case
  {
    double value;
    char const* text;
  };
  // Six significant digits, %g's choice of form, no trailing zeros.
  Case const doubles[] = {{0.5, "0.5"},       {100, "100"},       {1234567, "1.23457e+06"},
                          {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1, "1"},
                          {-2.25, "-2.25"}};
  // Under %g with six digits, 1234567 rounds to 1.23457 and takes exponent form because its
  // exponent 6 is not below the precision 6; 0.00001 has exponent -5, below -4, so it too goes to
  // exponent form, while 0.0001 stays fixed.
  for (Case const& c : doubles)
  {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, VoDicom::ToString<double>(c.value));
  }
  // A float is widened first, so 0.1f does not show its binary tail.
  EXPECT_EQ("0.1", VoDicom::ToString<float>(0.1f));
  // A whole float prints with neither decimal point nor trailing zeros, like the doubles above.
  EXPECT_EQ("1", VoDicom::ToString<float>(1.0f));
  // One byte is one character, not its number.
  EXPECT_EQ("1", VoDicom::ToString<unsigned char>(49));
  // The byte is written as the single character with that code, so 49 and 65 give the
  // one-character texts shown.
  EXPECT_EQ("A", VoDicom::ToString<unsigned char>(65));
}

// With a digit count, ToString writes exactly that many digits after the point: zeros are padded
// (7.000), a count of 0 drops the point, and extra digits are rounded away (2.345f to 2.3).
TEST(ValueFormatTest, FixedDecimals)
{
  EXPECT_EQ("1.50", VoDicom::ToString<float>(1.5f, 2));
  EXPECT_EQ("2", VoDicom::ToString<float>(2.0f, 0));
  EXPECT_EQ("7.000", VoDicom::ToString<float>(7.0f, 3));
  EXPECT_EQ("2.3", VoDicom::ToString<float>(2.345f, 1));
  // Six decimals are still too few to show 0.1f's binary error, so the padded text is exact.
  EXPECT_EQ("0.100000", VoDicom::ToString<float>(0.1f, 6));
}

TEST(ValueFormatTest, DecimalStringsFitSixteenCharactersWithTheirMostSignificantDigits)
{
  struct Case
  {
    char const* text;
    char const* fitted;
  };
  // Each case maps a text to FitDecimalString's result; worked example: "1234567890.123456" has 17
  // characters, so one fraction digit goes and its 5 rounds the 5 before it up, giving
  // "1234567890.12346" in sixteen.
  Case const cases[] = {
      // Sixteen characters or fewer stay as they are, blanks and all.
      {"10.0000000000", "10.0000000000"},
      {"-123456789.12345", "-123456789.12345"},
      {"", ""},
      // Fixed-form values of magnitude 1e9 and above.
      {"1000000000.000000", "1000000000"},
      {"-2250000000.000000", "-2250000000"},
      {"1234567890.123456", "1234567890.12346"},
      {"-12345678901234.5678", "-12345678901235"},
      {"340282346638528859811704183484516925440.000000", "3.40282346639e38"},
      // Small values, and exponents without their plus sign and leading zeros.
      {"0.000012345678901234567", "1.23456789012e-5"},
      {"-1.2345678901234567e-300", "-1.23456789e-300"},
      {"   0.10000000000000000  ", "0.1"},
      // Every value of a multi-valued text on its own.
      {"1.5\\1000000000.000000\\\\0", "1.5\\1000000000\\\\0"},
      // What is no number stays: nothing better can be written.
      {"not a number at all", "not a number at all"},
      {"12345678901234567890abc", "12345678901234567890abc"},
  };
  // SCOPED_TRACE names a failure by its input text.
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.fitted, VoDicom::FitDecimalString(c.text));
  }
}

// Format(pointer, width) reads at most width bytes and cuts at the first NUL, so a field that
// fills its width needs no terminator.
TEST(ValueFormatTest, FixedWidthFieldsStopAtTheirFirstNul)
{
  char const withNul[] = {'A', 'B', '\0', 'C', 'D'};
  // The NUL at index 2 ends the text: C and D are never read.
  EXPECT_EQ("AB", VoDicom::Format(withNul, 5));
  // A full field has no terminator: exactly its width, nothing beyond.
  char const full[] = {'A', 'B', 'C', 'D', 'E', 'X'};
  EXPECT_EQ("ABC", VoDicom::Format(full, 3));
  EXPECT_EQ("ABCDE", VoDicom::Format(full, 5));
  // A width of 0 reads nothing, whatever the buffer holds.
  EXPECT_EQ("", VoDicom::Format(full, 0));
  char const padded[] = {' ', 'x', '\t', '\0', 'y'};
  // The NUL cut comes first, so 'y' is never seen; Ascii mode then trims the blank in front and
  // the tab behind.
  EXPECT_EQ("x", VoDicom::Format(padded, 5, FormatMode::Ascii));
}

// FormatCase is one parameter of FormatModeTest; its name also becomes the test's name suffix, so
// it may hold only letters, digits and underscores.
struct FormatCase
{
  char const* name;
  std::string text;
  FormatMode mode;
  std::string expected;

  // Names the case in test listings instead of its bytes.
  friend void PrintTo(FormatCase const& c, std::ostream* os) { *os << c.name; }
};

// The empty fixture only binds the parameter type for TEST_P.
class FormatModeTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatModeTest, FiltersThenTrims)
{
  EXPECT_EQ(GetParam().expected, VoDicom::Format(GetParam().text, GetParam().mode));
}

// A mode value outside the named ones; the UnknownModeTrimsOnly case expects such a mode to trim
// and filter nothing.
FormatMode const Other = static_cast<FormatMode>(99);

// Across the cases: TrimOnly only trims the ends; Ascii blanks tabs, C1 controls and delete but
// keeps backslashes; AsciiNoSlash blanks backslashes too; StripControlAndSlash drops controls and
// backslashes yet keeps inner CR LF; trimming runs after filtering, so a text of blanks and
// controls becomes empty.
INSTANTIATE_TEST_SUITE_P(
    Rules, FormatModeTest,
    ::testing::Values(
        FormatCase{"TrimOnlyKeepsInnerTab", "  a\tb  ", FormatMode::TrimOnly, "a\tb"},
        FormatCase{"AsciiBlanksTab", "  a\tb  ", FormatMode::Ascii, "a b"},
        FormatCase{"AsciiKeepsSlash", "x\\y", FormatMode::Ascii, "x\\y"},
        FormatCase{"TrimOnlyKeepsSlash", "x\\y", FormatMode::TrimOnly, "x\\y"},
        FormatCase{"AsciiNoSlashBlanksSlash", "x\\y", FormatMode::AsciiNoSlash, "x y"},
        FormatCase{"StripDropsSlash", "x\\y", FormatMode::StripControlAndSlash, "xy"},
        FormatCase{"StripKeepsInnerLineBreaks", "a\r\nb", FormatMode::StripControlAndSlash,
                   "a\r\nb"},
        FormatCase{"StripTrimsLeadingLineBreaks", "\r\na", FormatMode::StripControlAndSlash, "a"},
        FormatCase{"StripDropsTab", "a\tb", FormatMode::StripControlAndSlash, "ab"},
        FormatCase{"LatinLetterStaysAscii", "\xE9", FormatMode::Ascii, "\xE9"},
        FormatCase{"LatinLetterStaysStrip", "\xE9", FormatMode::StripControlAndSlash, "\xE9"},
        FormatCase{"C1ControlBlankedThenTrimmed", "a\x85", FormatMode::Ascii, "a"},
        FormatCase{"C1ControlInsideBlanked", "a\x85z", FormatMode::Ascii, "a z"},
        FormatCase{"C1ControlDropped", "a\x85z", FormatMode::StripControlAndSlash, "az"},
        FormatCase{"DeleteBlanked", "a\x7Fz", FormatMode::AsciiNoSlash, "a z"},
        FormatCase{"OnlyControlsAscii", " \x01\x02 ", FormatMode::Ascii, ""},
        FormatCase{"OnlyControlsNoSlash", " \x01\\ ", FormatMode::AsciiNoSlash, ""},
        FormatCase{"OnlyControlsStrip", " \x01\x02 ", FormatMode::StripControlAndSlash, ""},
        FormatCase{"TrimOnlyKeepsOtherControls", " \x01\x02 ", FormatMode::TrimOnly, "\x01\x02"},
        FormatCase{"UnknownModeTrimsOnly", " a\tb ", Other, "a\tb"}),
    [](::testing::TestParamInfo<FormatCase> const& info) { return info.param.name; });

TEST(ValueFormatTest, TimeStampsBecomeDicomDatesAndTimes)
{
  EXPECT_EQ("19700101", VoDicom::ToDateString(VoDicom::ToDateTime<int>(0)));
  EXPECT_EQ("000000", VoDicom::ToTimeString(VoDicom::ToDateTime<int>(0)));
  struct Case
  {
    int seconds;
    char const* text;
  };
  // 86399 is one second short of a day, -1 is the second before zero, 951782400 is exactly 11016
  // days so its time is 000000, and 2147483647 is the largest int.
  Case const cases[] = {{86399, "19700101235959"},
                        {-1, "19691231235959"},
                        {951782400, "20000229000000"},  // a leap day
                        {2147483647, "20380119031407"}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(c.text, VoDicom::ToDateTimeString<int>(c.seconds));
  }
}

// Cast reads the leading number after blanks and ignores what follows; an int stops at the point
// (12.7 gives 12), and no digits or a value beyond the type's range gives 0 rather than a wrapped
// value (40000 exceeds a short's 32767).
TEST(ValueFormatTest, CastReadsTheLeadingNumberOrGivesZero)
{
  EXPECT_EQ(12, VoDicom::Cast<int>("12abc"));
  EXPECT_EQ(12, VoDicom::Cast<int>(" 12 "));
  EXPECT_EQ(12, VoDicom::Cast<int>("12.7"));
  EXPECT_EQ(-3, VoDicom::Cast<int>("-3"));
  EXPECT_EQ(0, VoDicom::Cast<int>(""));
  EXPECT_EQ(0, VoDicom::Cast<int>("x1"));
  EXPECT_EQ(0, VoDicom::Cast<int>("99999999999"));
  EXPECT_EQ(0, VoDicom::Cast<short>("40000"));
  EXPECT_EQ(12, VoDicom::Cast<short>(" 12abc"));
  EXPECT_EQ(0.0f, VoDicom::Cast<float>(""));
  EXPECT_EQ(150.0f, VoDicom::Cast<float>(" 1.5e2"));
  EXPECT_EQ(0.0f, VoDicom::Cast<float>("abc"));
}

// Parse gives one value per backslash-separated piece, each read as Cast reads it: an empty piece
// gives 0, a trailing backslash adds a last 0, and a text without backslash gives a single value.
TEST(ValueFormatTest, ParseSplitsAtEveryBackslash)
{
  struct Case
  {
    char const* text;
    std::vector<float> values;
  };
  Case const cases[] = {{"1.5\\2", {1.5f, 2.0f}},
                        {"1\\\\3", {1.0f, 0.0f, 3.0f}},
                        {"4\\", {4.0f, 0.0f}},
                        {"x", {0.0f}},
                        {"", {0.0f}}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.text);
    // Seven 9s fill the vector first so the check proves Parse replaces the contents instead of
    // appending.
    std::vector<float> values(7, 9.0f);  // old elements are dropped
    VoDicom::Parse<float>(values, c.text);
    EXPECT_EQ(c.values, values);
  }
}

}  // namespace
