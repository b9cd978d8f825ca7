// The one console printer of the trace facility and its low-priority thread.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/chrono/duration.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "System/Trace/TraceEntry.h"

namespace VoSystem
{

class ThreadNameLookup;

// Queues a private copy of every entry that reaches a console level; one thread takes
// the copies in batches and writes each as one line on standard output, in queueing
// order. At normal process exit the queue is drained (within a time bound) and the
// thread is stopped before static objects are destroyed.
class TracePrinter
{
public:
  // The process-wide printer; the first call creates it and starts its thread.
  static boost::shared_ptr<TracePrinter>& Instance();

  // The thread starts at once. The first key is 0 for the process-wide printer.
  explicit TracePrinter(std::uint32_t firstKey = 0);
  TracePrinter(TracePrinter const&) = delete;
  TracePrinter& operator=(TracePrinter const&) = delete;
  virtual ~TracePrinter();

  // Queues a clone of the entry with the next print key and wakes the thread.
  void QueueTraceEntry(TraceEntryBase const& entry);
  void Start();
  // Stops and joins the thread; queued entries are not printed.
  void Stop();
  // The print thread's access to the queue; false once a stop was requested.
  bool FillOrWait(std::vector<boost::shared_ptr<TraceEntryBase>>& batch);
  void PrintThreadFunction();

  // Waits until every queued entry has been printed, at most the timeout; true when the
  // queue ran empty in time.
  bool Drain(boost::posix_time::time_duration const& timeout);
  bool Drain(boost::chrono::milliseconds timeout)
  {
    return Drain(boost::posix_time::milliseconds(timeout.count()));
  }

  // Drains with the exit time bound and stops the thread; run at normal process exit.
  void Shutdown();

  // The key after `key`, skipping InvalidTracePrintKey.
  static std::uint32_t AdvanceKey(std::uint32_t key);
  std::uint32_t NextPrintKey() const;

private:
  void PrintOne(TraceEntryBase& entry);

  std::uint32_t myNextPrintKey;
  std::vector<boost::shared_ptr<TraceEntryBase>> myQueue;
  mutable boost::mutex myQueueLock;
  boost::condition_variable myWakeUp;
  bool myStopRequest;
  boost::shared_ptr<boost::thread> myThread;
  boost::shared_ptr<ThreadNameLookup> myThreadNames;

  std::uint32_t myFirstKey;
  // The process that started the thread: a forked child has the printer's memory but not
  // its thread, and must neither wait for nor join it.
  int myProcessId;
  // Set while the thread holds a batch it has not finished printing.
  bool myBusy;
  boost::condition_variable myIdle;
};

}  // namespace VoSystem
