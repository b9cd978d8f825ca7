// Every accessor is one row: the buffer's name and its number of entries of 128 bytes.
#include "Acquisition/Core/Trace.h"

#include <atomic>

#include "System/Threading/Singleton.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

// Called only from the lambda that CreateSingletonOnce runs, so each accessor builds its trace
// there.
boost::shared_ptr<VoSystem::Trace> MakeTrace(char const* name, unsigned long entries)
{
  return boost::shared_ptr<VoSystem::Trace>(new VoSystem::Trace(name, entries));
}

}  // namespace

// Each expansion defines one accessor with its own function-local static handle and atomic hint.
// CreateSingletonOnce uses them to build the trace on first use. The returned reference stays
// valid because the handle is static.
#define VO_ACQUISITION_TRACE(Accessor, Name, Entries)                              \
  boost::shared_ptr<VoSystem::Trace> const& Trace::Accessor()                      \
  {                                                                                \
    static boost::shared_ptr<VoSystem::Trace> inst_handle;                         \
    static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());  \
    return VoSystem::CreateSingletonOnce(inst_handle, inst_hint,                   \
                                         [] { return MakeTrace(Name, Entries); }); \
  }

// Arguments are the accessor, the buffer name and the number of entries.
VO_ACQUISITION_TRACE(ClientStorage, "ClientStorage", 1000)
VO_ACQUISITION_TRACE(ServerStorage, "ServerStorage", 30000)
VO_ACQUISITION_TRACE(Storage, "Storage", 1000)
VO_ACQUISITION_TRACE(Scan, "AcquisitionScan", 4000)
VO_ACQUISITION_TRACE(Prep, "AcquisitionPrep", 300)
VO_ACQUISITION_TRACE(ArchiveStorage, "ArchiveStorage", 1000)

#undef VO_ACQUISITION_TRACE

}  // namespace Acquisition
}  // namespace VoRecon
