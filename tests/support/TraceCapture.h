// Reads the entries that a trace buffer recorded after a given moment, so that a test sees
// only what it caused itself, whatever ran before it in the same process.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceEntry.h"

namespace VoTest
{

class TraceCapture
{
public:
  explicit TraceCapture(VoSystem::TraceBufferBase const& buffer)
      : myBuffer(buffer), myStart(buffer.Cursor())
  {
  }

  // The entries recorded since construction, oldest first (fewer than the ring's size).
  std::vector<VoSystem::TraceEntry const*> Entries() const
  {
    std::size_t const count = myBuffer.NumberEntries();
    std::size_t const recorded = (myBuffer.Cursor() + count - myStart) % count;
    std::vector<VoSystem::TraceEntry const*> entries;
    for (std::size_t i = 0; i < recorded; ++i)
    {
      entries.push_back(
          static_cast<VoSystem::TraceEntry const*>(myBuffer.Slot((myStart + i) % count).get()));
    }
    return entries;
  }

  // The printed messages of those entries.
  std::vector<std::string> Bodies() const
  {
    std::vector<std::string> bodies;
    for (VoSystem::TraceEntry const* entry : Entries())
    {
      std::ostringstream text;
      entry->PrintBody(text);
      bodies.push_back(text.str());
    }
    return bodies;
  }

private:
  VoSystem::TraceBufferBase const& myBuffer;
  std::size_t myStart;
};

}  // namespace VoTest
