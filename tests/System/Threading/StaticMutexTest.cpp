/*
 * Tests the process-wide recursive StaticMutex and CreateSingletonOnce, which fills a
 * function-local static shared_ptr handle whose static atomic flag starts at
 * StaticMutex::AtomicInitValue(). Inner, Outer, Raced and Flaky all follow that same pattern,
 * passing a factory lambda that builds the object. The tests check that the mutex can be locked
 * twice on one thread but excludes other threads. They also check that creation nested on one
 * thread completes, that racing first calls build one object, that a throwing factory releases the
 * mutex and is retried later, and that creation from a static initialiser works.
 */
#include "System/Threading/Singleton.h"
#include "System/Threading/StaticMutex.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using VoSystem::CreateSingletonOnce;
using VoSystem::StaticMutex;

TEST(StaticMutexTest, FlagValuesAreFalseThenTrueAndLiveInOnePlace)
{
  EXPECT_FALSE(StaticMutex::AtomicInitValue());
  EXPECT_TRUE(StaticMutex::AtomicSetValue());
  // Equal addresses on every call show that each flag value is a single object, not a fresh
  // temporary.
  EXPECT_EQ(&StaticMutex::AtomicInitValue(), &StaticMutex::AtomicInitValue());
  EXPECT_EQ(&StaticMutex::AtomicSetValue(), &StaticMutex::AtomicSetValue());
  EXPECT_TRUE(StaticMutex::EnsureCreation());
  EXPECT_EQ(&StaticMutex::Instance(), &StaticMutex::Instance());
}

TEST(StaticMutexTest, MutexIsRecursiveOnOneThreadAndExcludesOthers)
{
  // The second lock on the same thread must not deadlock. The other thread's try_lock runs and is
  // joined while outer still holds the mutex, so it must fail.
  boost::recursive_mutex::scoped_lock outer(StaticMutex::Instance());
  {
    boost::recursive_mutex::scoped_lock inner(StaticMutex::Instance());
    SUCCEED();
  }
  bool otherGotIt = true;
  boost::thread other([&] { otherGotIt = StaticMutex::Instance().try_lock(); });
  other.join();
  EXPECT_FALSE(otherGotIt);
}

// Two singletons, the outer one requesting the inner one from its constructor.
struct Inner
{
  static boost::shared_ptr<Inner> const& Instance()
  {
    static boost::shared_ptr<Inner> inst_handle;
    static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
    return CreateSingletonOnce(inst_handle, inst_hint,
                               [] { return boost::shared_ptr<Inner>(new Inner); });
  }
};

struct Outer
{
  // Building Outer calls Inner::Instance while Outer's own creation is still running, so
  // CreateSingletonOnce is entered again on the same thread.
  Outer() : inner(Inner::Instance()) {}
  static boost::shared_ptr<Outer> const& Instance()
  {
    static boost::shared_ptr<Outer> inst_handle;
    static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
    return CreateSingletonOnce(inst_handle, inst_hint,
                               [] { return boost::shared_ptr<Outer>(new Outer); });
  }
  boost::shared_ptr<Inner> inner;
};

TEST(SingletonTest, NestedCreationOnOneThreadDoesNotDeadlock)
{
  boost::shared_ptr<Outer> const outer = Outer::Instance();
  ASSERT_TRUE(outer);
  ASSERT_TRUE(outer->inner);
  EXPECT_EQ(outer->inner, Inner::Instance());
  EXPECT_EQ(outer, Outer::Instance());
}

// Counts constructor runs. It is atomic because several threads may reach the constructor at once.
std::atomic<int> racedConstructions(0);

struct Raced
{
  Raced()
  {
    ++racedConstructions;
    // Widen the window in which other threads arrive while the creation runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  static boost::shared_ptr<Raced> const& Instance()
  {
    static boost::shared_ptr<Raced> inst_handle;
    static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
    return CreateSingletonOnce(inst_handle, inst_hint,
                               [] { return boost::shared_ptr<Raced>(new Raced); });
  }
};

TEST(SingletonTest, ConcurrentFirstCallsCreateExactlyOneObject)
{
  int const threadCount = 8;
  std::vector<Raced*> seen(threadCount, nullptr);
  std::atomic<bool> go(false);
  boost::thread_group threads;
  for (int i = 0; i < threadCount; ++i)
  {
    threads.create_thread(
        [&, i]
        {
          // Each thread spins until go is set, so that all eight call Instance at nearly the same
          // moment.
          while (!go.load())
          {
          }
          seen[i] = Raced::Instance().get();
        });
  }
  go = true;
  threads.join_all();
  EXPECT_EQ(1, racedConstructions.load());
  for (Raced* object : seen)
  {
    EXPECT_NE(nullptr, object);
    EXPECT_EQ(seen[0], object);
  }
}

// Only the first construction throws. The count lasts across gtest repetitions, which is why the
// test below skips itself once it is non-zero.
int flakyAttempts = 0;

struct Flaky
{
  Flaky()
  {
    if (++flakyAttempts == 1)
    {
      throw std::runtime_error("first creation fails");
    }
  }
  static boost::shared_ptr<Flaky> const& Instance()
  {
    static boost::shared_ptr<Flaky> inst_handle;
    static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
    return CreateSingletonOnce(inst_handle, inst_hint,
                               [] { return boost::shared_ptr<Flaky>(new Flaky); });
  }
};

TEST(SingletonTest, FailedCreationReleasesTheMutexAndIsRetried)
{
  if (flakyAttempts != 0)
  {
    GTEST_SKIP() << "the singleton was created by an earlier repetition";
  }
  EXPECT_THROW(Flaky::Instance(), std::runtime_error);
  // The lock was released on the way out: another thread can take it.
  bool otherGotIt = false;
  boost::thread other(
      [&]
      {
        // The mutex is unlocked only if try_lock succeeded, so it is not left held for later
        // tests.
        otherGotIt = StaticMutex::Instance().try_lock();
        if (otherGotIt)
        {
          StaticMutex::Instance().unlock();
        }
      });
  other.join();
  EXPECT_TRUE(otherGotIt);
  // The retry builds the object on the second attempt. The call after it returns the stored object
  // without constructing again, so the count stays at 2.
  ASSERT_TRUE(Flaky::Instance());
  EXPECT_EQ(2, flakyAttempts);
  Flaky::Instance();
  EXPECT_EQ(2, flakyAttempts);
}

// Requested from this unit's static initialisation, whichever unit is initialised first.
boost::shared_ptr<Inner> const earlyInner = Inner::Instance();

TEST(SingletonTest, CreationFromAStaticInitialiserWorks)
{
  // earlyInner was built during static initialisation, before main. Later calls must return that
  // same object.
  ASSERT_TRUE(earlyInner);
  EXPECT_EQ(earlyInner, Inner::Instance());
}

}  // namespace
