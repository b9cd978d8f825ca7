/*
 * Carries out each thread operation by locking the weak registry pointer and, when the registry
 * still exists, passing this thread to the matching registry call; a missing registry makes the
 * call a silent no-op. Only clones stop and are handed back to the registry, both in the
 * destructor, which swallows every exception on the way.
 */
#include "System/Services/ActiveObjectThread.h"

#include "System/Services/ActiveThreads.h"

namespace VoSystem
{
namespace Services
{

// Starts not running and with an empty registry pointer; until one is set, every operation does
// nothing.
ActiveObjectThread::ActiveObjectThread(Priority priority, int runtimeID, int cloneID,
                                       std::string const& name)
    : myPriority(priority),
      myRuntimeID(runtimeID),
      myCloneID(cloneID),
      myRunning(false),
      myRegistry(),
      myName(name)
{
}

ActiveObjectThread::~ActiveObjectThread()
{
  // A base thread is left to the registry untouched.
  if (!IsAClone())
  {
    return;
  }
  // A clone goes back to the implementation whatever happens, and a destructor must not
  // throw: failures are dropped here (the system's exceptions have recorded themselves in
  // the "Exception" trace when they were made).
  try
  {
    // Stop is called only while running; a clone that never ran goes straight to being returned.
    if (myRunning)
    {
      Stop();
    }
  }
  catch (...)
  {
  }
  // A separate try block, so the clone is returned even when Stop threw.
  try
  {
    if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
    {
      // If the registry is already gone, the clone is not returned anywhere.
      registry->ReturnClone(*this);
    }
  }
  catch (...)
  {
  }
}

void ActiveObjectThread::Start()
{
  // Unlike Stop, Start has no clone check, so a base thread is passed to the registry too.
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->StartThread(*this);
  }
}

void ActiveObjectThread::Stop()
{
  if (!IsAClone())
  {
    return;
  }
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->StopThread(*this);
  }
}

void ActiveObjectThread::Pause() const
{
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->PauseThread(*this);
  }
}

void ActiveObjectThread::Resume() const
{
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->ResumeThread(*this);
  }
}

void ActiveObjectThread::FavorSpeed() const
{
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->FavorSpeed(*this);
  }
}

void ActiveObjectThread::FavorResponsiveness() const
{
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->FavorResponsiveness(*this);
  }
}

void ActiveObjectThread::InstallExceptionHandler(
    boost::shared_ptr<ActiveThreadExceptionHandler> const& handler) const
{
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->InstallExceptionHandler(*this, handler);
  }
}

void ActiveObjectThread::RemoveExceptionHandler() const
{
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->RemoveExceptionHandler(*this);
  }
}

void ActiveObjectThread::ApplyAffinity(VoSystem::Affinity const& affinity) const
{
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->ApplyAffinity(*this, affinity);
  }
}

void ActiveObjectThread::ArmActivityTracer() const
{
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    registry->ArmTracer(*this);
  }
}

void ActiveObjectThread::ApplyActivityTracer(boost::shared_ptr<TracerEvent> const& event) const
{
  if (boost::shared_ptr<ActiveThreads> const registry = myRegistry.lock())
  {
    // ApplyTracer takes the event first and the thread second, the reverse of the other registry
    // calls that take an argument.
    registry->ApplyTracer(event, *this);
  }
}

}  // namespace Services
}  // namespace VoSystem
