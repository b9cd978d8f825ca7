/*
 * Builds the seven display switches that decide which header fields of a trace entry are printed,
 * and hands out three fixed sets shared by the whole process. Each accessor builds its set on
 * first use and returns the same object on every later call.
 */
#include "System/Trace/TraceEntryFilters.h"

namespace VoSystem
{

// The switches are positional booleans, so two swapped arguments still compile and silently show
// the wrong fields.
TraceEntryFilters::TraceEntryFilters(bool showHeader, bool showThreadName, bool showThreadNumber,
                                     bool showHighresTime, bool showWallTime, bool showFileLine,
                                     bool showFunction)
    : ShowHeader(showHeader),
      ShowThreadName(showThreadName),
      ShowThreadNumber(showThreadNumber),
      ShowHighresTime(showHighresTime),
      ShowWallTime(showWallTime),
      ShowFileLine(showFileLine),
      ShowFunction(showFunction)
{
}

TraceEntryFilters::~TraceEntryFilters() {}

// The sets are never destroyed: entries may be printed while static objects go away.
TraceEntryFilters const& TraceEntryFilters::DefaultConsoleEntryFilters()
{
  // A function-local static is initialised once even when several threads call at the same time;
  // the heap object it refers to is never deleted.
  static TraceEntryFilters const& filters =
      *new TraceEntryFilters(true, true, false, true, false, true, false);
  return filters;
}

TraceEntryFilters const& TraceEntryFilters::DefaultStreamEntryFilters()
{
  static TraceEntryFilters const& filters =
      *new TraceEntryFilters(true, true, false, true, true, true, true);
  return filters;
}

TraceEntryFilters const& TraceEntryFilters::AllOnEntryFilters()
{
  static TraceEntryFilters const& filters =
      *new TraceEntryFilters(true, true, true, true, true, true, true);
  return filters;
}

}  // namespace VoSystem
