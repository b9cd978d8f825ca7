/*
 * Tests ActiveWorker, which posts calls to member functions of a target object as events to its
 * own internal consumer and runs them later on a worker thread. Most tests run under the fixture's
 * ThreadedServices, whose Calls() log shows the thread operations a worker causes: installing its
 * exception handler, starting, stopping and returning its cloned thread. Target records which
 * thread ran each call and can block until the test releases it. RecordingHandler collects escaped
 * exceptions instead of ending the process. The last test runs this program again as a child, to
 * check that the default handler aborts the process and writes a trace dump.
 */
#include "System/Services/ActiveWorker.h"
#include "System/Exceptions/ExceptionBase.h"
#include "System/Services/ActiveThreads.h"
#include "System/Threading/ThreadID.h"
#include "System/Utilities/Path.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/ThreadedServices.h"
#include "support/Waiting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using VoSystem::Services::ActiveObjectIF;
using VoSystem::Services::ActiveObjectThread;
using VoSystem::Services::ActiveThreadExceptionHandler;
using VoSystem::Services::ActiveThreads;
using VoSystem::Services::ActiveWorker;
using VoSystem::Services::MakeBound;
using VoTest::ThreadedServices;

// The object whose member functions the tests post.
class Target
{
public:
  // destroyed is optional; when it is given, the destructor sets it, so a test can see when the
  // last owner let go.
  explicit Target(std::atomic<bool>* destroyed = nullptr) : myDestroyed(destroyed) {}
  ~Target()
  {
    if (myDestroyed != nullptr)
    {
      *myDestroyed = true;
    }
  }

  // Runs on the worker thread while the test may read Threads(), hence the lock.
  void Record()
  {
    std::lock_guard<std::mutex> lock(myMutex);
    myThreads.push_back(VoSystem::ThreadID::ThisThread().Name());
    myOrder.push_back(static_cast<int>(myOrder.size()));
  }

  // Waits (at most the last guard) until the test lets it go.
  void Block()
  {
    // Blocking the worker thread makes later posted calls queue behind this one. LastGuard bounds
    // the wait, so a test that never releases still ends.
    myRelease.get_future().wait_for(VoTest::LastGuard);
    myBlockDone = true;
  }

  int ReturnsAValue()
  {
    Record();
    return 5;
  }

  void FailSystem()
  {
    throw VoSystem::DefaultException(VO_CODE_LOCATION, "posted call failed", false);
  }
  void FailStandard() { throw std::runtime_error("posted call failed"); }

  std::vector<std::string> Threads()
  {
    std::lock_guard<std::mutex> lock(myMutex);
    return myThreads;
  }

  // Public so the test can release Block and check that it finished.
  std::promise<void> myRelease;
  std::atomic<bool> myBlockDone{false};

private:
  std::atomic<bool>* myDestroyed;
  std::mutex myMutex;
  std::vector<std::string> myThreads;
  std::vector<int> myOrder;
};

// Keeps what reaches it instead of ending the process.
class RecordingHandler : public ActiveThreadExceptionHandler
{
public:
  // The worker's handler calls the overload matching the kind of exception; the "standard: " and
  // "system: " prefixes show which one ran.
  void OnException(std::exception& exception) override
  {
    std::lock_guard<std::mutex> lock(myMutex);
    mySeen.push_back(std::string("standard: ") + exception.what());
  }
  void OnException(VoSystem::ExceptionBase& exception) override
  {
    std::lock_guard<std::mutex> lock(myMutex);
    mySeen.push_back(std::string("system: ") + exception.what());
  }
  std::vector<std::string> Seen()
  {
    std::lock_guard<std::mutex> lock(myMutex);
    return mySeen;
  }

private:
  std::mutex myMutex;
  std::vector<std::string> mySeen;
};

// Without a bound implementation a worker cannot be made, and nothing of it stays behind.
TEST(ActiveWorkerUnboundTest, ConstructionFailsInOrder)
{
  ActiveObjectIF::BindingConstructor* const binder = ActiveObjectIF::BindingConstructor::Instance();
  std::size_t const waiting = binder->Waiting().size();
  // With only a name, construction fails in SetupEventing. The name checked is the given name plus
  // "ActiveWorker".
  EXPECT_THAT(VoTest::ErrorOf<VoTest::NotImplementedException>(
                  [] { MakeBound<ActiveWorker>(std::string("Lonely")); }),
              ::testing::EndsWith("|SetupEventing| This method is not implemented No "
                                  "implementation is bound to LonelyActiveWorker."));
  EXPECT_THROW(MakeBound<ActiveWorker>("Lonely", ActiveObjectThread::Normal),
               VoTest::NotImplementedException);
  // Neither failed construction left an entry in the waiting list.
  EXPECT_EQ(waiting, binder->Waiting().size());
}

TEST(ActiveWorkerUnboundTest, ImplementationWithoutInternalConsumersIsRefused)
{
  ActiveObjectIF::BindingConstructor* const binder = ActiveObjectIF::BindingConstructor::Instance();
  // Binds a bare implementation, whose CreateInternalConsumer keeps its throwing default.
  binder->Bind(
      [](std::string const& name)
      {
        return boost::shared_ptr<ActiveObjectIF>(
            new ActiveObjectIF(name, ActiveObjectIF::ImplConstructTag()));
      });
  try
  {
    MakeBound<ActiveWorker>(std::string("Plain"));
    ADD_FAILURE() << "a worker was made";
  }
  catch (VoTest::NotImplementedException const& error)
  {
    EXPECT_STREQ("ActiveObjectIF", error.Location().FileName());
    // The failure comes from the base default of CreateInternalConsumer, so a worker needs an
    // implementation that provides internal consumers.
    EXPECT_EQ(87, error.Location().LineNumber());
    EXPECT_STREQ("CreateInternalConsumer", error.Location().FunctionName());
  }
  binder->Unbind();
}

class ActiveWorkerTest : public ::testing::Test
{
protected:
  // myServices is built before SetUp, and clearing here drops any calls made while it was set up.
  void SetUp() override { ThreadedServices::ClearCalls(); }

  ThreadedServices myServices;
};

TEST_F(ActiveWorkerTest, NamesOfObjectThreadOpcodeAndHandler)
{
  boost::shared_ptr<ActiveWorker> const worker =
      MakeBound<ActiveWorker>("SegmentClose", ActiveObjectThread::Normal);
  EXPECT_EQ("SegmentCloseActiveWorker", worker->Name());
  ASSERT_TRUE(worker->Thread());
  EXPECT_EQ("SegmentCloseActiveWorker", worker->Thread()->Name());
  EXPECT_EQ(ActiveObjectThread::Normal, worker->Thread()->ThreadPriority());
  EXPECT_TRUE(worker->Thread()->IsAClone());
  EXPECT_TRUE(worker->Thread()->Running());
  EXPECT_EQ("SegmentCloseActiveWorkerEvent", worker->EventOpcode().Name());
  EXPECT_EQ(0u, worker->EventOpcode().Index());
  // The single consumer is the worker's own internal consumer for its event opcode.
  EXPECT_EQ(1u, worker->NumberOfConsumers(worker->EventOpcode()));

  // The default handler is an ActiveWorker::ExceptionHandler that carries the given name, without
  // the "ActiveWorker" suffix.
  auto const* handler =
      dynamic_cast<ActiveWorker::ExceptionHandler const*>(worker->Handler().get());
  ASSERT_NE(nullptr, handler);
  EXPECT_EQ("SegmentClose", handler->Name());

  // The handler is installed before the thread starts.
  EXPECT_EQ((std::vector<std::string>{"InstallExceptionHandler SegmentCloseActiveWorker",
                                      "Start SegmentCloseActiveWorker"}),
            ThreadedServices::Calls());
}

TEST_F(ActiveWorkerTest, WorkersOfOneNameShareTheOpcodeEntry)
{
  boost::shared_ptr<ActiveWorker> const first = MakeBound<ActiveWorker>(std::string("Twin"));
  boost::shared_ptr<ActiveWorker> const second = MakeBound<ActiveWorker>(std::string("Twin"));
  // Opcodes are looked up by name, so the second "Twin" worker reuses the first one's registry
  // entry.
  EXPECT_TRUE(first->EventOpcode().Equals(second->EventOpcode()));
  ASSERT_TRUE(first->EventOpcode().RegistryEntry());
  EXPECT_EQ(first->EventOpcode().RegistryEntry(), second->EventOpcode().RegistryEntry());
}

TEST_F(ActiveWorkerTest, WorkerWithoutThreadOnlyRegistersItsConsumer)
{
  std::atomic<bool> destroyed{false};
  boost::shared_ptr<Target> target = boost::make_shared<Target>(&destroyed);
  {
    // With only a name, there is no thread and no handler, and no thread operation is called.
    boost::shared_ptr<ActiveWorker> const worker = MakeBound<ActiveWorker>(std::string("Idle"));
    EXPECT_FALSE(worker->Thread());
    EXPECT_FALSE(worker->Handler());
    EXPECT_EQ(1u, worker->NumberOfConsumers(worker->EventOpcode()));
    EXPECT_TRUE(ThreadedServices::Calls().empty());

    // With nowhere to run, the call waits and keeps its target.
    worker->Run(target, &Target::Record);
    // The posted call holds its own pointer to the target, so dropping the test's pointer does not
    // destroy it.
    target.reset();
    EXPECT_FALSE(destroyed);
  }
  // The worker went without ever running it.
  EXPECT_TRUE(destroyed);
}

TEST_F(ActiveWorkerTest, PostedCallsRunLaterOnTheWorkerThreadInOrder)
{
  boost::shared_ptr<ActiveWorker> const worker =
      MakeBound<ActiveWorker>("SegmentOpen", ActiveObjectThread::Normal);
  std::atomic<bool> destroyed{false};
  boost::shared_ptr<Target> target = boost::make_shared<Target>(&destroyed);
  // A reference is kept so the target can still be inspected after the test's pointer is reset.
  Target& object = *target;

  // Block occupies the thread, so the next two calls wait in the queue.
  worker->Run(target, &Target::Block);
  worker->Run(target, &Target::Record);
  worker->Run(target, &Target::ReturnsAValue);
  // Run returned while the first call still waits.
  EXPECT_FALSE(object.myBlockDone);
  EXPECT_TRUE(object.Threads().empty());

  // The caller lets go of the target: the posted calls keep it.
  target.reset();
  EXPECT_FALSE(destroyed);
  // Once Block is released, the two queued calls run. After the last of them, nothing holds the
  // target any more.
  object.myRelease.set_value();
  ASSERT_TRUE(ThreadedServices::WaitUntilIdle(*worker->Thread()));
  // Destroyed only now, once the thread has finished every posted call.
  EXPECT_TRUE(destroyed);
}

TEST_F(ActiveWorkerTest, CallsRunOnTheNamedThread)
{
  boost::shared_ptr<ActiveWorker> const worker =
      MakeBound<ActiveWorker>("SegmentOpen", ActiveObjectThread::Normal);
  boost::shared_ptr<Target> const target = boost::make_shared<Target>();
  worker->Run(target, &Target::Record);
  worker->Run(target, &Target::ReturnsAValue);
  ASSERT_TRUE(ThreadedServices::WaitUntilIdle(*worker->Thread()));
  // Both calls, including ReturnsAValue, whose result is discarded, ran on the thread named after
  // the worker.
  EXPECT_EQ((std::vector<std::string>{"SegmentOpenActiveWorker", "SegmentOpenActiveWorker"}),
            target->Threads());
}

TEST_F(ActiveWorkerTest, EscapedExceptionsReachTheInstalledHandler)
{
  boost::shared_ptr<RecordingHandler> const handler = boost::make_shared<RecordingHandler>();
  // A handler passed in replaces the default one and is the one installed.
  boost::shared_ptr<ActiveWorker> const worker =
      MakeBound<ActiveWorker>("Guarded", ActiveObjectThread::High, handler);
  EXPECT_EQ(handler, worker->Handler());
  boost::shared_ptr<Target> const target = boost::make_shared<Target>();

  worker->Run(target, &Target::FailSystem);
  worker->Run(target, &Target::FailStandard);
  // A posted call without a function.
  worker->ConsumeInternally(
      worker->EventOpcode(),
      boost::make_shared<ActiveWorker::Delegate<Target>>(target, boost::function<void()>()));
  // The thread goes on after each failure.
  worker->Run(target, &Target::Record);
  ASSERT_TRUE(ThreadedServices::WaitUntilIdle(*worker->Thread()));

  std::vector<std::string> const seen = handler->Seen();
  // Three failures reached the handler, and the later Record call still ran, so the thread kept
  // going.
  ASSERT_EQ(3u, seen.size());
  // A system exception's text starts with a record of the failing thread, here the worker's.
  EXPECT_THAT(seen[0], ::testing::StartsWith("system: Exception|GuardedActiveWorker|"));
  EXPECT_THAT(seen[0], ::testing::EndsWith("| BaseException Error:  posted call failed"));
  EXPECT_EQ("standard: posted call failed", seen[1]);
  EXPECT_EQ(std::string("standard: ") + boost::bad_function_call().what(), seen[2]);
  EXPECT_EQ(1u, target->Threads().size());
}

TEST_F(ActiveWorkerTest, WorkerOnAGivenThreadInstallsNoHandler)
{
  // The clone is made before the worker exists, so its thread name is "Given", not the worker's
  // name.
  boost::shared_ptr<ActiveObjectThread> const thread =
      ActiveThreads::Instance()->CreateCloneOf(ActiveObjectThread::Low, "Given");
  boost::shared_ptr<ActiveWorker> const worker = MakeBound<ActiveWorker>("Guest", thread);
  EXPECT_EQ(thread, worker->Thread());
  EXPECT_FALSE(worker->Handler());
  EXPECT_TRUE(thread->Running());
  // The only recorded call is the start; no handler install appears.
  EXPECT_EQ((std::vector<std::string>{"Start Given"}), ThreadedServices::Calls());

  boost::shared_ptr<Target> const target = boost::make_shared<Target>();
  worker->Run(target, &Target::Record);
  ASSERT_TRUE(ThreadedServices::WaitUntilIdle(*thread));
  EXPECT_EQ(std::vector<std::string>{"Given"}, target->Threads());
}

TEST_F(ActiveWorkerTest, ReleasedWorkerStopsAndReturnsItsThread)
{
  boost::shared_ptr<ActiveWorker> worker =
      MakeBound<ActiveWorker>("Brief", ActiveObjectThread::Normal);
  boost::shared_ptr<Target> const target = boost::make_shared<Target>();
  worker->Run(target, &Target::Record);
  ASSERT_TRUE(ThreadedServices::WaitUntilIdle(*worker->Thread()));
  // Cleared so that only the calls caused by the release remain.
  ThreadedServices::ClearCalls();
  // Dropping the last owner stops the worker's thread and returns the clone.
  worker.reset();
  EXPECT_EQ((std::vector<std::string>{"Stop BriefActiveWorker", "ReturnClone BriefActiveWorker"}),
            ThreadedServices::Calls());
}

// A failing posted call ends the process, so it runs in a child: this test starts its own
// program again for this test alone, with the kind of failure in the environment.
char const* const ChildVariable = "VO_ACTIVE_WORKER_FAILURE";
// Passes the parent's temporary log directory to the child through the environment.
char const* const LogVariable = "VO_ACTIVE_WORKER_LOG";

[[noreturn]] void FailInChild(std::string const& kind)
{
  VoSystem::Path::InitialzePaths();
  // The child writes its logs into the directory the parent will read; NoCheck is passed as the
  // path option.
  VoSystem::Path::BaseSet(VoSystem::Path::LogKey(), std::getenv(LogVariable),
                          VoSystem::SetPathOption::NoCheck);
  ThreadedServices services;
  boost::shared_ptr<ActiveWorker> const worker =
      MakeBound<ActiveWorker>("SegmentClose", ActiveObjectThread::Normal);
  // The environment value picks the failure: "system" throws DefaultException, anything else
  // throws std::runtime_error.
  worker->Run(boost::make_shared<Target>(),
              kind == "system" ? &Target::FailSystem : &Target::FailStandard);
  // The handler ends the process; still being here after the last guard is a failure of its
  // own.
  boost::this_thread::sleep_for(boost::chrono::seconds(VoTest::LastGuardSeconds));
  // _Exit ends at once, without destructors, with code 3 and no signal, so the parent's SIGABRT
  // check fails.
  std::_Exit(3);
}

std::string ThisProgram()
{
  char path[4096];
  // readlink does not add a terminator, so the returned length bounds the string. A failure gives
  // an empty path.
  ssize_t const length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The lines of one buffer's part of a dump: from its banner to the next.
std::string WorkerSection(std::string const& dump, std::string const& buffer)
{
  // For example, in "x Trace: Trace\nA\n Trace: Error\nB", the section for "Trace" is " Trace:
  // Trace\nA\n", and for "Error" it is " Trace: Error\nB", which runs to the end. A missing banner
  // gives an empty string.
  std::string const banner = " Trace: " + buffer + "\n";
  std::size_t const begin = dump.find(banner);
  if (begin == std::string::npos)
  {
    return std::string();
  }
  std::size_t const end = dump.find(" Trace: ", begin + banner.size());
  return dump.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

TEST(ActiveWorkerProcessTest, FailingPostedCallEndsTheProcessWithATraceDump)
{
  // The variable is set only in the child's environment, so only the child takes this branch.
  if (char const* const kind = std::getenv(ChildVariable))
  {
    FailInChild(kind);
  }
  namespace fs = boost::filesystem;
  struct Case
  {
    char const* kind;
    std::string what;
    int line;
  };
  // The second entry holds what() of the exception, cut where the entry is full: a system
  // exception's text begins with its own record of the failing thread.
  std::vector<Case> const cases = {{"system", "Exception|SegmentCloseActiveWorker|", 97},
                                   {"standard", "posted call failed", 88}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.kind);
    // A fresh directory for each case keeps one case's dumps out of the other's check.
    VoTest::TempDirectory const log;
    // Set before the child starts, so the child inherits both variables. They are removed
    // afterwards, so the parent never takes the child's branch.
    setenv(ChildVariable, c.kind, 1);
    setenv(LogVariable, log.Path().c_str(), 1);
    // The filter makes the child run this test alone.
    VoTest::ProcessResult const result = VoTest::RunProgram(
        {ThisProgram(),
         "--gtest_filter=ActiveWorkerProcessTest.FailingPostedCallEndsTheProcessWithATraceDump"});
    unsetenv(ChildVariable);
    unsetenv(LogVariable);

    EXPECT_FALSE(result.timedOut) << result.output;
    // The default handler ends the process by abort, so the child must end with SIGABRT, not the
    // _Exit code.
    EXPECT_EQ(SIGABRT, result.signal) << result.output;

    std::vector<fs::path> dumps;
    for (fs::directory_iterator it(log.Path()); it != fs::directory_iterator(); ++it)
    {
      std::string const name = it->path().filename().string();
      // Dump files are picked by name. Each one must start with "trace", have the ".txt" extension
      // and carry an "ActiveWorkerException_" stamp.
      if (name.find("ActiveWorkerException") != std::string::npos)
      {
        dumps.push_back(it->path());
        EXPECT_EQ(0u, name.find("trace")) << name;
        EXPECT_EQ(".txt", it->path().extension().string()) << name;
        // Stamped with the time of the dump.
        EXPECT_NE(std::string::npos, name.find("ActiveWorkerException_")) << name;
      }
    }
    ASSERT_FALSE(dumps.empty()) << result.output;
    std::string dump;
    // All matching dumps are joined, so each entry can be found whichever file holds it.
    for (fs::path const& file : dumps)
    {
      std::ifstream stream(file.string());
      std::ostringstream text;
      text << stream.rdbuf();
      dump += text.str();
    }

    std::string const first = "Exception thrown while processing event on SegmentClose.";
    std::string const second = "Exception: " + c.what;
    std::string const trace = WorkerSection(dump, "Trace");
    EXPECT_NE(std::string::npos, trace.find(first)) << dump;
    EXPECT_NE(std::string::npos, trace.find(second)) << dump;
    // Entries for two consecutive locations in ActiveWorker must both appear, starting from the
    // expected location for each kind of failure.
    EXPECT_NE(std::string::npos, trace.find("ActiveWorker:" + std::to_string(c.line) + "|"))
        << dump;
    EXPECT_NE(std::string::npos, trace.find("ActiveWorker:" + std::to_string(c.line + 1) + "|"))
        << dump;
    // Entries of level 5 are also copied to the "Error" buffer.
    std::string const errors = WorkerSection(dump, "Error");
    EXPECT_NE(std::string::npos, errors.find(first)) << dump;
    EXPECT_NE(std::string::npos, errors.find(second)) << dump;
  }
}

}  // namespace
