// The four level thresholds of a trace buffer and the process-wide default set.
#pragma once

#include <atomic>

#include <boost/shared_ptr.hpp>

#include "System/Trace/TraceLevel.h"

namespace VoSystem
{

// Decides whether an entry is recorded, printed on the console, or copied into the
// process-wide "Critical" or "Error" buffer. Every level is read and written whole, so
// tracing threads may read a set while the default set is being restored.
class TraceFilters
{
public:
  TraceFilters(TraceLevel include, TraceLevel console, TraceLevel critical, TraceLevel error);
  TraceFilters(TraceFilters const& other);
  TraceFilters& operator=(TraceFilters const& other);
  virtual ~TraceFilters();

  bool Include(TraceLevel level) const { return Value(level) >= Load(myInclude); }
  bool Console(TraceLevel level) const { return Value(level) >= Load(myConsole); }
  bool Error(TraceLevel level) const { return Value(level) >= Load(myError); }
  bool Critical(TraceLevel level) const
  {
    return !Error(level) && Value(level) >= Load(myCritical);
  }

  TraceLevel IncludeLevel() const { return static_cast<TraceLevel>(Load(myInclude)); }
  TraceLevel ConsoleLevel() const { return static_cast<TraceLevel>(Load(myConsole)); }
  TraceLevel CriticalLevel() const { return static_cast<TraceLevel>(Load(myCritical)); }
  TraceLevel ErrorLevel() const { return static_cast<TraceLevel>(Load(myError)); }

  // The shared set (2, 3, 4, 5) of every buffer without thresholds of its own; made on
  // the first call.
  static boost::shared_ptr<TraceFilters>& DefaultTraceFilters();

  // Writes 2, 3, 4, 5 back into the shared set; buffers with a private set keep theirs.
  static void RestoreDefaultTraceFilters();

  // Changes the levels of a set in place. Only the shared default set is ever changed
  // this way (by tests and by RestoreDefaultTraceFilters); buffers get new sets instead.
  void SetLevels(TraceLevel include, TraceLevel console, TraceLevel critical, TraceLevel error);

private:
  static std::int32_t Value(TraceLevel level) { return static_cast<std::int32_t>(level); }
  static std::int32_t Load(std::atomic<std::int32_t> const& level)
  {
    return level.load(std::memory_order_relaxed);
  }

  std::atomic<std::int32_t> myInclude;
  std::atomic<std::int32_t> myConsole;
  std::atomic<std::int32_t> myCritical;
  std::atomic<std::int32_t> myError;
};

}  // namespace VoSystem
