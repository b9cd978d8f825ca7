/*
 * Tests the thread registry ActiveThreads and its implementation interface ActiveThreadsIF.
 * RecordingThreads stands in for a platform implementation: it fills a registry with one base
 * thread per given priority and logs starts, stops, clones and returned clones to Log().
 * RecordingRegistry binds it only while DoSingletonCreation runs, so each test gets a private
 * registry, and the process-wide one is checked separately under ThreadedServices. The tests cover
 * the not-implemented defaults, priority names, refused clones, routing of thread operations
 * through the registry, and how a clone stops and returns itself when released.
 */
#include "System/Services/ActiveObjectThread.h"
#include "System/Services/ActiveThreads.h"
#include "System/Services/ActiveThreadsIF.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/ThreadedServices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using VoSystem::Services::ActiveObjectThread;
using VoSystem::Services::ActiveThreadExceptionHandler;
using VoSystem::Services::ActiveThreads;
using VoSystem::Services::ActiveThreadsIF;
using VoSystem::Services::TracerEvent;
typedef ActiveObjectThread::Priority Priority;

// Static, so it outlives each test. The fixture's SetUp clears it before each test.
std::vector<std::string>& Log()
{
  static std::vector<std::string> log;
  return log;
}

// A thread implementation that only records what it is asked, with base threads for the
// priorities it is given.
class RecordingThreads : public ActiveThreadsIF
{
public:
  // The priorities are copied. PopulateBaseThreads reads them when the registry is created.
  explicit RecordingThreads(std::vector<Priority> const& priorities)
      : ActiveThreadsIF(ImplConstructTag()), myPriorities(priorities)
  {
  }

  void PopulateBaseThreads(boost::shared_ptr<ActiveThreads> const& registry) override
  {
    for (Priority const priority : myPriorities)
    {
      // Each base thread gets UnclonedCloneID, so it is not a clone. The registry passed with it
      // becomes the thread's link back to the registry.
      registry->Add(CreateThread(priority, 1, ActiveObjectThread::UnclonedCloneID, "base"),
                    registry);
    }
  }
  boost::shared_ptr<ActiveObjectThread> DoCreateCloneOf(ActiveObjectThread const& thread,
                                                        std::string const& name) override
  {
    Log().push_back("CreateCloneOf " + name);
    // The clone keeps the source thread's priority and gets clone ID 1, which makes it a clone.
    return CreateThread(thread.ThreadPriority(), 2, 1, name);
  }
  void DoStart(ActiveObjectThread& thread) const override
  {
    Log().push_back("Start " + thread.Name());
    // Setting the flag makes Running() reflect the start. Without it, Running() would stay false.
    SetRunning(thread, true);
  }
  void DoStop(ActiveObjectThread& thread) const override
  {
    Log().push_back("Stop " + thread.Name());
    SetRunning(thread, false);
  }
  void DoReturnClone(ActiveObjectThread const& thread) override
  {
    Log().push_back("ReturnClone " + thread.Name());
  }

private:
  std::vector<Priority> myPriorities;
};

// A registry made with the recording implementation (not the process-wide one).
boost::shared_ptr<ActiveThreads> RecordingRegistry(std::vector<Priority> const& priorities)
{
  // RecordingRegistry: the lambda captures the priorities by value, because it runs later, inside
  // DoSingletonCreation.
  ActiveThreadsIF::BindingConstructor* const binder =
      ActiveThreadsIF::BindingConstructor::Instance();
  binder->Bind([priorities]
               { return boost::shared_ptr<ActiveThreadsIF>(new RecordingThreads(priorities)); });
  // DoSingletonCreation builds a new registry instead of returning the process-wide Instance().
  boost::shared_ptr<ActiveThreads> registry = ActiveThreads::DoSingletonCreation();
  // Unbinding right away keeps the recording implementation from reaching any later creation.
  binder->Unbind();
  return registry;
}

class ActiveThreadsTest : public ::testing::Test
{
protected:
  void SetUp() override { Log().clear(); }
};

TEST_F(ActiveThreadsTest, DefaultsReportNotImplementedAtTheirOwnLocations)
{
  // A bare interface with no overrides, so each Do method below reaches its base default.
  ActiveThreadsIF bare{ActiveThreadsIF::ImplConstructTag()};
  boost::shared_ptr<ActiveObjectThread> const thread =
      bare.CreateThread(ActiveObjectThread::Normal, 0, 4, "t");
  // The null handler and tracer and the default affinity only fill argument lists; the defaults
  // throw without using them.
  boost::shared_ptr<ActiveThreadExceptionHandler> const handler;
  boost::shared_ptr<TracerEvent> const tracer;
  VoSystem::Affinity const affinity;
  struct Case
  {
    char const* function;
    int line;
    std::function<void()> call;
  };
  std::vector<Case> const cases = {
      {"Add", 30,
       [&]
       {
         bare.Add(thread, boost::shared_ptr<ActiveThreads>());
       }},
      {"DoCreateCloneOf", 35,
       [&]
       {
         bare.DoCreateCloneOf(*thread, "c");
       }},
      {"DoReturnClone", 40,
       [&]
       {
         bare.DoReturnClone(*thread);
       }},
      {"DoStart", 45,
       [&]
       {
         bare.DoStart(*thread);
       }},
      {"DoStop", 50,
       [&]
       {
         bare.DoStop(*thread);
       }},
      {"DoPauseThread", 60,
       [&]
       {
         bare.DoPauseThread(*thread);
       }},
      {"DoResumeThread", 65,
       [&]
       {
         bare.DoResumeThread(*thread);
       }},
      {"DoApplyTracer", 70,
       [&]
       {
         bare.DoApplyTracer(tracer, *thread);
       }},
      {"DoArmTracer", 75,
       [&]
       {
         bare.DoArmTracer(*thread);
       }},
      {"DoApplyAffinity", 111,
       [&]
       {
         bare.DoApplyAffinity(*thread, affinity);
       }},
      {"DoInstallExceptionHandler", 116,
       [&]
       {
         bare.DoInstallExceptionHandler(*thread, handler);
       }},
      {"DoRemoveExceptionHandler", 121,
       [&]
       {
         bare.DoRemoveExceptionHandler(*thread);
       }},
      {"DoFavorResponsiveness", 126,
       [&]
       {
         bare.DoFavorResponsiveness(*thread);
       }},
      {"DoFavorSpeed", 131,
       [&]
       {
         bare.DoFavorSpeed(*thread);
       }},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.function);
    try
    {
      c.call();
      ADD_FAILURE() << "no exception";
    }
    catch (VoTest::NotImplementedException const& error)
    {
      EXPECT_STREQ("ActiveThreadsIF", error.Location().FileName());
      EXPECT_EQ(c.line, error.Location().LineNumber());
      EXPECT_STREQ(c.function, error.Location().FunctionName());
      EXPECT_TRUE(error.CoreRequested());
      // Unlike the facade's errors, these messages end right after the standard text, with no note
      // about a missing binding.
      EXPECT_THAT(error.what(), ::testing::EndsWith("| This method is not implemented "));
    }
  }
  // Populating has no default of its own: without implementation it fails in order.
  EXPECT_THROW(bare.PopulateBaseThreads(boost::shared_ptr<ActiveThreads>()),
               VoTest::NotImplementedException);
}

TEST_F(ActiveThreadsTest, RegistryCannotBeMadeWithoutImplementation)
{
  // The size of the waiting list is taken first, so the test can show that the failed creation
  // leaves no entry behind.
  std::size_t const waiting = ActiveThreadsIF::BindingConstructor::Instance()->Waiting().size();
  // Without a binding, creation fails in PopulateBaseThreads, and the message names the thread
  // registry.
  EXPECT_THAT(VoTest::ErrorOf<VoTest::NotImplementedException>(
                  [] { ActiveThreads::DoSingletonCreation(); }),
              ::testing::EndsWith("|PopulateBaseThreads| This method is not implemented No "
                                  "implementation is bound to the thread registry."));
  // The failed registry did not stay in the waiting list.
  EXPECT_EQ(waiting, ActiveThreadsIF::BindingConstructor::Instance()->Waiting().size());
}

TEST_F(ActiveThreadsTest, PriorityNames)
{
  // PriorityAsString needs no base threads, so an empty list is enough.
  boost::shared_ptr<ActiveThreads> const registry = RecordingRegistry({});
  struct Case
  {
    Priority priority;
    char const* name;
  };
  for (Case const& c :
       {Case{ActiveObjectThread::Realtime, "Realtime"}, Case{ActiveObjectThread::High, "High"},
        Case{ActiveObjectThread::MediumHigh, "MediumHigh"},
        Case{ActiveObjectThread::Normal, "Normal"},
        Case{ActiveObjectThread::MediumLow, "MediumLow"}, Case{ActiveObjectThread::Low, "Low"}})
  {
    EXPECT_EQ(c.name, registry->PriorityAsString(c.priority));
  }
  EXPECT_EQ(30, ActiveObjectThread::Realtime);
  EXPECT_EQ(878, ActiveObjectThread::Normal);
  EXPECT_EQ(1001, ActiveObjectThread::Low);

  // An unnamed priority gets an empty entry, which stays.
  std::string const& unnamed = registry->PriorityAsString(static_cast<Priority>(500));
  EXPECT_EQ("", unnamed);
  // Both lookups return a reference to the same stored string, so the empty entry was kept on the
  // first lookup and not made again.
  EXPECT_EQ(&unnamed, &registry->PriorityAsString(static_cast<Priority>(500)));
}

TEST_F(ActiveThreadsTest, CloneOfAPriorityWithoutBaseThreadIsRefused)
{
  // Only Normal gets a base thread, so MediumLow has none to clone.
  boost::shared_ptr<ActiveThreads> const registry = RecordingRegistry({ActiveObjectThread::Normal});
  ASSERT_TRUE(registry->RetrieveBaseThread(ActiveObjectThread::Normal));
  EXPECT_FALSE(registry->RetrieveBaseThread(ActiveObjectThread::MediumLow));
  try
  {
    registry->CreateCloneOf(ActiveObjectThread::MediumLow, "Orphan");
    FAIL() << "a clone was made";
  }
  catch (VoTest::InvalidArgumentException const& error)
  {
    EXPECT_THAT(error.what(),
                ::testing::EndsWith("| InvalidArgumentException:  Trying to create a clone of "
                                    "thread with priority MediumLow, whidh does not exist."));
    EXPECT_STREQ("ActiveThreads", error.Location().FileName());
    EXPECT_EQ(81, error.Location().LineNumber());
    EXPECT_STREQ("CreateCloneOf", error.Location().FunctionName());
  }
  // Nothing was logged, so the refusal happened before DoCreateCloneOf was called.
  EXPECT_TRUE(Log().empty());
}

TEST_F(ActiveThreadsTest, ThreadOperationsGoThroughTheRegistry)
{
  boost::shared_ptr<ActiveThreads> registry = RecordingRegistry({});
  // The implementation is used directly, to make threads that are not yet in the registry.
  ActiveThreadsIF& implementation = *registry->ImplementationReference();

  // Not in a registry: ignored.
  boost::shared_ptr<ActiveObjectThread> const loose = implementation.CreateThread(
      ActiveObjectThread::High, 7, ActiveObjectThread::UnclonedCloneID, "Loose");
  EXPECT_FALSE(loose->Registry());
  EXPECT_NO_THROW(loose->Start());
  EXPECT_NO_THROW(loose->Pause());
  EXPECT_TRUE(Log().empty());

  // Add sets the thread's registry link and makes it the base thread for High.
  registry->Add(loose, registry);
  EXPECT_EQ(registry, loose->Registry());
  EXPECT_EQ(loose, registry->RetrieveBaseThread(ActiveObjectThread::High));
  loose->Start();
  EXPECT_TRUE(loose->Running());
  // A base thread ignores Stop.
  loose->Stop();
  EXPECT_TRUE(loose->Running());
  EXPECT_EQ((std::vector<std::string>{"Start Loose"}), Log());

  // Operations the implementation leaves alone reach its defaults.
  try
  {
    // RecordingThreads does not override DoPauseThread, so the request reaches the base default
    // and throws.
    loose->Pause();
    FAIL() << "Pause was accepted";
  }
  catch (VoTest::NotImplementedException const& error)
  {
    EXPECT_EQ(60, error.Location().LineNumber());
    EXPECT_STREQ("DoPauseThread", error.Location().FunctionName());
  }

  // A second base thread of the priority replaces the first.
  boost::shared_ptr<ActiveObjectThread> const next = implementation.CreateThread(
      ActiveObjectThread::High, 8, ActiveObjectThread::UnclonedCloneID, "Next");
  // The registry holds one base thread per priority, so "Next" takes the High entry.
  registry->Add(next, registry);
  EXPECT_EQ(next, registry->RetrieveBaseThread(ActiveObjectThread::High));

  // Once the registry is gone, the thread does nothing.
  Log().clear();
  // This was the test's only registry pointer; after it goes, Registry() is empty, so the thread's
  // link does not keep the registry alive.
  registry.reset();
  EXPECT_FALSE(loose->Registry());
  EXPECT_NO_THROW(loose->Start());
  EXPECT_NO_THROW(loose->Pause());
  EXPECT_TRUE(Log().empty());
}

TEST_F(ActiveThreadsTest, CloneStopsIfRunningAndReturnsItselfWhenItGoes)
{
  boost::shared_ptr<ActiveThreads> const registry = RecordingRegistry({});
  ActiveThreadsIF& implementation = *registry->ImplementationReference();
  // Runs the same release once for a running clone and once for an idle one.
  for (bool const running : {true, false})
  {
    SCOPED_TRACE(running ? "running" : "idle");
    Log().clear();
    boost::shared_ptr<ActiveObjectThread> clone =
        implementation.CreateThread(ActiveObjectThread::Low, 3, 12, "Clone");
    EXPECT_TRUE(clone->IsAClone());
    EXPECT_TRUE(implementation.GetIsAClone(*clone));
    EXPECT_EQ(12, implementation.GetCloneID(*clone));
    implementation.SetRuntimeID(*clone, 33);
    EXPECT_EQ(33, implementation.GetRuntimeID(*clone));
    registry->Add(clone, registry);
    // The running flag is set directly, so no "Start" entry enters the log.
    implementation.SetRunning(*clone, running);
    // After this, the registry entry is the only owner of the clone.
    clone.reset();
    // Replacing the entry lets the clone go.
    registry->Add(implementation.CreateThread(ActiveObjectThread::Low, 4,
                                              ActiveObjectThread::UnclonedCloneID, "Base"),
                  registry);
    std::vector<std::string> const expected =
        running ? std::vector<std::string>{"Stop Clone", "ReturnClone Clone"}
                : std::vector<std::string>{"ReturnClone Clone"};
    EXPECT_EQ(expected, Log());
  }
}

TEST_F(ActiveThreadsTest, ProcessWideRegistryHandsOutClonesOfTheBoundImplementation)
{
  // While services lives, the process-wide registry is used, and its calls go to
  // ThreadedServices::Calls().
  VoTest::ThreadedServices services;
  boost::shared_ptr<ActiveThreads> const& registry = ActiveThreads::Instance();
  ASSERT_TRUE(registry);
  // Instance() returns the same registry on every call.
  EXPECT_EQ(registry.get(), ActiveThreads::Instance().get());
  for (Priority const priority :
       {ActiveObjectThread::Realtime, ActiveObjectThread::High, ActiveObjectThread::MediumHigh,
        ActiveObjectThread::Normal, ActiveObjectThread::MediumLow, ActiveObjectThread::Low})
  {
    // Each of the six priorities has a non-clone base thread linked to this registry.
    ASSERT_TRUE(registry->RetrieveBaseThread(priority));
    EXPECT_FALSE(registry->RetrieveBaseThread(priority)->IsAClone());
    EXPECT_EQ(registry, registry->RetrieveBaseThread(priority)->Registry());
  }

  VoTest::ThreadedServices::ClearCalls();
  {
    boost::shared_ptr<ActiveObjectThread> const clone = registry->CreateCloneOf(
        *registry->RetrieveBaseThread(ActiveObjectThread::Normal), "Cloned");
    EXPECT_EQ("Cloned", clone->Name());
    EXPECT_EQ(ActiveObjectThread::Normal, clone->ThreadPriority());
    EXPECT_TRUE(clone->IsAClone());
    EXPECT_EQ(registry, clone->Registry());
    // A fresh clone does not run until Start is called.
    EXPECT_FALSE(clone->Running());
    clone->Start();
    EXPECT_TRUE(clone->Running());
  }
  // "Start" comes from the explicit call; "Stop" and "ReturnClone" come from releasing the running
  // clone at the end of the block.
  EXPECT_EQ((std::vector<std::string>{"Start Cloned", "Stop Cloned", "ReturnClone Cloned"}),
            VoTest::ThreadedServices::Calls());
}

}  // namespace
