// Printing a whole ring in age order, and dumping rings to files in the log directory.
#include <fstream>
#include <ostream>
#include <string>

#include "System/Trace/TraceBuffer.h"
#include "System/Utilities/DateTime.h"
#include "System/Utilities/Path.h"

namespace VoSystem
{

namespace
{

char const* const Banner = "************************************************************";

// A file that cannot be opened is not reported: dumps are a diagnostic aid and must not
// raise on the way to an error report.
template <typename Writer>
void WriteFile(std::string const& fileName, Writer const& writer)
{
  std::ofstream file(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!file)
  {
    return;
  }
  writer(file);
}

}  // namespace

void TraceBufferBase::Print(std::ostream& os)
{
  boost::recursive_mutex::scoped_lock lock(myLock);
  os << Banner << std::endl;
  os << " Trace: " << (myName != nullptr ? myName : "") << std::endl;
  os << Banner << std::endl;
  os << std::endl;
  std::size_t const count = mySlots.size();
  for (std::size_t i = 0; i < count; ++i)
  {
    // Hold the entry: a report made while it prints may take a slot of this very ring.
    boost::shared_ptr<TraceEntryBase> const entry = mySlots[(myCursor + i) % count];
    if (entry->Valid())
    {
      entry->Print(os);
      os << std::endl;
    }
  }
  os << std::endl;
  os << std::endl;
}

void TraceBufferBase::BuildFileName(std::string& fileName, std::string const& bufferName,
                                    std::string const& suffix, TraceDumpAddTimestamp stamp)
{
  std::string name = "trace" + bufferName + suffix;
  if (stamp == TraceDumpAddTimestamp::AddTimestamp)
  {
    name += "_" + IsoDateTime(3);
  }
  name += ".txt";
  Path::InitialzePaths();
  fileName = (Path::BaseGet(Path::LogKey()) / name).string();
}

void TraceBufferBase::Dump(std::string const& suffix, TraceDumpAddTimestamp stamp)
{
  std::string fileName;
  BuildFileName(fileName, myName != nullptr ? myName : "", suffix, stamp);
  WriteFile(fileName, [this](std::ostream& os) { Print(os); });
}

void TraceBufferBase::Dump(TraceDumpAddTimestamp stamp)
{
  Dump(std::string(), stamp);
}

void TraceBufferBase::DumpBuffers(std::ostream& os)
{
  boost::mutex::scoped_lock lock(BufferRegistryMutex());
  for (RegistryEntry const& entry : Registry())
  {
    boost::shared_ptr<TraceBufferBase> const buffer = entry.second.lock();
    if (buffer)
    {
      buffer->Print(os);
    }
  }
}

void TraceBufferBase::DumpBuffers(std::string const& suffix, TraceDumpAddTimestamp stamp)
{
  std::string fileName;
  BuildFileName(fileName, std::string(), suffix, stamp);
  WriteFile(fileName, [](std::ostream& os) { DumpBuffers(os); });
}

void TraceBufferBase::DumpBuffers(TraceDumpAddTimestamp stamp)
{
  DumpBuffers(std::string(), stamp);
}

void TraceBufferBase::DumpBuffersToFile(boost::filesystem::path const& file)
{
  WriteFile(file.string(), [](std::ostream& os) { DumpBuffers(os); });
}

}  // namespace VoSystem
