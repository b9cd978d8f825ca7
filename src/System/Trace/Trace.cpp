/*
 * Thin handles over one trace buffer each. Every constructor ends in the three-argument one, which
 * asks TraceBuffer::Create for a buffer printed first, linked to "Critical" and "Error" and using
 * the default filters. Instance builds the shared "Trace" handle once through CreateSingletonOnce.
 * The dump calls only forward to the own buffer or to the buffer registry of TraceBufferBase.
 * External handlers live in a vector that is never destroyed and are called in the order they were
 * registered.
 */
#include "System/Trace/Trace.h"

#include "System/Threading/Singleton.h"

namespace VoSystem
{

Trace::Trace(char const* name) : Trace(name, DefaultNumberEntries, DefaultBytesPerEntry) {}

Trace::Trace(char const* name, unsigned long entries) : Trace(name, entries, DefaultBytesPerEntry)
{
}

// The two trailing true arguments ask Create to link the buffer to "Critical" and "Error".
Trace::Trace(char const* name, unsigned long entries, unsigned short bytesPerEntry)
    : myBuffer(TraceBuffer::Create(name, entries, bytesPerEntry, TraceBufferBase::PrintFirst, true,
                                   true, TraceFilters::DefaultTraceFilters()))
{
}

Trace::~Trace() {}

boost::shared_ptr<Trace>& Trace::Instance()
{
  // Never destroyed: other static objects may trace through it while the process ends.
  static boost::shared_ptr<Trace>& inst_handle = *new boost::shared_ptr<Trace>;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  // The returned reference is ignored because it is const, while this accessor hands out the
  // handle itself as non-const.
  CreateSingletonOnce(inst_handle, inst_hint,
                      []
                      {
                        // When a nested call on this thread has already published a handle, this
                        // object is dropped when the lambda returns.
                        boost::shared_ptr<Trace> made(new Trace("Trace"));
                        // Making the buffer may make the option store, which may trace through this
                        // handle on the same thread: the handle published first stays the only one.
                        return inst_handle ? inst_handle : made;
                      });
  return inst_handle;
}

void Trace::DumpBuffer(std::string const& suffix, TraceDumpAddTimestamp stamp) const
{
  myBuffer->Dump(suffix, stamp);
}

void Trace::DumpBuffer(TraceDumpAddTimestamp stamp) const
{
  myBuffer->Dump(stamp);
}

void Trace::DumpAllBuffers(std::string const& suffix, TraceDumpAddTimestamp stamp)
{
  TraceBufferBase::DumpBuffers(suffix, stamp);
}

void Trace::DumpAllBuffers(TraceDumpAddTimestamp stamp)
{
  TraceBufferBase::DumpBuffers(stamp);
}

void Trace::DumpAllBuffersToFile(boost::filesystem::path const& file)
{
  TraceBufferBase::DumpBuffersToFile(file);
}

std::vector<Trace::ExternalHandler>& Trace::OurExternalListeners()
{
  static std::vector<ExternalHandler>& listeners = *new std::vector<ExternalHandler>;
  return listeners;
}

void Trace::RegisterExternalTraceHandler(ExternalHandler const& handler)
{
  OurExternalListeners().push_back(handler);
}

void Trace::DumpExternalHandlers(std::string const& text)
{
  // Called in registration order.
  for (ExternalHandler const& handler : OurExternalListeners())
  {
    handler(text);
  }
}

}  // namespace VoSystem

void DumpVoSystemTraceBuffers(char const* suffix)
{
  // A null suffix is treated as an empty one.
  VoSystem::Trace::DumpAllBuffers(std::string(suffix != nullptr ? suffix : ""),
                                  VoSystem::TraceDumpAddTimestamp::AddTimestamp);
}
