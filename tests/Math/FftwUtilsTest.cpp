// FFT plans: the enumerations, planner failures, untouched data under Estimate, and the
// planner lock.
#include "Math/FftFixtures.h"
#include "Math/FftwUtils.h"

#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <complex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using VoMath::FftwTraits;
using VoMath::FftwUtils;
using VoMath::TransformDirection;
using VoMath::TransformScheme;
using VoMathTest::Est;
using VoMathTest::Fwd;
using VoMathTest::Inv;
using VoMathTest::Msr;

// Executes a single-precision plan; the overload on the plan type lets typed tests call one name.
void Run(fftwf_plan plan)
{
  fftwf_execute(plan);
}
void Run(fftw_plan plan)
{
  fftw_execute(plan);
}

// Pins the numbers of the enumerations. FftwSign gives FFTW's exponent sign, -1 forward and +1
// inverse, and FftwFlags gives each scheme's planner flags.
TEST(FftwEnumerations, KeepTheirNumbers)
{
  EXPECT_EQ(static_cast<int>(Fwd), 4230);
  EXPECT_EQ(static_cast<int>(Inv), 8742);
  EXPECT_EQ(static_cast<int>(Msr), 9832);
  EXPECT_EQ(static_cast<int>(Est), 3909);
  EXPECT_EQ(VoMath::FftwSign(Fwd), -1);
  EXPECT_EQ(VoMath::FftwSign(Inv), +1);
  EXPECT_EQ(VoMath::FftwFlags(Msr), 0u);
  EXPECT_EQ(VoMath::FftwFlags(Est), 64u);
}

template <typename T>
class FftwPlanTyped : public ::testing::Test
{
};
using ElementTypes = ::testing::Types<std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(FftwPlanTyped, ElementTypes);

// Fails when the call returns, and checks the message when it throws std::runtime_error; any other
// exception escapes and fails the test.
template <typename Call>
void ExpectPlanFailure(Call call)
{
  try
  {
    call();
    ADD_FAILURE() << "a plan was made";
  }
  catch (std::runtime_error const& error)
  {
    EXPECT_STREQ(error.what(), "FFTW plan creation failure!");
  }
}

TYPED_TEST(FftwPlanTyped, EmptyOrNegativeShapesHaveNoPlan)
{
  using T = TypeParam;
  using Dims = typename FftwTraits<T>::Dims;
  std::vector<T> data(8, T(1, 2));
  // For n = 0 and n = -1, tries the single-line, batched and strided-array overloads.
  for (int n : {0, -1})
  {
    SCOPED_TRACE("n = " + std::to_string(n));
    ExpectPlanFailure([&] { FftwUtils::CreatePlan<T, Fwd, Est>(data.data(), n); });
    ExpectPlanFailure([&] { FftwUtils::CreatePlan<T, Inv, Msr>(data.data(), n); });
    Dims const transformed = {n, 1, 1};
    Dims const batch = {2, 4, 4};
    ExpectPlanFailure(
        [&] { FftwUtils::CreatePlan<T, Fwd, Est>(data.data(), 1, &transformed, 1, &batch); });
    int const dims[2] = {4, n};
    int const strides[2] = {1, 4};
    ExpectPlanFailure([&] { FftwUtils::CreatePlan<T, Inv, Est>(data.data(), 2, dims, strides); });
  }
  // A negative batch length, and a negative rank in the batched overload, fail the same way.
  Dims const transformed = {4, 1, 1};
  Dims const negativeBatch = {-1, 4, 4};
  ExpectPlanFailure(
      [&] { FftwUtils::CreatePlan<T, Fwd, Est>(data.data(), 1, &transformed, 1, &negativeBatch); });
  ExpectPlanFailure(
      [&] { FftwUtils::CreatePlan<T, Fwd, Est>(data.data(), -1, &transformed, 0, &transformed); });
  // No failed planning wrote the data.
  EXPECT_EQ(data, std::vector<T>(8, T(1, 2)));
}

TYPED_TEST(FftwPlanTyped, NegativeRankFailsBeforePlanning)
{
  // Under the address sanitizer, the impossible allocation that a negative rank leads to is
  // skipped.
  VO_SKIP_IMPOSSIBLE_ALLOCATION_UNDER_ASAN();
  using T = TypeParam;
  T value(1, 0);
  int const dims[1] = {1};
  // A negative rank in the strided-array overload throws std::bad_alloc, not the plan-failure
  // error.
  EXPECT_THROW((FftwUtils::CreatePlan<T, Fwd, Est>(&value, -1, dims, dims)), std::bad_alloc);
}

TYPED_TEST(FftwPlanTyped, EmptyBatchTransformsNothing)
{
  using T = TypeParam;
  using Dims = typename FftwTraits<T>::Dims;
  std::vector<T> data = {T(1, 0), T(2, 0), T(3, 0), T(4, 0)};
  Dims const transformed = {4, 1, 1};
  // A batch of length 0 still gives a plan, and executing it writes nothing.
  Dims const batch = {0, 4, 4};
  auto plan = FftwUtils::CreatePlan<T, Fwd, Est>(data.data(), 1, &transformed, 1, &batch);
  Run(plan);
  FftwUtils::DestroyPlan<T>(plan);
  EXPECT_EQ(data, (std::vector<T>{T(1, 0), T(2, 0), T(3, 0), T(4, 0)}));
}

// Estimate plans leave the array alone; a forward and an inverse plan of one shape give
// the input times the number of transformed points.
TYPED_TEST(FftwPlanTyped, EstimateKeepsDataAndRoundTripScales)
{
  using T = TypeParam;
  int const dims[2] = {3, 5};
  int const strides[2] = {5, 1};  // row-major
  std::vector<T> original;
  for (int k = 0; k < 15; ++k)
  {
    original.emplace_back(k % 4 - 1.5, 0.5 * (k % 3));
  }
  std::vector<T> data = original;
  // Three plans on one array before any execution; Estimate planning must leave every element as
  // it was.
  auto forward = FftwUtils::CreatePlan<T, Fwd, Est>(data.data(), 2, dims, strides);
  auto inverse = FftwUtils::CreatePlan<T, Inv, Est>(data.data(), 2, dims, strides);
  auto line = FftwUtils::CreatePlan<T, Fwd, Est>(data.data(), 15);
  EXPECT_EQ(data, original) << "planning touched the data";
  Run(forward);
  Run(inverse);
  for (int k = 0; k < 15; ++k)
  {
    // The 3*5 array has 15 points, so the round trip multiplies each element by 15.
    EXPECT_NEAR(std::abs(data[k] - original[k] * static_cast<typename T::value_type>(15)), 0.0,
                1e-4);
  }
  FftwUtils::DestroyPlan<T>(forward);
  FftwUtils::DestroyPlan<T>(inverse);
  FftwUtils::DestroyPlan<T>(line);
}

TEST(FftwPlannerLock, CreationAndDestructionWaitForTheLock)
{
  std::vector<std::complex<float>> data(64);
  std::atomic<int> stage(0);
  std::thread worker;
  {
    // Holds the planner lock; the scope closes before the join, because joining while holding the
    // lock would deadlock the worker.
    boost::mutex::scoped_lock hold(*FftwUtils::ourMutex);
    worker = std::thread(
        [&]
        {
          auto plan = FftwUtils::CreatePlan<std::complex<float>, Fwd, Est>(data.data(), 64);
          stage = 1;
          FftwUtils::DestroyPlan<std::complex<float>>(plan);
          stage = 2;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After 100 ms, the worker must still be blocked in CreatePlan.
    EXPECT_EQ(stage, 0) << "a plan was made without the planner lock";
  }
  worker.join();
  EXPECT_EQ(stage, 2);

  // The lock is free again after every way out, failures included.
  EXPECT_THROW((FftwUtils::CreatePlan<std::complex<double>, Fwd, Est>(nullptr, 0)),
               std::runtime_error);
  // try_lock succeeds only when the failed CreatePlan released the lock as it threw.
  EXPECT_TRUE(FftwUtils::ourMutex->try_lock());
  FftwUtils::ourMutex->unlock();
}

TEST(FftwPlannerLock, ManyThreadsPlanAndDestroyTogether)
{
  std::vector<std::thread> threads;
  std::atomic<int> failures(0);
  // Eight threads, 40 rounds each, mix strided Estimate plans and single-line Measure plans; any
  // exception counts as a failure.
  for (int t = 0; t < 8; ++t)
  {
    threads.emplace_back(
        [&failures, t]
        {
          std::vector<std::complex<double>> data(64);
          for (int round = 0; round < 40; ++round)
          {
            // The first extent cycles through 4..8, and the line length (below) through 8..16, so
            // the plans vary across rounds and threads.
            int const dims[2] = {4 + (round + t) % 5, 8};
            int const strides[2] = {1, 8};
            try
            {
              auto plan = FftwUtils::CreatePlan<std::complex<double>, Inv, Est>(data.data(), 2,
                                                                                dims, strides);
              auto line =
                  FftwUtils::CreatePlan<std::complex<double>, Fwd, Msr>(data.data(), 8 + round % 9);
              FftwUtils::DestroyPlan<std::complex<double>>(line);
              FftwUtils::DestroyPlan<std::complex<double>>(plan);
            }
            catch (...)
            {
              ++failures;
            }
          }
        });
  }
  for (auto& thread : threads)
  {
    thread.join();
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
