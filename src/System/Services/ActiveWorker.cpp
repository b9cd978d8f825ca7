/*
 * Builds background workers. Each worker registers a consumer for its own opcode whose delegate
 * runs posted calls; when it has a thread, given or cloned from a priority's base thread, it
 * installs its exception handler, moves onto that thread and starts it. The default
 * ExceptionHandler traces two error lines, dumps every trace buffer and aborts the process.
 */
#include "System/Services/ActiveWorker.h"

#include <cstdlib>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Services/ActiveObjectDelegate.h"
#include "System/Services/ActiveThreads.h"
#include "System/Trace/Trace.h"

namespace VoSystem
{
namespace Services
{

namespace
{

std::string ObjectName(std::string const& name)
{
  // For example "Audio" gives the object name "AudioActiveWorker", which also names a cloned
  // thread.
  return name + "ActiveWorker";
}

std::string OpcodeName(std::string const& name)
{
  // For example "Audio" gives the opcode "AudioActiveWorkerEvent".
  return name + "ActiveWorkerEvent";
}

// Both handlers report in the same way; the locations are the ones these reports have
// always carried, which the dumps are searched for.
[[noreturn]] void ReportAndAbort(std::string const& name, char const* what, int line)
{
  TraceBuffer& trace = VoSystem::Trace::Instance()->Buffer();
  trace.Trace(TraceLevel::Error, FixedCodeLocation("ActiveWorker", line, "OnException"),
              "Exception thrown while processing event on %s.", name);
  trace.Trace(TraceLevel::Error, FixedCodeLocation("ActiveWorker", line + 1, "OnException"),
              "Exception: %s", std::string(what != nullptr ? what : ""));
  VoSystem::Trace::DumpAllBuffers("ActiveWorkerException", TraceDumpAddTimestamp::AddTimestamp);
  // Ends the process without unwinding, so no destructors run after the dump.
  std::abort();
}

}  // namespace

ActiveWorker::DelegateEvent::DelegateEvent() : Event() {}

ActiveWorker::DelegateEvent::~DelegateEvent() = default;

ActiveWorker::ExceptionHandler::ExceptionHandler(std::string const& name) : myName(name) {}

ActiveWorker::ExceptionHandler::~ExceptionHandler() = default;

void ActiveWorker::ExceptionHandler::OnException(std::exception& exception)
{
  ReportAndAbort(myName, exception.what(), 88);
}

void ActiveWorker::ExceptionHandler::OnException(VoSystem::ExceptionBase& exception)
{
  ReportAndAbort(myName, exception.what(), 97);
}

ActiveWorker::ActiveWorker(std::string const& name)
    : ActiveObject(ObjectName(name)),
      myEventOpcode(OpcodeName(name), 0),
      myThread(),
      myExceptionHandler()
{
  SetupEventing();
}

ActiveWorker::ActiveWorker(std::string const& name,
                           boost::shared_ptr<ActiveObjectThread> const& thread)
    : ActiveObject(ObjectName(name)),
      myEventOpcode(OpcodeName(name), 0),
      myThread(thread),
      myExceptionHandler()
{
  SetupEventing();
}

ActiveWorker::ActiveWorker(std::string const& name, ActiveObjectThread::Priority priority,
                           boost::shared_ptr<ActiveThreadExceptionHandler> const& handler)
    : ActiveObject(ObjectName(name)),
      myEventOpcode(OpcodeName(name), 0),
      myThread(ActiveThreads::Instance()->CreateCloneOf(priority, ObjectName(name))),
      myExceptionHandler(handler)
{
  SetupEventing();
}

ActiveWorker::ActiveWorker(std::string const& name, ActiveObjectThread::Priority priority)
    : ActiveObject(ObjectName(name)),
      myEventOpcode(OpcodeName(name), 0),
      myThread(ActiveThreads::Instance()->CreateCloneOf(priority, ObjectName(name))),
      myExceptionHandler(new ExceptionHandler(name))
{
  SetupEventing();
}

ActiveWorker::~ActiveWorker() = default;

void ActiveWorker::SetupEventing()
{
  // The implementation owns this worker for as long as it can deliver events to it.
  boost::shared_ptr<ActiveObjectDelegateBase> const delegate(
      new ActiveObjectDelegate<DelegateEvent const&>([this](DelegateEvent const& event)
                                                     { Execute(event); }));
  // The consumer is registered before any thread is started, also for workers without a thread.
  Implementation(VO_CODE_LOCATION).CreateInternalConsumer(myEventOpcode, delegate);
  if (!myThread)
  {
    return;
  }
  if (myExceptionHandler)
  {
    // Installed before the thread starts, so it is in place for the first posted call.
    myThread->InstallExceptionHandler(myExceptionHandler);
  }
  ChangeThread(*myThread);
  myThread->Start();
}

void ActiveWorker::Execute(DelegateEvent const& event) const
{
  // Throws boost::bad_function_call for an empty call; the exception leaves through the thread's
  // handler, if one is installed.
  event.Run();
}

}  // namespace Services
}  // namespace VoSystem
