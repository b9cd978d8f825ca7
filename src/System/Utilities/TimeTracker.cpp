// Timing probes.

#include "System/Utilities/TimeTracker.h"

#include <atomic>

#include "System/Threading/Singleton.h"

namespace VoSystem
{

TimeTracker::TimeTracker(CodeLocation const& myLocation, std::string const& myName,
                         TraceLevel myLevel, boost::shared_ptr<Trace> const& myTrace, Mode myMode)
    : location(myLocation),
      name(myName),
      level(myLevel),
      trace(myTrace),
      mode(myMode),
      start(),
      total(0, 0, 0, 0),
      state(Stopped_),
      max(0, 0, 0, 0),
      min(0, 0, 0, 0),
      iterations(0),
      resetPending(false)
{
  if (mode == Mode::Scoped)
  {
    Start();
  }
}

TimeTracker::~TimeTracker()
{
  if (mode == Mode::Scoped)
  {
    try
    {
      Stop();
    }
    catch (...)
    {
      // A destructor must not throw; an interval that cannot be converted is dropped.
    }
  }
}

// Reset only sets a flag. The statistics are cleared here, at the next Start, and state is forced
// to stopped, so an iteration still running at the time of Reset is dropped, not measured.
void TimeTracker::ResetPrivate()
{
  if (!resetPending)
  {
    return;
  }
  total = boost::posix_time::time_duration(0, 0, 0, 0);
  iterations = 0;
  max = boost::posix_time::time_duration(0, 0, 0, 0);
  // min starts at the largest duration, but Record overwrites both min and max on the first
  // iteration anyway.
  min = boost::posix_time::time_duration(boost::date_time::max_date_time);
  state = Stopped_;
  resetPending = false;
}

void TimeTracker::Start()
{
  ResetPrivate();
  if (state == Running_)
  {
    return;
  }
  // Counted before the entry is traced, so the first iteration is reported as iteration 1.
  ++iterations;
  if (mode == Mode::Scoped)
  {
    trace->Buffer().Trace(level, location, "%s Entering", name);
  }
  else
  {
    trace->Buffer().Trace(level, location, "%s Entering iteration %d", name, iterations);
  }
  // Read after the entry is written, so that tracing is not part of the measured time.
  start.ticks = HighresTime::Ticks();
  state = Running_;
}

boost::posix_time::time_duration TimeTracker::Stop()
{
  if (state != Running_)
  {
    return boost::posix_time::time_duration(0, 0, 0, 0);
  }
  std::uint64_t const now = HighresTime::Ticks();
  boost::posix_time::time_duration const measured =
      HighresTime::TicksToDuration(now >= start.ticks ? now - start.ticks : 0);
  return Record(measured);
}

boost::posix_time::time_duration TimeTracker::Record(
    boost::posix_time::time_duration const& measured)
{
  total += measured;
  state = Stopped_;
  // Three iterations of 5, 3 and 8 ms give a min of 3 ms, a max of 8 ms and a total of 16 ms.
  if (iterations == 1)
  {
    max = measured;
    min = measured;
  }
  else
  {
    if (measured > max)
    {
      max = measured;
    }
    if (measured < min)
    {
      min = measured;
    }
  }
  if (mode == Mode::Scoped)
  {
    // The scoped entry shows only this interval; the iterations entry also carries the running
    // total.
    trace->Buffer().Trace(level, location, "%s Exiting, Time %s", name,
                          HighresTime::HighresString(measured));
  }
  else
  {
    trace->Buffer().Trace(
        level, location, "%s Exiting iteration %d, This iteration took %s, Total time %s", name,
        iterations, HighresTime::HighresString(measured), HighresTime::HighresString(total));
  }
  return measured;
}

void TimeTracker::Reset()
{
  resetPending = true;
}

void TimeTracker::TraceSummary(TraceLevel summaryLevel) const
{
  trace->Buffer().Trace(summaryLevel, location,
                        "%s Summary: Iterations %d, Min Time %s, Max Time %s, Total Time %s", name,
                        iterations, HighresTime::HighresString(min),
                        HighresTime::HighresString(max), HighresTime::HighresString(total));
}

void TimeTracker::TraceSummary() const
{
  TraceSummary(level);
}

TraceLevel TimeTracker::DefaultTraceLevel()
{
  return TraceLevel::Notice;
}

boost::shared_ptr<Trace> const& TimeTracker::DefaultTrace()
{
  static boost::shared_ptr<Trace> inst_handle;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  // The handle is a function static, so every call returns a reference to the same shared_ptr once
  // it has been created.
  return CreateSingletonOnce(inst_handle, inst_hint,
                             [] { return boost::shared_ptr<Trace>(new Trace("TimeTracker")); });
}

std::string const& TimeTracker::NoMessage()
{
  // A static empty string, so callers may keep the returned reference.
  static std::string const noMessage;
  return noMessage;
}

TimeTracker::Guard::Guard(TimeTracker& myTracker) : tracker(myTracker)
{
  tracker.Start();
}

TimeTracker::Guard::~Guard()
{
  try
  {
    tracker.Stop();
  }
  catch (...)
  {
    // A destructor must not throw; the tracker stays running.
  }
}

}  // namespace VoSystem
