/*
 * Builds the one "Exception" trace buffer that exceptions record into, and makes the separate
 * message entry that each exception fills, prints and then records there.
 */
#include "System/Exceptions/ExceptionTrace.h"

#include <atomic>

#include <boost/make_shared.hpp>

#include "System/Threading/Singleton.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceEntry.h"
#include "System/Trace/TraceFilters.h"

namespace VoSystem
{

boost::shared_ptr<TraceBuffer> ExceptionTrace::Instance()
{
  static boost::shared_ptr<TraceBuffer> inst_handle;
  // The handle and the hint are function statics, so every call passes the same pair to
  // CreateSingletonOnce.
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  return CreateSingletonOnce(inst_handle, inst_hint,
                             []
                             {
                               // No links: an exception's records stay out of "Critical" and
                               // "Error".
                               return TraceBuffer::Create("Exception", NumberTraceEntries,
                                                          TraceBufferSize,
                                                          TraceBufferBase::PrintLast, false, false,
                                                          TraceFilters::DefaultTraceFilters());
                             });
}

boost::shared_ptr<TraceEntry> ExceptionTrace::Entry()
{
  // Each call allocates its own entry, so no two exceptions share a message;
  // ExceptionTraceEntryBaseT writes the format and arguments into it right after.
  boost::shared_ptr<TraceEntry> entry =
      boost::make_shared<TraceEntry>("Exception", TraceBufferSize);
  entry->Clear();
  return entry;
}

}  // namespace VoSystem
