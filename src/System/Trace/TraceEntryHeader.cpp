/*
 * Records a trace entry's site, tick count and thread, and writes the selected fields as
 * "|"-terminated text. Init captures all three at trace time, while Print only formats what was
 * stored. Print ignores ShowHeader, so callers must check it themselves.
 */
#include "System/Trace/TraceEntryHeader.h"

#include <ostream>

namespace VoSystem
{

TraceEntryHeader::TraceEntryHeader() : myLocation(), myTime(), myThread() {}

TraceEntryHeader::~TraceEntryHeader() {}

void TraceEntryHeader::Init(CodeLocation const& location)
{
  myLocation = location;
  myTime.Reset();
  myThread.ResetToThisThread(true);
}

void TraceEntryHeader::Location(CodeLocation const& location)
{
  myLocation = location;
}

void TraceEntryHeader::Print(std::ostream& stream, TraceEntryFilters const& filters) const
{
  // The fields always come out in this fixed order, whatever order the set was built in. With
  // every switch on the output is "number|name|highres|wall|file:line|function|".
  if (filters.ShowThreadNumber)
  {
    myThread.InitializeNumber();
    stream << myThread.Number() << '|';
  }
  if (filters.ShowThreadName)
  {
    myThread.Initialize();
    stream << myThread.Name() << '|';
  }
  if (filters.ShowHighresTime)
  {
    stream << myTime.HighresString() << '|';
  }
  if (filters.ShowWallTime)
  {
    stream << myTime.LocalWallTimeString() << '|';
  }
  if (filters.ShowFileLine)
  {
    stream << myLocation.FileName() << ':' << myLocation.LineNumber() << '|';
  }
  if (filters.ShowFunction)
  {
    stream << myLocation.FunctionName() << '|';
  }
}

void TraceEntryHeader::Print(std::ostream& stream) const
{
  // This set also turns ShowHeader on, but Print never reads that switch.
  Print(stream, TraceEntryFilters::AllOnEntryFilters());
}

}  // namespace VoSystem
