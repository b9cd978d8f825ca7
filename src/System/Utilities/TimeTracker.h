// A named timing probe: times a scope or each iteration of a step with the processor's tick
// counter and writes what it measures as trace entries.
#pragma once

#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Trace/Trace.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/HighresTime.h"

namespace VoSystem
{

// Keeps the number of iterations and the shortest, longest and total time. In the scoped
// mode the tracker starts in its constructor and stops in its destructor; in every other
// mode the user calls Start() and Stop() once per iteration. Belongs to one thread.
class TimeTracker : private boost::noncopyable
{
public:
  enum class Mode : std::int32_t
  {
    Iterations = 0,  // any value but Scoped behaves like this one
    Scoped = 1
  };

  // Times one iteration of a tracker for the length of a scope.
  class Guard
  {
  public:
    explicit Guard(TimeTracker& tracker);
    ~Guard();
    Guard(Guard const&) = delete;
    Guard& operator=(Guard const&) = delete;

  private:
    TimeTracker& tracker;
  };

  TimeTracker(CodeLocation const& location, std::string const& name, TraceLevel level,
              boost::shared_ptr<Trace> const& trace, Mode mode);
  virtual ~TimeTracker();

  // Begins an iteration; does nothing while running.
  void Start();
  // Ends the current iteration and returns its duration; a zero duration while stopped.
  boost::posix_time::time_duration Stop();
  // The statistics are cleared at the next Start().
  void Reset();

  void TraceSummary(TraceLevel level) const;
  void TraceSummary() const;

  std::uint64_t Iterations() const { return iterations; }
  boost::posix_time::time_duration Total() const { return total; }
  boost::posix_time::time_duration Min() const { return min; }
  boost::posix_time::time_duration Max() const { return max; }
  bool Running() const { return state == Running_; }

  static TraceLevel DefaultTraceLevel();
  // The shared trace "TimeTracker" (100 entries of 128 bytes), created on first use.
  static boost::shared_ptr<Trace> const& DefaultTrace();
  static std::string const& NoMessage();

private:
  enum : std::int32_t
  {
    Running_ = 0,
    Stopped_ = 1
  };

  void ResetPrivate();
  // The tracker's own duration arithmetic, separated from the tick source for checks.
  boost::posix_time::time_duration Record(boost::posix_time::time_duration const& measured);

  friend class TimeTrackerTestAccess;

  CodeLocation location;
  std::string name;
  TraceLevel level;
  boost::shared_ptr<Trace> trace;
  Mode mode;
  HighresTime start;
  boost::posix_time::time_duration total;
  std::int32_t state;
  boost::posix_time::time_duration max;
  boost::posix_time::time_duration min;
  std::uint64_t iterations;
  bool resetPending;
};

}  // namespace VoSystem
