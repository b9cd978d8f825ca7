#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/thread.hpp>

#include <map>
#include <string>

namespace VoSystem
{

// Process-wide registry in which a thread enters its own name, so that trace entries can
// show who wrote them. Name resolution reads under a shared lock; registration and
// removal write under an exclusive lock.
class ThreadNameLookup
{
public:
  // The registry, created on first use under the static mutex.
  static boost::shared_ptr<ThreadNameLookup> const& Instance();

  ThreadNameLookup();
  virtual ~ThreadNameLookup();

  ThreadNameLookup(ThreadNameLookup const&) = delete;
  ThreadNameLookup& operator=(ThreadNameLookup const&) = delete;

  // Sets (or replaces) the calling thread's name.
  void RegisterThisThreadName(std::string const& name);

  // Removes the calling thread's name; a thread without a name changes nothing.
  void UnregisterThisThreadName();

  // The name registered for the id, or "Unknown" (also for the empty id).
  std::string Lookup(boost::thread::id const& id) const;

private:
  mutable boost::shared_mutex lock;
  std::map<boost::thread::id, std::string> names;
};

}  // namespace VoSystem
