// Helpers of the exception tests: the latest records of a trace buffer as printed lines,
// and the pattern of a printed line.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include <boost/thread/recursive_mutex.hpp>

#include "System/Exceptions/ExceptionTrace.h"
#include "System/Trace/TraceBuffer.h"

namespace VoSystemTest
{

// The buffer's latest `count` slots, oldest first, each printed as a dump prints it (the
// stream header: buffer, thread, tick time, wall time, file:line, function).
inline std::vector<std::string> LatestRecords(VoSystem::TraceBufferBase& buffer, std::size_t count)
{
  boost::recursive_mutex::scoped_lock lock(buffer.Mutex());
  std::size_t const slots = buffer.NumberEntries();
  std::vector<std::string> records;
  for (std::size_t back = count; back > 0; --back)
  {
    std::size_t const index = (buffer.Cursor() + slots * count - back) % slots;
    std::ostringstream line;
    boost::shared_ptr<VoSystem::TraceEntryBase> entry = buffer.Slot(index);
    if (entry && entry->Valid())
    {
      entry->Print(line);
    }
    records.push_back(line.str());
  }
  return records;
}

inline std::vector<std::string> LatestExceptionRecords(std::size_t count)
{
  return LatestRecords(*VoSystem::ExceptionTrace::Instance(), count);
}

// How many records the "Exception" buffer received since the cursor stood at `before`
// (modulo the ring size).
inline std::size_t RecordsSince(std::size_t before)
{
  boost::shared_ptr<VoSystem::TraceBuffer> buffer = VoSystem::ExceptionTrace::Instance();
  std::size_t const slots = buffer->NumberEntries();
  return (buffer->Cursor() + slots - before) % slots;
}

inline std::size_t ExceptionCursor()
{
  return VoSystem::ExceptionTrace::Instance()->Cursor();
}

// A line number, or any line when negative.
inline std::string LinePattern(int line)
{
  return line < 0 ? std::string("[0-9]+") : std::to_string(line);
}

// Escapes a text for use inside a regular expression.
inline std::string RegexText(std::string const& text)
{
  std::string escaped;
  for (char c : text)
  {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
    {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

// A line printed with the stream header: buffer|thread|tick time|wall time|file:line|function| body
inline std::string StreamLinePattern(std::string const& buffer, std::string const& file, int line,
                                     std::string const& function, std::string const& body)
{
  return "^" + RegexText(buffer) +
         "\\|[^|]*\\|[0-9]+\\.[0-9]{9}\\|[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{9})?\\|" +
         RegexText(file) + ":" + LinePattern(line) + "\\|" + RegexText(function) + "\\| " +
         RegexText(body) + "$";
}

// A line printed on the console: buffer|thread|tick time|file:line| body
inline std::string ConsoleLinePattern(std::string const& buffer, std::string const& file, int line,
                                      std::string const& body)
{
  return "^" + RegexText(buffer) + "\\|[^|]*\\|[0-9]+\\.[0-9]{9}\\|" + RegexText(file) + ":" +
         LinePattern(line) + "\\| " + RegexText(body) + "$";
}

}  // namespace VoSystemTest
