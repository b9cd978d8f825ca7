/*
 * Keeps a trace buffer's four level thresholds, each in its own relaxed atomic, and the
 * process-wide default set. Include, Console and Error pass levels at or above their threshold,
 * while Critical also rejects levels that already reach Error. Copying loads each level, and
 * assignment stores through SetLevels. Because every level is atomic on its own, a reader racing
 * SetLevels may see some old and some new thresholds.
 */
#include "System/Trace/TraceFilters.h"

#include "System/Threading/Singleton.h"

namespace VoSystem
{

TraceFilters::TraceFilters(TraceLevel include, TraceLevel console, TraceLevel critical,
                           TraceLevel error)
    : myInclude(Value(include)),
      myConsole(Value(console)),
      myCritical(Value(critical)),
      myError(Value(error))
{
}

TraceFilters::TraceFilters(TraceFilters const& other)
    : myInclude(Load(other.myInclude)),
      myConsole(Load(other.myConsole)),
      myCritical(Load(other.myCritical)),
      myError(Load(other.myError))
{
}

TraceFilters& TraceFilters::operator=(TraceFilters const& other)
{
  // Each level is read and written separately, so this is not one atomic step across all four.
  SetLevels(other.IncludeLevel(), other.ConsoleLevel(), other.CriticalLevel(), other.ErrorLevel());
  return *this;
}

TraceFilters::~TraceFilters() {}

void TraceFilters::SetLevels(TraceLevel include, TraceLevel console, TraceLevel critical,
                             TraceLevel error)
{
  // Relaxed order is enough because each threshold is read on its own and no other data is
  // published with it.
  myInclude.store(Value(include), std::memory_order_relaxed);
  myConsole.store(Value(console), std::memory_order_relaxed);
  myCritical.store(Value(critical), std::memory_order_relaxed);
  myError.store(Value(error), std::memory_order_relaxed);
}

boost::shared_ptr<TraceFilters>& TraceFilters::DefaultTraceFilters()
{
  // Never destroyed: buffers of other static objects may still trace during exit.
  static boost::shared_ptr<TraceFilters>& inst_handle = *new boost::shared_ptr<TraceFilters>;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  // The lambda builds the set only when the handle is still empty, so every caller gets the same
  // shared pointer.
  CreateSingletonOnce(
      inst_handle, inst_hint,
      []
      {
        return boost::shared_ptr<TraceFilters>(new TraceFilters(
            TraceLevel::Info, TraceLevel::Notice, TraceLevel::Critical, TraceLevel::Error));
      });
  return inst_handle;
}

void TraceFilters::RestoreDefaultTraceFilters()
{
  // The same values the set is created with. For example, Critical (4) then counts as critical,
  // while Error (5) goes only to the error buffer.
  DefaultTraceFilters()->SetLevels(TraceLevel::Info, TraceLevel::Notice, TraceLevel::Critical,
                                   TraceLevel::Error);
}

}  // namespace VoSystem
