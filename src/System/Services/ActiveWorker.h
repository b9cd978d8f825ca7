// Background workers that run posted member-function calls on their own thread.
#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Services/ActiveObject.h"
#include "System/Services/ActiveObjectThread.h"
#include "System/Services/Event.h"
#include "System/Services/UniqueStringOpcode.h"

namespace VoSystem
{
namespace Services
{

// An active object that runs member-function calls in the background: Run posts the call as
// an event to the worker's own internal consumer, and the call runs later on the worker's
// thread. A call that lets an exception escape on a worker with an exception handler ends
// the process after tracing it and dumping every trace buffer.
class ActiveWorker : public ActiveObject
{
public:
  // A posted call.
  class DelegateEvent : public Event
  {
  public:
    DelegateEvent();
    ~DelegateEvent() override;
    virtual void Run() const = 0;
  };

  // A posted call on an object of class T, which the event keeps alive.
  template <class T>
  class Delegate : public DelegateEvent
  {
  public:
    Delegate(boost::shared_ptr<T> const& target, boost::function<void()> const& call)
        : myTarget(target), myCall(call)
    {
    }

    // boost::bad_function_call for an empty call.
    void Run() const override
    {
      if (myCall.empty())
      {
        throw boost::bad_function_call();
      }
      myCall();
    }

  private:
    boost::shared_ptr<T> myTarget;
    boost::function<void()> myCall;
  };

  // The handler of the workers made with a priority alone: traces the failure into
  // "Trace", dumps every trace buffer with the suffix "ActiveWorkerException" and aborts.
  class ExceptionHandler : public ActiveThreadExceptionHandler
  {
  public:
    explicit ExceptionHandler(std::string const& name);
    ~ExceptionHandler() override;
    [[noreturn]] void OnException(std::exception& exception) override;
    [[noreturn]] void OnException(VoSystem::ExceptionBase& exception) override;

    std::string const& Name() const { return myName; }

  private:
    std::string myName;
  };

  // No thread: registers its consumer only.
  explicit ActiveWorker(std::string const& name);
  // Runs on the given thread, without exception handler.
  ActiveWorker(std::string const& name, boost::shared_ptr<ActiveObjectThread> const& thread);
  // Runs on a clone of the priority's base thread, with the given handler.
  ActiveWorker(std::string const& name, ActiveObjectThread::Priority priority,
               boost::shared_ptr<ActiveThreadExceptionHandler> const& handler);
  // Runs on a clone of the priority's base thread, with an ExceptionHandler of the name.
  ActiveWorker(std::string const& name, ActiveObjectThread::Priority priority);
  ~ActiveWorker() override;

  // Registers the worker's consumer with its implementation and, when it has a thread,
  // installs the handler on it, moves the worker onto it and starts it.
  void SetupEventing();

  // Runs a posted call.
  void Execute(DelegateEvent const& event) const;

  // Posts a call of the member function on the object and returns before it runs.
  template <class R, class T>
  void Run(boost::shared_ptr<T> const& object, R (T::*function)())
  {
    T* const target = object.get();
    boost::shared_ptr<Event> const event(
        new Delegate<T>(object, [target, function] { (target->*function)(); }));
    ConsumeInternally(myEventOpcode, event);
  }

  UniqueStringOpcode const& EventOpcode() const { return myEventOpcode; }
  boost::shared_ptr<ActiveObjectThread> const& Thread() const { return myThread; }
  boost::shared_ptr<ActiveThreadExceptionHandler> const& Handler() const
  {
    return myExceptionHandler;
  }

private:
  UniqueStringOpcode myEventOpcode;
  boost::shared_ptr<ActiveObjectThread> myThread;
  boost::shared_ptr<ActiveThreadExceptionHandler> myExceptionHandler;
};

}  // namespace Services
}  // namespace VoSystem
