// Counting conditions: credited completions, blocking pends, time-outs and count limits.

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "System/Threading/CountingCondition.h"
#include "support/Waiting.h"

namespace
{

using boost::posix_time::milliseconds;
using VoSystem::CountingCondition;

// Runs a pend on a thread of its own and tells whether it has returned.
class PendingThread
{
public:
  // The thread starts inside the constructor. The lambda holds its own copy of action, so the
  // caller's callable may go out of scope. done_ is declared before thread_, so it is initialised
  // first and the new thread never reads an unset flag.
  template <class Action>
  explicit PendingThread(Action action)
      : done_(false),
        thread_(
            [this, action]()
            {
              action();
              // This is set only after action has returned, so Done() and WaitDone() report a pend
              // that has really finished. It does not report one that has merely started.
              done_ = true;
            })
  {
  }
  // Joining keeps the thread from outliving the test's locals, which the actions capture by
  // reference. A pend that never returns blocks here.
  ~PendingThread()
  {
    if (thread_.joinable())
    {
      thread_.join();
    }
  }
  bool Done() const { return done_; }
  // Waits for the pend to return; false only when the last guard passed first.
  bool WaitDone()
  {
    return VoTest::WaitUntil([this] { return done_.load(); });
  }

private:
  std::atomic<bool> done_;
  std::thread thread_;
};

// This fixed pause gives the other thread time to reach its pend. A later EXPECT_FALSE(Done())
// relies on it to show that the pend is really blocked.
void Settle()
{
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(CountingConditionTest, EarlyCompletionsAreCredited)
{
  // Completions that arrive before any pend are kept as credit. After Post(3) and Complete(3),
  // Outstanding reads -3. PendAll then uses up the credit and leaves both counters at zero.
  CountingCondition condition(0);
  condition.Post(3);
  condition.Complete(3);
  EXPECT_EQ(condition.Outstanding(), -3);
  condition.PendAll();  // returns at once
  EXPECT_EQ(condition.Outstanding(), 0);
  EXPECT_EQ(condition.Posted(), 0);
}

TEST(CountingConditionTest, PendWaitsForEveryCompletion)
{
  CountingCondition condition(0);
  condition.Post(2);
  PendingThread waiter([&] { condition.PendAll(); });
  Settle();
  condition.Complete(1);
  Settle();
  // One of the two posted units has completed, so the pend must still be waiting.
  EXPECT_FALSE(waiter.Done());
  condition.Complete(1);
  EXPECT_TRUE(waiter.WaitDone());
}

TEST(CountingConditionTest, InitialCountIsPosted)
{
  // The constructor's count is treated as already posted, so Pend(2) waits for two completions.
  CountingCondition condition(2);
  EXPECT_EQ(condition.Posted(), 2);
  PendingThread waiter([&] { condition.Pend(2); });
  Settle();
  EXPECT_FALSE(waiter.Done());
  condition.Complete(2);
  EXPECT_TRUE(waiter.WaitDone());
}

TEST(CountingConditionTest, PendAllWithNothingPostedReturnsAtOnce)
{
  CountingCondition condition(0);
  condition.PendAll();
  // A timed pend returns a pair: whether it succeeded, and how many units are still owed.
  EXPECT_EQ(condition.PendAll(milliseconds(1)), std::make_pair(true, 0UL));
  // Also while a timed-out pend left units outstanding.
  condition.Post(1);
  // The timed pend gives up with one unit owed. The untimed PendAll after it is expected to return
  // at once, yet it still leaves that unit counted.
  EXPECT_EQ(condition.PendAll(milliseconds(10)), std::make_pair(false, 1UL));
  condition.PendAll();
  EXPECT_EQ(condition.Outstanding(), 1);
}

TEST(CountingConditionTest, TimedPendGivesUpAndLeavesUnitsOwed)
{
  CountingCondition condition(0);
  condition.Post(2);
  condition.Complete(1);  // arrives before the pend: credited
  // With two units posted and one credited early, the pend times out owing exactly one.
  EXPECT_EQ(condition.PendAll(milliseconds(20)), std::make_pair(false, 1UL));
  condition.Complete(1);
  EXPECT_EQ(condition.Outstanding(), 0);
  condition.Pend(0);  // nothing owed any more: returns at once
}

TEST(CountingConditionTest, PendOfZeroWaitsForWhatATimedPendLeft)
{
  CountingCondition condition(0);
  condition.Post(1);
  // Unlike the PendAll case above, Pend(0) is expected to block until the unit left by this timed
  // pend completes.
  EXPECT_EQ(condition.Pend(milliseconds(10), 1), std::make_pair(false, 1UL));
  PendingThread waiter([&] { condition.Pend(0); });
  Settle();
  EXPECT_FALSE(waiter.Done());
  condition.Complete(1);
  EXPECT_TRUE(waiter.WaitDone());
}

TEST(CountingConditionTest, TimedPendSucceedsWhenCompletedInTime)
{
  CountingCondition condition(0);
  condition.Post(1);
  // The value 99 shows whether result was ever written. result is written on the waiter thread and
  // read here only after WaitDone has seen done_, which is set after the assignment.
  std::pair<bool, unsigned long> result(false, 99);
  PendingThread waiter([&] { result = condition.Pend(VoTest::LastGuardTime(), 1); });
  Settle();
  condition.Complete(1);
  ASSERT_TRUE(waiter.WaitDone());
  EXPECT_EQ(result, std::make_pair(true, 0UL));
}

TEST(CountingConditionTest, CountsMustFitASignedInt)
{
  // 2147483648 is one past the largest 32-bit signed int, 2147483647. Each entry point is expected
  // to throw positive_overflow on it and leave both counters unchanged. The maximum itself is
  // still accepted.
  EXPECT_THROW(CountingCondition(2147483648UL), boost::numeric::positive_overflow);
  CountingCondition condition(0);
  EXPECT_THROW(condition.Post(2147483648UL), boost::numeric::positive_overflow);
  EXPECT_THROW(condition.Complete(2147483648UL), boost::numeric::positive_overflow);
  EXPECT_THROW(condition.Pend(2147483648UL), boost::numeric::positive_overflow);
  EXPECT_THROW(condition.Pend(milliseconds(1), 2147483648UL), boost::numeric::positive_overflow);
  EXPECT_EQ(condition.Posted(), 0);
  EXPECT_EQ(condition.Outstanding(), 0);
  condition.Post(2147483647UL);
  EXPECT_EQ(condition.Posted(), 2147483647);
}

TEST(CountingConditionTest, WaitingPendIsAnInterruptionPoint)
{
  CountingCondition condition(1);
  std::atomic<bool> interrupted(false);
  // boost::thread is used because std::thread cannot be interrupted. The interrupt must reach the
  // blocked PendAll as boost::thread_interrupted.
  boost::thread waiter(
      [&]
      {
        try
        {
          condition.PendAll();
        }
        catch (boost::thread_interrupted const&)
        {
          interrupted = true;
        }
      });
  Settle();
  waiter.interrupt();
  waiter.join();
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(condition.Outstanding(), 1);  // the units stay owed
}

}  // namespace
