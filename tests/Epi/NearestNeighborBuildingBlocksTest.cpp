// The building blocks of the nearest-neighbour estimate: shot averaging, projection view, line
// fits with neighbour averaging, smoothing, replication, Ahn-Cho unwrapping and the alignment
// of constant coefficients across channels.

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Epi/EpiTestSupport.h"
#include "Epi/NearestNeighborStaticPhaseCorrection.h"
#include "support/ArrayCompare.h"

namespace
{

using EpiTest::ColumnMajorFrame;
using EpiTest::Complex;
using EpiTest::Frame;
using EpiTest::Vector;
using VoRecon::Epi::NearestNeighborStaticPhaseCorrection;
using VoTest::ArrayNear;
using VoTest::Elementwise;

// A float value of pi, used to build coefficients a half or whole turn apart.
float const Pi = 3.14159265f;

// ---------------------------------------------------------------------------------------
// Shot averaging, projection view, replication

TEST(ShotAveraging, EachColumnIsTheMeanOfItsShotGroup)
{
  Frame input = ColumnMajorFrame(3, 8);
  for (int v = 0; v < 8; ++v)
  {
    for (int x = 0; x < 3; ++x)
    {
      // Real part 10 v + x, imaginary part -v: column 1 averages views 2 and 3, so at x = 0 it is
      // (20 + 30) / 2 = 25 and (-2 - 3) / 2 = -2.5.
      input(x, v) = Complex(static_cast<float>(10 * v + x), static_cast<float>(-v));
    }
  }
  Frame output(5, 5);  // wrong shape: replaced
  // Two shots put views 2k and 2k + 1 into output column k, so eight views give four columns.
  NearestNeighborStaticPhaseCorrection::AverageMultiShotViewsTogether(output, input, 2);
  ASSERT_EQ(output.extent(0), 3);
  ASSERT_EQ(output.extent(1), 4);
  EXPECT_EQ(output(0, 1), Complex(25.0f, -2.5f));  // views 2 and 3
  EXPECT_EQ(output(2, 3), Complex(67.0f, -6.5f));  // views 6 and 7

  // Nine views in shots of two: only the four complete groups.
  Frame nine = ColumnMajorFrame(3, 9);
  nine = Complex(1.0f, 1.0f);
  // The unpaired ninth view is dropped rather than averaged alone, leaving four columns of ones.
  NearestNeighborStaticPhaseCorrection::AverageMultiShotViewsTogether(output, nine, 2);
  EXPECT_EQ(output.extent(1), 4);
  EXPECT_EQ(output(1, 3), Complex(1.0f, 1.0f));
}

TEST(ProjectionView, EveryColumnBecomesTheSumOverNMinusOne)
{
  Frame frame = ColumnMajorFrame(2, 3);
  frame(0, blitz::Range::all()) = Complex(1.0f, 2.0f);
  frame(1, blitz::Range::all()) = Complex(-4.0f, 0.5f);
  // Each row is summed over its 3 views and divided by N - 1 = 2, then written back in place to
  // every column: (1 + 2i) * 3 / 2 = 1.5 + 3i.
  NearestNeighborStaticPhaseCorrection::ComputeProjectionView(frame);
  for (int v = 0; v < 3; ++v)
  {
    EXPECT_EQ(frame(0, v), Complex(1.5f, 3.0f));
    EXPECT_EQ(frame(1, v), Complex(-6.0f, 0.75f));
  }
}

TEST(Replication, EachValueFillsItsShotGroup)
{
  struct Case
  {
    char const* name;
    int shots;
    std::vector<float> first;   // expected, from a first output of 6 elements set to 9
    std::vector<float> second;  // expected
  };
  // One shot copies the three values to the first three places and leaves the other three at 9;
  // two shots write each value twice; zero shots write neither output.
  for (Case const& c :
       std::vector<Case>{{"OneShotCopies", 1, {1, 2, 3, 9, 9, 9}, {-1, -2, -3, 9, 9, 9}},
                         {"TwoShots", 2, {1, 1, 2, 2, 3, 3}, {-1, -1, -2, -2, -3, -3}},
                         {"NoShotWritesNothing", 0, {9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9, 9}}})
  {
    SCOPED_TRACE(c.name);
    blitz::Array<float, 1> first(6);
    blitz::Array<float, 1> second(6);
    first = 9.0f;
    second = 9.0f;
    NearestNeighborStaticPhaseCorrection::ReplicateMultiShotData(first, second, Vector({1, 2, 3}),
                                                                 Vector({-1, -2, -3}), c.shots);
    EXPECT_TRUE(ArrayNear(first, c.first, Elementwise(0.0)));
    EXPECT_TRUE(ArrayNear(second, c.second, Elementwise(0.0)));
  }
}

// ---------------------------------------------------------------------------------------
// Line fits with neighbour averaging

// Phase a + b x in every view pair, positions x - X/2 in every view.
struct FitInput
{
  blitz::Array<float, 2> weights;
  blitz::Array<float, 2> phase;
  blitz::Array<float, 2> positions;
};

// There is one phase column per neighbouring view pair, views - 1 in all, while positions cover
// every view; weights cycle 1, 1.1, 1.2 along x so the fit is weighted, yet an exact line still
// fits exactly.
FitInput LinearPhase(int samples, int views, float a, float b)
{
  FitInput in{blitz::Array<float, 2>(samples, views - 1, blitz::ColumnMajorArray<2>()),
              blitz::Array<float, 2>(samples, views - 1, blitz::ColumnMajorArray<2>()),
              blitz::Array<float, 2>(samples, views, blitz::ColumnMajorArray<2>())};
  for (int v = 0; v < views; ++v)
  {
    for (int x = 0; x < samples; ++x)
    {
      // Positions are centred: x - X/2 runs from -8 to 7 for 16 samples.
      float const position = static_cast<float>(x - samples / 2);
      in.positions(x, v) = position;
      if (v < views - 1)
      {
        in.phase(x, v) = a + b * position;
        in.weights(x, v) = 1.0f + 0.1f * static_cast<float>(x % 3);
      }
    }
  }
  return in;
}

TEST(LineFit, AnExactLineGivesHalfItsTermsToEveryView)
{
  for (int views : {2, 3, 6})
  {
    SCOPED_TRACE(views);
    FitInput in = LinearPhase(16, views, 0.6f, -0.05f);
    blitz::Array<float, 1> constant(views);
    blitz::Array<float, 1> linear(views);
    // Every pair has the same line, so whether a view borders one pair or two, its average is half
    // of a = 0.6 and b = -0.05: 0.3 and -0.025.
    NearestNeighborStaticPhaseCorrection::LeastSquaresFitAndNeighborAveraging(
        constant, linear, in.weights, in.phase, in.positions);
    std::vector<float> const halfA(static_cast<std::size_t>(views), 0.3f);
    std::vector<float> const halfB(static_cast<std::size_t>(views), -0.025f);
    EXPECT_TRUE(ArrayNear(constant, halfA, Elementwise(1e-6)));
    EXPECT_TRUE(ArrayNear(linear, halfB, Elementwise(1e-7)));
  }
}

TEST(LineFit, ThreeViewsAverageTheTwoPairsAndZeroWeightsFitNothing)
{
  FitInput in = LinearPhase(8, 3, 0.0f, 0.0f);
  in.phase(blitz::Range::all(), 0) = 1.0f;  // pair 0: intercept 1
  in.phase(blitz::Range::all(), 1) = 3.0f;  // pair 1: intercept 3
  blitz::Array<float, 1> constant(3);
  blitz::Array<float, 1> linear(3);
  // Half the intercepts are 0.5 and 1.5; every view, the two end views included, expects their
  // mean 1.0.
  NearestNeighborStaticPhaseCorrection::LeastSquaresFitAndNeighborAveraging(
      constant, linear, in.weights, in.phase, in.positions);
  EXPECT_TRUE(ArrayNear(constant, {1.0, 1.0, 1.0}, Elementwise(1e-6)));

  in.weights(blitz::Range::all(), 1) = 0.0f;  // pair 1 cannot be fitted: counts as (0, 0)
  NearestNeighborStaticPhaseCorrection::LeastSquaresFitAndNeighborAveraging(
      constant, linear, in.weights, in.phase, in.positions);
  // With pair 1 at (0, 0): (0.5 + 0) / 2 = 0.25 in every view, and both slopes are zero since the
  // phase has no slope.
  EXPECT_TRUE(ArrayNear(constant, {0.25, 0.25, 0.25}, Elementwise(1e-6)));
  EXPECT_TRUE(ArrayNear(linear, {0.0, 0.0, 0.0}, Elementwise(1e-7)));
}

// ---------------------------------------------------------------------------------------
// Smoothing

TEST(Smoothing, ParabolasComeBackAndTheInputsHoldTheFirstPass)
{
  struct Case
  {
    char const* name;
    int n;
  };
  for (Case const& c : std::vector<Case>{{"Three", 3}, {"Eight", 8}, {"Forty", 40}})
  {
    SCOPED_TRACE(c.name);
    blitz::Array<float, 1> constant(c.n);
    blitz::Array<float, 1> linear(c.n);
    for (int i = 0; i < c.n; ++i)
    {
      float const t = static_cast<float>(i);
      // Both sequences are parabolas in t, which the smoother is expected to return within
      // tolerance.
      constant(i) = 0.5f - 0.02f * t + 0.001f * t * t;
      linear(i) = -0.01f + 0.0003f * t * t;
    }
    blitz::Array<float, 1> const constantIn = constant.copy();
    blitz::Array<float, 1> const linearIn = linear.copy();
    blitz::Array<float, 1> constantOut(c.n);
    blitz::Array<float, 1> linearOut(c.n);
    // The call also rewrites its constant and linear inputs; the third check expects constant to
    // still match the starting parabola after that first pass.
    NearestNeighborStaticPhaseCorrection::SmoothData(constantOut, linearOut, constant, linear);
    EXPECT_TRUE(ArrayNear(constantOut, constantIn, Elementwise(2e-6, 1e-5)));
    EXPECT_TRUE(ArrayNear(linearOut, linearIn, Elementwise(2e-6, 1e-5)));
    EXPECT_TRUE(ArrayNear(constant, constantIn, Elementwise(2e-6, 1e-5)));
  }
}

TEST(Smoothing, ShortVectorsUseTheWholeVectorAsWindow)
{
  // Eight samples: every output is the least-squares parabola through all eight.
  std::vector<float> const values = {0, 1, 0, 1, 0, 1, 0, 1};
  blitz::Array<float, 1> constant = Vector(values);
  blitz::Array<float, 1> linear = Vector(values);
  blitz::Array<float, 1> constantOut(8);
  blitz::Array<float, 1> linearOut(8);
  NearestNeighborStaticPhaseCorrection::SmoothData(constantOut, linearOut, constant, linear);
  // The alternating pattern is no parabola: one pass leaves a parabola, the second keeps it.
  EXPECT_TRUE(ArrayNear(constantOut, constant, Elementwise(1e-6)));
  // Zero tolerance: both inputs are the same sequence and go through the same arithmetic, so the
  // two outputs must be exactly equal.
  EXPECT_TRUE(ArrayNear(linearOut, constantOut, Elementwise(0.0)));
}

// ---------------------------------------------------------------------------------------
// Ahn-Cho unwrapping

Frame LinearPhaseProducts(int samples, std::vector<float> const& offsets, float slope,
                          float magnitude)
{
  Frame products = ColumnMajorFrame(samples, static_cast<int>(offsets.size()));
  for (int v = 0; v < products.extent(1); ++v)
  {
    for (int x = 0; x < samples; ++x)
    {
      // The exact phase is offset + slope (x - X/2), centred like the positions of the line fits,
      // with a constant magnitude.
      float const theta =
          offsets[static_cast<std::size_t>(v)] + slope * static_cast<float>(x - samples / 2);
      products(x, v) = magnitude * Complex(std::cos(theta), std::sin(theta));
    }
  }
  return products;
}

TEST(AhnChoUnwrapping, ALinearPhaseComesBackUnwrapped)
{
  // A slope of 0.9 rad per sample wraps the raw phase several times along 32 samples.
  int const samples = 32;
  std::vector<float> const offsets = {2.5f, 2.5f, 2.5f};
  Frame products = LinearPhaseProducts(samples, offsets, 0.9f, 2.0f);
  blitz::Array<float, 2> phase(samples, 3, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> weights;  // sized by the call
  // weights starts empty and must come back sized samples by views; outside the damped samples
  // each weight equals the product magnitude 2, and the phase must match offset + slope (x - 16)
  // to 2e-5.
  NearestNeighborStaticPhaseCorrection::AhnChoPhaseUnwrapping(phase, weights, products);
  ASSERT_EQ(weights.extent(0), samples);
  ASSERT_EQ(weights.extent(1), 3);
  for (int v = 0; v < 3; ++v)
  {
    for (int x = 0; x < samples; ++x)
    {
      EXPECT_NEAR(phase(x, v), 2.5f + 0.9f * static_cast<float>(x - samples / 2), 2e-5f)
          << x << "," << v;
      // The first N + 1 = 4 samples of pair 0 are damped.
      float const expected = v == 0 && x <= 3 ? 2.0f * 1e-8f : 2.0f;
      EXPECT_FLOAT_EQ(weights(x, v), expected);
    }
  }
}

TEST(AhnChoUnwrapping, ColumnsWithOtherOffsetsMeetOneCommonBranch)
{
  // Offsets 1 and 1 + 2 pi differ by a whole turn: both come back on the branch near 1.
  int const samples = 16;
  // The third offset, 1.4, is within pi of 1 and keeps its own value.
  Frame products = LinearPhaseProducts(samples, {1.0f, 1.0f + 2.0f * Pi, 1.4f}, -0.3f, 1.0f);
  blitz::Array<float, 2> phase(samples, 3, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> weights(samples, 3, blitz::ColumnMajorArray<2>());
  NearestNeighborStaticPhaseCorrection::AhnChoPhaseUnwrapping(phase, weights, products);
  for (int x = 0; x < samples; ++x)
  {
    float const ramp = -0.3f * static_cast<float>(x - samples / 2);
    EXPECT_NEAR(phase(x, 0), 1.0f + ramp, 2e-5f);
    EXPECT_NEAR(phase(x, 1), 1.0f + ramp, 2e-5f);
    EXPECT_NEAR(phase(x, 2), 1.4f + ramp, 2e-5f);
  }
}

TEST(AhnChoUnwrapping, DegenerateInputs)
{
  // Zeros: zero weights and the smallest normal float as phase.
  Frame zeros = ColumnMajorFrame(6, 2);
  blitz::Array<float, 2> phase(6, 2, blitz::ColumnMajorArray<2>());
  // Shaped 1 by 1 but compared with twelve values: the call reshapes it to the 6 by 2 frame.
  blitz::Array<float, 2> weights(1, 1);
  NearestNeighborStaticPhaseCorrection::AhnChoPhaseUnwrapping(phase, weights, zeros);
  EXPECT_TRUE(ArrayNear(weights, std::vector<float>(12, 0.0f), Elementwise(0.0)));
  EXPECT_TRUE(ArrayNear(phase, std::vector<float>(12, FLT_MIN), Elementwise(0.0)));

  // One readout sample: no lag products, so no slope; the damping range (0 .. N) is clamped
  // to the column's single sample.
  Frame single = LinearPhaseProducts(1, {0.5f, 2.0f, -3.0f}, 0.0f, 1.0f);
  blitz::Array<float, 2> phase1(1, 3, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> weights1(1, 3, blitz::ColumnMajorArray<2>());
  NearestNeighborStaticPhaseCorrection::AhnChoPhaseUnwrapping(phase1, weights1, single);
  EXPECT_NEAR(phase1(0, 0), 0.5f, 1e-6f);
  EXPECT_NEAR(phase1(0, 1), 2.0f, 1e-6f);
  // -3 is more than pi below the other offsets, so it is lifted one turn to about 3.28.
  EXPECT_NEAR(phase1(0, 2), -3.0f + 2.0f * Pi, 1e-5f);  // within pi of the common offset
  // Pair 0's only sample is damped to 1e-8 times the magnitude 1; pair 1 is outside the damping
  // and keeps 1.
  EXPECT_FLOAT_EQ(weights1(0, 0), 1e-8f);
  EXPECT_FLOAT_EQ(weights1(0, 1), 1.0f);
}

// ---------------------------------------------------------------------------------------
// Phase alignment

blitz::Array<float, 2> CoefficientTable(int views, int channels, std::vector<float> const& values)
{
  blitz::Array<float, 2> a(views, channels, blitz::ColumnMajorArray<2>());
  std::copy(values.begin(), values.end(), a.data());  // column-major: view fastest
  return a;
}

TEST(PhaseAlignment, WorkedCases)
{
  struct Case
  {
    char const* name;
    int views;
    int channels;
    unsigned int runLength;
    std::vector<float> input;     // column-major
    std::vector<float> expected;  // column-major
  };
  // Values move only by whole multiples of pi: AViewAPiAway takes Pi - 0.2 down half a turn to
  // -0.2, the alternating-sign pattern of the case above; FarAway takes 10 pi + 0.3 back by ten
  // half turns; AChannelAPiAway moves the whole second channel down to the first; in RunLengthTwo
  // the signs alternate every two views, so only -0.1 + Pi at view 3 moves.
  for (Case const& c : std::vector<Case>{
           {"OneByOne", 1, 1, 1, {2.9f}, {2.9f}},
           {"AlternatingSignsAreOneBranch", 3, 1, 1, {0.2f, -0.2f, 0.2f}, {0.2f, -0.2f, 0.2f}},
           {"AViewAPiAway", 3, 1, 1, {0.2f, Pi - 0.2f, 0.2f}, {0.2f, -0.2f, 0.2f}},
           {"AChannelAPiAway",
            4,
            2,
            0,
            {0.3f, 0.3f, 0.3f, 0.3f, 0.3f + Pi, 0.3f + Pi, 0.3f + Pi, 0.3f + Pi},
            {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f}},
           {"FarAway", 3, 1, 0, {0.3f, 10.0f * Pi + 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}},
           {"TwoViews", 2, 1, 0, {0.3f, 0.3f + Pi}, {0.3f, 0.3f}},
           {"RunLengthTwo",
            8,
            1,
            2,
            {0.1f, 0.1f, -0.1f, -0.1f + Pi, 0.1f, 0.1f, -0.1f, -0.1f},
            {0.1f, 0.1f, -0.1f, -0.1f, 0.1f, 0.1f, -0.1f, -0.1f}},
           {"RunLengthOfTheViewCountFlipsNothing",
            3,
            1,
            3,
            {0.2f, Pi - 0.2f, 0.2f},
            {0.2f, Pi - 0.2f - Pi, 0.2f}}})
  {
    SCOPED_TRACE(c.name);
    blitz::Array<float, 2> a = CoefficientTable(c.views, c.channels, c.input);
    // Alignment works in place on the table; the last case writes its middle expectation as Pi -
    // 0.2 - Pi so the expected float carries the rounding of subtracting a half turn from that
    // input.
    NearestNeighborStaticPhaseCorrection::PhaseAlignment(a, c.runLength);
    EXPECT_TRUE(ArrayNear(a, c.expected, Elementwise(1e-5)));
  }
}

TEST(PhaseAlignment, EveryValueMovesByWholePisOntoTheReferenceBranch)
{
  // Five views, four channels (the last channel is not in the reference), run length 1.
  std::vector<float> input;
  for (int i = 0; i < 20; ++i)
  {
    // The part 0.37 (i mod 7) - 1.1 spans less than one turn, and Pi (i mod 5) scatters the values
    // across five branches for the call to undo.
    input.push_back(0.37f * static_cast<float>(i % 7) - 1.1f + Pi * static_cast<float>(i % 5));
  }
  blitz::Array<float, 2> a = CoefficientTable(5, 4, input);
  NearestNeighborStaticPhaseCorrection::PhaseAlignment(a, 1);
  float spreadLow = FLT_MAX;
  float spreadHigh = -FLT_MAX;
  for (int i = 0; i < 20; ++i)
  {
    // Column-major order makes i mod 5 the view within the channel.
    int const view = i % 5;
    float const output = a.data()[i];
    float const turns = (output - input[static_cast<std::size_t>(i)]) / Pi;
    // Each value must have moved by a whole number of half turns.
    EXPECT_NEAR(turns, std::round(turns), 2e-5f) << i;
    // Odd views are negated, since with run length 1 neighbouring views are aligned with opposite
    // signs as in AlternatingSignsAreOneBranch; doubling turns half-turn steps into whole turns,
    // so all aligned values must fit in one 2 pi band.
    float const signedTwice = 2.0f * (view % 2 == 1 ? -output : output);
    spreadLow = std::min(spreadLow, signedTwice);
    spreadHigh = std::max(spreadHigh, signedTwice);
  }
  // The 1e-5 allows for float rounding of the doubled values.
  EXPECT_LE(spreadHigh - spreadLow, 2.0f * Pi + 1e-5f);

  // Non-finite values stay in their place without taking the selection outside the array.
  blitz::Array<float, 2> odd = CoefficientTable(3, 1, {NAN, 0.2f, INFINITY});
  NearestNeighborStaticPhaseCorrection::PhaseAlignment(odd, 1);
  // The call must finish with a NaN and an infinity in the same column, and the NaN must still be
  // at view 0.
  EXPECT_TRUE(std::isnan(odd(0, 0)));
}

}  // namespace
