// The process-wide registry of the threads that active objects run on.
#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "System/Services/ActiveObjectThread.h"
#include "System/Services/ActiveThreadsIF.h"

namespace VoSystem
{
namespace Services
{

// Holds one base thread per priority, registered by the thread implementation while the
// registry is created, and hands out named clones of them. A facade: the threads themselves
// are run by the bound implementation, to which the thread operations are forwarded. Takes
// no lock of its own: the base threads are only read after creation, and names are asked
// for from one thread at a time.
class ActiveThreads : public ActiveThreadsIF
{
public:
  // The registry, created on first use under the static mutex. Without a bound thread
  // implementation the creation fails with the not-implemented exception (and is tried
  // again on the next call).
  static boost::shared_ptr<ActiveThreads> const& Instance();

  // Makes a registry, forms its handle and lets the implementation populate it.
  static boost::shared_ptr<ActiveThreads> DoSingletonCreation();

  // A new clone of the base thread of the priority, named, linked to the process-wide
  // registry. A priority without a base thread raises the invalid-argument exception.
  boost::shared_ptr<ActiveObjectThread> CreateCloneOf(ActiveObjectThread::Priority priority,
                                                      std::string const& name);
  boost::shared_ptr<ActiveObjectThread> CreateCloneOf(ActiveObjectThread const& thread,
                                                      std::string const& name);

  // Makes the thread the base thread of its priority and links it to the registry.
  void Add(boost::shared_ptr<ActiveObjectThread> const& thread,
           boost::shared_ptr<ActiveThreads> const& registry) override;

  // The base thread of the priority; an empty handle when it has none.
  boost::shared_ptr<ActiveObjectThread const> const& RetrieveBaseThread(
      ActiveObjectThread::Priority priority) const;

  void EnsurePriorityNameMapReady();
  // The name text of the priority; a priority without one gets an empty text entered.
  std::string const& PriorityAsString(ActiveObjectThread::Priority priority);

  // Forwarded to the implementation.
  void StartThread(ActiveObjectThread& thread) const;
  void StopThread(ActiveObjectThread& thread) const;
  void ReturnClone(ActiveObjectThread const& thread) const;
  void PauseThread(ActiveObjectThread const& thread) const;
  void ResumeThread(ActiveObjectThread const& thread) const;
  void ApplyTracer(boost::shared_ptr<TracerEvent> const& event,
                   ActiveObjectThread const& thread) const;
  void ArmTracer(ActiveObjectThread const& thread) const;
  void ApplyAffinity(ActiveObjectThread const& thread, VoSystem::Affinity const& affinity) const;
  void InstallExceptionHandler(
      ActiveObjectThread const& thread,
      boost::shared_ptr<ActiveThreadExceptionHandler> const& handler) const;
  void RemoveExceptionHandler(ActiveObjectThread const& thread) const;
  void FavorResponsiveness(ActiveObjectThread const& thread) const;
  void FavorSpeed(ActiveObjectThread const& thread) const;

private:
  ActiveThreads();

  std::map<ActiveObjectThread::Priority, std::string> myPriorityNames;
  std::map<ActiveObjectThread::Priority, boost::shared_ptr<ActiveObjectThread const>> myBaseThreads;
};

}  // namespace Services
}  // namespace VoSystem
