/*
 * Checks the date-time text helpers against one fixed instant and against the running clock.
 * IsoDateTime is driven by a parameterised table of time, precision and expected text, so new
 * cases are added as rows. PrettyDateTime and FWDateTime are checked at known dates, then Epoch
 * and ElapsedTimeSinceEpoch, independence from the global locale, and finally the length and digit
 * shape of the forms that read the current time.
 */
#include "System/Utilities/DateTime.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cctype>
#include <clocale>
#include <locale>
#include <ostream>

namespace
{

using boost::posix_time::hours;
using boost::posix_time::microseconds;
using boost::posix_time::minutes;
using boost::posix_time::ptime;
using boost::posix_time::seconds;

// The fraction 123456 has six digits, so precisions below, at and above six digits give visibly
// different cuts.
ptime const valentine(boost::gregorian::date(2013, 2, 14),
                      hours(14) + minutes(5) + seconds(9) + microseconds(123456));

struct IsoCase
{
  ptime time;
  unsigned long precision;
  char const* text;

  // Lets gtest name a failing parameter by its expected text and precision rather than dumping raw
  // bytes.
  friend void PrintTo(IsoCase const& value, std::ostream* stream)
  {
    *stream << value.text << " at precision " << value.precision;
  }
};

class IsoDateTimeTest : public ::testing::TestWithParam<IsoCase>
{
};

TEST_P(IsoDateTimeTest, CutsAfterThePrecision)
{
  EXPECT_EQ(GetParam().text, VoSystem::IsoDateTime(GetParam().time, GetParam().precision));
}

// Precision counts the fraction digits after the seconds. For example, 3 gives 123, while 9 pads
// the six microsecond digits to 123456000. Any larger precision, up to the all-ones unsigned long,
// stays at nine digits. Special times print boost's own names, and a midnight date still gets its
// zero fraction.
INSTANTIATE_TEST_SUITE_P(
    Times, IsoDateTimeTest,
    ::testing::Values(
        IsoCase{valentine, 3, "20130214_140509123"}, IsoCase{valentine, 0, "20130214_140509"},
        IsoCase{valentine, 9, "20130214_140509123456000"},
        IsoCase{valentine, 20, "20130214_140509123456000"},
        // Large precisions must not wrap the length computation.
        IsoCase{valentine, static_cast<unsigned long>(-1), "20130214_140509123456000"},
        IsoCase{ptime(boost::posix_time::not_a_date_time), 0, "not-a-date-time"},
        IsoCase{ptime(boost::posix_time::pos_infin), 3, "+infinity"},
        IsoCase{ptime(boost::gregorian::date(1999, 12, 31)), 3, "19991231_000000000"}));

TEST(DateTimeTest, FixedForms)
{
  EXPECT_EQ("14-Feb-2013 14:05:09", VoSystem::PrettyDateTime(valentine));
  // A Thursday in week 06 counted from Sundays.
  EXPECT_EQ("13fw06.4_14.05.09", VoSystem::FWDateTime(valentine));
  // 2009-01-01 is a Thursday (.4) that falls before that year's first Sunday, so its week number
  // is 00.
  EXPECT_EQ("09fw00.4_00.00.00", VoSystem::FWDateTime(ptime(boost::gregorian::date(2009, 1, 1))));
}

TEST(DateTimeTest, EpochAndElapsedTime)
{
  EXPECT_EQ(ptime(boost::gregorian::date(1970, 1, 1)), VoSystem::Epoch());
  EXPECT_EQ(boost::posix_time::time_duration(0, 0, 0),
            VoSystem::ElapsedTimeSinceEpoch(VoSystem::Epoch()));
  EXPECT_EQ(hours(24), VoSystem::ElapsedTimeSinceEpoch(ptime(boost::gregorian::date(1970, 1, 2))));
}

TEST(DateTimeTest, ProcessLocaleDoesNotChangeTheTexts)
{
  // std::locale("") takes the environment's locale, and global returns the old one for restoring
  // afterwards. The EXPECT does not abort the test, so the restore still runs on failure.
  std::locale const previous = std::locale::global(std::locale(""));
  EXPECT_EQ("14-Feb-2013 14:05:09", VoSystem::PrettyDateTime(valentine));
  std::locale::global(previous);
}

bool AllDigits(std::string const& text)
{
  for (char c : text)
  {
    if (!std::isdigit(static_cast<unsigned char>(c)))
    {
      return false;
    }
  }
  return true;
}

TEST(DateTimeTest, CurrentTimeForms)
{
  ptime const before = boost::posix_time::second_clock::local_time();
  std::string const iso = VoSystem::IsoDateTime(9);
  // 24 is 8 date digits, the underscore, 6 time digits and 9 fraction digits.
  ASSERT_EQ(24u, iso.size()) << iso;
  EXPECT_EQ('_', iso[8]);
  EXPECT_TRUE(AllDigits(iso.substr(0, 8) + iso.substr(9))) << iso;
  // Microseconds: the last three fraction digits are zero.
  EXPECT_EQ("000", iso.substr(21));
  // 18 is 8 + 1 + 6 digits plus 3 fraction digits.
  EXPECT_EQ(18u, VoSystem::IsoDateTime(3).size());
  // Only the date part is compared, because the clock second may move between the two reads.
  EXPECT_EQ(VoSystem::IsoDateTime(before, 0).substr(0, 8), iso.substr(0, 8).substr(0, 8))
      << "unless the test ran across midnight";

  std::string const pretty = VoSystem::PrettyDateTime();
  // 20 matches the fixed form "14-Feb-2013 14:05:09".
  EXPECT_EQ(20u, pretty.size()) << pretty;
  std::string const fw = VoSystem::FWDateTime();
  // 17 matches "13fw06.4_14.05.09": two-digit year, "fw", week, weekday and time.
  EXPECT_EQ(17u, fw.size()) << fw;
  EXPECT_EQ("fw", fw.substr(2, 2));
}

}  // namespace
