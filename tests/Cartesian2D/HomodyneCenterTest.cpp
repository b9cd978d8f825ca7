// The echo-centre estimate of half-echo k-space: worked profiles for every kind of requested
// centre, the noise threshold and peak search, and the k-space it refuses.
#include "Cartesian2D/Homodyne.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cartesian2D/HomodyneProbe.h"
#include "support/ArrayCompare.h"

namespace
{

using Cartesian2DTest::ReconMessage;
using VoRecon::Cartesian2D::Homodyne;
typedef std::complex<float> Complex;

// k-space of n samples by the given number of lines; line `line` holds the real values, the
// other lines are zero.
blitz::Array<Complex, 2> KSpace(std::vector<float> const& values, int lines, int line = 0)
{
  int const n = static_cast<int>(values.size());
  blitz::Array<Complex, 2> k(n, lines, blitz::ColumnMajorArray<2>());
  k = Complex(0.0f, 0.0f);
  for (int i = 0; i < n; ++i)
  {
    k(i, line) = Complex(values[i], 0.0f);
  }
  return k;
}

struct Expectation
{
  int requestedCenter;
  int center;
};

void ExpectCenters(blitz::Array<Complex, 2> const& kSpace, std::vector<Expectation> const& cases,
                   float snr, int peakIndex)
{
  for (Expectation const& c : cases)
  {
    SCOPED_TRACE("requested centre " + std::to_string(c.requestedCenter));
    float measured = -1.0f;
    EXPECT_EQ(Homodyne::CalculateCenter(measured, kSpace, c.requestedCenter), c.center);
    EXPECT_EQ(Homodyne::CalculateCenter(kSpace, c.requestedCenter), c.center);
    EXPECT_FLOAT_EQ(measured, snr);
  }
  // Requests of 1 or less give the peak alone.
  EXPECT_EQ(Homodyne::CalculateCenter(kSpace, 1), peakIndex);
}

TEST(HomodyneCenterTest, AllZeroKSpace)
{
  // No energy: peak 0, SNR 0; every request above 1 gives half the profile length.
  blitz::Array<Complex, 2> const k = KSpace(std::vector<float>(16, 0.0f), 2);
  ExpectCenters(k, {{-3, 0}, {0, 0}, {1, 0}, {2, 8}, {3, 8}, {4, 8}, {7, 8}, {8, 8}, {100, 8}},
                0.0f, 0);
}

TEST(HomodyneCenterTest, NoiseThresholdAndPeak)
{
  // Profile 0, 1, 9, 4, 1, 0, 0, 0, 0, 4: the last element is the noise (mean 4, no spread),
  // leaving 5 at position 2; the running sum reaches its total at once, so the estimate is 0.
  blitz::Array<Complex, 2> const k = KSpace({0, 1, 3, 2, 1, 0, 0, 0, 0, 2}, 2);
  ExpectCenters(k, {{-1, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 4}, {5, 2}, {6, 2}}, 1.25f, 2);
  // The single profiled line is line M/2 - 1: here line 0 of 2, line 1 of 4.
  EXPECT_EQ(Homodyne::CalculateCenter(KSpace({0, 1, 3, 2, 1, 0, 0, 0, 0, 2}, 4, 1), 2), 2);
  EXPECT_EQ(Homodyne::CalculateCenter(KSpace({0, 1, 3, 2, 1, 0, 0, 0, 0, 2}, 4, 2), 2), 5);
}

TEST(HomodyneCenterTest, RunningSumEstimate)
{
  // Profile 0, 0, 1, 16, 4, eleven 1s, four 0s: no noise (mean 0, so the SNR is the peak 16),
  // peak at 3; the running sum ends at 32 and stays below 95 % up to position 13: estimate 6.
  std::vector<float> values = {0, 0, 1, 4, 2};
  values.insert(values.end(), 11, 1.0f);
  values.insert(values.end(), 4, 0.0f);
  blitz::Array<Complex, 2> const k = KSpace(values, 1);
  ExpectCenters(k,
                {{1, 3}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 6}, {50, 6}},
                16.0f, 3);
}

TEST(HomodyneCenterTest, PeakComesFromTheFirstHalf)
{
  // The largest energy at position 7 of 12 does not count; the earliest of two equal values
  // in the first half does. Profiles shorter than 10 have no noise region.
  EXPECT_EQ(Homodyne::CalculateCenter(KSpace({1, 2, 3, 3, 1, 0, 0, 9, 0, 0, 0, 0}, 2), 1), 2);
  float snr = 0.0f;
  EXPECT_EQ(Homodyne::CalculateCenter(snr, KSpace({0, 2, -3, 1, 5, 3, 0, 0}, 2), 1), 2);
  EXPECT_EQ(snr, 9.0f);
  // A largest value at position 0 gives 0, as no peak at all does.
  EXPECT_EQ(Homodyne::CalculateCenter(KSpace({5, 1, 1, 0, 0, 0}, 2), 1), 0);
}

TEST(HomodyneCenterTest, ProfileStepsInPlace)
{
  // Noise region of 2 (mean 1.5, deviation 0.5, threshold 3): values above it lose it, the
  // rest become 0, and the profile becomes its running sum.
  blitz::Array<float, 1> profile(20);
  float const values[20] = {0, 4, 9, 3, 7, 2, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 2};
  for (int i = 0; i < 20; ++i)
  {
    profile(i) = values[i];
  }
  int peakIndex = -1;
  EXPECT_FLOAT_EQ(Homodyne::CalculateSnr(profile, peakIndex), 6.0f / 1.5f);
  EXPECT_EQ(peakIndex, 2);
  EXPECT_TRUE(VoTest::ArrayNear(
      profile, {0, 1, 7, 7, 11, 11, 11, 11, 11, 11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13},
      VoTest::Elementwise(0.0)));
}

TEST(HomodyneCenterTest, OneSampleLines)
{
  blitz::Array<Complex, 2> const k = KSpace({3}, 2);
  ExpectCenters(k, {{-1, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 0.0f, 0);
}

TEST(HomodyneCenterTest, KSpaceOfAnyLayout)
{
  // The transposed view of a (lines, samples) array is the same k-space.
  std::vector<float> values = {0, 0, 1, 4, 2};
  values.insert(values.end(), 11, 1.0f);
  values.insert(values.end(), 4, 0.0f);
  blitz::Array<Complex, 2> stored(3, 20);
  stored = Complex(0.0f, 0.0f);
  for (int i = 0; i < 20; ++i)
  {
    stored(1, i) = Complex(0.0f, values[i]);
  }
  blitz::Array<Complex, 2> const k = stored.transpose(1, 0);
  EXPECT_EQ(Homodyne::CalculateCenter(k, 3), 6);
  EXPECT_EQ(Homodyne::CalculateCenter(k, 1), 3);
}

TEST(HomodyneCenterTest, KSpaceItCannotProfileIsRefused)
{
  struct Case
  {
    int samples, lines, requestedCenter;
    std::string message;
  };
  std::string const noSamples =
      "Homodyne::CalculateCenter: K-space has no samples along the "
      "readout. K-space[0 by ";
  std::string const oneLine =
      "Homodyne::CalculateCenter: K-space needs two lines or more to "
      "profile its middle line. K-space[8 by ";
  for (Case const& c :
       {Case{0, 4, 1, noSamples + "4]"}, Case{0, 4, 2, noSamples + "4]"},
        Case{8, 1, 2, oneLine + "1]"}, Case{8, 1, 0, oneLine + "1]"},
        Case{8, 0, -5, oneLine + "0]"}, Case{8, 1, 1, ""}, Case{8, 1, 3, ""}, Case{8, 0, 3, ""}})
  {
    SCOPED_TRACE(c.message);
    blitz::Array<Complex, 2> k(c.samples, c.lines);
    k = Complex(1.0f, 0.0f);
    EXPECT_EQ(ReconMessage([&] { Homodyne::CalculateCenter(k, c.requestedCenter); }), c.message);
  }
}

}  // namespace
