#pragma once

#include "System/Threading/StaticMutex.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>

#include <atomic>
#include <utility>

namespace VoSystem
{

// Double-checked first creation of a process-wide object under the static mutex. Every
// singleton accessor of the system owns two function-local statics and hands them here:
//
//   boost::shared_ptr<Registry> const& Registry::Instance()
//   {
//       static boost::shared_ptr<Registry> inst_handle;
//       static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
//       return CreateSingletonOnce(inst_handle, inst_hint,
//                                  [] { return boost::shared_ptr<Registry>(new Registry); });
//   }
//
// Once the object is published an accessor costs one acquire load and no lock. The
// factory runs under the (recursive) static mutex, so it may create other singletons on
// the same thread. A factory that throws leaves the handle empty and the hint clear: the
// next call tries again.
template <class T, class Factory>
boost::shared_ptr<T> const& CreateSingletonOnce(boost::shared_ptr<T>& inst_handle,
                                                std::atomic<bool>& inst_hint, Factory&& factory)
{
  if (inst_hint.load(std::memory_order_acquire))
  {
    return inst_handle;
  }
  boost::recursive_mutex::scoped_lock lock(StaticMutex::Instance());
  if (!inst_hint.load(std::memory_order_relaxed))
  {
    inst_handle = std::forward<Factory>(factory)();
    // Published only after the handle is fully assigned.
    inst_hint.store(StaticMutex::AtomicSetValue(), std::memory_order_release);
  }
  return inst_handle;
}

}  // namespace VoSystem
