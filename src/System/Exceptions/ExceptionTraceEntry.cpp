// The untyped steps of the message entries of every exception kind.
#include <sstream>

#include "System/Exceptions/ExceptionTrace.h"
#include "System/Exceptions/ExceptionTraceEntryBaseT.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceEntry.h"
#include "System/Trace/TraceLevel.h"

namespace VoSystem
{

ExceptionTraceEntryBase::~ExceptionTraceEntryBase() {}

void ExceptionTraceEntryBase::Message(std::string& text) const
{
  String(text);
}

namespace Detail
{

boost::shared_ptr<TraceEntry> NewExceptionEntry()
{
  return ExceptionTrace::Entry();
}

void FillExceptionEntry(TraceEntry& entry, CodeLocation const& location, char const* format)
{
  entry.Trace(location, format);
}

void LocateExceptionEntry(TraceEntry& entry, CodeLocation const& location)
{
  entry.Location(location);
}

void TraceExceptionEntry(TraceEntry const& entry)
{
  ExceptionTrace::Instance()->Trace(TraceLevel::Error, entry);
}

void PrintExceptionEntry(TraceEntry& entry, std::string& text)
{
  // A string stream, not the console: the stream header fields apply.
  std::ostringstream stream;
  entry.Print(stream);
  text = stream.str();
}

void PrintExceptionMessage(TraceEntry const& entry, std::string& text)
{
  std::ostringstream stream;
  entry.PrintBody(stream);
  text = stream.str();
}

void FinalizeExceptionEntry(TraceEntry& entry, char const* errorString)
{
  entry.BaseString(errorString);
}

}  // namespace Detail
}  // namespace VoSystem
