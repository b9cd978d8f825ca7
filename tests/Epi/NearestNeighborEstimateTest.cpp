// The coefficient estimation of one reference frame: its refusals, the recovery of injected
// odd/even phase errors, shot groups, and the weighting of neighbour products.

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Epi/EpiTestSupport.h"
#include "Epi/NearestNeighborStaticPhaseCorrection.h"
#include "System/Trace/Trace.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TraceCapture.h"

namespace
{

using EpiTest::Complex;
using EpiTest::Frame;
using EpiTest::Parity;
using EpiTest::ReferenceFrame;
using VoRecon::Epi::NearestNeighborStaticPhaseCorrection;
using VoTest::ArrayNear;
using VoTest::Elementwise;
using VoTest::ErrorOf;
using VoTest::ReconException;

// ---------------------------------------------------------------------------------------
// Refusals

TEST(CoefficientEstimation, RefusesWhatItCannotEstimateBeforeWritingAnything)
{
  // Each row names a refusal: the frame shape handed to ReferenceFrame, the lengths of the two
  // output vectors, and a substring the exception text must contain.
  struct Case
  {
    char const* name;
    int views;
    int shots;
    // The two lengths are set apart from the view count so that a mismatch between the vectors, or
    // between the vectors and the readouts, can be provoked on its own.
    int linearLength;
    int constantLength;
    std::string message;
  };
  // Only the count refusals carry this prefix; the extent refusals have their own text.
  std::string const prefix = "Error computing phase correction map, ";
  // OneView pairs a count refusal with vectors of lengths 3 and 4, so the readout count must be
  // checked before the extents. Shot groups use integer division: 7 views in shots of 2 give 3
  // groups and 3 views in shots of 1 give 3, both below four. 5 views over 3 shots give one
  // readout per shot.
  for (Case const& c : std::vector<Case>{
           {"NoView", 0, 1, 0, 0,
            prefix + "at least two readouts are required. Actual number of readouts was: 0"},
           {"OneView", 1, 1, 3, 4,
            prefix + "at least two readouts are required. Actual number of readouts was: 1"},
           {"OneViewPerShot", 5, 3, 5, 5,
            prefix + "at least two readouts per snapshot are required. Actual number of "
                     "readouts/snapshots was: 5/3"},
           {"ShortVectors", 8, 1, 7, 7,
            "Input data extents do not match, linearCoefs=7, constantCoefs=7, numReadouts=8"},
           {"VectorsDiffer", 8, 2, 8, 9,
            "Input data extents do not match, linearCoefs=8, constantCoefs=9, numReadouts=8"},
           {"ThreeViews", 3, 1, 3, 3,
            prefix + "at least four views are required after averaging the shots. Actual "
                     "number of readouts/snapshots was: 3/1"},
           {"ThreeShotGroups", 7, 2, 7, 7,
            prefix + "at least four views are required after averaging the shots. Actual "
                     "number of readouts/snapshots was: 7/2"}})
  {
    SCOPED_TRACE(c.name);
    // Eight samples per view; 0.1 and 0.2 are the injected linear and constant errors, in the
    // order the recovery tests use.
    Frame const frame = ReferenceFrame(8, c.views, c.shots, 0.1f, 0.2f);
    blitz::Array<float, 1> linear(c.linearLength);
    blitz::Array<float, 1> constant(c.constantLength);
    // Both outputs are filled with 7 so that any element written before the throw shows up as a
    // changed value in the exact comparisons below.
    linear = 7.0f;
    constant = 7.0f;
    std::string const what = ErrorOf<ReconException>(
        [&]
        {
          // The last two arguments are the weighting and projection switches, both off here.
          NearestNeighborStaticPhaseCorrection::ComputePhaseCorrectionCoefficients(
              linear, constant, frame, c.shots, false, false);
        });
    EXPECT_THAT(what, testing::HasSubstr(c.message));
    // A tolerance of zero: the refused call must leave every output element bit for bit as it was.
    EXPECT_TRUE(ArrayNear(linear, std::vector<float>(c.linearLength, 7.0f), Elementwise(0.0)));
    EXPECT_TRUE(ArrayNear(constant, std::vector<float>(c.constantLength, 7.0f), Elementwise(0.0)));
  }
}

// ---------------------------------------------------------------------------------------
// Recovery of injected errors

struct Injected
{
  char const* name;
  // Readout samples per view; views and shots give the frame shape and the shot-group size S.
  int samples;
  int views;
  int shots;
  float a;  // linear error, radians per readout sample
  float b;  // constant error, radians
  // The last two fields are passed straight through as the weighting and projection switches.
  bool weight;
  bool projection;
};

// An empty fixture, present only so that the cases below can be instantiated by value.
class InjectedErrors : public testing::TestWithParam<Injected>
{
};

// View v (of shot group g = v / S) carries exp(i sigma(g) (a x' + b)); the estimate must give
// it linear -sigma(g) a and constant -sigma(g) b, which cancel the error, and leave the frame.
TEST_P(InjectedErrors, AreRecovered)
{
  Injected const& c = GetParam();
  Frame const frame = ReferenceFrame(c.samples, c.views, c.shots, c.a, c.b);
  // A separate copy, so the final exact check can show that the estimate reads the frame and never
  // writes to it.
  Frame const before = frame.copy();
  // One coefficient per view, as the extent check requires.
  blitz::Array<float, 1> linear(c.views);
  blitz::Array<float, 1> constant(c.views);
  NearestNeighborStaticPhaseCorrection::ComputePhaseCorrectionCoefficients(
      linear, constant, frame, c.shots, c.weight, c.projection);

  std::vector<float> expectedLinear;
  std::vector<float> expectedConstant;
  for (int v = 0; v < c.views; ++v)
  {
    // With S greater than 1, every view in a shot group takes the sign of its group; for example,
    // S = 2 and view 5 give group 2. A shot count of 0 or 1 uses the view index itself, which is
    // why ZeroShotsAreOne expects the single-shot result.
    float const sigma = Parity(c.shots > 1 ? v / c.shots : v);
    expectedLinear.push_back(-sigma * c.a);
    expectedConstant.push_back(-sigma * c.b);
  }
  // Tolerance: 1e-5 rad per sample and 1e-4 rad, a thousandth of the smallest injected error.
  EXPECT_TRUE(ArrayNear(linear, expectedLinear, Elementwise(1e-5)));
  EXPECT_TRUE(ArrayNear(constant, expectedConstant, Elementwise(1e-4)));
  // Compared with zero tolerance against the copy taken before the call.
  EXPECT_TRUE(ArrayNear(frame, before, Elementwise(0.0)));
}

// ZeroShotsAreOne passes 0 shots; TwoShots gives 32 groups of two views; FourShotsWeighted gives 8
// groups, above the four-group minimum; WeightedProjection uses 48 views. The lambda turns each
// case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    CoefficientEstimation, InjectedErrors,
    testing::Values(Injected{"SingleShot", 128, 64, 1, 0.015f, 0.4f, false, false},
                    Injected{"NegativeErrors", 96, 32, 1, -0.02f, -1.2f, false, false},
                    Injected{"ZeroShotsAreOne", 64, 16, 0, 0.01f, 0.3f, false, false},
                    Injected{"Weighted", 128, 64, 1, 0.015f, 0.4f, true, false},
                    Injected{"ProjectionView", 128, 64, 1, 0.015f, 0.4f, false, true},
                    Injected{"WeightedProjection", 128, 48, 1, -0.01f, 0.7f, true, true},
                    Injected{"TwoShots", 128, 64, 2, 0.012f, -0.5f, false, false},
                    Injected{"FourShotsWeighted", 64, 32, 4, 0.02f, 0.25f, true, false}),
    [](testing::TestParamInfo<Injected> const& info) { return info.param.name; });

// With a = b = 0, odd and even views are identical, so every coefficient must be zero apart from
// float noise.
TEST(CoefficientEstimation, WithoutOddEvenDifferenceAllCoefficientsAreZero)
{
  Frame const frame = ReferenceFrame(64, 16, 1, 0.0f, 0.0f);
  blitz::Array<float, 1> linear(16);
  blitz::Array<float, 1> constant(16);
  NearestNeighborStaticPhaseCorrection::ComputePhaseCorrectionCoefficients(linear, constant, frame,
                                                                           1, false, false);
  EXPECT_TRUE(ArrayNear(linear, std::vector<float>(16, 0.0f), Elementwise(1e-7)));
  EXPECT_TRUE(ArrayNear(constant, std::vector<float>(16, 0.0f), Elementwise(1e-6)));
}

TEST(CoefficientEstimation, TrailingViewsOfAnIncompleteShotGroupTakeTheLastGroup)
{
  // 17 views in shots of 2: eight complete groups and one view left over.
  Frame frame = ReferenceFrame(64, 17, 2, 0.01f, 0.3f);
  blitz::Array<float, 1> linear(17);
  blitz::Array<float, 1> constant(17);
  // Captures the trace buffer for the duration of the call, so the notice about the leftover view
  // can be looked for afterwards.
  VoTest::TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
  NearestNeighborStaticPhaseCorrection::ComputePhaseCorrectionCoefficients(linear, constant, frame,
                                                                           2, false, false);
  // View 16 is the leftover; group 7 holds views 14 and 15, so view 16 must copy view 15's
  // constant exactly.
  EXPECT_NEAR(constant(16), constant(15), 0.0f);
  // The linear coefficient likewise equals that of view 14, the first view of the same group.
  EXPECT_NEAR(linear(16), linear(14), 0.0f);
  // The expected value is -sigma(7) b, so an odd group must have sigma = -1 and gives +0.3.
  EXPECT_NEAR(constant(14), 0.3f, 1e-4f);  // group 7 is odd: +b
  // The notice must appear as one whole trace body, word for word.
  EXPECT_THAT(trace.Bodies(),
              testing::Contains(
                  "Phase correction: 17 views are not a multiple of 2 shots; the last 1 views "
                  "take the coefficients of the last complete shot group."));
}

// ---------------------------------------------------------------------------------------
// Weighting of neighbour products

blitz::Array<Complex, 1> LinearPhaseLine(int n, float magnitude, float step)
{
  blitz::Array<Complex, 1> line(n);
  for (int k = 0; k < n; ++k)
  {
    // The phase starts at 0.3 rad and grows by step for each sample at constant magnitude; with
    // step 0.7, sample 2 lies at 1.7 rad.
    float const theta = 0.3f + step * static_cast<float>(k);
    line(k) = magnitude * Complex(std::cos(theta), std::sin(theta));
  }
  return line;
}

// The magnitudes of a smooth line of magnitude m > 1 as fractions of m: the windows reach
// samples 5 .. n - 7, and the medians and running means taper the ends.
std::vector<float> TaperedFractions(int n)
{
  // All samples start at zero; only samples reached by a full window and its smoothing get a
  // nonzero fraction.
  std::vector<float> fractions(static_cast<std::size_t>(n), 0.0f);
  // Thirteen samples give two windows, at 5 and 6, which survive the three-point median. The two
  // running means spread them: 1/9, 1/3 and 2/3 of the peak at the edges and 1/3 at the centre,
  // and dividing by the peak gives 1/5, 3/5, 1, 1, 3/5, 1/5 on samples 3 through 8.
  if (n == 13)
  {
    float const values[] = {1.0f / 5, 3.0f / 5, 1.0f, 1.0f, 3.0f / 5, 1.0f / 5};
    std::copy(values, values + 6, fractions.begin() + 3);
    return fractions;
  }
  // The lengths 11 and 12 used below have no window or a single window, and the median of three
  // removes a lone window, so the whole line stays at zero.
  if (n < 16)
  {
    return fractions;
  }
  // From 16 samples on, the two running means turn the edge of the masked run into 1/9, 1/3, 2/3
  // and 8/9 on samples 3 through 6, mirrored at n-5 through n-8. For example, with n = 16 the flat
  // part is sample 7 only and sample 8 gets 8/9.
  float const rise[] = {1.0f / 9, 1.0f / 3, 2.0f / 3, 8.0f / 9};
  for (int i = 0; i < 4; ++i)
  {
    fractions[static_cast<std::size_t>(3 + i)] = rise[i];
    fractions[static_cast<std::size_t>(n - 5 - i)] = rise[i];
  }
  for (int k = 7; k <= n - 9; ++k)
  {
    fractions[static_cast<std::size_t>(k)] = 1.0f;
  }
  return fractions;
}

TEST(PhaseCorrectionWeight, ASmoothLineKeepsItsPhaseAndTapersAtTheEnds)
{
  // The lengths 11, 12 and 13 reach the special cases of TaperedFractions; 16 and 24 have a flat
  // middle.
  for (int n : {11, 12, 13, 16, 24})
  {
    SCOPED_TRACE(n);
    float const m = 2.5f;
    blitz::Array<Complex, 1> line = LinearPhaseLine(n, m, 0.7f);
    blitz::Array<Complex, 1> const before = line.copy();
    NearestNeighborStaticPhaseCorrection::ApplyPhaseCorrectionWeight(line, n);
    std::vector<float> const fractions = TaperedFractions(n);
    for (int k = 0; k < n; ++k)
    {
      // A magnitude above 1 is reduced to a unit phasor and scaled by weight times the largest
      // magnitude plus 1e-6, so the result is fraction times m plus 1e-6.
      float const expected = fractions[static_cast<std::size_t>(k)] * m + 1e-6f;
      EXPECT_NEAR(std::abs(line(k)), expected, 2e-6f * m) << k;
      // The angle of the output times the conjugate of the input is the rotation the weighting
      // added, which must be zero.
      float const turn = std::arg(line(k) * std::conj(before(k)));
      EXPECT_NEAR(turn, 0.0f, 1e-5f) << k;
    }
  }
}

TEST(PhaseCorrectionWeight, SmallMagnitudesAreScaledNotNormalised)
{
  // Magnitudes of at most 1: every output is z * W, W scaled to the largest magnitude.
  int const n = 20;
  blitz::Array<Complex, 1> line = LinearPhaseLine(n, 0.5f, -0.4f);
  NearestNeighborStaticPhaseCorrection::ApplyPhaseCorrectionWeight(line, n);
  std::vector<float> const fractions = TaperedFractions(n);
  for (int k = 0; k < n; ++k)
  {
    // Here the phasor is not normalised, so its magnitude 0.5 multiplies the weight, which is
    // itself scaled by the largest magnitude, 0.5.
    float const weight = fractions[static_cast<std::size_t>(k)] * 0.5f + 1e-6f;
    EXPECT_NEAR(std::abs(line(k)), 0.5f * weight, 1e-6f) << k;
  }
}

TEST(PhaseCorrectionWeight, ARoughPhaseCarriesNoWeight)
{
  // A phase that jumps by pi/2 every other sample is far from any local line.
  int const n = 24;
  blitz::Array<Complex, 1> line(n);
  for (int k = 0; k < n; ++k)
  {
    // The alternation keeps every window's residual spread above the threshold, so every weight is
    // zero and only the 1e-6 floor remains on a unit phasor.
    float const theta = k % 2 == 0 ? 0.0f : 1.5708f;
    line(k) = 3.0f * Complex(std::cos(theta), std::sin(theta));
  }
  NearestNeighborStaticPhaseCorrection::ApplyPhaseCorrectionWeight(line, n);
  for (int k = 0; k < n; ++k)
  {
    EXPECT_NEAR(std::abs(line(k)), 1e-6f, 1e-9f) << k;
  }
}

TEST(PhaseCorrectionWeight, ZerosAndEmptyLinesStayAsTheyAre)
{
  // An all-zero line has no strong sample and a zero largest magnitude; whatever weight results,
  // it multiplies zero.
  blitz::Array<Complex, 1> zeros(16);
  zeros = Complex(0.0f, 0.0f);
  NearestNeighborStaticPhaseCorrection::ApplyPhaseCorrectionWeight(zeros, 16);
  EXPECT_TRUE(ArrayNear(zeros, std::vector<float>(16, 0.0f), Elementwise(0.0)));

  blitz::Array<Complex, 1> empty(0);
  // An empty line must be accepted and come back still empty.
  NearestNeighborStaticPhaseCorrection::ApplyPhaseCorrectionWeight(empty, 0);
  EXPECT_EQ(empty.extent(0), 0);
}

}  // namespace
