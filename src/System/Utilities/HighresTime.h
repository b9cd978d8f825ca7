#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace VoSystem
{

// A high-resolution time stamp: one reading of the processor's time-stamp counter. One
// process-wide time basis (counter rate plus a reference pair of counter value and UTC
// time) turns counter values into durations, UTC time points and texts.
class HighresTime
{
public:
  static constexpr std::uint64_t NanoSecondsInSecond = 1000000000ULL;
  static constexpr std::uint64_t NanoSecondsInMilliSecond = 1000000ULL;
  static constexpr std::uint64_t MicroSecondsInSecond = 1000000ULL;
  static constexpr std::uint64_t MilliSecondsInSecond = 1000ULL;
  static constexpr std::uint64_t PicoSecondsInNanoSecond = 1000ULL;

  // The counter and its rate. The rate and the constant-rate answer are computed once
  // per process; their first calls must not race (the first happens while the time
  // basis is built, during static initialisation).
  class TickSource
  {
  public:
    TickSource() = delete;

    // One read of the time-stamp counter.
    static unsigned long Ticks();

    // The counter rate: the first "cpu MHz" of "/proc/cpuinfo", or, where that file
    // gives no usable value, the rate measured against the monotonic clock.
    static unsigned long TicksPerSecond();

    // Whether the processor reports a constant-rate counter ("constant_tsc").
    static bool Stable();

    // The rate from the cpuinfo file at the path, or measured where the file is
    // missing or gives no usable processor speed. Not cached.
    static unsigned long ReadTicksPerSecond(std::string const& cpuInfoPath);

    // The rate given by the first "cpu MHz" line of a cpuinfo text; empty when the
    // text has no such line or its number is not a positive value.
    static boost::optional<unsigned long> RateFromCpuInfo(std::istream& cpuinfo);

    // Whether a cpuinfo text holds the word "constant_tsc".
    static bool ConstantTscFromCpuInfo(std::istream& cpuinfo);

    // Counter rate measured against the monotonic clock over about `sampleNanoseconds`.
    static unsigned long MeasureTicksPerSecond(std::uint64_t sampleNanoseconds = 20000000ULL);

  private:
    static unsigned long ticksPerSecond;
    static bool ticksPerSecondComputed;
    static bool constantTsc;
    static bool constantTscComputed;
  };

  // One observed change of the system's microsecond clock, with the counter values
  // read around the clock reads on either side of the change.
  class ClockEdge
  {
  public:
    ClockEdge();
    ~ClockEdge();

    // Samples until the clock value changes.
    void Collect();

    // secondStopTick - firstStartTick.
    std::uint64_t TotalSampleTicks() const;

    std::ostream& Print(std::ostream& stream) const;

    std::uint64_t iterations;
    std::uint64_t firstStartTick;
    boost::posix_time::ptime firstTime;
    std::uint64_t firstStopTick;
    std::uint64_t secondStartTick;
    boost::posix_time::ptime secondTime;
    std::uint64_t secondStopTick;

  private:
    void SampleSecond();
    void SecondToFirst();
  };

  // Counter rate, reference pair and local offset: everything a conversion needs.
  class TimeBasis
  {
  public:
    // Rate from TickSource, local offset now, then one Sync.
    TimeBasis();

    // A basis with given values and no clock sampling (for fixed conversions).
    TimeBasis(std::uint64_t ticksPerSecond, std::uint64_t referenceTick,
              boost::posix_time::ptime const& referenceTime,
              boost::posix_time::time_duration const& utcToLocalOffset);

    // Local time minus UTC, now.
    static boost::posix_time::time_duration CalculateLocalOffset();

    // Replaces the reference pair by the tightest of ten clock-edge samples.
    void Sync();

    // Index of the sample with the smallest TotalSampleTicks (the earliest of equal
    // minima). The edges must not be empty.
    static std::size_t ChooseEdge(std::vector<ClockEdge> const& edges);

    std::ostream& Dump(std::ostream& stream) const;

    boost::posix_time::time_duration TicksToDuration(std::uint64_t ticks) const;
    std::uint64_t DurationToTicks(boost::posix_time::time_duration const& duration) const;
    boost::posix_time::ptime TickToTime(std::uint64_t tick) const;
    // Local time of day of a counter value, as HighresTime::String writes it.
    std::string LocalWallTimeString(std::uint64_t tick) const;

    std::uint64_t ticksPerSecond;
    std::uint64_t tickPeriodPicoseconds;
    std::uint64_t referenceTick;
    boost::posix_time::ptime referenceTime;
    boost::posix_time::time_duration utcToLocalOffset;
  };

  // A stamp of the current counter value.
  HighresTime();
  HighresTime(const unsigned long& ticks);
  HighresTime(HighresTime const& other);
  HighresTime& operator=(HighresTime const& other);
  virtual ~HighresTime();

  // Re-stamps with the current counter value.
  void Reset();

  // The current counter value.
  static unsigned long Ticks();

  // A process-wide stamp holding 0.
  static HighresTime const& Uninitialized();

  // Builds the time basis if needed; true.
  static bool Initialize();
  static TimeBasis& Basis();
  static void SyncClock();

  static unsigned long DurationToTicks(const boost::posix_time::time_duration& duration);
  static boost::posix_time::time_duration TicksToDuration(const unsigned long& ticks);
  static boost::posix_time::ptime TickToTime(const unsigned long& tick);

  // The stamp's counter value as a duration (normally the time since the counter started).
  boost::posix_time::time_duration RawTime() const;

  // "HH:MM:SS[.fffffffff]" form of a duration.
  static std::string String(const boost::posix_time::time_duration& duration);

  // Local wall-clock time of day of the stamp, without the date.
  std::string LocalWallTimeString() const;

  // Whole seconds, ".", nine digits of nanoseconds.
  static std::string HighresString(const boost::posix_time::time_duration& duration);
  std::string HighresString() const;

  static std::ostream& DumpConfig(std::ostream& stream);

  std::uint64_t ticks;

  static bool InitFlag;
};

}  // namespace VoSystem
