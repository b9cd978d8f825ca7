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
VoSystem::Trace& CreatedOnce()
{
  static std::atomic<bool> created(false);
  static boost::shared_ptr<VoSystem::Trace> trace;
  if (!created.load(std::memory_order_acquire))
  {
    boost::recursive_mutex::scoped_lock lock(VoSystem::StaticMutex::Instance());
    if (!created.load(std::memory_order_relaxed))
    {
      trace = boost::make_shared<VoSystem::Trace>(Name, Entries);
      created.store(true, std::memory_order_release);
    }
  }
  return *trace;
}

char const ConfigName[] = "GradwarpConfig";
char const RecursiveExpansionName[] = "GradwarpRecursiveSphericalHarmonicExpansion";

}  // namespace

VoSystem::Trace& Config()
{
  return CreatedOnce<ConfigName, 100>();
}

VoSystem::Trace& RecursiveExpansion()
{
  return CreatedOnce<RecursiveExpansionName, 3000>();
}

}  // namespace GradwarpTraces
}  // namespace VoRecon
