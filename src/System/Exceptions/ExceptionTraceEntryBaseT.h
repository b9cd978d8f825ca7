// The standard message entry of an exception kind.
#pragma once

#include <cstddef>
#include <string>

#include <boost/shared_ptr.hpp>

#include "System/Exceptions/ExceptionTraceEntryBase.h"
#include "System/Trace/TraceEntry.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

namespace Detail
{

// The untyped steps of a message entry, shared by every kind.
boost::shared_ptr<TraceEntry> NewExceptionEntry();
void FillExceptionEntry(TraceEntry& entry, CodeLocation const& location, char const* format);
void LocateExceptionEntry(TraceEntry& entry, CodeLocation const& location);
void TraceExceptionEntry(TraceEntry const& entry);
void PrintExceptionEntry(TraceEntry& entry, std::string& text);
void PrintExceptionMessage(TraceEntry const& entry, std::string& text);
void FinalizeExceptionEntry(TraceEntry& entry, char const* errorString);

// Text arrays (literals, stack buffers) travel as text pointers; everything else as it is.
template <typename T>
T const& MessageArgument(T const& argument)
{
  return argument;
}

template <typename T, std::size_t N>
T const* MessageArgument(T const (&argument)[N])
{
  return argument;
}

}  // namespace Detail

// The message of an exception of kind Info: a stand-alone trace entry of 2048 argument
// bytes named "Exception", printed with the kind's error text in front.
template <typename Info>
class ExceptionTraceEntryBaseT : public ExceptionTraceEntryBase
{
public:
  explicit ExceptionTraceEntryBaseT(char const* format)
      : myTraceEntry(Detail::NewExceptionEntry()), myValid(true)
  {
    Detail::FillExceptionEntry(*myTraceEntry, VO_CODE_LOCATION, format);
    Finalize();
  }

  template <typename... Args>
  ExceptionTraceEntryBaseT(char const* format, Args const&... args)
      : myTraceEntry(Detail::NewExceptionEntry()), myValid(true)
  {
    static_assert(sizeof...(Args) <= 6, "a message takes at most six arguments");
    myTraceEntry->Trace(VO_CODE_LOCATION, format, Detail::MessageArgument(args)...);
    Finalize();
  }

  ~ExceptionTraceEntryBaseT() override {}

  void Location(CodeLocation const& location) override
  {
    if (myTraceEntry)
    {
      Detail::LocateExceptionEntry(*myTraceEntry, location);
    }
  }

  void Trace() override
  {
    if (myValid && myTraceEntry)
    {
      Detail::TraceExceptionEntry(*myTraceEntry);
    }
  }

  void String(std::string& text) const override
  {
    if (myValid && myTraceEntry)
    {
      Detail::PrintExceptionEntry(*myTraceEntry, text);
    }
  }

  void Message(std::string& text) const override
  {
    if (myValid && myTraceEntry)
    {
      Detail::PrintExceptionMessage(*myTraceEntry, text);
    }
  }

  // Puts the kind's error text in front of the message.
  void Finalize()
  {
    if (myValid && myTraceEntry)
    {
      Detail::FinalizeExceptionEntry(*myTraceEntry, Info::ErrorString);
    }
  }

private:
  boost::shared_ptr<TraceEntry> myTraceEntry;
  bool myValid;
};

}  // namespace VoSystem
