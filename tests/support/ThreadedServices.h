// A minimal thread-backed implementation of the active-object services, for the tests of the
// workers and of whatever runs on them: the system itself binds none.
//
// Every clone thread gets one real thread that runs the events of the active objects moved
// onto it, one at a time, in the order they were handed over; an exception that escapes an
// event goes to the handler installed in the thread (or, without one, to standard error).
// Events handed to an object before it has a thread wait until it gets one.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "System/Services/ActiveObjectThread.h"

namespace VoTest
{

// Binds the implementation for as long as it lives: facades made meanwhile (and those that
// were waiting) get a thread-backed implementation, which they keep afterwards. The thread
// registry, once created while bound, keeps it for the rest of the process.
class ThreadedServices
{
public:
  ThreadedServices();
  ~ThreadedServices();
  ThreadedServices(ThreadedServices const&) = delete;
  ThreadedServices& operator=(ThreadedServices const&) = delete;

  // What the thread implementation was asked to do, as "Operation threadName" lines
  // ("Start", "Stop", "ReturnClone", "InstallExceptionHandler"), oldest first.
  static std::vector<std::string> Calls();
  static void ClearCalls();

  // Blocks until every event handed to the thread so far has run: true then; false when the
  // last guard passed first.
  static bool WaitUntilIdle(VoSystem::Services::ActiveObjectThread const& thread);
};

}  // namespace VoTest
