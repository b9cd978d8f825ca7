/*
 * Provides the default bodies of the thread-registry interface. Add and every Do operation throw
 * the not-implemented exception, so an implementation overrides only what it supports. A facade
 * enlists with the binding constructor when built, rebinding at once if a factory is bound, and
 * delists when destroyed; implementation objects use the tag constructor and register nothing. The
 * helpers at the end let implementations create threads and read or set a thread's running flag,
 * runtime ID and clone ID.
 */
#include "System/Services/ActiveThreadsIF.h"

namespace VoSystem
{
namespace Services
{

namespace
{

// The defaults report at the locations they have always been reported with (this file's
// name, a line per operation, the operation's name), which logs and callers match.
[[noreturn]] void ThreadsNotImplemented(int line, char const* function)
{
  // Never returns, so the defaults that return a value, such as DoCreateCloneOf, need no return
  // statement.
  throw NotImplementedException(FixedCodeLocation("ActiveThreadsIF", line, function), true);
}

}  // namespace

ActiveThreadsIF::ActiveThreadsIF()
{
  // With a factory bound, the factory runs here, inside this constructor, before the members of a
  // derived class such as ActiveThreads are initialised.
  EnlistFacade();
}

// Never enlisted; the destructor's Delist then simply finds nothing to remove.
ActiveThreadsIF::ActiveThreadsIF(ImplConstructTag const& /*tag*/) {}

ActiveThreadsIF::~ActiveThreadsIF()
{
  // Keeps the waiting list free of destroyed facades, which Bind would otherwise rebind.
  DelistFacade();
}

void ActiveThreadsIF::Rebind() const
{
  // The factory takes no arguments, so none are passed.
  RebindWith();
}

ActiveThreadsIF& ActiveThreadsIF::Implementation(CodeLocation const& location) const
{
  // The facade name goes into the not-implemented message raised when nothing is bound.
  return BoundImplementation(location, "the thread registry");
}

void ActiveThreadsIF::Add(boost::shared_ptr<ActiveObjectThread> const& /*thread*/,
                          boost::shared_ptr<ActiveThreads> const& /*registry*/)
{
  ThreadsNotImplemented(30, "Add");
}

boost::shared_ptr<ActiveObjectThread> ActiveThreadsIF::DoCreateCloneOf(
    ActiveObjectThread const& /*thread*/, std::string const& /*name*/)
{
  ThreadsNotImplemented(35, "DoCreateCloneOf");
}

void ActiveThreadsIF::DoStart(ActiveObjectThread& /*thread*/) const
{
  ThreadsNotImplemented(45, "DoStart");
}

void ActiveThreadsIF::DoStop(ActiveObjectThread& /*thread*/) const
{
  ThreadsNotImplemented(50, "DoStop");
}

void ActiveThreadsIF::DoReturnClone(ActiveObjectThread const& /*thread*/)
{
  ThreadsNotImplemented(40, "DoReturnClone");
}

void ActiveThreadsIF::PopulateBaseThreads(boost::shared_ptr<ActiveThreads> const& registry)
{
  // On a facade this reaches the implementation's override; an implementation that does not
  // override it has no implementation of its own, so the call throws the not-implemented exception
  // naming the thread registry.
  Implementation(VO_CODE_LOCATION).PopulateBaseThreads(registry);
}

void ActiveThreadsIF::DoPauseThread(ActiveObjectThread const& /*thread*/)
{
  ThreadsNotImplemented(60, "DoPauseThread");
}

void ActiveThreadsIF::DoResumeThread(ActiveObjectThread const& /*thread*/)
{
  ThreadsNotImplemented(65, "DoResumeThread");
}

void ActiveThreadsIF::DoApplyTracer(boost::shared_ptr<TracerEvent> const& /*event*/,
                                    ActiveObjectThread const& /*thread*/)
{
  ThreadsNotImplemented(70, "DoApplyTracer");
}

void ActiveThreadsIF::DoArmTracer(ActiveObjectThread const& /*thread*/)
{
  ThreadsNotImplemented(75, "DoArmTracer");
}

void ActiveThreadsIF::DoApplyAffinity(ActiveObjectThread const& /*thread*/,
                                      VoSystem::Affinity const& /*affinity*/) const
{
  ThreadsNotImplemented(111, "DoApplyAffinity");
}

void ActiveThreadsIF::DoInstallExceptionHandler(
    ActiveObjectThread const& /*thread*/,
    boost::shared_ptr<ActiveThreadExceptionHandler> const& /*handler*/) const
{
  ThreadsNotImplemented(116, "DoInstallExceptionHandler");
}

void ActiveThreadsIF::DoRemoveExceptionHandler(ActiveObjectThread const& /*thread*/) const
{
  ThreadsNotImplemented(121, "DoRemoveExceptionHandler");
}

void ActiveThreadsIF::DoFavorResponsiveness(ActiveObjectThread const& /*thread*/) const
{
  ThreadsNotImplemented(126, "DoFavorResponsiveness");
}

void ActiveThreadsIF::DoFavorSpeed(ActiveObjectThread const& /*thread*/) const
{
  ThreadsNotImplemented(131, "DoFavorSpeed");
}

boost::shared_ptr<ActiveObjectThread> ActiveThreadsIF::CreateThread(
    ActiveObjectThread::Priority priority, int runtimeID, int cloneID,
    std::string const& name) const
{
  // An ordinary owning handle, not a bound one.
  return boost::shared_ptr<ActiveObjectThread>(
      new ActiveObjectThread(priority, runtimeID, cloneID, name));
}

void ActiveThreadsIF::SetRunning(ActiveObjectThread& thread, bool running) const
{
  thread.myRunning = running;
}

void ActiveThreadsIF::SetRuntimeID(ActiveObjectThread& thread, int runtimeID) const
{
  thread.myRuntimeID = runtimeID;
}

int ActiveThreadsIF::GetRuntimeID(ActiveObjectThread const& thread) const
{
  return thread.myRuntimeID;
}

int ActiveThreadsIF::GetCloneID(ActiveObjectThread const& thread) const
{
  return thread.myCloneID;
}

bool ActiveThreadsIF::GetIsAClone(ActiveObjectThread const& thread) const
{
  // A thread counts as a clone exactly when its clone ID differs from UnclonedCloneID.
  return thread.myCloneID != ActiveObjectThread::UnclonedCloneID;
}

}  // namespace Services
}  // namespace VoSystem
