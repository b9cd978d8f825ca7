// A named trace of the program kept for the whole process: its buffer is made on first use,
// under the static mutex that guards every process-wide object.
#pragma once

#include <atomic>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "System/Threading/StaticMutex.h"
#include "System/Trace/Trace.h"
#include "System/Trace/TraceBuffer.h"

namespace VoRecon
{
namespace Epi
{

class ProcessTrace
{
public:
  explicit ProcessTrace(char const* name) : myName(name), myReady(false) {}

  ProcessTrace(ProcessTrace const&) = delete;
  ProcessTrace& operator=(ProcessTrace const&) = delete;

  VoSystem::TraceBuffer& Buffer()
  {
    if (!myReady.load(std::memory_order_acquire))
    {
      boost::recursive_mutex::scoped_lock lock(VoSystem::StaticMutex::Instance());
      if (!myReady.load(std::memory_order_relaxed))
      {
        myTrace = boost::make_shared<VoSystem::Trace>(myName);
        myReady.store(true, std::memory_order_release);
      }
    }
    return myTrace->Buffer();
  }

private:
  char const* myName;
  std::atomic<bool> myReady;
  boost::shared_ptr<VoSystem::Trace> myTrace;
};

}  // namespace Epi
}  // namespace VoRecon
