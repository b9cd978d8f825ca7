/*
 * Implements the process-wide thread registry as a facade over the bound thread implementation.
 * Instance creates it once through DoSingletonCreation, which forms the bound handle and then has
 * the implementation populate it; the implementation calls back Add once per priority, filling
 * myBaseThreads. CreateCloneOf looks up the base thread of a priority and has the implementation
 * clone it. Every other thread operation is passed unchanged to Implementation(), which throws the
 * not-implemented exception while no implementation is bound. Priority names are built on first
 * request.
 */
#include "System/Services/ActiveThreads.h"

#include "System/Threading/Singleton.h"

namespace VoSystem
{
namespace Services
{

boost::shared_ptr<ActiveThreads> const& ActiveThreads::Instance()
{
  static boost::shared_ptr<ActiveThreads> inst_handle;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  // The handle and the flag are function statics shared by every call, and DoSingletonCreation is
  // the only way the registry is created.
  return CreateSingletonOnce(inst_handle, inst_hint, &ActiveThreads::DoSingletonCreation);
}

boost::shared_ptr<ActiveThreads> ActiveThreads::DoSingletonCreation()
{
  // Should populating fail, the handle lets the registry go again.
  boost::shared_ptr<ActiveThreads> const handle = FormBound(new ActiveThreads);
  // The handle must exist before populating, because Add stores it in each base thread's registry
  // link; forming it also hands ownership to the implementation when one is bound.
  handle->PopulateBaseThreads(handle);
  return handle;
}

ActiveThreads::ActiveThreads() : ActiveThreadsIF(), myPriorityNames(), myBaseThreads() {}

boost::shared_ptr<ActiveObjectThread> ActiveThreads::CreateCloneOf(
    ActiveObjectThread::Priority priority, std::string const& name)
{
  auto const base = myBaseThreads.find(priority);
  // Refuses both a priority that was never added and one whose stored handle is empty; find never
  // inserts, so the map is not changed by a failed lookup.
  if (base == myBaseThreads.end() || !base->second)
  {
    // The location and the text are the ones this refusal has always been reported with.
    throw InvalidArgumentException(
        FixedCodeLocation("ActiveThreads", 81, "CreateCloneOf"),
        "Trying to create a clone of thread with priority %s, whidh does not exist.",
        PriorityAsString(priority), true);
  }
  // The implementation builds the clone from the const base thread and the name; the base thread
  // itself is left as it is.
  boost::shared_ptr<ActiveObjectThread> const clone =
      Implementation(VO_CODE_LOCATION).DoCreateCloneOf(*base->second, name);
  // Links the clone to the singleton handle rather than to this object.
  clone->myRegistry = Instance();
  return clone;
}

boost::shared_ptr<ActiveObjectThread> ActiveThreads::CreateCloneOf(ActiveObjectThread const& thread,
                                                                   std::string const& name)
{
  // Clones the base thread of the thread's priority, not the thread itself, so cloning a clone
  // gives another copy of the same base.
  return CreateCloneOf(thread.ThreadPriority(), name);
}

void ActiveThreads::Add(boost::shared_ptr<ActiveObjectThread> const& thread,
                        boost::shared_ptr<ActiveThreads> const& registry)
{
  // A second thread of the same priority replaces the first in the map.
  myBaseThreads[thread->ThreadPriority()] = thread;
  thread->myRegistry = registry;
}

boost::shared_ptr<ActiveObjectThread const> const& ActiveThreads::RetrieveBaseThread(
    ActiveObjectThread::Priority priority) const
{
  // A static empty handle, so that a reference can be returned for a missing priority.
  static boost::shared_ptr<ActiveObjectThread const> const none;
  auto const found = myBaseThreads.find(priority);
  return found != myBaseThreads.end() ? found->second : none;
}

void ActiveThreads::EnsurePriorityNameMapReady()
{
  // Filled once; later calls find the map non-empty and return at once.
  if (!myPriorityNames.empty())
  {
    return;
  }
  myPriorityNames = {
      {ActiveObjectThread::Realtime, "Realtime"},     {ActiveObjectThread::High, "High"},
      {ActiveObjectThread::MediumHigh, "MediumHigh"}, {ActiveObjectThread::Normal, "Normal"},
      {ActiveObjectThread::MediumLow, "MediumLow"},   {ActiveObjectThread::Low, "Low"}};
}

std::string const& ActiveThreads::PriorityAsString(ActiveObjectThread::Priority priority)
{
  EnsurePriorityNameMapReady();
  // operator[] enters an empty text for a priority not in the table; the reference stays valid
  // because std::map nodes do not move.
  return myPriorityNames[priority];
}

void ActiveThreads::StartThread(ActiveObjectThread& thread) const
{
  // Each forwarding call passes its own location, so a missing implementation is reported at the
  // registry operation that was called.
  Implementation(VO_CODE_LOCATION).DoStart(thread);
}

void ActiveThreads::StopThread(ActiveObjectThread& thread) const
{
  Implementation(VO_CODE_LOCATION).DoStop(thread);
}

void ActiveThreads::ReturnClone(ActiveObjectThread const& thread) const
{
  Implementation(VO_CODE_LOCATION).DoReturnClone(thread);
}

void ActiveThreads::PauseThread(ActiveObjectThread const& thread) const
{
  Implementation(VO_CODE_LOCATION).DoPauseThread(thread);
}

void ActiveThreads::ResumeThread(ActiveObjectThread const& thread) const
{
  Implementation(VO_CODE_LOCATION).DoResumeThread(thread);
}

void ActiveThreads::ApplyTracer(boost::shared_ptr<TracerEvent> const& event,
                                ActiveObjectThread const& thread) const
{
  Implementation(VO_CODE_LOCATION).DoApplyTracer(event, thread);
}

void ActiveThreads::ArmTracer(ActiveObjectThread const& thread) const
{
  Implementation(VO_CODE_LOCATION).DoArmTracer(thread);
}

void ActiveThreads::ApplyAffinity(ActiveObjectThread const& thread,
                                  VoSystem::Affinity const& affinity) const
{
  Implementation(VO_CODE_LOCATION).DoApplyAffinity(thread, affinity);
}

void ActiveThreads::InstallExceptionHandler(
    ActiveObjectThread const& thread,
    boost::shared_ptr<ActiveThreadExceptionHandler> const& handler) const
{
  Implementation(VO_CODE_LOCATION).DoInstallExceptionHandler(thread, handler);
}

void ActiveThreads::RemoveExceptionHandler(ActiveObjectThread const& thread) const
{
  Implementation(VO_CODE_LOCATION).DoRemoveExceptionHandler(thread);
}

void ActiveThreads::FavorResponsiveness(ActiveObjectThread const& thread) const
{
  Implementation(VO_CODE_LOCATION).DoFavorResponsiveness(thread);
}

void ActiveThreads::FavorSpeed(ActiveObjectThread const& thread) const
{
  Implementation(VO_CODE_LOCATION).DoFavorSpeed(thread);
}

}  // namespace Services
}  // namespace VoSystem
