// Helpers shared by the trace tests: capturing the printer's output, reading ring slots,
// and temporary directories.
#pragma once

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "support/TempDirectory.h"
#include "support/Waiting.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceEntry.h"
#include "System/Trace/TracePrinter.h"

namespace VoSystemTest
{

// Waits until the process-wide printer has printed everything queued so far.
inline void DrainPrinter()
{
  VoSystem::TracePrinter::Instance()->Drain(VoTest::LastGuardTime());
}

// A string stream buffer that several threads may write into at once: it keeps no put
// area, so every write goes through the locked overflow or xsputn. It keeps the writes one by
// one (a single character is a write of its own).
class LockedStringBuf : public std::streambuf
{
public:
  std::string Text() const
  {
    std::lock_guard<std::mutex> lock(myMutex);
    std::string text;
    for (std::string const& write : myWrites)
    {
      text += write;
    }
    return text;
  }

  std::vector<std::string> Writes() const
  {
    std::lock_guard<std::mutex> lock(myMutex);
    return myWrites;
  }

protected:
  int_type overflow(int_type c) override
  {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
    {
      std::lock_guard<std::mutex> lock(myMutex);
      myWrites.emplace_back(1, traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(char const* text, std::streamsize count) override
  {
    std::lock_guard<std::mutex> lock(myMutex);
    myWrites.emplace_back(text, static_cast<std::size_t>(count));
    return count;
  }

private:
  mutable std::mutex myMutex;
  std::vector<std::string> myWrites;
};

// Redirects standard output into a string while it lives. The printer's thread and the
// program's worker threads write to standard output while the main thread does, so the
// buffer is locked; the printer is drained on both ends, so it never writes while the stream
// buffer is being exchanged.
class CoutCapture
{
public:
  CoutCapture()
  {
    DrainPrinter();
    std::cout.flush();
    myOld = std::cout.rdbuf(&myText);
  }
  ~CoutCapture() { Stop(); }

  // What was written so far.
  std::string Text() const { return myText.Text(); }

  // The writes so far, one text each.
  std::vector<std::string> Writes() const { return myText.Writes(); }

  std::string Stop()
  {
    if (myOld != nullptr)
    {
      DrainPrinter();
      std::cout.flush();
      std::cout.rdbuf(myOld);
      myOld = nullptr;
    }
    return myText.Text();
  }

private:
  LockedStringBuf myText;
  std::streambuf* myOld = nullptr;
};

// The entry most recently recorded in a ring.
inline VoSystem::TraceEntry const& NewestEntry(VoSystem::TraceBufferBase const& buffer)
{
  std::size_t const count = buffer.NumberEntries();
  std::size_t const slot = (buffer.Cursor() + count - 1) % count;
  return static_cast<VoSystem::TraceEntry const&>(*buffer.Slot(slot));
}

// The valid entries of a ring as printed to a stream, oldest first.
inline std::vector<std::string> PrintedBodies(VoSystem::TraceBufferBase const& buffer)
{
  std::vector<std::string> lines;
  std::size_t const count = buffer.NumberEntries();
  for (std::size_t i = 0; i < count; ++i)
  {
    auto entry = buffer.Slot((buffer.Cursor() + i) % count);
    if (entry->Valid())
    {
      std::ostringstream text;
      static_cast<VoSystem::TraceEntry&>(*entry).PrintBody(text);
      lines.push_back(text.str());
    }
  }
  return lines;
}

inline std::string Body(VoSystem::TraceEntry const& entry)
{
  std::ostringstream text;
  entry.PrintBody(text);
  return text.str();
}

inline std::string Printed(VoSystem::TraceEntry& entry)
{
  std::ostringstream text;
  entry.Print(text);
  return text.str();
}

inline std::string Printed(VoSystem::TraceBufferBase& buffer)
{
  std::ostringstream text;
  buffer.Print(text);
  return text.str();
}

using TempDir = VoTest::TempDirectory;

}  // namespace VoSystemTest
