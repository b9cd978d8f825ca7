// The "Exception" trace buffer and the fresh message entries of exceptions.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

namespace VoSystem
{

class TraceBuffer;
class TraceEntry;

// Static services only: every exception records into the one "Exception" buffer, and
// every exception message lives in a stand-alone entry of its own.
class ExceptionTrace
{
public:
  static constexpr std::uint64_t NumberTraceEntries = 5;
  static constexpr std::uint16_t TraceBufferSize = 2048;

  ExceptionTrace() {}
  ~ExceptionTrace() {}

  // The "Exception" buffer, created on the first call.
  static boost::shared_ptr<TraceBuffer> Instance();

  // A new, cleared entry named "Exception" with 2048 argument bytes, part of no ring.
  static boost::shared_ptr<TraceEntry> Entry();
};

}  // namespace VoSystem
