/*
 * Hands out each named trace, creating it once per process with double-checked locking under the
 * process-wide static mutex. Each name and entry-count pair is its own template instance with its
 * own flag and pointer. Correction returns the shared pointer itself; Config and
 * RecursiveExpansion return the trace.
 */
#include "Gradwarp/GradwarpTraces.h"

#include <atomic>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "System/Threading/StaticMutex.h"

namespace VoRecon
{
namespace GradwarpTraces
{

namespace
{

// Created under the process-wide singleton mutex on first use; never released.
template <char const* Name, unsigned long Entries>
boost::shared_ptr<VoSystem::Trace>& CreatedOncePointer()
{
  static std::atomic<bool> created(false);
  // Never destroyed: the error-map worker may trace while the process ends.
  static boost::shared_ptr<VoSystem::Trace>& trace = *new boost::shared_ptr<VoSystem::Trace>;
  // The acquire load pairs with the release store, so a thread that sees true also sees the
  // assigned pointer.
  if (!created.load(std::memory_order_acquire))
  {
    boost::recursive_mutex::scoped_lock lock(VoSystem::StaticMutex::Instance());
    // Rechecked under the lock so that two first callers create only one trace.
    if (!created.load(std::memory_order_relaxed))
    {
      trace = boost::make_shared<VoSystem::Trace>(Name, Entries);
      created.store(true, std::memory_order_release);
    }
  }
  return trace;
}

template <char const* Name, unsigned long Entries>
VoSystem::Trace& CreatedOnce()
{
  return *CreatedOncePointer<Name, Entries>();
}

// These are arrays rather than literals because a string literal cannot be a template argument.
char const ConfigName[] = "GradwarpConfig";
char const RecursiveExpansionName[] = "GradwarpRecursiveSphericalHarmonicExpansion";
char const CorrectionName[] = "Gradwarp";

}  // namespace

VoSystem::Trace& Config()
{
  return CreatedOnce<ConfigName, 100>();
}

VoSystem::Trace& RecursiveExpansion()
{
  return CreatedOnce<RecursiveExpansionName, 3000>();
}

boost::shared_ptr<VoSystem::Trace>& Correction()
{
  return CreatedOncePointer<CorrectionName, 100>();
}

}  // namespace GradwarpTraces
}  // namespace VoRecon
