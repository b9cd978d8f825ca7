// The threads on which active objects process their events, as the thread registry hands
// them out.
#pragma once

#include <exception>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "System/Services/ServiceParameterTypes.h"

namespace VoSystem
{

class ExceptionBase;

namespace Services
{

class ActiveThreads;
class ActiveThreadsIF;

// Receives an exception that escapes the processing of an event on the thread it is
// installed in.
class ActiveThreadExceptionHandler
{
public:
  virtual ~ActiveThreadExceptionHandler() = default;
  virtual void OnException(std::exception& exception) = 0;
  virtual void OnException(VoSystem::ExceptionBase& exception) = 0;
};

// A handle on a thread that the thread implementation runs: a base thread per priority,
// shared by all, or a clone of one, owned by the client that asked for it. Every operation
// goes through the registry that handed the thread out; a thread whose registry is gone (or
// was never set) ignores them. Always held in a shared pointer; made only by
// ActiveThreadsIF::CreateThread.
class ActiveObjectThread : private boost::noncopyable
{
public:
  enum Priority : int
  {
    Realtime = 30,
    High = 66,
    MediumHigh = 109,
    Normal = 878,
    MediumLow = 899,
    Low = 1001
  };

  // The clone id of a base thread.
  static constexpr int UnclonedCloneID = -1;

  // A clone stops itself if still running and is returned to the implementation; every
  // failure on the way is dropped. A base thread calls nothing.
  virtual ~ActiveObjectThread();

  void Start();
  // Only a clone stops; a base thread ignores it.
  void Stop();
  void Pause() const;
  void Resume() const;
  void FavorSpeed() const;
  void FavorResponsiveness() const;
  void InstallExceptionHandler(
      boost::shared_ptr<ActiveThreadExceptionHandler> const& handler) const;
  void RemoveExceptionHandler() const;
  void ApplyAffinity(VoSystem::Affinity const& affinity) const;
  void ArmActivityTracer() const;
  void ApplyActivityTracer(boost::shared_ptr<TracerEvent> const& event) const;

  Priority ThreadPriority() const { return myPriority; }
  std::string const& Name() const { return myName; }
  bool Running() const { return myRunning; }
  bool IsAClone() const { return myCloneID != UnclonedCloneID; }
  // The registry the thread belongs to; empty when never set or gone.
  boost::shared_ptr<ActiveThreads> Registry() const { return myRegistry.lock(); }

private:
  friend class ActiveThreadsIF;
  friend class ActiveThreads;

  ActiveObjectThread(Priority priority, int runtimeID, int cloneID, std::string const& name);

  Priority myPriority;
  int myRuntimeID;
  int myCloneID;
  bool myRunning;
  boost::weak_ptr<ActiveThreads> myRegistry;
  std::string myName;
};

}  // namespace Services
}  // namespace VoSystem
