/*
 * Test bindings that give ActiveThreadsIF and ActiveObjectIF implementations running on real
 * threads. Each ActiveObjectThread maps, by address, to a RunLoop in the process-wide Loops
 * registry, made on first use. Events consumed by an object become tasks posted to the loop of its
 * current thread, or held until DoChangeThread gives it one. Thread calls are logged in CallLog,
 * and WaitUntilIdle lets a test wait for a thread to finish what was posted.
 */
#include "support/ThreadedServices.h"

#include <deque>
#include <iostream>
#include <map>
#include <utility>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Services/ActiveObjectIF.h"
#include "System/Services/ActiveThreads.h"
#include "System/Services/ActiveThreadsIF.h"
#include "System/Threading/ThreadNameLookup.h"
#include "support/Waiting.h"

namespace VoTest
{

namespace
{

using VoSystem::UniqueStringOpcode;
using VoSystem::Services::ActiveObjectDelegateBase;
using VoSystem::Services::ActiveObjectIF;
using VoSystem::Services::ActiveObjectThread;
using VoSystem::Services::ActiveThreadExceptionHandler;
using VoSystem::Services::ActiveThreads;
using VoSystem::Services::ActiveThreadsIF;
using VoSystem::Services::Event;

typedef boost::function<void()> Task;

// The call log of the thread implementation.
class CallLog
{
public:
  static CallLog& Instance()
  {
    // Never destroyed, so calls made during static destruction still find a live log.
    static CallLog& log = *new CallLog;
    return log;
  }

  void Add(std::string const& call)
  {
    boost::mutex::scoped_lock lock(myMutex);
    myCalls.push_back(call);
  }

  // Returns a copy taken under the lock, so a test can read it while threads keep adding.
  std::vector<std::string> Calls() const
  {
    boost::mutex::scoped_lock lock(myMutex);
    return myCalls;
  }

  void Clear()
  {
    boost::mutex::scoped_lock lock(myMutex);
    myCalls.clear();
  }

private:
  mutable boost::mutex myMutex;
  std::vector<std::string> myCalls;
};

// One real thread that runs tasks in order. It keeps itself alive while it runs, so that it
// may be stopped, and its last owner released, from one of its own tasks.
class RunLoop : public boost::enable_shared_from_this<RunLoop>
{
public:
  explicit RunLoop(std::string const& name) : myName(name) {}

  // myPosted counts every task posted, dropped ones included, for WaitUntilIdle to compare with
  // myDone; the notify comes after the lock is released.
  void Post(Task const& task)
  {
    {
      boost::mutex::scoped_lock lock(myMutex);
      myTasks.push_back(task);
      ++myPosted;
    }
    myChanged.notify_all();
  }

  // A second Start while the thread still runs does nothing. The thread's lambda holds a
  // shared_ptr to this loop, keeping it alive until Loop returns.
  void Start()
  {
    boost::mutex::scoped_lock lock(myMutex);
    if (myThread.joinable())
    {
      return;
    }
    myStopping = false;
    boost::shared_ptr<RunLoop> const self = shared_from_this();
    myThread = boost::thread([self] { self->Loop(); });
  }

  // Queued tasks that have not started are dropped.
  void Stop()
  {
    boost::thread thread;
    {
      boost::mutex::scoped_lock lock(myMutex);
      myStopping = true;
      thread.swap(myThread);
    }
    myChanged.notify_all();
    if (!thread.joinable())
    {
      return;
    }
    // Stop called from a task on this very loop cannot join itself: the thread is detached and
    // leaves the loop after the current task, kept alive by its own shared_ptr.
    if (thread.get_id() == boost::this_thread::get_id())
    {
      thread.detach();
    }
    else
    {
      thread.join();
    }
  }

  void Handler(boost::shared_ptr<ActiveThreadExceptionHandler> const& handler)
  {
    boost::mutex::scoped_lock lock(myMutex);
    myHandler = handler;
  }

  // Waits until every task posted before the call has run or been dropped, for at most
  // LastGuardSeconds; false means the wait timed out. Example: myPosted 5 and myDone 3 at the
  // call: it returns once myDone reaches 5.
  bool WaitUntilIdle()
  {
    boost::mutex::scoped_lock lock(myMutex);
    unsigned long const target = myPosted;
    return myChanged.wait_for(lock, boost::chrono::seconds(LastGuardSeconds),
                              [&] { return myDone >= target; });
  }

private:
  void Loop()
  {
    VoSystem::ThreadNameLookup::Instance()->RegisterThisThreadName(myName);
    while (true)
    {
      Task task;
      boost::shared_ptr<ActiveThreadExceptionHandler> handler;
      {
        boost::mutex::scoped_lock lock(myMutex);
        // Stopping wins over queued tasks: once it is set, the loop leaves even with tasks
        // waiting.
        myChanged.wait(lock, [this] { return myStopping || !myTasks.empty(); });
        if (myStopping)
        {
          break;
        }
        task.swap(myTasks.front());
        myTasks.pop_front();
        // The handler is copied for each task, so a handler installed or removed meanwhile takes
        // effect from the next task.
        handler = myHandler;
      }
      Run(task, handler);
      // Released here, outside the lock: the task may hold the last reference to an
      // object whose destruction stops this very loop.
      task.clear();
      handler.reset();
      {
        boost::mutex::scoped_lock lock(myMutex);
        ++myDone;
      }
      myChanged.notify_all();
    }
    // Tasks never started are taken out under the lock and destroyed outside it, for the same
    // reason as above; myDone is set to myPosted so that waiters see the loop idle.
    std::deque<Task> dropped;
    {
      boost::mutex::scoped_lock lock(myMutex);
      dropped.swap(myTasks);
      myDone = myPosted;
    }
    myChanged.notify_all();
    dropped.clear();
    VoSystem::ThreadNameLookup::Instance()->UnregisterThisThreadName();
  }

  // No exception leaves the loop: ExceptionBase and std::exception go to Escaped, anything else is
  // only reported on standard error.
  void Run(Task const& task, boost::shared_ptr<ActiveThreadExceptionHandler> const& handler)
  {
    try
    {
      task();
    }
    catch (VoSystem::ExceptionBase& error)
    {
      Escaped(handler, error);
    }
    catch (std::exception& error)
    {
      Escaped(handler, error);
    }
    catch (...)
    {
      std::cerr << "Thread " << myName << ": an event failed with an unknown exception\n";
    }
  }

  // A template, so that OnException receives the static type that was caught; without a handler
  // the message goes to standard error.
  template <class E>
  void Escaped(boost::shared_ptr<ActiveThreadExceptionHandler> const& handler, E& error)
  {
    if (handler)
    {
      handler->OnException(error);
      return;
    }
    std::cerr << "Thread " << myName << ": an event failed: " << error.what() << "\n";
  }

  std::string const myName;
  boost::mutex myMutex;
  boost::condition_variable myChanged;
  std::deque<Task> myTasks;
  unsigned long myPosted = 0;
  unsigned long myDone = 0;
  bool myStopping = false;
  boost::thread myThread;
  boost::shared_ptr<ActiveThreadExceptionHandler> myHandler;
};

// The run loops of the threads that the implementation handed out, by thread handle.
class Loops
{
public:
  static Loops& Instance()
  {
    static Loops& loops = *new Loops;
    return loops;
  }

  boost::shared_ptr<RunLoop> Of(ActiveObjectThread const& thread)
  {
    boost::mutex::scoped_lock lock(myMutex);
    // Keyed by the thread object's address, not its name, so two threads with one name still get
    // separate loops.
    boost::shared_ptr<RunLoop>& loop = myLoops[&thread];
    if (!loop)
    {
      loop = boost::make_shared<RunLoop>(thread.Name());
    }
    return loop;
  }

  // Hands the loop to the caller, or an empty pointer if the thread never had one; a later Of for
  // the same address makes a fresh loop.
  boost::shared_ptr<RunLoop> Remove(ActiveObjectThread const& thread)
  {
    boost::mutex::scoped_lock lock(myMutex);
    boost::shared_ptr<RunLoop> loop;
    auto const found = myLoops.find(&thread);
    if (found != myLoops.end())
    {
      loop.swap(found->second);
      myLoops.erase(found);
    }
    return loop;
  }

private:
  boost::mutex myMutex;
  std::map<ActiveObjectThread const*, boost::shared_ptr<RunLoop>> myLoops;
};

class ThreadedActiveThreads : public ActiveThreadsIF
{
public:
  ThreadedActiveThreads() : ActiveThreadsIF(ImplConstructTag()) {}

  // Adds one base thread per priority, six in all, each with a fresh runtime ID and the uncloned
  // clone ID, named by the registry's text for the priority.
  void PopulateBaseThreads(boost::shared_ptr<ActiveThreads> const& registry) override
  {
    for (ActiveObjectThread::Priority const priority :
         {ActiveObjectThread::Realtime, ActiveObjectThread::High, ActiveObjectThread::MediumHigh,
          ActiveObjectThread::Normal, ActiveObjectThread::MediumLow, ActiveObjectThread::Low})
    {
      registry->Add(CreateThread(priority, ++myRuntimeIDs, ActiveObjectThread::UnclonedCloneID,
                                 registry->PriorityAsString(priority)),
                    registry);
    }
  }

  boost::shared_ptr<ActiveObjectThread> DoCreateCloneOf(ActiveObjectThread const& thread,
                                                        std::string const& name) override
  {
    boost::mutex::scoped_lock lock(myMutex);
    // Clone IDs count 1, 2, and so on; runtime IDs continue after those the base threads took. The
    // clone keeps the priority of the thread it copies.
    return CreateThread(thread.ThreadPriority(), ++myRuntimeIDs, ++myCloneIDs, name);
  }

  void DoStart(ActiveObjectThread& thread) const override
  {
    CallLog::Instance().Add("Start " + thread.Name());
    Loops::Instance().Of(thread)->Start();
    SetRunning(thread, true);
  }

  void DoStop(ActiveObjectThread& thread) const override
  {
    CallLog::Instance().Add("Stop " + thread.Name());
    Loops::Instance().Of(thread)->Stop();
    SetRunning(thread, false);
  }

  // The clone's loop leaves the registry and is stopped, which drops the tasks still queued on it.
  void DoReturnClone(ActiveObjectThread const& thread) override
  {
    CallLog::Instance().Add("ReturnClone " + thread.Name());
    if (boost::shared_ptr<RunLoop> const loop = Loops::Instance().Remove(thread))
    {
      loop->Stop();
    }
  }

  void DoInstallExceptionHandler(
      ActiveObjectThread const& thread,
      boost::shared_ptr<ActiveThreadExceptionHandler> const& handler) const override
  {
    CallLog::Instance().Add("InstallExceptionHandler " + thread.Name());
    Loops::Instance().Of(thread)->Handler(handler);
  }

  void DoRemoveExceptionHandler(ActiveObjectThread const& thread) const override
  {
    CallLog::Instance().Add("RemoveExceptionHandler " + thread.Name());
    Loops::Instance().Of(thread)->Handler(boost::shared_ptr<ActiveThreadExceptionHandler>());
  }

private:
  boost::mutex myMutex;
  int myRuntimeIDs = 0;
  int myCloneIDs = 0;
};

class ThreadedActiveObject : public ActiveObjectIF,
                             public boost::enable_shared_from_this<ThreadedActiveObject>
{
public:
  explicit ThreadedActiveObject(std::string const& name) : ActiveObjectIF(name, ImplConstructTag())
  {
  }

  // Later events post to the new loop. Tasks held while the object had no thread are posted now,
  // in their order; tasks already on a previous loop stay there.
  void DoChangeThread(ActiveObjectThread const& thread) override
  {
    boost::shared_ptr<RunLoop> const loop = Loops::Instance().Of(thread);
    std::vector<Task> waiting;
    {
      boost::mutex::scoped_lock lock(myMutex);
      myLoop = loop;
      waiting.swap(myWaiting);
    }
    for (Task const& task : waiting)
    {
      loop->Post(Deliver(task));
    }
  }

  void CreateInternalConsumer(UniqueStringOpcode const& opcode,
                              boost::shared_ptr<ActiveObjectDelegateBase> const& delegate) override
  {
    boost::mutex::scoped_lock lock(myMutex);
    myConsumers.emplace_back(opcode, delegate);
  }

  // Collects every delegate registered for the opcode, in registration order, into one task with
  // the event. With no matching delegate the task does nothing but is still posted or held.
  void DoConsumeInternally(UniqueStringOpcode const& opcode,
                           boost::shared_ptr<Event const> const& event) override
  {
    std::vector<boost::shared_ptr<ActiveObjectDelegateBase>> delegates;
    boost::shared_ptr<RunLoop> loop;
    {
      boost::mutex::scoped_lock lock(myMutex);
      for (auto const& consumer : myConsumers)
      {
        if (consumer.first.Equals(opcode))
        {
          delegates.push_back(consumer.second);
        }
      }
      loop = myLoop;
      Task const task = [delegates, event]
      {
        for (auto const& delegate : delegates)
        {
          delegate->Run(event);
        }
      };
      if (!loop)
      {
        // Waits for a thread, without keeping this object alive meanwhile.
        myWaiting.push_back(task);
        return;
      }
      // Posting while still holding myMutex keeps this object's events in call order on the loop,
      // even when two threads consume at once.
      loop->Post(Deliver(task));
    }
  }

  unsigned int DoGetNumOfConsumers(UniqueStringOpcode const& opcode) const override
  {
    boost::mutex::scoped_lock lock(myMutex);
    unsigned int count = 0;
    for (auto const& consumer : myConsumers)
    {
      count += consumer.first.Equals(opcode) ? 1 : 0;
    }
    return count;
  }

private:
  // The delivery keeps this implementation, and with it the facade that it owns, alive
  // until the event has run.
  Task Deliver(Task const& task)
  {
    boost::shared_ptr<ThreadedActiveObject> const self = shared_from_this();
    return [self, task]
    {
      task();
    };
  }

  mutable boost::mutex myMutex;
  std::vector<std::pair<UniqueStringOpcode, boost::shared_ptr<ActiveObjectDelegateBase>>>
      myConsumers;
  boost::shared_ptr<RunLoop> myLoop;
  std::vector<Task> myWaiting;
};

}  // namespace

ThreadedServices::ThreadedServices()
{
  ActiveThreadsIF::BindingConstructor::Instance()->Bind(
      [] { return boost::shared_ptr<ActiveThreadsIF>(new ThreadedActiveThreads); });
  ActiveObjectIF::BindingConstructor::Instance()->Bind(
      [](std::string const& name)
      { return boost::shared_ptr<ActiveObjectIF>(new ThreadedActiveObject(name)); });
}

ThreadedServices::~ThreadedServices()
{
  ActiveObjectIF::BindingConstructor::Instance()->Unbind();
  ActiveThreadsIF::BindingConstructor::Instance()->Unbind();
}

std::vector<std::string> ThreadedServices::Calls()
{
  return CallLog::Instance().Calls();
}

void ThreadedServices::ClearCalls()
{
  CallLog::Instance().Clear();
}

// Makes the thread's loop if it has none; a fresh loop has posted and done both at zero, so the
// call returns true at once.
bool ThreadedServices::WaitUntilIdle(ActiveObjectThread const& thread)
{
  return Loops::Instance().Of(thread)->WaitUntilIdle();
}

}  // namespace VoTest
