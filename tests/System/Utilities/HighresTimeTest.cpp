/*
 * Checks the high-resolution tick clock. The processor rate and constant-counter flag are read
 * from cpuinfo text, with the rate measured when none is usable. Ticks are turned into durations,
 * times and text through a TimeBasis built from a rate, a reference tick, a reference time and a
 * UTC offset. Most tests build their own basis from fixed numbers so results are exact. A few use
 * the real counter and the process basis, with margins. The clock-edge samples used to align the
 * counter with the system clock are also chosen, collected and printed here.
 */
#include "System/Utilities/HighresTime.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace
{

using boost::posix_time::hours;
using boost::posix_time::milliseconds;
using boost::posix_time::minutes;
using boost::posix_time::nanoseconds;
using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_duration;
using VoSystem::HighresTime;

// Fixed so that the dates printed by Print and Dump can be compared exactly.
ptime const referenceTime(boost::gregorian::date(2013, 2, 14), hours(14) + minutes(5) + seconds(9));

struct CpuInfoCase
{
  char const* label;
  char const* text;
  unsigned long rate;  // 0: no usable rate

  // Makes a failing case print only its label.
  friend void PrintTo(CpuInfoCase const& value, std::ostream* stream) { *stream << value.label; }
};

class CpuInfoRateTest : public ::testing::TestWithParam<CpuInfoCase>
{
};

// The first "cpu MHz" line decides the rate, given in Hz: 2394.230 MHz gives 2394230000. A first
// line that is unusable (not a number, zero, negative, cut short or too large for the counter)
// gives no rate, even when a later line is valid.
TEST_P(CpuInfoRateTest, ReadsTheFirstProcessorSpeed)
{
  std::istringstream cpuinfo(GetParam().text);
  boost::optional<unsigned long> const rate = HighresTime::TickSource::RateFromCpuInfo(cpuinfo);
  if (GetParam().rate == 0)
  {
    // The streamed *rate is only evaluated when the expectation fails, that is, when a value is
    // present.
    EXPECT_FALSE(rate) << *rate;
  }
  else
  {
    ASSERT_TRUE(rate);
    EXPECT_EQ(GetParam().rate, *rate);
  }
}

// The last argument names each instance after its label.
INSTANTIATE_TEST_SUITE_P(
    Texts, CpuInfoRateTest,
    ::testing::Values(
        CpuInfoCase{
            "Typical",
            "processor\t: 0\ncpu family\t: 6\nmodel name\t: Some CPU\ncpu MHz\t\t: 2394.230\n"
            "cache size\t: 512 KB\n",
            2394230000UL},
        CpuInfoCase{"FirstLineCounts", "cpu MHz : 1000.0\ncpu MHz : 3000.0\n", 1000000000UL},
        CpuInfoCase{"CpuCoresIsNotSpeed", "cpu cores : 4\nbogomips : 4000\n", 0},
        CpuInfoCase{"Empty", "", 0}, CpuInfoCase{"ZeroSpeed", "cpu MHz : 0.000\n", 0},
        CpuInfoCase{"NotANumber", "cpu MHz : fast\ncpu MHz : 2000\n", 0},
        CpuInfoCase{"Negative", "cpu MHz : -5\n", 0}, CpuInfoCase{"TruncatedLine", "cpu MHz :", 0},
        CpuInfoCase{"BeyondTheCounter", "cpu MHz : 1e300\n", 0}),
    [](::testing::TestParamInfo<CpuInfoCase> const& info)
    { return std::string(info.param.label); });

// constant_tsc must appear as a whole word; constant_tsc_like does not count.
TEST(HighresTimeTickSourceTest, ConstantCounterFlagIsAWholeWord)
{
  std::istringstream with("flags : fpu tsc constant_tsc nonstop_tsc\n");
  std::istringstream without("flags : fpu tsc constant_tsc_like\n");
  std::istringstream empty("");
  EXPECT_TRUE(HighresTime::TickSource::ConstantTscFromCpuInfo(with));
  EXPECT_FALSE(HighresTime::TickSource::ConstantTscFromCpuInfo(without));
  EXPECT_FALSE(HighresTime::TickSource::ConstantTscFromCpuInfo(empty));
}

// The converted tick span of a 100 ms sleep must lie between the narrowest and widest steady-clock
// spans around the counter reads, with 2% slack either way.
TEST(HighresTimeTickSourceTest, MeasuredRateConvertsASleepToItsDuration)
{
  unsigned long const rate = HighresTime::TickSource::MeasureTicksPerSecond();
  ASSERT_GT(rate, 1000000UL);
  HighresTime::TimeBasis const basis(rate, 0, referenceTime, time_duration(0, 0, 0));

  // Clock reads on both sides of each counter read bound the true interval.
  auto const startBefore = std::chrono::steady_clock::now();
  unsigned long const startTick = HighresTime::Ticks();
  auto const startAfter = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto const stopBefore = std::chrono::steady_clock::now();
  unsigned long const stopTick = HighresTime::Ticks();
  auto const stopAfter = std::chrono::steady_clock::now();

  double const shortest = std::chrono::duration<double>(stopBefore - startAfter).count();
  double const longest = std::chrono::duration<double>(stopAfter - startBefore).count();
  double const converted = basis.TicksToDuration(stopTick - startTick).total_nanoseconds() * 1e-9;
  EXPECT_GE(converted, shortest * 0.98);
  EXPECT_LE(converted, longest * 1.02);
}

// An unreadable cpuinfo path makes ReadTicksPerSecond measure the rate. That rate must be within
// 5% of a separate measurement.
TEST(HighresTimeTickSourceTest, MissingCpuInfoFallsBackToAMeasuredRate)
{
  unsigned long const measured =
      HighresTime::TickSource::ReadTicksPerSecond("/nonexistent/cpuinfo");
  unsigned long const reference = HighresTime::TickSource::MeasureTicksPerSecond();
  EXPECT_GT(measured, 1000000UL);
  EXPECT_NEAR(static_cast<double>(reference), static_cast<double>(measured), reference * 0.05);
}

// The period is the integer quotient of 10^12 picoseconds by the rate.
TEST(HighresTimeTickSourceTest, ProcessRateIsARealRate)
{
  // Never the one-tick-per-second placeholder.
  EXPECT_GT(HighresTime::TickSource::TicksPerSecond(), 1000000UL);
  EXPECT_EQ(HighresTime::TickSource::TicksPerSecond(), HighresTime::Basis().ticksPerSecond);
  EXPECT_EQ(1000000000000ULL / HighresTime::Basis().ticksPerSecond,
            HighresTime::Basis().tickPeriodPicoseconds);
  EXPECT_FALSE(HighresTime::Basis().referenceTime.is_special());
  EXPECT_TRUE(HighresTime::InitFlag);
}

// Reads through both HighresTime::Ticks and TickSource::Ticks, and on one thread they never
// decrease.
TEST(HighresTimeTickSourceTest, TicksDoNotDecreaseOnOneThread)
{
  unsigned long previous = HighresTime::Ticks();
  for (int i = 0; i < 1000; ++i)
  {
    unsigned long const now = HighresTime::TickSource::Ticks();
    EXPECT_GE(now, previous);
    previous = now;
  }
}

struct ConversionCase
{
  std::uint64_t rate;
  std::uint64_t ticks;
  time_duration duration;

  friend void PrintTo(ConversionCase const& value, std::ostream* stream)
  {
    *stream << value.ticks << " ticks at " << value.rate << "/s";
  }
};

class TicksToDurationTest : public ::testing::TestWithParam<ConversionCase>
{
};

// Whole seconds come from ticks divided by the rate, and the remainder is scaled by the truncated
// period. For example, 2394229999 ticks is 0 s plus 2394229999 × 417 ps, which is 998393909 ns,
// while 2394230000 ticks is exactly 1 s.
TEST_P(TicksToDurationTest, ConvertsWithIntegerArithmetic)
{
  HighresTime::TimeBasis const basis(GetParam().rate, 0, referenceTime, time_duration(0, 0, 0));
  EXPECT_EQ(GetParam().duration, basis.TicksToDuration(GetParam().ticks));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, TicksToDurationTest,
    ::testing::Values(ConversionCase{2394230000ULL, 2394230000ULL, seconds(1)},
                      ConversionCase{2394230000ULL, 2394229999ULL, nanoseconds(998393909)},
                      ConversionCase{2394230000ULL, 0, time_duration(0, 0, 0)},
                      ConversionCase{1000000000ULL, 1500000000ULL, milliseconds(1500)},
                      ConversionCase{1000000000ULL, 3723000000042ULL,
                                     hours(1) + minutes(2) + seconds(3) + nanoseconds(42)},
                      ConversionCase{1ULL, 9000000000ULL, seconds(9000000000L)}));

// 10^12 / 2394230000 is about 417.67, truncated to 417.
TEST(HighresTimeTest, PeriodOfAMeasuredLookingRate)
{
  HighresTime::TimeBasis const basis(2394230000ULL, 0, referenceTime, time_duration(0, 0, 0));
  EXPECT_EQ(417ULL, basis.tickPeriodPicoseconds);
}

// 3500 ms at 2394230000/s gives 3 × rate + rate/2 exactly. The result is built from the rate, not
// from the truncated 417 ps period.
TEST(HighresTimeTest, DurationToTicksInvertsTheConversion)
{
  HighresTime::TimeBasis const basis(1000000000ULL, 0, referenceTime, time_duration(0, 0, 0));
  EXPECT_EQ(1500000000ULL, basis.DurationToTicks(milliseconds(1500)));
  EXPECT_EQ(0ULL, basis.DurationToTicks(time_duration(0, 0, 0)));
  HighresTime::TimeBasis const slow(2394230000ULL, 0, referenceTime, time_duration(0, 0, 0));
  EXPECT_EQ(2394230000ULL, slow.DurationToTicks(seconds(1)));
  EXPECT_EQ(3ULL * 2394230000ULL + 1197115000ULL, slow.DurationToTicks(milliseconds(3500)));
}

TEST(HighresTimeTest, TooManyHoursOverflow)
{
  HighresTime::TimeBasis const placeholder(1, 0, referenceTime, time_duration(0, 0, 0));
  // Counts whose duration does not fit throw positive_overflow instead of wrapping.
  EXPECT_THROW(placeholder.TicksToDuration(15461882265600ULL), boost::numeric::positive_overflow);
  // A count of seconds whose nanoseconds exceed the duration's range must not wrap.
  EXPECT_THROW(placeholder.TicksToDuration(9223372037ULL), boost::numeric::positive_overflow);
  // 9223372036 s is 9223372036000000000 ns, just inside a signed 64-bit count; one second more
  // overflows.
  EXPECT_NO_THROW(placeholder.TicksToDuration(9223372036ULL));
}

// The time is the reference time plus the duration of the tick minus the reference tick. A tick
// before the reference gives an earlier time: 3e9 against 5e9 gives 2 s earlier.
TEST(HighresTimeTest, TickToTimeIsRelativeToTheReferencePair)
{
  HighresTime::TimeBasis const basis(1000000000ULL, 5000000000ULL, referenceTime,
                                     time_duration(0, 0, 0));
  EXPECT_EQ(referenceTime, basis.TickToTime(5000000000ULL));
  EXPECT_EQ(referenceTime + milliseconds(250), basis.TickToTime(5250000000ULL));
  EXPECT_EQ(referenceTime - seconds(2), basis.TickToTime(3000000000ULL));
}

// The local text is the time of day after the offset, with a fraction only when it is non-zero.
// 1.5e9 ticks past the reference is 14:05:10.5, plus one hour gives 15:05:10.500000000.
TEST(HighresTimeTest, LocalWallTimeIsTheTimeOfDayAfterTheOffset)
{
  HighresTime::TimeBasis const ahead(1000000000ULL, 1000, referenceTime, hours(1));
  EXPECT_EQ("15:05:10.500000000", ahead.LocalWallTimeString(1000 + 1500000000ULL));
  EXPECT_EQ("15:05:09", ahead.LocalWallTimeString(1000));

  // Behind UTC shortly after midnight: the previous day's time of day, no date.
  ptime const earlyMorning(boost::gregorian::date(2013, 2, 14), minutes(30));
  HighresTime::TimeBasis const behind(1000000000ULL, 0, earlyMorning, hours(-1));
  EXPECT_EQ("23:30:00", behind.LocalWallTimeString(0));
}

TEST(HighresTimeTest, ProcessBasisTracksTheSystemClock)
{
  // The system clock read on both sides of the counter, so that a pause between the reads
  // (a loaded machine) widens the span instead of failing the test.
  ptime const before = boost::posix_time::microsec_clock::universal_time();
  ptime const converted = HighresTime::TickToTime(HighresTime::Ticks());
  ptime const after = boost::posix_time::microsec_clock::universal_time();
  // One second of slack on each side of the bracketing clock reads.
  EXPECT_GT(converted, before - seconds(1)) << converted << " vs " << before;
  EXPECT_LT(converted, after + seconds(1)) << converted << " vs " << after;
  // The stamp's local text is a time of day.
  EXPECT_EQ(':', HighresTime().LocalWallTimeString().at(2));
}

// The high-resolution form is total seconds with nine decimals. The simple form is
// hours:minutes:seconds, with a fraction only when non-zero; 3000000000 s gives 833333 hours and
// 20 minutes.
struct TextCase
{
  time_duration duration;
  char const* highres;
  char const* simple;

  friend void PrintTo(TextCase const& value, std::ostream* stream) { *stream << value.simple; }
};

class HighresTimeTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(HighresTimeTextTest, WritesBothForms)
{
  EXPECT_EQ(GetParam().highres, HighresTime::HighresString(GetParam().duration));
  EXPECT_EQ(GetParam().simple, HighresTime::String(GetParam().duration));
}

INSTANTIATE_TEST_SUITE_P(
    Durations, HighresTimeTextTest,
    ::testing::Values(TextCase{milliseconds(1500), "1.500000000", "00:00:01.500000000"},
                      TextCase{time_duration(0, 0, 0), "0.000000000", "00:00:00"},
                      TextCase{hours(1) + minutes(2) + seconds(3), "3723.000000000", "01:02:03"},
                      TextCase{seconds(3723) + nanoseconds(42), "3723.000000042",
                               "01:02:03.000000042"},
                      // Beyond a signed 32-bit count of seconds (a long uptime).
                      TextCase{seconds(3000000000L), "3000000000.000000000", "833333:20:00"},
                      TextCase{-milliseconds(1500), "-1.500000000", "-00:00:01.500000000"}));

// Copy, assignment and self-assignment keep the count. Reset takes the current counter, and a
// later default construction reads a counter no smaller. Uninitialized holds 0 ticks and a zero
// duration.
TEST(HighresTimeTest, StampsHoldTheirCounterValue)
{
  HighresTime const given(5UL);
  EXPECT_EQ(5ULL, given.ticks);
  HighresTime copy(given);
  EXPECT_EQ(5ULL, copy.ticks);
  HighresTime assigned;
  assigned = given;
  EXPECT_EQ(5ULL, assigned.ticks);
  assigned = assigned;
  EXPECT_EQ(5ULL, assigned.ticks);

  unsigned long const before = HighresTime::Ticks();
  HighresTime stamp(0UL);
  stamp.Reset();
  EXPECT_GE(stamp.ticks, before);
  EXPECT_GE(HighresTime().ticks, stamp.ticks);

  EXPECT_EQ(0ULL, HighresTime::Uninitialized().ticks);
  EXPECT_EQ(time_duration(0, 0, 0), HighresTime::Uninitialized().RawTime());
  EXPECT_EQ("0.000000000", HighresTime::Uninitialized().HighresString());
}

// Sets only the two ticks whose span ChooseEdge compares.
HighresTime::ClockEdge Edge(std::uint64_t start, std::uint64_t stop)
{
  HighresTime::ClockEdge edge;
  edge.firstStartTick = start;
  edge.secondStopTick = stop;
  return edge;
}

// The spans are 50, 30, 30 and 40, so index 1 wins: the smallest span, earliest of the equal ones.
TEST(HighresTimeClockEdgeTest, TightestSampleWinsAndTheEarliestOfEqualOnes)
{
  std::vector<HighresTime::ClockEdge> const edges{Edge(0, 50), Edge(100, 130), Edge(200, 230),
                                                  Edge(300, 340)};
  EXPECT_EQ(1u, HighresTime::TimeBasis::ChooseEdge(edges));
  std::vector<HighresTime::ClockEdge> const single{Edge(0, 10)};
  EXPECT_EQ(0u, HighresTime::TimeBasis::ChooseEdge(single));
}

// A default edge has no times and no iterations. Collect fills both times, with the second later,
// and four ordered ticks whose outer span is TotalSampleTicks.
TEST(HighresTimeClockEdgeTest, CollectStopsAtAChangeOfTheMicrosecondClock)
{
  HighresTime::ClockEdge const fresh;
  EXPECT_TRUE(fresh.firstTime.is_not_a_date_time());
  EXPECT_TRUE(fresh.secondTime.is_not_a_date_time());
  EXPECT_EQ(0ULL, fresh.iterations);

  HighresTime::ClockEdge edge;
  edge.Collect();
  EXPECT_LT(edge.firstTime, edge.secondTime);
  EXPECT_LE(edge.firstStartTick, edge.firstStopTick);
  EXPECT_LE(edge.firstStopTick, edge.secondStartTick);
  EXPECT_LE(edge.secondStartTick, edge.secondStopTick);
  EXPECT_EQ(edge.secondStopTick - edge.firstStartTick, edge.TotalSampleTicks());
}

// The deltas are derived from the fields: start 20−10=10, stop 25−12=13, first 12−10=2, second
// 25−20=5, total 25−10=15. A whole-second time prints without a fraction.
TEST(HighresTimeClockEdgeTest, PrintLayout)
{
  HighresTime::ClockEdge edge;
  edge.iterations = 3;
  edge.firstStartTick = 10;
  edge.firstTime = referenceTime;
  edge.firstStopTick = 12;
  edge.secondStartTick = 20;
  edge.secondTime = referenceTime + boost::posix_time::microseconds(1);
  edge.secondStopTick = 25;
  std::ostringstream text;
  edge.Print(text);
  EXPECT_EQ(
      "Hit a clock edge in 3 iterations.\n"
      "     First Start Tick: 10\n"
      "           First Time: 2013-Feb-14 14:05:09\n"
      "      First Stop Tick: 12\n"
      "    Second Start Tick: 20\n"
      "          Second Time: 2013-Feb-14 14:05:09.000001000\n"
      "     Second Stop Tick: 25\n"
      "Time/Ticks between clock edges.\n"
      "          Time Delta: 00:00:00.000001000\n"
      "    Start Tick Delta: 10\n"
      "     Stop Tick Delta: 13\n"
      "Ticks taken to collect clock edge time.\n"
      "    First Tick Delta: 2\n"
      "    Second Tick Delta: 5\n"
      "Total sample ticks: 15\n"
      "\n",
      text.str());
}

// Period 10^12 / 1e9 = 1000 ps. DumpConfig of the process basis must begin with the same header.
TEST(HighresTimeTest, DumpLayout)
{
  HighresTime::TimeBasis const basis(1000000000ULL, 1000, referenceTime, hours(1));
  std::ostringstream text;
  basis.Dump(text);
  EXPECT_EQ(
      "HighrestTimer TimeBasis:\n"
      "Ticks Per Second: 1000000000\n"
      "Tick Period PSec: 1000\n"
      "Reference Tick: 1000\n"
      "Reference Time: 2013-Feb-14 14:05:09\n"
      "UTC to Local Offset: 01:00:00\n",
      text.str());
  std::ostringstream process;
  HighresTime::DumpConfig(process);
  EXPECT_EQ(0u, process.str().find("HighrestTimer TimeBasis:\nTicks Per Second: "));
}

// Sync keeps the rate, moves the reference tick past its earlier value, and leaves a real
// reference time.
TEST(HighresTimeTest, SyncKeepsRateAndMovesTheReferenceForward)
{
  HighresTime::TimeBasis basis;
  std::uint64_t const rate = basis.ticksPerSecond;
  std::uint64_t const firstTick = basis.referenceTick;
  basis.Sync();
  EXPECT_EQ(rate, basis.ticksPerSecond);
  EXPECT_GT(basis.referenceTick, firstTick);
  EXPECT_FALSE(basis.referenceTime.is_special());
}

}  // namespace
