// The error-map cache: the records it computes on the calling thread and on its worker's team,
// the dependent slice ranges, serving several callers at once, failures carried back to the
// caller from the worker, and a process that ends while the worker lives.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <blitz/array.h>
#include <boost/function.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/SliceInfoTable.h"
#include "Gradwarp/ExpandedSphericalHarmonicFunction.h"
#include "Gradwarp/FunctorFixtures.h"
#include "Gradwarp/GradwarpErrorMaps.h"
#include "Gradwarp/PluginFixtures.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TraceCapture.h"
#include "support/Waiting.h"

namespace
{

using ::testing::HasSubstr;
using VoRecon::GradwarpErrorMap;
using VoRecon::GradwarpErrorMaps;

int const XSize = 24;
int const YSize = 20;

boost::shared_ptr<VoRecon::Control::ProcessingControl> StackControl(unsigned int slices)
{
  return GradwarpTest::GradwarpControl(GradwarpTest::AxialStack(slices), XSize, YSize,
                                       VoRecon::GradwarpMode::ThreeD);
}

VoRecon::GradientCoilSphericalHarmonics Coefficients()
{
  return GradwarpTest::HarmonicCoefficients(1);
}

// The messages of the cache's trace recorded since the capture began.
std::vector<std::string> Lines(VoTest::TraceCapture const& capture)
{
  return capture.Bodies();
}

int Count(std::vector<std::string> const& lines, std::string const& prefix)
{
  int count = 0;
  for (std::string const& line : lines)
  {
    count += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  }
  return count;
}

// Runs a call that must not hang (one that does ends the process at the last guard).
template <class Call>
void WithoutHanging(Call&& call)
{
  VoTest::WithoutHang("a call of the error maps", std::forward<Call>(call));
}

// The records, compared with maps of the volume functor prepared for the stack and with the
// dependency range of each slice's z locations.
void ExpectRecordsOfTheStack(GradwarpErrorMaps const& cache, unsigned int slices)
{
  ASSERT_EQ(slices, cache.Count());
  VoRecon::SliceInfoTable const table = GradwarpTest::AxialStack(slices);
  VoRecon::ExpandedSphericalHarmonicFunction functor(
      Coefficients(), XSize, YSize, slices,
      VoRecon::ExpandedSphericalHarmonicFunction::AccessType::ThreeD);
  functor.UpdateSliceInfo(table.FirstSliceCorners(), table.LastSliceCorners(), 1.0f, 1.0f, 1.0f,
                          table.FirstSliceShifts());
  GradwarpTest::MapSet maps(XSize, YSize);
  for (unsigned int s = 0; s < slices; ++s)
  {
    SCOPED_TRACE("slice " + std::to_string(s));
    boost::shared_ptr<GradwarpErrorMap const> const record = cache.Record(s);
    maps.Fill(functor, static_cast<int>(s));
    EXPECT_EQ(s, record->mySlice);
    blitz::Range const all = blitz::Range::all();
    EXPECT_TRUE(
        VoTest::ArrayNear(record->myLocations(all, all, 0), maps.x, VoTest::Elementwise(0.0)));
    EXPECT_TRUE(
        VoTest::ArrayNear(record->myLocations(all, all, 1), maps.y, VoTest::Elementwise(0.0)));
    EXPECT_TRUE(
        VoTest::ArrayNear(record->myLocations(all, all, 2), maps.z, VoTest::Elementwise(0.0)));
    EXPECT_TRUE(VoTest::ArrayNear(record->myWeights, maps.weight, VoTest::Elementwise(0.0)));
    int const first = static_cast<int>(std::floor(blitz::min(maps.z))) - 2;
    int const last = static_cast<int>(std::ceil(blitz::max(maps.z))) + 2;
    int const n = static_cast<int>(slices);
    EXPECT_EQ(std::min(std::max(first, 0), n - 1), record->myFirstDependentSlice);
    EXPECT_EQ(std::min(std::max(last, 0), n - 1), record->myLastDependentSlice);
  }
}

TEST(GradwarpErrorMaps, ComputesEveryGeometricSliceOnTheCallingThread)
{
  GradwarpErrorMaps cache;
  EXPECT_EQ(0u, cache.Count());
  cache.Compute(*StackControl(7), Coefficients());
  ExpectRecordsOfTheStack(cache, 7);
  EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>([&] { cache.Record(7); }),
              HasSubstr("holds no error map for geometric slice 7; it holds 7"));
}

// Without distortion z is the slice itself: slice s depends on s - 2 to s + 2 within the stack.
TEST(GradwarpErrorMaps, DependentSlicesOfAnUndistortedStack)
{
  VoRecon::GradientCoilSphericalHarmonics none{};
  none.GRADWARPTYPE = 3;
  struct Case
  {
    unsigned int slices;
    unsigned int slice;
    int first;
    int last;
  };
  for (Case const c :
       {Case{8, 4, 2, 6}, Case{7, 4, 2, 6}, Case{5, 4, 2, 4}, Case{5, 0, 0, 2}, Case{1, 0, 0, 0}})
  {
    SCOPED_TRACE(std::to_string(c.slices) + " slices, slice " + std::to_string(c.slice));
    GradwarpErrorMaps cache;
    cache.Compute(*StackControl(c.slices), none);
    boost::shared_ptr<GradwarpErrorMap const> const record = cache.Record(c.slice);
    EXPECT_EQ(c.first, record->myFirstDependentSlice);
    EXPECT_EQ(c.last, record->myLastDependentSlice);
    EXPECT_FLOAT_EQ(static_cast<float>(c.slice), record->myLocations(3, 2, 2));
  }
}

TEST(GradwarpErrorMaps, TheFirstComputationServesEveryLaterOne)
{
  GradwarpErrorMaps cache;
  cache.Compute(*StackControl(4), Coefficients());
  boost::shared_ptr<GradwarpErrorMap const> const first = cache.Record(2);
  cache.Compute(*StackControl(9), VoRecon::GradientCoilSphericalHarmonics{});
  EXPECT_EQ(4u, cache.Count());
  EXPECT_EQ(first, cache.Record(2));
  // An empty stack leaves the cache empty, so that the next computation runs.
  GradwarpErrorMaps empty;
  empty.Compute(*GradwarpTest::GradwarpControl(VoRecon::SliceInfoTable(), XSize, YSize),
                Coefficients());
  EXPECT_EQ(0u, empty.Count());
  empty.Compute(*StackControl(3), Coefficients());
  EXPECT_EQ(3u, empty.Count());
}

// A failure leaves the cache empty (no half-filled records), whether it comes before the
// slices (a missing parameter) or from a slice's functor inside the parallel work.
TEST(GradwarpErrorMaps, FailuresLeaveTheCacheEmpty)
{
  GradwarpErrorMaps cache;
  auto missing = StackControl(4);
  missing->Erase("ImageXRes");
  EXPECT_THAT(
      VoTest::ErrorOf<VoTest::ReconException>([&] { cache.Compute(*missing, Coefficients()); }),
      HasSubstr("Param with key ImageXRes not found."));
  EXPECT_EQ(0u, cache.Count());

  auto negative = StackControl(4);
  GradwarpTest::Set(*negative, "ImageYRes", -20);
  EXPECT_THAT(
      VoTest::ErrorOf<VoTest::ReconException>([&] { cache.Compute(*negative, Coefficients()); }),
      HasSubstr("cannot compute error maps of 24 x -20 pixels"));

  auto degenerate = StackControl(4);
  GradwarpTest::Set(*degenerate, "FrequencyPixelScaling", 0.0f);
  EXPECT_THAT(
      VoTest::ErrorOf<VoTest::ReconException>([&] { cache.Compute(*degenerate, Coefficients()); }),
      HasSubstr("cannot be computed with the field-of-view scales"));
  EXPECT_EQ(0u, cache.Count());

  cache.Compute(*StackControl(4), Coefficients());
  ExpectRecordsOfTheStack(cache, 4);
}

TEST(GradwarpErrorMaps, PrepMakesOneCalculatorForMoreThanOneThread)
{
  VoTest::TraceCapture const capture(GradwarpErrorMaps::Trace()->Buffer());
  GradwarpErrorMaps cache;
  cache.Prep(0);
  cache.Prep(1);
  EXPECT_FALSE(cache.HasCalculator());
  cache.Prep(3);
  EXPECT_TRUE(cache.HasCalculator());
  cache.Prep(8);
  std::vector<std::string> const lines = Lines(capture);
  EXPECT_EQ(3, Count(lines, "GradwarpErrorMaps spun-up openmp thread with ID "));
  for (int member = 0; member < 3; ++member)
  {
    EXPECT_EQ(1, Count(lines, "GradwarpErrorMaps spun-up openmp thread with ID " +
                                  std::to_string(member) + ", real thread ID "));
  }
  cache.Stop();
  EXPECT_FALSE(cache.HasCalculator());
  EXPECT_EQ(1, Count(Lines(capture), "GradwarpErrorMaps exiting OpenMP work thread"));

  EXPECT_THROW(cache.Prep(ULONG_MAX), boost::numeric::positive_overflow);
  EXPECT_FALSE(cache.HasCalculator());
}

// The team shares the slices in one block of consecutive slices per thread: with 3 slices and
// 2 threads, thread 0 starts at slice 0 and thread 1 at slice 2; the records equal those
// computed on the calling thread.
TEST(GradwarpErrorMaps, TheWorkersTeamComputesTheSameRecords)
{
  struct Case
  {
    unsigned int slices;
    unsigned long threads;
    std::vector<int> starts;
  };
  for (Case const& c : {Case{3, 2, {0, 2}}, Case{1, 4, {0}}, Case{10, 3, {0, 4, 8}}})
  {
    SCOPED_TRACE(std::to_string(c.slices) + " slices, " + std::to_string(c.threads) + " threads");
    GradwarpErrorMaps cache;
    cache.Prep(c.threads);
    VoTest::TraceCapture const capture(GradwarpErrorMaps::Trace()->Buffer());
    WithoutHanging([&] { cache.Compute(*StackControl(c.slices), Coefficients()); });
    ExpectRecordsOfTheStack(cache, c.slices);
    std::vector<std::string> const lines = Lines(capture);
    EXPECT_EQ(static_cast<int>(c.starts.size()),
              Count(lines, "Initializing SphericalHarmonicFunctor. GeometricSlice is "));
    for (int start : c.starts)
    {
      EXPECT_EQ(1, Count(lines, "Initializing SphericalHarmonicFunctor. GeometricSlice is " +
                                    std::to_string(start)));
    }
  }
}

// Several callers at once: each returns with the records, which were computed once.
TEST(GradwarpErrorMaps, ServesSeveralConcurrentRequests)
{
  for (unsigned long threads : {0ul, 3ul})
  {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    GradwarpErrorMaps cache;
    cache.Prep(threads);
    auto const control = StackControl(8);
    VoTest::TraceCapture const capture(GradwarpErrorMaps::Trace()->Buffer());
    std::atomic<bool> go(false);
    std::vector<std::future<std::size_t>> callers;
    for (int caller = 0; caller < 6; ++caller)
    {
      callers.push_back(std::async(std::launch::async,
                                   [&]
                                   {
                                     while (!go.load())
                                     {
                                       std::this_thread::yield();
                                     }
                                     cache.Compute(*control, Coefficients());
                                     return cache.Count();
                                   }));
    }
    go = true;
    for (auto& caller : callers)
    {
      ASSERT_EQ(std::future_status::ready, caller.wait_for(VoTest::LastGuard));
      EXPECT_EQ(8u, caller.get());
    }
    ExpectRecordsOfTheStack(cache, 8);
    int const team = threads > 1 ? 3 : 1;
    EXPECT_EQ(team,
              Count(Lines(capture), "Initializing SphericalHarmonicFunctor. GeometricSlice is "));
  }
}

// A failure on the worker reaches the caller as the same exception, at once; the worker lives
// on and serves the next request.
TEST(GradwarpErrorMaps, FailuresOnTheWorkerAreRethrownInTheCaller)
{
  GradwarpErrorMaps cache;
  cache.Prep(3);
  auto missing = StackControl(6);
  missing->Erase("SliceTable");
  WithoutHanging(
      [&]
      {
        EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                        [&] { cache.Compute(*missing, Coefficients()); }),
                    HasSubstr("Param with key SliceTable not found."));
      });
  EXPECT_EQ(0u, cache.Count());

  // Thrown by a slice's functor inside the team's parallel work.
  auto degenerate = StackControl(6);
  GradwarpTest::Set(*degenerate, "PhasePixelScaling", std::nanf(""));
  WithoutHanging(
      [&]
      {
        EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                        [&] { cache.Compute(*degenerate, Coefficients()); }),
                    HasSubstr("cannot be computed with the field-of-view scales"));
      });
  EXPECT_EQ(0u, cache.Count());

  WithoutHanging([&] { cache.Compute(*StackControl(6), Coefficients()); });
  ExpectRecordsOfTheStack(cache, 6);
}

TEST(GradwarpErrorMaps, CalculatorCarriesEveryJobsOutcomeBack)
{
  GradwarpErrorMaps::OpenMPCalculator calculator(2);
  EXPECT_EQ(2, calculator.NumThreads());
  std::thread::id worker;
  WithoutHanging([&] { calculator.Compute([&] { worker = std::this_thread::get_id(); }); });
  EXPECT_NE(std::this_thread::get_id(), worker);
  WithoutHanging(
      [&]
      {
        EXPECT_THROW(calculator.Compute([] { throw std::range_error("job failed"); }),
                     std::range_error);
        EXPECT_THROW(calculator.Compute(boost::function<void()>()), boost::bad_function_call);
      });
  int runs = 0;
  WithoutHanging([&] { calculator.Compute([&] { ++runs; }); });
  EXPECT_EQ(1, runs);
}

// In a child process: the process-wide cache with a live worker (idle, after a computation,
// or stopped) does not keep the process from ending. A hang ends the child by its alarm.
void EndWithWorker(int scenario)
{
  alarm(VoTest::LastGuardSeconds);
  char const* const argv[] = {"gradwarptest"};
  VoSystem::ProgramOptions().SetupCommandLine(1, argv);
  try
  {
    boost::shared_ptr<GradwarpErrorMaps> const cache = GradwarpErrorMaps::Instance();
    cache->Prep(4);
    if (scenario >= 1)
    {
      cache->Compute(*StackControl(5), Coefficients());
      if (cache->Count() != 5)
      {
        std::_Exit(2);
      }
    }
    if (scenario == 2)
    {
      cache->Stop();
    }
  }
  catch (std::exception const& error)
  {
    std::fprintf(stderr, "error: %s\n", error.what());
    std::_Exit(1);
  }
  std::exit(0);
}

TEST(GradwarpErrorMapsDeathTest, TheProcessEndsWhileTheWorkerLives)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndWithWorker(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(EndWithWorker(1), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(EndWithWorker(2), ::testing::ExitedWithCode(0), "");
}

}  // namespace
