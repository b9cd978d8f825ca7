// Timing probes: the traced lines of both behaviours, the statistics and resets.

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "System/Trace/Trace.h"
#include "System/Utilities/TimeTracker.h"
#include "support/TraceCapture.h"

namespace VoSystem
{

// Feeds chosen durations to a tracker, so that its statistics can be checked exactly.
class TimeTrackerTestAccess
{
public:
  // Starts the tracker and records a chosen duration as one finished iteration, so the statistics
  // can be checked without relying on the clock.
  static void Iteration(TimeTracker& tracker, boost::posix_time::time_duration const& duration)
  {
    tracker.Start();
    tracker.Record(duration);
  }
};

}  // namespace VoSystem

namespace
{

using boost::posix_time::milliseconds;
using VoSystem::TimeTracker;
using VoTest::TraceCapture;

boost::shared_ptr<VoSystem::Trace> const& TestTrace()
{
  // One trace shared by all tests here, made on the first call; the captures read its buffer.
  static boost::shared_ptr<VoSystem::Trace> const trace(new VoSystem::Trace("TimeTrackerTest"));
  return trace;
}

// Seconds, a point and nine digits.
bool IsDuration(std::string const& text)
{
  // Matches, for example, "0.000123456": whole seconds, a point and exactly nine fractional
  // digits.
  return std::regex_match(text, std::regex("[0-9]+\\.[0-9]{9}"));
}

// A Scoped tracker is running from construction and already counts one iteration. It traces "Seg
// Entering" and, on destruction, "Seg Exiting, Time" with a duration, and both lines carry the
// caller's location, not this file's.
TEST(TimeTrackerTest, ScopedTrackerTracesEntryAndExit)
{
  TraceCapture const capture(TestTrace()->Buffer());
  VoSystem::CodeLocation const site("Caller", 77, "Work");
  {
    TimeTracker const tracker(site, "Seg", VoSystem::TraceLevel::Info, TestTrace(),
                              TimeTracker::Mode::Scoped);
    EXPECT_TRUE(tracker.Running());
    EXPECT_EQ(tracker.Iterations(), 1u);
  }
  std::vector<std::string> const bodies = capture.Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], "Seg Entering");
  std::string const prefix = "Seg Exiting, Time ";
  ASSERT_EQ(bodies[1].rfind(prefix, 0), 0u) << bodies[1];
  EXPECT_TRUE(IsDuration(bodies[1].substr(prefix.size()))) << bodies[1];
  for (VoSystem::TraceEntry const* entry : capture.Entries())
  {
    EXPECT_STREQ(entry->Header().Location().FileName(), "Caller");
    EXPECT_EQ(entry->Header().Location().LineNumber(), 77);
    EXPECT_STREQ(entry->Header().Location().FunctionName(), "Work");
  }
}

// In Iterations mode the tracker starts idle. Start traces "Entering iteration 1", a second Start
// while running is ignored, and Stop traces the iteration's time and the running total, which are
// equal after one iteration.
TEST(TimeTrackerTest, IterationTexts)
{
  TraceCapture const capture(TestTrace()->Buffer());
  TimeTracker tracker(VO_CODE_LOCATION, "It", VoSystem::TraceLevel::Info, TestTrace(),
                      TimeTracker::Mode::Iterations);
  EXPECT_FALSE(tracker.Running());
  tracker.Start();
  tracker.Start();  // already running: not counted, not traced
  tracker.Stop();
  std::vector<std::string> const bodies = capture.Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], "It Entering iteration 1");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(
      bodies[1], parts,
      std::regex("It Exiting iteration 1, This iteration took (\\S+), Total time (\\S+)")))
      << bodies[1];
  EXPECT_TRUE(IsDuration(parts[1].str()));
  EXPECT_EQ(parts[1].str(), parts[2].str());
  EXPECT_EQ(tracker.Iterations(), 1u);
}

TEST(TimeTrackerTest, StopWhileStoppedDoesNothing)
{
  TimeTracker tracker(VO_CODE_LOCATION, "Idle", VoSystem::TraceLevel::Info, TestTrace(),
                      TimeTracker::Mode::Iterations);
  // The capture starts after construction, so only what Stop writes is seen.
  TraceCapture const capture(TestTrace()->Buffer());
  EXPECT_EQ(tracker.Stop(), boost::posix_time::time_duration(0, 0, 0, 0));
  EXPECT_TRUE(capture.Bodies().empty());
  EXPECT_EQ(tracker.Iterations(), 0u);
}

// Iterations of 1, 3 and 2 ms give a min of 1, a max of 3 and a total of 6 ms. The summary prints
// them as seconds with nine digits, and a summary at Debug is not recorded by this trace.
TEST(TimeTrackerTest, StatisticsAndSummary)
{
  TimeTracker tracker(VO_CODE_LOCATION, "St", VoSystem::TraceLevel::Info, TestTrace(),
                      TimeTracker::Mode::Iterations);
  VoSystem::TimeTrackerTestAccess::Iteration(tracker, milliseconds(1));
  VoSystem::TimeTrackerTestAccess::Iteration(tracker, milliseconds(3));
  VoSystem::TimeTrackerTestAccess::Iteration(tracker, milliseconds(2));
  EXPECT_EQ(tracker.Iterations(), 3u);
  EXPECT_EQ(tracker.Min(), milliseconds(1));
  EXPECT_EQ(tracker.Max(), milliseconds(3));
  EXPECT_EQ(tracker.Total(), milliseconds(6));

  TraceCapture const capture(TestTrace()->Buffer());
  tracker.TraceSummary();
  tracker.TraceSummary(VoSystem::TraceLevel::Debug);  // below the include level: not recorded
  std::vector<std::string> const bodies = capture.Bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0],
            "St Summary: Iterations 3, Min Time 0.001000000, Max Time 0.003000000, "
            "Total Time 0.006000000");
}

// Reset leaves the figures as they are (2 iterations, 9 ms) until the next Start clears them.
// After a 7 ms iteration the count is 1 and min, max and total are all 7 ms; a later 6 ms
// iteration lowers Min to 6, so Min restarted from the new iteration.
TEST(TimeTrackerTest, ResetTakesEffectAtTheNextStart)
{
  TimeTracker tracker(VO_CODE_LOCATION, "Rs", VoSystem::TraceLevel::Info, TestTrace(),
                      TimeTracker::Mode::Iterations);
  VoSystem::TimeTrackerTestAccess::Iteration(tracker, milliseconds(4));
  VoSystem::TimeTrackerTestAccess::Iteration(tracker, milliseconds(5));
  tracker.Reset();
  EXPECT_EQ(tracker.Iterations(), 2u);
  EXPECT_EQ(tracker.Total(), milliseconds(9));
  VoSystem::TimeTrackerTestAccess::Iteration(tracker, milliseconds(7));
  EXPECT_EQ(tracker.Iterations(), 1u);
  EXPECT_EQ(tracker.Min(), milliseconds(7));
  EXPECT_EQ(tracker.Max(), milliseconds(7));
  EXPECT_EQ(tracker.Total(), milliseconds(7));
  VoSystem::TimeTrackerTestAccess::Iteration(tracker, milliseconds(6));
  EXPECT_EQ(tracker.Min(), milliseconds(6));
}

// A tracker destroyed while running writes no exit line; only the entering line appears.
TEST(TimeTrackerTest, RunningIterationTrackerEndsSilently)
{
  TraceCapture const capture(TestTrace()->Buffer());
  {
    TimeTracker tracker(VO_CODE_LOCATION, "Open", VoSystem::TraceLevel::Info, TestTrace(),
                        TimeTracker::Mode::Iterations);
    tracker.Start();
  }
  std::vector<std::string> const bodies = capture.Bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], "Open Entering iteration 1");
}

// A mode value outside the named ones behaves like Iterations and stays idle until started. Guard
// starts the tracker on construction and stops it on destruction, which counts one iteration.
TEST(TimeTrackerTest, AnyOtherModeIteratesAndGuardTimesAScope)
{
  TimeTracker tracker(VO_CODE_LOCATION, "Gd", VoSystem::TraceLevel::Info, TestTrace(),
                      static_cast<TimeTracker::Mode>(7));
  EXPECT_FALSE(tracker.Running());
  auto const start = std::chrono::steady_clock::now();
  {
    TimeTracker::Guard const guard(tracker);
    EXPECT_TRUE(tracker.Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  auto const elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(tracker.Running());
  EXPECT_EQ(tracker.Iterations(), 1u);
  // The measured time reflects the sleep and the time that the scope took; the bounds are
  // loose because the tick rate comes from the processor's reported speed, which may differ
  // from the counter's rate.
  EXPECT_GE(tracker.Total(), milliseconds(5));
  // The upper bound is 300 times the wall-clock time measured around the scope.
  EXPECT_LT(tracker.Total(),
            boost::posix_time::microseconds(
                300 * std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
}

// The default level is Notice. The default trace is one shared trace whose "TimeTracker" buffer
// holds 100 entries of 128 bytes, and NoMessage is an empty string.
TEST(TimeTrackerTest, Defaults)
{
  EXPECT_EQ(TimeTracker::DefaultTraceLevel(), VoSystem::TraceLevel::Notice);
  EXPECT_EQ(TimeTracker::DefaultTrace().get(), TimeTracker::DefaultTrace().get());
  EXPECT_STREQ(TimeTracker::DefaultTrace()->Buffer().Name(), "TimeTracker");
  EXPECT_EQ(TimeTracker::DefaultTrace()->Buffer().NumberEntries(), 100u);
  EXPECT_EQ(TimeTracker::DefaultTrace()->Buffer().BytesPerEntry(), 128u);
  EXPECT_TRUE(TimeTracker::NoMessage().empty());
}

}  // namespace
