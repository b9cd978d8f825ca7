// The service interface of the thread registry.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "System/Services/ActiveObjectThread.h"
#include "System/Services/BoundInterface.h"
#include "System/Services/ServiceParameterTypes.h"

namespace VoSystem
{
namespace Services
{

class ActiveThreads;
class ActiveThreadsIF;

typedef BoundInterface<ActiveThreadsIF, boost::shared_ptr<ActiveThreadsIF>()> ActiveThreadsBinding;

// The operations that a thread implementation provides to the registry. A registry facade
// forwards to the implementation that the bound factory made; every operation that an
// implementation does not override reports that it is not implemented.
class ActiveThreadsIF : public ActiveThreadsBinding
{
public:
  // The facade constructor: gets its implementation at once when a factory is bound, else
  // waits in the binding constructor's list.
  ActiveThreadsIF();
  // The constructor of implementation objects: no binding.
  explicit ActiveThreadsIF(ImplConstructTag const& tag);
  ~ActiveThreadsIF() override;

  // Installs a new implementation from the bound factory; boost::bad_function_call when
  // none is bound.
  void Rebind() const;

  virtual void Add(boost::shared_ptr<ActiveObjectThread> const& thread,
                   boost::shared_ptr<ActiveThreads> const& registry);
  virtual boost::shared_ptr<ActiveObjectThread> DoCreateCloneOf(ActiveObjectThread const& thread,
                                                                std::string const& name);
  virtual void DoStart(ActiveObjectThread& thread) const;
  virtual void DoStop(ActiveObjectThread& thread) const;
  virtual void DoReturnClone(ActiveObjectThread const& thread);
  // Forwards to the implementation; an implementation overrides it to create and Add one
  // base thread per priority.
  virtual void PopulateBaseThreads(boost::shared_ptr<ActiveThreads> const& registry);
  virtual void DoPauseThread(ActiveObjectThread const& thread);
  virtual void DoResumeThread(ActiveObjectThread const& thread);
  virtual void DoApplyTracer(boost::shared_ptr<TracerEvent> const& event,
                             ActiveObjectThread const& thread);
  virtual void DoArmTracer(ActiveObjectThread const& thread);
  virtual void DoApplyAffinity(ActiveObjectThread const& thread,
                               VoSystem::Affinity const& affinity) const;
  virtual void DoInstallExceptionHandler(
      ActiveObjectThread const& thread,
      boost::shared_ptr<ActiveThreadExceptionHandler> const& handler) const;
  virtual void DoRemoveExceptionHandler(ActiveObjectThread const& thread) const;
  virtual void DoFavorResponsiveness(ActiveObjectThread const& thread) const;
  virtual void DoFavorSpeed(ActiveObjectThread const& thread) const;

  // Support for implementations.
  boost::shared_ptr<ActiveObjectThread> CreateThread(ActiveObjectThread::Priority priority,
                                                     int runtimeID, int cloneID,
                                                     std::string const& name) const;
  void SetRunning(ActiveObjectThread& thread, bool running) const;
  void SetRuntimeID(ActiveObjectThread& thread, int runtimeID) const;
  int GetRuntimeID(ActiveObjectThread const& thread) const;
  int GetCloneID(ActiveObjectThread const& thread) const;
  bool GetIsAClone(ActiveObjectThread const& thread) const;

protected:
  // The implementation that the registry's forwarding operations call.
  ActiveThreadsIF& Implementation(CodeLocation const& location) const;
};

}  // namespace Services
}  // namespace VoSystem
