/*
 * Turns readings of the processor's time-stamp counter into durations, UTC time points and texts;
 * without that counter, the monotonic clock's nanoseconds are used instead. TickSource reads the
 * counter and finds its rate once, either from /proc/cpuinfo or by measuring it against the steady
 * clock. TimeBasis keeps the rate, the picosecond tick period, a reference pair of counter value
 * and UTC time, and a local offset. Its Sync collects ten ClockEdge samples and takes the one
 * bracketed by the fewest ticks as the reference. One TimeBasis is never destroyed and is built
 * while InitFlag is initialised; the static conversions of HighresTime forward to it, and a
 * HighresTime object holds only a counter value.
 */
#include "System/Utilities/HighresTime.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <ostream>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
// Set on x86 targets, where __rdtsc from x86intrin.h reads the time-stamp counter; elsewhere the
// steady clock is the tick source and the rate is fixed at one billion per second.
#define VO_HIGHRES_HAVE_TSC 1
#else
#define VO_HIGHRES_HAVE_TSC 0
#endif

namespace VoSystem
{

namespace
{

// Read both for the processor speed and for the constant-rate flag; each reader opens the file
// anew.
char const* const cpuInfoPath = "/proc/cpuinfo";

// The numerator of the tick period: at 2,000,000,000 ticks per second the period is 10^12 / (2 *
// 10^9) = 500 ps.
std::uint64_t const picoSecondsInSecond = 1000000000000ULL;

// The largest whole-second count whose nanoseconds still fit the signed 64-bit count of
// a duration.
std::uint64_t const maxDurationSeconds =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) /
    HighresTime::NanoSecondsInSecond;

// Nanoseconds since the steady clock's epoch; only differences and midpoints of these values are
// used, so the epoch itself does not matter.
std::uint64_t MonotonicNanoseconds()
{
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// A counter value with the monotonic time at which it was read: the middle of the
// tightest of a few clock reads around it, so that a thread preempted between the two
// reads does not skew the pair.
std::pair<std::uint64_t, std::uint64_t> BracketedTick()
{
  std::pair<std::uint64_t, std::uint64_t> best(0, 0);
  std::uint64_t bestWidth = std::numeric_limits<std::uint64_t>::max();
  // Five tries with the narrowest window kept: a try in which the thread was preempted between the
  // reads shows a wide window and loses.
  for (int attempt = 0; attempt < 5; ++attempt)
  {
    std::uint64_t const before = MonotonicNanoseconds();
    std::uint64_t const tick = HighresTime::TickSource::Ticks();
    std::uint64_t const after = MonotonicNanoseconds();
    // The steady clock never goes backwards, so after is never below before and the unsigned
    // difference cannot wrap.
    if (after - before < bestWidth)
    {
      bestWidth = after - before;
      // The midpoint: reads at 1,000 and 1,040 ns pair the tick with 1,020 ns.
      best = std::make_pair(tick, before + (after - before) / 2);
    }
  }
  return best;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TickSource

unsigned long HighresTime::TickSource::ticksPerSecond = 1;
// These statics have constant initialisers, so they hold these values before any dynamic
// initialisation, including InitFlag's, calls TicksPerSecond or Stable.
bool HighresTime::TickSource::ticksPerSecondComputed = false;
bool HighresTime::TickSource::constantTsc = false;
bool HighresTime::TickSource::constantTscComputed = false;

unsigned long HighresTime::TickSource::Ticks()
{
#if VO_HIGHRES_HAVE_TSC
  return __rdtsc();
#else
  // Without a time-stamp counter the monotonic clock stands in, counting nanoseconds.
  return MonotonicNanoseconds();
#endif
}

unsigned long HighresTime::TickSource::TicksPerSecond()
{
  // Cached after the first call, so later calls skip both the file read and any 20 ms measurement.
  if (ticksPerSecondComputed)
  {
    return ticksPerSecond;
  }
  ticksPerSecond = ReadTicksPerSecond(cpuInfoPath);
  ticksPerSecondComputed = true;
  return ticksPerSecond;
}

unsigned long HighresTime::TickSource::ReadTicksPerSecond(std::string const& cpuInfoPath)
{
#if VO_HIGHRES_HAVE_TSC
  // Stays empty when the file does not open, which leads to a measurement.
  boost::optional<unsigned long> rate;
  std::ifstream cpuinfo(cpuInfoPath);
  if (cpuinfo)
  {
    rate = RateFromCpuInfo(cpuinfo);
  }
  // Without a usable processor speed a fixed guess would make every conversion wrong
  // (a rate of 1 turns each tick into a second): measure the counter instead.
  return rate ? *rate : MeasureTicksPerSecond();
#else
  // Without the counter, Ticks returns nanoseconds, so the rate is one tick per nanosecond.
  return NanoSecondsInSecond;
#endif
}

bool HighresTime::TickSource::Stable()
{
  if (constantTscComputed)
  {
    return constantTsc;
  }
  std::ifstream cpuinfo(cpuInfoPath);
  // A file that does not open counts as no constant-rate counter; the answer is cached either way,
  // so a later change of the file is not seen.
  constantTsc = cpuinfo && ConstantTscFromCpuInfo(cpuinfo);
  constantTscComputed = true;
  return constantTsc;
}

boost::optional<unsigned long> HighresTime::TickSource::RateFromCpuInfo(std::istream& cpuinfo)
{
  std::string word;
  // Reads whitespace-separated words, so the line "cpu MHz : 2400.000" gives the words cpu, MHz,
  // the colon and the number.
  while (cpuinfo >> word)
  {
    if (word != "cpu")
    {
      continue;
    }
    // The word after cpu is consumed here, so a line such as "cpu family" is passed over.
    if (!(cpuinfo >> word) || word != "MHz")
    {
      continue;
    }
    // Only the first "cpu MHz" line counts: skip its colon and read the speed.
    std::string colon;
    double megahertz = 0.0;
    // A line that ends before the number ends the search without a rate, even if later lines would
    // give one.
    if (!(cpuinfo >> colon >> megahertz))
    {
      return boost::none;
    }
    // For example, 2400.000 MHz gives 2,400,000,000 ticks per second.
    double const rate = megahertz * 1000000.0;
    // Zero, negative, not-a-number and values beyond the counter's range are unusable.
    if (!(rate >= 1.0) || rate >= 18446744073709551615.0)
    {
      return boost::none;
    }
    // Any fraction of a tick per second is dropped.
    return static_cast<unsigned long>(rate);
  }
  return boost::none;
}

bool HighresTime::TickSource::ConstantTscFromCpuInfo(std::istream& cpuinfo)
{
  std::string word;
  while (cpuinfo >> word)
  {
    // Matches the word anywhere in the text, not only in a flags line.
    if (word == "constant_tsc")
    {
      return true;
    }
  }
  return false;
}

unsigned long HighresTime::TickSource::MeasureTicksPerSecond(std::uint64_t sampleNanoseconds)
{
  std::pair<std::uint64_t, std::uint64_t> const start = BracketedTick();
  // The sleep only sets the length of the sample; the rate uses the elapsed time between the
  // midpoints, so oversleeping does not skew it.
  std::this_thread::sleep_for(std::chrono::nanoseconds(sampleNanoseconds));
  std::pair<std::uint64_t, std::uint64_t> const stop = BracketedTick();
  // If the two midpoints coincide, 1 ns is used so that the division below is defined.
  std::uint64_t const elapsedNs = stop.second > start.second ? stop.second - start.second : 1;
  // For example, 60,000,000 ticks over 20,000,000 ns give 60e6 * 1e9 / 20e6 = 3,000,000,000 per
  // second; long double keeps the product from wrapping 64 bits.
  long double const rate = static_cast<long double>(stop.first - start.first) *
                           static_cast<long double>(NanoSecondsInSecond) /
                           static_cast<long double>(elapsedNs);
  // A counter that did not move would give a rate of 0 and divide by zero later.
  return rate >= 1.0L ? static_cast<unsigned long>(std::llround(rate)) : 1UL;
}

// ---------------------------------------------------------------------------------------
// ClockEdge

HighresTime::ClockEdge::ClockEdge()
    : iterations(0),
      firstStartTick(0),
      firstTime(boost::posix_time::not_a_date_time),
      firstStopTick(0),
      secondStartTick(0),
      secondTime(boost::posix_time::not_a_date_time),
      secondStopTick(0)
{
}

HighresTime::ClockEdge::~ClockEdge() = default;

void HighresTime::ClockEdge::SampleSecond()
{
  // The counter is read on both sides of the clock read, so the clock value belongs somewhere
  // between secondStartTick and secondStopTick.
  secondStartTick = Ticks();
  // The system's time of day, at microsecond precision.
  secondTime = boost::posix_time::microsec_clock::universal_time();
  secondStopTick = Ticks();
}

void HighresTime::ClockEdge::SecondToFirst()
{
  firstStartTick = secondStartTick;
  firstTime = secondTime;
  firstStopTick = secondStopTick;
}

void HighresTime::ClockEdge::Collect()
{
  SampleSecond();
  SecondToFirst();
  SampleSecond();
  // Repeats until the microsecond clock shows a new value, so the second sample is the first read
  // after a clock change and the first sample is the last read before it; iterations counts these
  // extra passes.
  while (secondTime == firstTime)
  {
    SecondToFirst();
    SampleSecond();
    ++iterations;
  }
}

std::uint64_t HighresTime::ClockEdge::TotalSampleTicks() const
{
  // Ticks from just before the last read of the old value to just after the first read of the new
  // one; the smaller this is, the more tightly the change is located.
  return secondStopTick - firstStartTick;
}

std::ostream& HighresTime::ClockEdge::Print(std::ostream& stream) const
{
  stream << "Hit a clock edge in " << iterations << " iterations." << std::endl;
  stream << "     First Start Tick: " << firstStartTick << std::endl;
  stream << "           First Time: " << firstTime << std::endl;
  stream << "      First Stop Tick: " << firstStopTick << std::endl;
  stream << "    Second Start Tick: " << secondStartTick << std::endl;
  stream << "          Second Time: " << secondTime << std::endl;
  stream << "     Second Stop Tick: " << secondStopTick << std::endl;
  stream << "Time/Ticks between clock edges." << std::endl;
  stream << "          Time Delta: " << (secondTime - firstTime) << std::endl;
  stream << "    Start Tick Delta: " << (secondStartTick - firstStartTick) << std::endl;
  stream << "     Stop Tick Delta: " << (secondStopTick - firstStopTick) << std::endl;
  stream << "Ticks taken to collect clock edge time." << std::endl;
  stream << "    First Tick Delta: " << (firstStopTick - firstStartTick) << std::endl;
  stream << "    Second Tick Delta: " << (secondStopTick - secondStartTick) << std::endl;
  stream << "Total sample ticks: " << TotalSampleTicks() << std::endl;
  stream << std::endl;
  return stream;
}

// ---------------------------------------------------------------------------------------
// TimeBasis

HighresTime::TimeBasis::TimeBasis()
    : ticksPerSecond(TickSource::TicksPerSecond()),
      tickPeriodPicoseconds(picoSecondsInSecond / TickSource::TicksPerSecond()),
      referenceTick(0),
      referenceTime(boost::posix_time::not_a_date_time),
      utcToLocalOffset(CalculateLocalOffset())
{
  // The reference pair is set at once, so conversions work from construction on.
  Sync();
}

// A rate of 0 becomes 1, so that neither the tick period nor TicksToDuration divides by zero.
HighresTime::TimeBasis::TimeBasis(std::uint64_t ticksPerSecond, std::uint64_t referenceTick,
                                  boost::posix_time::ptime const& referenceTime,
                                  boost::posix_time::time_duration const& utcToLocalOffset)
    : ticksPerSecond(ticksPerSecond == 0 ? 1 : ticksPerSecond),
      tickPeriodPicoseconds(picoSecondsInSecond / (ticksPerSecond == 0 ? 1 : ticksPerSecond)),
      referenceTick(referenceTick),
      referenceTime(referenceTime),
      utcToLocalOffset(utcToLocalOffset)
{
}

boost::posix_time::time_duration HighresTime::TimeBasis::CalculateLocalOffset()
{
  boost::posix_time::ptime const utc = boost::posix_time::microsec_clock::universal_time();
  boost::posix_time::ptime const local =
      boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(utc);
  // Computed once, when the basis is built; LocalWallTimeString adds this stored offset, not a
  // fresh one.
  return local - utc;
}

std::size_t HighresTime::TimeBasis::ChooseEdge(std::vector<ClockEdge> const& edges)
{
  std::size_t chosen = 0;
  // Strict less-than keeps the earliest of equal totals; because the search starts at index 0, at
  // least one edge is needed.
  for (std::size_t i = 1; i < edges.size(); ++i)
  {
    if (edges[i].TotalSampleTicks() < edges[chosen].TotalSampleTicks())
    {
      chosen = i;
    }
  }
  return chosen;
}

void HighresTime::TimeBasis::Sync()
{
  // Each Collect waits for a change of the microsecond clock, so a Sync costs at least ten such
  // changes.
  std::vector<ClockEdge> edges(10);
  for (ClockEdge& edge : edges)
  {
    edge.Collect();
  }
  ClockEdge const& chosen = edges[ChooseEdge(edges)];
  // The tick read just before the first read that showed the new value is paired with that value.
  referenceTick = chosen.secondStartTick;
  referenceTime = chosen.secondTime;
}

std::ostream& HighresTime::TimeBasis::Dump(std::ostream& stream) const
{
  stream << "HighrestTimer TimeBasis:" << std::endl;
  stream << "Ticks Per Second: " << ticksPerSecond << std::endl;
  stream << "Tick Period PSec: " << tickPeriodPicoseconds << std::endl;
  stream << "Reference Tick: " << referenceTick << std::endl;
  stream << "Reference Time: " << referenceTime << std::endl;
  stream << "UTC to Local Offset: " << utcToLocalOffset << std::endl;
  return stream;
}

boost::posix_time::time_duration HighresTime::TimeBasis::TicksToDuration(std::uint64_t ticks) const
{
  std::uint64_t const seconds = ticks / ticksPerSecond;
  std::uint64_t const remainder = ticks - seconds * ticksPerSecond;
  // At 2,000,000,000 ticks per second, 5,000,000,000 ticks are 2 s with 1,000,000,000 ticks left,
  // which at 500 ps each are 500,000,000 ns; the remainder stays below the rate and the period is
  // at most 10^12 divided by the rate, so the product stays below 10^12.
  std::uint64_t const nanoseconds = remainder * tickPeriodPicoseconds / PicoSecondsInNanoSecond;
  // More hours than the hour count holds is an overflow; so is a count of seconds
  // whose nanoseconds do not fit the duration, which would otherwise wrap silently.
  (void)boost::numeric_cast<std::uint32_t>(seconds / 3600);
  // The hour check above throws positive_overflow in the same way when the hours exceed 32 bits.
  if (seconds > maxDurationSeconds)
  {
    throw boost::numeric::positive_overflow();
  }
  return boost::posix_time::seconds(static_cast<long>(seconds)) +
         boost::posix_time::nanoseconds(static_cast<long>(nanoseconds));
}

std::uint64_t HighresTime::TimeBasis::DurationToTicks(
    boost::posix_time::time_duration const& duration) const
{
  if (duration.is_negative())
  {
    // Defined for non-negative durations only; a negative one counts as none.
    return 0;
  }
  std::uint64_t const seconds = static_cast<std::uint64_t>(duration.total_seconds());
  std::uint64_t const nanoseconds = static_cast<std::uint64_t>(duration.fractional_seconds());
  // Whole seconds scale exactly, so 2 s at 2,000,000,000 per second give 4,000,000,000 ticks; the
  // fraction's ticks are truncated.
  return seconds * ticksPerSecond + nanoseconds * ticksPerSecond / NanoSecondsInSecond;
}

boost::posix_time::ptime HighresTime::TimeBasis::TickToTime(std::uint64_t tick) const
{
  // The branch keeps each unsigned difference non-negative; a tick equal to the reference takes
  // the else branch and yields referenceTime itself.
  if (tick > referenceTick)
  {
    return referenceTime + TicksToDuration(tick - referenceTick);
  }
  return referenceTime - TicksToDuration(referenceTick - tick);
}

std::string HighresTime::TimeBasis::LocalWallTimeString(std::uint64_t tick) const
{
  // time_of_day drops the date, so stamps from different days can print alike.
  return HighresTime::String((TickToTime(tick) + utcToLocalOffset).time_of_day());
}

// ---------------------------------------------------------------------------------------
// HighresTime

bool HighresTime::InitFlag = HighresTime::Initialize();

HighresTime::HighresTime() : ticks(Ticks()) {}

HighresTime::HighresTime(const unsigned long& ticks) : ticks(ticks) {}

HighresTime::HighresTime(HighresTime const& other) : ticks(other.ticks) {}

HighresTime& HighresTime::operator=(HighresTime const& other)
{
  ticks = other.ticks;
  return *this;
}

HighresTime::~HighresTime() = default;

void HighresTime::Reset()
{
  ticks = Ticks();
}

unsigned long HighresTime::Ticks()
{
  return TickSource::Ticks();
}

// Built on first use; its tick of 0 converts to the time at which the counter read zero.
HighresTime const& HighresTime::Uninitialized()
{
  static HighresTime const uninitialized(0UL);
  return uninitialized;
}

bool HighresTime::Initialize()
{
  // Called while InitFlag is initialised, so the rate lookup and clock sampling happen then and
  // not at the first stamp conversion.
  Basis();
  return true;
}

HighresTime::TimeBasis& HighresTime::Basis()
{
  // Never destroyed: trace entries are stamped and printed until the process ends.
  static TimeBasis* const basis = new TimeBasis;
  // A function-local static is initialised only once, even when several threads make the first
  // call at the same time.
  return *basis;
}

void HighresTime::SyncClock()
{
  // Only the reference pair is renewed; the rate and the local offset stay as they were.
  Basis().Sync();
}

unsigned long HighresTime::DurationToTicks(const boost::posix_time::time_duration& duration)
{
  return Basis().DurationToTicks(duration);
}

boost::posix_time::time_duration HighresTime::TicksToDuration(const unsigned long& ticks)
{
  return Basis().TicksToDuration(ticks);
}

boost::posix_time::ptime HighresTime::TickToTime(const unsigned long& tick)
{
  return Basis().TickToTime(tick);
}

boost::posix_time::time_duration HighresTime::RawTime() const
{
  // Converts the counter value itself, not its distance from the reference pair.
  return TicksToDuration(ticks);
}

std::string HighresTime::String(const boost::posix_time::time_duration& duration)
{
  return boost::posix_time::to_simple_string(duration);
}

std::string HighresTime::LocalWallTimeString() const
{
  return Basis().LocalWallTimeString(ticks);
}

std::string HighresTime::HighresString(const boost::posix_time::time_duration& duration)
{
  // Whole seconds as a 64-bit count: a long uptime must not overflow the text.
  boost::posix_time::time_duration const magnitude =
      duration.is_negative() ? duration.invert_sign() : duration;
  // Room for a sign, 19 digits, the point, the fraction digits and the terminator.
  char text[48];
  std::snprintf(text, sizeof(text), "%s%lld.%09lld", duration.is_negative() ? "-" : "",
                static_cast<long long>(magnitude.total_seconds()),
                static_cast<long long>(magnitude.fractional_seconds()));
  return text;
}

std::string HighresTime::HighresString() const
{
  return HighresString(RawTime());
}

std::ostream& HighresTime::DumpConfig(std::ostream& stream)
{
  return Basis().Dump(stream);
}

}  // namespace VoSystem
