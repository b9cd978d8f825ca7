// Helpers shared by the trace tests: capturing the printer's output, reading ring slots,
// and temporary directories.
#pragma once

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "support/TempDirectory.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceEntry.h"
#include "System/Trace/TracePrinter.h"

namespace VoSystemTest
{

// Waits until the process-wide printer has printed everything queued so far.
inline void DrainPrinter()
{
  VoSystem::TracePrinter::Instance()->Drain(boost::posix_time::seconds(10));
}

// Redirects standard output into a string while it lives. The printer is drained on both
// ends, so it never writes while the stream buffer is being exchanged.
class CoutCapture
{
public:
  CoutCapture()
  {
    DrainPrinter();
    std::cout.flush();
    myOld = std::cout.rdbuf(myText.rdbuf());
  }
  ~CoutCapture() { Stop(); }

  // What was written so far.
  std::string Text() const { return myText.str(); }

  std::string Stop()
  {
    if (myOld != nullptr)
    {
      DrainPrinter();
      std::cout.flush();
      std::cout.rdbuf(myOld);
      myOld = nullptr;
    }
    return myText.str();
  }

private:
  std::ostringstream myText;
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

using TempDir = VoTest::TempDirectory;

}  // namespace VoSystemTest
