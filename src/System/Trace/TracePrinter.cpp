#include "System/Trace/TracePrinter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include "System/Threading/Singleton.h"
#include "System/Threading/ThreadNameLookup.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Utilities/HighresTime.h"

namespace VoSystem
{

namespace
{

// How long normal process exit waits for queued lines, and then for the thread to end.
boost::posix_time::time_duration const ExitDrainBound = boost::posix_time::milliseconds(5000);
boost::posix_time::time_duration const ExitJoinBound = boost::posix_time::milliseconds(1000);

char const* const PrintFailureFormat = "TracePrinter could not print an entry: %s";

void ShutdownAtExit()
{
  boost::shared_ptr<TracePrinter> const& printer = TracePrinter::Instance();
  if (printer)
  {
    printer->Shutdown();
  }
}

// Creates the process-wide objects that printing uses. Made before the exit hook is
// registered, they are destroyed only after it has drained the queue.
void PreparePrinting()
{
  TraceEntryFilters::DefaultConsoleEntryFilters();
  TraceEntryFilters::DefaultStreamEntryFilters();
  TraceEntryFilters::AllOnEntryFilters();
  TraceDetails::TraceUtils::Instance();
  ThreadNameLookup::Instance();
  HighresTime const now;
  now.HighresString();
  now.LocalWallTimeString();
}

}  // namespace

boost::shared_ptr<TracePrinter>& TracePrinter::Instance()
{
  // Never destroyed: the print thread and the buffers of static objects use it to the end.
  static boost::shared_ptr<TracePrinter>& inst_handle = *new boost::shared_ptr<TracePrinter>;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  CreateSingletonOnce(
      inst_handle, inst_hint,
      []
      {
        PreparePrinting();
        if (inst_handle)
        {
          return inst_handle;  // made on this thread while the objects above were being made
        }
        boost::shared_ptr<TracePrinter> printer(new TracePrinter(0));
        // Lines traced just before a normal exit are printed, and the thread no longer runs
        // when static objects are destroyed.
        std::atexit(&ShutdownAtExit);
        return printer;
      });
  return inst_handle;
}

TracePrinter::TracePrinter(std::uint32_t firstKey)
    : myNextPrintKey(firstKey),
      myQueue(),
      myQueueLock(),
      myWakeUp(),
      myStopRequest(false),
      myThread(),
      myThreadNames(ThreadNameLookup::Instance()),
      myFirstKey(firstKey),
      myProcessId(static_cast<int>(getpid())),
      myBusy(false),
      myIdle()
{
  Start();
}

TracePrinter::~TracePrinter()
{
  try
  {
    Stop();
  }
  catch (...)
  {
    // A destructor must not throw; the only failure is a join of the thread by itself.
  }
}

std::uint32_t TracePrinter::AdvanceKey(std::uint32_t key)
{
  ++key;
  if (key == InvalidTracePrintKey)
  {
    ++key;
  }
  return key;
}

std::uint32_t TracePrinter::NextPrintKey() const
{
  boost::mutex::scoped_lock lock(myQueueLock);
  return myNextPrintKey;
}

void TracePrinter::QueueTraceEntry(TraceEntryBase const& entry)
{
  boost::mutex::scoped_lock lock(myQueueLock);
  boost::shared_ptr<TraceEntryBase> copy = entry.Clone();
  copy->PrintKey(myNextPrintKey);
  myNextPrintKey = AdvanceKey(myNextPrintKey);
  myQueue.push_back(copy);
  myWakeUp.notify_all();
}

void TracePrinter::Start()
{
  Stop();
  boost::shared_ptr<boost::thread> thread =
      boost::make_shared<boost::thread>(&TracePrinter::PrintThreadFunction, this);
  boost::mutex::scoped_lock lock(myQueueLock);
  myThread = thread;
}

void TracePrinter::Stop()
{
  boost::shared_ptr<boost::thread> thread;
  {
    boost::mutex::scoped_lock lock(myQueueLock);
    thread = myThread;
    if (thread)
    {
      myStopRequest = true;
      myWakeUp.notify_all();
    }
  }
  if (thread)
  {
    thread->join();
  }
}

bool TracePrinter::FillOrWait(std::vector<boost::shared_ptr<TraceEntryBase>>& batch)
{
  boost::mutex::scoped_lock lock(myQueueLock);
  // Coming back for more means the previous batch is printed.
  myBusy = false;
  myIdle.notify_all();
  for (;;)
  {
    if (myStopRequest)
    {
      return false;
    }
    myQueue.swap(batch);
    if (!batch.empty())
    {
      myBusy = true;
      return true;
    }
    myWakeUp.wait(lock);
  }
}

bool TracePrinter::Drain(boost::posix_time::time_duration const& timeout)
{
  if (static_cast<int>(getpid()) != myProcessId)
  {
    return false;  // a forked child: no thread prints here
  }
  boost::mutex::scoped_lock lock(myQueueLock);
  if (myThread && myThread->get_id() == boost::this_thread::get_id())
  {
    return false;  // the print thread cannot wait for itself
  }
  boost::system_time const deadline = boost::get_system_time() + timeout;
  while (!myStopRequest && (!myQueue.empty() || myBusy))
  {
    if (!myIdle.timed_wait(lock, deadline))
    {
      break;
    }
  }
  return myQueue.empty() && !myBusy;
}

void TracePrinter::Shutdown()
{
  if (static_cast<int>(getpid()) != myProcessId)
  {
    return;  // a forked child: the thread lives only in the parent
  }
  Drain(ExitDrainBound);
  boost::shared_ptr<boost::thread> thread;
  {
    boost::mutex::scoped_lock lock(myQueueLock);
    thread = myThread;
    myStopRequest = true;
    myWakeUp.notify_all();
  }
  if (!thread || thread->get_id() == boost::this_thread::get_id())
  {
    return;
  }
  // A thread stuck on a blocked standard output must not hold up the exit for ever.
  if (!thread->timed_join(ExitJoinBound))
  {
    thread->detach();
  }
}

void TracePrinter::PrintOne(TraceEntryBase& entry)
{
  ConsoleLine line;
  bool failed = false;
  std::string reason = "unknown failure";
  try
  {
    entry.Print(line);
  }
  catch (std::exception const& error)
  {
    failed = true;
    reason = error.what();
  }
  catch (...)
  {
    failed = true;
  }
  // What was printed, even of an entry that failed part way, ends its line.
  line << '\n';
  std::cout << line.str() << std::flush;
  if (!failed)
  {
    return;
  }
  // A failing report of a failure is not reported again: that could go on for ever.
  TraceEntry const* const traced = dynamic_cast<TraceEntry const*>(&entry);
  if (traced == nullptr || traced->Format() != PrintFailureFormat)
  {
    try
    {
      TraceBuffer::ErrorBuffer()->Trace(TraceLevel::Error, VO_CODE_LOCATION, PrintFailureFormat,
                                        reason);
    }
    catch (...)
    {
      // Nothing is left to report to; the thread goes on with the next entry.
    }
  }
}

void TracePrinter::PrintThreadFunction()
{
  myThreadNames->RegisterThisThreadName("TracePrinter");
  boost::shared_ptr<TracePrinter> self = Instance();

  sched_param parameters;
  std::memset(&parameters, 0, sizeof(parameters));
  parameters.sched_priority = 0;
  int const scheduling = pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
  if (scheduling != 0)
  {
    // The print thread's setup failures keep the fixed locations that log readers match.
    TraceBuffer::ErrorBuffer()->Trace(TraceLevel::Error,
                                      FixedCodeLocation("TracePrinter", 131, "PrintThreadFunction"),
                                      "Cannot set TracePrinter thread scheduling. Error is %s.",
                                      std::string(std::strerror(scheduling)));
  }
  else if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19) != 0)
  {
    int const error = errno;
    // The print thread's setup failures keep the fixed locations that log readers match.
    TraceBuffer::ErrorBuffer()->Trace(
        TraceLevel::Error, FixedCodeLocation("TracePrinter", 126, "PrintThreadFunction"),
        "Cannot set TracePrinter thread priority. Error is %s.", std::string(std::strerror(error)));
  }

  std::uint32_t expected = myFirstKey;
  std::vector<boost::shared_ptr<TraceEntryBase>> batch;
  while (FillOrWait(batch))
  {
    for (boost::shared_ptr<TraceEntryBase> const& entry : batch)
    {
      if (entry->PrintKey() == expected)
      {
        PrintOne(*entry);
      }
      expected = AdvanceKey(expected);
    }
    batch.clear();
  }

  myThreadNames->UnregisterThisThreadName();
  batch.clear();
  self.reset();
}

}  // namespace VoSystem
