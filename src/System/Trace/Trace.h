// The named trace handle that a component keeps and traces through.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

// Owns one trace buffer (100 entries of 128 bytes unless sized otherwise), linked to
// "Critical" and "Error" and listed for dumps. Copies share the buffer. Components write
//   trace.Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "format %d", value);
class Trace
{
public:
  using ExternalHandler = boost::function<void(std::string const&)>;

  static constexpr unsigned long DefaultNumberEntries = 100;
  static constexpr unsigned short DefaultBytesPerEntry = 128;

  // The name is kept as given (not copied): pass a text that lives as long as the process.
  explicit Trace(char const* name);
  Trace(char const* name, unsigned long entries);
  Trace(char const* name, unsigned long entries, unsigned short bytesPerEntry);
  virtual ~Trace();

  TraceBuffer& Buffer() const { return *myBuffer; }
  boost::shared_ptr<TraceBuffer> const& BufferPointer() const { return myBuffer; }

  // The shared general-purpose handle "Trace".
  static boost::shared_ptr<Trace>& Instance();

  void DumpBuffer(std::string const& suffix, TraceDumpAddTimestamp stamp) const;
  void DumpBuffer(TraceDumpAddTimestamp stamp) const;
  static void DumpAllBuffers(std::string const& suffix, TraceDumpAddTimestamp stamp);
  static void DumpAllBuffers(TraceDumpAddTimestamp stamp);
  static void DumpAllBuffersToFile(boost::filesystem::path const& file);

  // Handlers that receive a text on request; registered before any thread dumps to them.
  static void RegisterExternalTraceHandler(ExternalHandler const& handler);
  static void DumpExternalHandlers(std::string const& text);
  static std::vector<ExternalHandler>& OurExternalListeners();

private:
  boost::shared_ptr<TraceBuffer> myBuffer;
};

}  // namespace VoSystem

// Dumps every registered buffer to "trace" + suffix + "_" + time stamp + ".txt".
void DumpVoSystemTraceBuffers(char const* suffix);
