// Where, when and on which thread a trace entry was made.
#pragma once

#include <iosfwd>

#include "System/Threading/ThreadID.h"
#include "System/Trace/TraceEntryFilters.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/HighresTime.h"

namespace VoSystem
{

// The header of a trace entry: the trace site, the processor tick count of the call and
// the calling thread with its registered name.
class TraceEntryHeader
{
public:
  TraceEntryHeader();
  TraceEntryHeader(TraceEntryHeader const& other) = default;
  TraceEntryHeader& operator=(TraceEntryHeader const& other) = default;
  virtual ~TraceEntryHeader();

  // Location, current tick count and calling thread (its name looked up at once).
  void Init(CodeLocation const& location);
  // Replaces the location only.
  void Location(CodeLocation const& location);

  // Writes the fields that the set selects, each followed by "|".
  void Print(std::ostream& stream, TraceEntryFilters const& filters) const;
  // The same with every field shown.
  void Print(std::ostream& stream) const;

  CodeLocation const& Location() const { return myLocation; }
  HighresTime const& Time() const { return myTime; }
  HighresTime& Time() { return myTime; }
  ThreadID const& Thread() const { return myThread; }
  ThreadID& Thread() { return myThread; }

private:
  CodeLocation myLocation;
  HighresTime myTime;
  ThreadID myThread;
};

}  // namespace VoSystem
