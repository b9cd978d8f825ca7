#include "System/Threading/ThreadNameLookup.h"

#include "System/Threading/Singleton.h"

#include <boost/thread/lock_types.hpp>

namespace VoSystem
{

boost::shared_ptr<ThreadNameLookup> const& ThreadNameLookup::Instance()
{
  // The handle outlives every other static: trace entries resolve thread names until
  // the very end of the process, also from destructors of other singletons.
  static boost::shared_ptr<ThreadNameLookup>& inst_handle =
      *new boost::shared_ptr<ThreadNameLookup>;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  return CreateSingletonOnce(inst_handle, inst_hint,
                             []
                             { return boost::shared_ptr<ThreadNameLookup>(new ThreadNameLookup); });
}

ThreadNameLookup::ThreadNameLookup() = default;

ThreadNameLookup::~ThreadNameLookup() = default;

void ThreadNameLookup::RegisterThisThreadName(std::string const& name)
{
  boost::unique_lock<boost::shared_mutex> guard(lock);
  names[boost::this_thread::get_id()] = name;
}

void ThreadNameLookup::UnregisterThisThreadName()
{
  boost::unique_lock<boost::shared_mutex> guard(lock);
  names.erase(boost::this_thread::get_id());
}

std::string ThreadNameLookup::Lookup(boost::thread::id const& id) const
{
  boost::shared_lock<boost::shared_mutex> guard(lock);
  auto const found = names.find(id);
  return found != names.end() ? found->second : std::string("Unknown");
}

}  // namespace VoSystem
