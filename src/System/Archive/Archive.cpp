/*
 * Sets up the base state that every archive shares: the fixed metadata container path and one
 * common trace. Every archive constructed through the base constructor holds a handle to that
 * trace.
 */
#include "System/Archive/Archive.h"

#include <atomic>

#include "System/Threading/Singleton.h"
#include "System/Threading/StaticMutex.h"
#include "System/Trace/Trace.h"

namespace VoSystem
{

// Each archive stores its own shared handle to the common trace, and ArchiveTrace dereferences
// that handle.
Archive::Archive() : myTrace(CommonTrace()) {}

Archive::~Archive() {}

boost::filesystem::path const& Archive::MetaDataRoot()
{
  // This function-local static is built on the first call, and each later call returns a reference
  // to the same path.
  static boost::filesystem::path const root("/ArchiveMetaData");
  return root;
}

boost::shared_ptr<Trace> const& Archive::CommonTrace()
{
  static boost::shared_ptr<Trace> inst_handle;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  return CreateSingletonOnce(inst_handle, inst_hint,
                             []
                             { return boost::shared_ptr<Trace>(new Trace("Archive", 100, 256)); });
}

}  // namespace VoSystem
