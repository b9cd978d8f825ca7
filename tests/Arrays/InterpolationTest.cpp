/*
 * Tests the MDArray::Kernel weight tables and the Interpolate resamplers. Each table is a single
 * shared 4x1024 array of four tap weights per phase, built once even under concurrent first calls.
 * The 1-D resampler clamps taps to the ends. The 2-D one uses Zero edge handling and gives 0
 * unless all four taps lie inside. The 3-D one uses ClampNearEdge, with cubic convolution
 * throughout or cubic convolution in-plane and the B-spline across slices. Each resampler runs on
 * a contiguous column-major route and a general route with row-major inputs and strided outputs.
 * The results are compared with stored reference values, worked positions and direct table sums.
 * Non-finite positions, empty inputs and short maps or outputs are also covered.
 */
#include "Arrays/Interpolation.h"

#include "ReferenceData.h"
#include "support/ExceptionKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{

using CubicTable = MDArray::Kernel<MDArray::InterpolationKernel::CubicConvolution>;

// Resamples a 1-D signal at the given positions with clamped edges and cubic convolution.
void Resample(blitz::Array<float, 1>& out, blitz::Array<float, 1> const& in,
              blitz::Array<float, 1> const& pos)
{
  MDArray::Interpolate<MDArray::InterpolationEdgeHandling::Clamp,
                       MDArray::InterpolationKernel::CubicConvolution, float>(out, in, pos);
}

using ArraysTest::Line;

// Calls of Instance() from several threads at once all get the one table.
template <typename Table>
void ExpectOneTableForConcurrentCalls()
{
  // Each of the eight threads stores the address it got into its own slot, so the results can be
  // compared without locking after all have joined.
  std::vector<Table const*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
  {
    threads.emplace_back([&seen, i] { seen[i] = &Table::Instance(); });
  }
  for (std::thread& t : threads)
  {
    t.join();
  }
  for (Table const* p : seen)
  {
    EXPECT_EQ(&Table::Instance(), p);
  }
}

TEST(CubicConvolutionTable, LayoutAndWeights)
{
  CubicTable const& table = CubicTable::Instance();
  EXPECT_EQ(&table, &CubicTable::Instance());
  ASSERT_EQ(4, table.extent(0));
  ASSERT_EQ(1024, table.extent(1));
  EXPECT_EQ(1, table.stride(0));  // the taps of a phase are adjacent
  // At phase 0 the weights are 0, 1, 0, 0, so a whole-number position returns its sample
  // unchanged.
  EXPECT_EQ(0.0f, table(0, 0));
  EXPECT_EQ(1.0f, table(1, 0));
  EXPECT_EQ(0.0f, table(2, 0));
  EXPECT_EQ(0.0f, table(3, 0));
  // At phase 512 (t = 0.5) the weights are -1/8, 5/8, 5/8, -1/8, and these are exact in float.
  EXPECT_EQ(-0.125f, table(0, 512));
  EXPECT_EQ(0.625f, table(1, 512));
  EXPECT_EQ(0.625f, table(2, 512));
  EXPECT_EQ(-0.125f, table(3, 512));
  // Only every 37th phase is checked against the formula; each checked phase must also have
  // weights summing to 1.
  for (int phase = 0; phase < 1024; phase += 37)
  {
    double const t = phase / 1024.0;
    EXPECT_NEAR(1.0, table(0, phase) + table(1, phase) + table(2, phase) + table(3, phase), 1e-6);
    // Keys' kernel, a = -1, at the four tap distances.
    EXPECT_NEAR(-t * t * t + 2 * t * t - t, table(0, phase), 1e-6);
    EXPECT_NEAR(t * t * t - 2 * t * t + 1, table(1, phase), 1e-6);
  }
}

TEST(CubicConvolutionTable, FirstCallsFromSeveralThreadsShareOneTable)
{
  ExpectOneTableForConcurrentCalls<CubicTable>();
}

TEST(Interpolate, MatchesDirectEvaluationOfTheKernel)
{
  // The extents come from the lengths of the named reference value lists.
  blitz::TinyVector<int, 1> const n(static_cast<int>(ArraysTest::Values("interp.in").size()));
  blitz::TinyVector<int, 1> const m(static_cast<int>(ArraysTest::Values("interp.pos").size()));
  blitz::Array<float, 1> in = ArraysTest::RealArray<1>("interp.in", n);
  blitz::Array<float, 1> const pos = ArraysTest::RealArray<1>("interp.pos", m);
  std::vector<double> const& expected = ArraysTest::Values("interp.out");

  // The contiguous path and the general path (strided output, descending input) agree.
  blitz::Array<float, 1> direct(m);
  Resample(direct, in, pos);
  // strided takes every second element of a 2m array, which sends the output through the general
  // route.
  blitz::Array<float, 1> wide(2 * m(0));
  blitz::Array<float, 1> strided = wide(blitz::Range(0, 2 * m(0) - 2, 2));
  blitz::Array<float, 1> reversedStorage(n);
  // reversedStorage holds the input backwards, so reversedStorage.reverse(0) has the original
  // values by index but runs backwards in memory.
  reversedStorage = in.reverse(0);
  Resample(strided, reversedStorage.reverse(0), pos);
  for (int i = 0; i < m(0); ++i)
  {
    EXPECT_NEAR(expected[i], direct(i), 2e-6) << "position " << pos(i);
    // The two routes must agree bit for bit, not just within a tolerance.
    EXPECT_EQ(direct(i), strided(i)) << "position " << pos(i);
  }
}

TEST(Interpolate, WorkedPositions)
{
  // Positions cover whole numbers, half steps, points just past a sample, and points far beyond
  // either end of the five samples.
  blitz::Array<float, 1> const in = Line({2.0f, -1.0f, 4.0f, 8.0f, 3.0f});
  blitz::Array<float, 1> const pos =
      Line({0, 1, 2, 3, 4, 1.5f, -0.25f, 2.0f, 2.0009f, 5, 7.5f, -1.0001f, -40});
  blitz::Array<float, 1> out(pos.extent(0));
  Resample(out, in, pos);
  for (int k = 0; k < 5; ++k)
  {
    EXPECT_EQ(in(k), out(k));  // whole-number positions reproduce the samples
  }
  // Position 1.5 has floor 1 and phase 512, so the taps at samples 0 to 3 take the weights -1/8,
  // 5/8, 5/8, -1/8.
  EXPECT_FLOAT_EQ(-0.125f * 2.0f + 0.625f * -1.0f + 0.625f * 4.0f - 0.125f * 8.0f, out(5));
  // Position -0.25 has floor -1 and phase 768. Taps -2 to 1 clamp to samples 0, 0, 0, 1, so the
  // first three weights add to 1.140625 on the value 2, and the last weight, -0.140625, falls on
  // -1.
  EXPECT_FLOAT_EQ(1.140625f * 2.0f - 0.140625f * -1.0f, out(6));
  // 0.0009 * 1024 is below 1, so 2.0009 truncates to phase 0 and gives the same result as 2.0.
  EXPECT_EQ(out(7), out(8));  // both in phase 0
  // Positions at or past 5 clamp every tap to the last sample, 3, and positions below -1 clamp
  // every tap to the first sample, 2.
  EXPECT_FLOAT_EQ(3.0f, out(9));
  EXPECT_FLOAT_EQ(3.0f, out(10));
  EXPECT_FLOAT_EQ(2.0f, out(11));
  EXPECT_FLOAT_EQ(2.0f, out(12));
}

TEST(Interpolate, SumsTheTableWeightsInTapOrderBitForBit)
{
  CubicTable const& table = CubicTable::Instance();
  blitz::Array<float, 1> const in = Line({0.3f, -1.7f, 2.9f, 0.11f, 5.5f, -0.25f});
  blitz::Array<float, 1> const pos = Line({1.3f, 2.71828f, 0.999f, 3.5001f});
  blitz::Array<float, 1> out(pos.extent(0));
  Resample(out, in, pos);
  for (int i = 0; i < pos.extent(0); ++i)
  {
    // The test rebuilds the resampler's arithmetic: floor of the position, phase from truncating
    // the fractional part times 1024 in double, taps j-1 to j+2 clamped to 0..5, and a float sum
    // in tap order. For 1.3 this gives j = 1 and phase 307.
    int const j = static_cast<int>(std::floor(pos(i)));
    int const phase = static_cast<int>((static_cast<double>(pos(i)) - j) * 1024);
    float sum = 0.0f;
    for (int t = 0; t < 4; ++t)
    {
      sum += in(std::min(std::max(j - 1 + t, 0), 5)) * table(t, phase);
    }
    // Exact equality requires the resampler to use the same phase, the same clamping and the same
    // order of additions.
    EXPECT_EQ(sum, out(i)) << pos(i);
  }
}

TEST(Interpolate, NonFinitePositionsNeverReachAnIntegerConversion)
{
  float const inf = std::numeric_limits<float>::infinity();
  blitz::Array<float, 1> const in = Line({2.0f, -1.0f, 4.0f});
  blitz::Array<float, 1> const pos =
      Line({inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3e9f, -3e38f, 1e30f});
  blitz::Array<float, 1> out(pos.extent(0));
  Resample(out, in, pos);
  // +inf, 3e9 and 1e30 give the last sample, 4, and -inf and -3e38 give the first sample, 2. None
  // of them may pass through an int conversion that would overflow.
  EXPECT_EQ(4.0f, out(0));
  EXPECT_EQ(2.0f, out(1));
  // A NaN position yields NaN instead of any particular sample.
  EXPECT_TRUE(std::isnan(out(2)));
  EXPECT_EQ(4.0f, out(3));
  EXPECT_EQ(2.0f, out(4));
  EXPECT_EQ(4.0f, out(5));
}

TEST(Interpolate, EmptyPositionsAndEmptyInput)
{
  blitz::Array<float, 1> out = Line({7, 7});
  // With no positions, nothing is written, so out keeps its 7s.
  Resample(out, Line({1, 2, 3}), Line({}));
  EXPECT_TRUE(blitz::all(out == 7.0f));
  // An empty input has no sample to clamp to, so every position yields 0.
  Resample(out, Line({}), Line({0.5f, 1.0f}));
  EXPECT_TRUE(blitz::all(out == 0.0f));
}

TEST(Interpolate, OutputShorterThanThePositionsIsRefusedBeforeAnyWrite)
{
  // A view of the first two elements: a write past its end would land in the third.
  blitz::Array<float, 1> storage = Line({7, 7, 7});
  blitz::Array<float, 1> out = storage(blitz::Range(0, 1));
  // The check compares the output's length with the positions' length and throws
  // InvalidArgumentException before anything is written.
  EXPECT_THROW(Resample(out, Line({1, 2, 3}), Line({0.0f, 1.0f, 2.0f})),
               VoTest::InvalidArgumentException);
  EXPECT_TRUE(blitz::all(storage == 7.0f));
  // A longer output is fine: the elements past the positions keep their values.
  Resample(storage, Line({1, 2, 3}), Line({0.0f, 1.0f}));
  EXPECT_EQ(1.0f, storage(0));
  EXPECT_EQ(2.0f, storage(1));
  EXPECT_EQ(7.0f, storage(2));
}

// ---------------------------------------------------------------------------------------------
// The cubic B-spline table and the 2-D and 3-D resamplers, against numpy references evaluated
// from the kernels' piecewise definitions (fixtures/interpolation_reference.txt, written by
// fixtures/make_interpolation_reference.py).

using Edge = MDArray::InterpolationEdgeHandling;
using KernelKind = MDArray::InterpolationKernel;
using BSplineTable = MDArray::Kernel<KernelKind::CubicBSpline>;
using Image = blitz::Array<float, 2>;
using Stack = blitz::Array<float, 3>;

// Looks up a named list of reference values.
std::vector<double> const& Expected(std::string const& name)
{
  return ArraysTest::InterpolationReference().Values(name);
}

// Reads named reference values into a float array of the given extents.
template <int N>
blitz::Array<float, N> Named(std::string const& name, blitz::TinyVector<int, N> const& extents)
{
  return ArraysTest::InterpolationReference().RealArray<N>(name, extents);
}

// Makes a column-major image filled with one value; the fill value lets tests detect elements that
// were never written.
Image ColumnMajor(int n0, int n1, float value = 0.0f)
{
  Image a(n0, n1, blitz::ColumnMajorArray<2>());
  a = value;
  return a;
}

// 2-D resampling with Zero edge handling and cubic convolution; x and y hold one position per
// output element.
void Resample2D(Image& out, Image const& image, Image const& x, Image const& y)
{
  MDArray::Interpolate<Edge::Zero, KernelKind::CubicConvolution, float>(out, image, x, y);
}

// 3-D resampling with ClampNearEdge and cubic convolution along every dimension.
void ResampleCubic3D(Image& out, Stack const& stack, Image const& x, Image const& y, Image const& z)
{
  MDArray::Interpolate<Edge::ClampNearEdge, KernelKind::CubicConvolution, float>(out, stack, x, y,
                                                                                 z);
}

// The first kernel applies in-plane and the second across slices, as the worked B-spline weights
// on slices 1 to 3 in a later test show.
void ResampleMixed3D(Image& out, Stack const& stack, Image const& x, Image const& y, Image const& z)
{
  MDArray::Interpolate<Edge::ClampNearEdge, KernelKind::CubicConvolution, KernelKind::CubicBSpline,
                       float>(out, stack, x, y, z);
}

// A row-major copy: same values at the same indices, but not contiguous column-major, so the
// resamplers take their general route.
template <int N>
blitz::Array<float, N> RowMajor(blitz::Array<float, N> const& a)
{
  blitz::Array<float, N> copy(a.shape());
  copy = a;
  return copy;
}

// An output that is a strided view into a larger array.
struct StridedOutput
{
  // The storage has twice as many rows as the view, and the view takes every second row. The -7
  // fill exposes any write that lands between the view's rows.
  explicit StridedOutput(blitz::TinyVector<int, 2> const& extents)
      : storage(2 * extents(0), extents(1), blitz::ColumnMajorArray<2>()),
        view(storage(blitz::Range(0, 2 * extents(0) - 2, 2), blitz::Range::all()))
  {
    storage = -7.0f;
  }
  Image storage;
  Image view;
};

TEST(CubicBSplineTable, LayoutAndWeightsFromThePiecewiseSpline)
{
  BSplineTable const& table = BSplineTable::Instance();
  EXPECT_EQ(&table, &BSplineTable::Instance());
  // The B-spline table is a different object from the cubic convolution table.
  EXPECT_NE(static_cast<void const*>(&table), static_cast<void const*>(&CubicTable::Instance()));
  ASSERT_EQ(4, table.extent(0));
  ASSERT_EQ(1024, table.extent(1));
  EXPECT_EQ(0, table.lbound(0));
  EXPECT_EQ(1, table.stride(0));
  // Strides 1 and 4 mean each phase's four weights form one block of four floats.
  EXPECT_EQ(4, table.stride(1));
  // Phase 0 smooths: 1/6, 2/3, 1/6, 0.
  EXPECT_NEAR(1.0 / 6, table(0, 0), 3e-7);
  EXPECT_NEAR(2.0 / 3, table(1, 0), 3e-7);
  EXPECT_NEAR(1.0 / 6, table(2, 0), 3e-7);
  EXPECT_NEAR(0.0, table(3, 0), 3e-7);
  std::vector<double> const& phases = Expected("bspline.phases");
  std::vector<double> const& weights = Expected("bspline.weights");
  // The weights list holds four taps for each listed phase, in tap order.
  ASSERT_EQ(4 * phases.size(), weights.size());
  for (std::size_t p = 0; p < phases.size(); ++p)
  {
    int const phase = static_cast<int>(phases[p]);
    for (int tap = 0; tap < 4; ++tap)
    {
      EXPECT_NEAR(weights[4 * p + tap], table(tap, phase), 5e-7)
          << "tap " << tap << " phase " << phase;
    }
  }
  for (int phase = 0; phase < 1024; ++phase)
  {
    EXPECT_NEAR(1.0, table(0, phase) + table(1, phase) + table(2, phase) + table(3, phase), 1e-6)
        << phase;
    // The spline is symmetric: phase k mirrors phase 1024 - k.
    if (phase > 0)
    {
      // Because the spline is symmetric, tap 0 at phase k equals tap 3 at phase 1024 - k, and tap
      // 1 equals tap 2.
      EXPECT_NEAR(table(0, phase), table(3, 1024 - phase), 1e-6) << phase;
      EXPECT_NEAR(table(1, phase), table(2, 1024 - phase), 1e-6) << phase;
    }
  }
}

TEST(CubicBSplineTable, FirstCallsFromSeveralThreadsShareOneTable)
{
  ExpectOneTableForConcurrentCalls<BSplineTable>();
}

TEST(Interpolate2D, MatchesTheReferenceOnBothRoutes)
{
  blitz::TinyVector<int, 2> const shape(6, 5);
  // The image is 9x7 while the maps and output are 6x5, so output extents come from the maps, not
  // from the image.
  Image const image = Named<2>("zero2d.image", blitz::TinyVector<int, 2>(9, 7));
  Image const x = Named<2>("zero2d.x", shape);
  Image const y = Named<2>("zero2d.y", shape);
  std::vector<double> const& expected = Expected("zero2d.out");

  Image direct = ColumnMajor(6, 5, -7.0f);
  Resample2D(direct, image, x, y);
  StridedOutput general(shape);
  // Row-major inputs and a strided output send this call through the general route.
  Resample2D(general.view, RowMajor(image), RowMajor(x), RowMajor(y));
  int nonZero = 0;
  for (int j = 0; j < 5; ++j)
  {
    for (int i = 0; i < 6; ++i)
    {
      SCOPED_TRACE(testing::Message()
                   << "(" << i << ", " << j << ") at " << x(i, j) << ", " << y(i, j));
      // The reference values are listed column-major, so (i,j) sits at i + 6j.
      double const want = expected[i + 6 * j];
      EXPECT_NEAR(want, direct(i, j), 2e-5);
      EXPECT_NEAR(direct(i, j), general.view(i, j), 1e-6);
      if (want == 0.0)
      {
        // A zero reference value means taps fell outside the image, and Zero handling must then
        // give an exact 0, not a rounding residue.
        EXPECT_EQ(0.0f, direct(i, j));
        EXPECT_EQ(0.0f, general.view(i, j));
      }
      else
      {
        ++nonZero;
      }
    }
  }
  // At least six nonzero results ensure that the comparison is not passing on an all-zero output.
  EXPECT_GE(nonZero, 6);
  // The elements between the strided output's columns are not written.
  EXPECT_EQ(-7.0f, general.storage(1, 0));
  EXPECT_EQ(-7.0f, general.storage(11, 4));
}

TEST(Interpolate2D, BandEdgesIntegralPositionsAndNonNumbers)
{
  float const inf = std::numeric_limits<float>::infinity();
  float const nan = std::numeric_limits<float>::quiet_NaN();
  Image image = ColumnMajor(6, 5);
  for (int i = 0; i < 6; ++i)
  {
    for (int j = 0; j < 5; ++j)
    {
      // image(i,j) = 10i + j + 0.5 is linear, so cubic convolution reproduces it exactly at
      // in-band positions.
      image(i, j) = 10.0f * i + j + 0.5f;
    }
  }
  struct Case
  {
    // In expected, -1 stands for any nonzero result and -2 for the linear value; every other entry
    // is compared exactly.
    float x, y, expected;
  };
  // Width 6: the band is 1 <= x < 4; height 5: 1 <= y < 3.
  std::vector<Case> const cases = {
      {1.0f, 1.0f, image(1, 1)}, {3.0f, 2.0f, image(3, 2)},
      {2.0f, 1.0f, image(2, 1)}, {0.999f, 1.0f, 0.0f},
      {4.0f, 1.0f, 0.0f},        {3.999f, 2.999f, -1.0f},  // -1: inside, nonzero
      {2.0f, 3.0f, 0.0f},        {-0.5f, 2.0f, 0.0f},
      {nan, 2.0f, 0.0f},         {2.0f, nan, 0.0f},
      {inf, 2.0f, 0.0f},         {-inf, 2.0f, 0.0f},
      {3e9f, 2.0f, 0.0f},        {2.0f, -3e38f, 0.0f},
      {2.5f, 1.5f, -2.0f}};
  Image x = ColumnMajor(static_cast<int>(cases.size()), 1);
  Image y = ColumnMajor(static_cast<int>(cases.size()), 1);
  for (std::size_t k = 0; k < cases.size(); ++k)
  {
    x(static_cast<int>(k), 0) = cases[k].x;
    y(static_cast<int>(k), 0) = cases[k].y;
  }
  // The 99 fill shows that each zero below was written by the resampler.
  Image out = ColumnMajor(static_cast<int>(cases.size()), 1, 99.0f);
  Resample2D(out, image, x, y);
  for (std::size_t k = 0; k < cases.size(); ++k)
  {
    SCOPED_TRACE(testing::Message() << "x " << cases[k].x << " y " << cases[k].y);
    float const got = out(static_cast<int>(k), 0);
    if (cases[k].expected == -1.0f)
    {
      EXPECT_NE(0.0f, got);
    }
    else if (cases[k].expected == -2.0f)
    {
      // A linear image is reproduced by cubic convolution between the samples.
      EXPECT_NEAR(10.0f * 2.5f + 1.5f + 0.5f, got, 1e-5);
    }
    else
    {
      // x = 0.999 and x = 4 fall outside the band 1 <= x < 4, y = 3 falls outside 1 <= y < 3, and
      // NaN, infinities and huge values are never inside. All of these give exactly 0.
      EXPECT_EQ(cases[k].expected, got);
    }
  }
}

TEST(Interpolate2D, NarrowImagesEmptyOutputsAndShortMaps)
{
  Image const positions = ColumnMajor(3, 2, 1.5f);
  // Fewer than four samples across: no position has all its taps inside.
  for (blitz::TinyVector<int, 2> const& extents :
       {blitz::TinyVector<int, 2>(3, 8), blitz::TinyVector<int, 2>(8, 3),
        blitz::TinyVector<int, 2>(0, 8)})
  {
    Image image(extents, blitz::ColumnMajorArray<2>());
    image = 5.0f;
    Image out = ColumnMajor(3, 2, 99.0f);
    // With only three samples along a dimension, taps floor-1 to floor+2 can never all lie inside,
    // so every output element is 0.
    Resample2D(out, image, positions, positions);
    EXPECT_TRUE(blitz::all(out == 0.0f)) << extents;
  }

  // An empty output is left alone; the maps are not looked at.
  Image image = ColumnMajor(8, 8, 1.0f);
  Image empty = ColumnMajor(0, 2);
  Image none;
  // With an empty output, the default-constructed maps are never checked against it.
  Resample2D(empty, image, none, none);
  EXPECT_EQ(0, empty.extent(0));

  // Maps larger than the output are fine; smaller ones are refused before anything is written.
  Image out = ColumnMajor(2, 2, 99.0f);
  Resample2D(out, image, positions, positions);
  // The constant image of 1s gives 1 at position 1.5 because the cubic convolution weights sum to
  // 1.
  EXPECT_TRUE(blitz::all(out == 1.0f));
  out = 99.0f;
  Image const shortMap = ColumnMajor(3, 1, 1.5f);
  // A 3x1 map cannot cover the 2x2 output, so the call throws InvalidArgumentException and leaves
  // out at 99.
  EXPECT_THROW(Resample2D(out, image, positions, shortMap), VoTest::InvalidArgumentException);
  EXPECT_TRUE(blitz::all(out == 99.0f));
}

TEST(Interpolate3D, MatchesTheReferenceOnBothRoutes)
{
  blitz::TinyVector<int, 2> const shape(5, 6);
  // The stack is 7x6x5 while the maps are 5x6, and the reference values are indexed i + 5j.
  Stack const stack = Named<3>("clamp3d.stack", blitz::TinyVector<int, 3>(7, 6, 5));
  Image const x = Named<2>("clamp3d.x", shape);
  Image const y = Named<2>("clamp3d.y", shape);
  Image const z = Named<2>("clamp3d.z", shape);
  struct Case
  {
    char const* name;
    // Both resamplers share this signature, so the same loop runs both.
    void (*resample)(Image&, Stack const&, Image const&, Image const&, Image const&);
  };
  for (Case const& c :
       {Case{"clamp3d.cubic.out", ResampleCubic3D}, Case{"clamp3d.bspline.out", ResampleMixed3D}})
  {
    SCOPED_TRACE(c.name);
    std::vector<double> const& expected = Expected(c.name);
    Image direct = ColumnMajor(5, 6, -7.0f);
    c.resample(direct, stack, x, y, z);
    StridedOutput general(shape);
    c.resample(general.view, RowMajor(stack), RowMajor(x), RowMajor(y), RowMajor(z));
    for (int j = 0; j < 6; ++j)
    {
      for (int i = 0; i < 5; ++i)
      {
        SCOPED_TRACE(testing::Message() << "(" << i << ", " << j << ") at " << x(i, j) << ", "
                                        << y(i, j) << ", " << z(i, j));
        double const want = expected[i + 5 * j];
        EXPECT_NEAR(want, direct(i, j), 3e-5);
        EXPECT_NEAR(direct(i, j), general.view(i, j), 2e-6);
        if (want == 0.0)
        {
          EXPECT_EQ(0.0f, direct(i, j));
        }
      }
    }
    // The first row of the fixture holds the worked edge positions along x in a stack 7 wide:
    // -1 is clamped, -1.0001 gives 0, 6.5 is clamped, 7 gives 0.
    EXPECT_NE(0.0f, direct(0, 0));
    EXPECT_EQ(0.0f, direct(0, 1));
    EXPECT_NE(0.0f, direct(0, 2));
    EXPECT_EQ(0.0f, direct(0, 3));
  }
}

TEST(Interpolate3D, ClampedTapsAtMinusOneRepeatTheFirstSample)
{
  // Along x the samples are 1, 2, 4, 8, ...; constant along y and z.
  Stack stack(6, 4, 4, blitz::ColumnMajorArray<3>());
  for (int i = 0; i < 6; ++i)
  {
    // Each slab along x holds 2^i, so samples 0 to 5 are 1, 2, 4, 8, 16 and 32.
    stack(i, blitz::Range::all(), blitz::Range::all()) = static_cast<float>(1 << i);
  }
  Image x = ColumnMajor(3, 1);
  x = -1.0f, -0.5f, 5.5f;
  Image const y = ColumnMajor(3, 1, 1.0f);
  Image const z = ColumnMajor(3, 1, 2.0f);
  Image out = ColumnMajor(3, 1);
  ResampleCubic3D(out, stack, x, y, z);
  // p = -1: taps -2 .. 1 clamp to samples 0, 0, 0, 1 and phase 0 weighs them 0, 1, 0, 0.
  EXPECT_FLOAT_EQ(1.0f, out(0, 0));
  // p = -0.5: floor -1, phase 512: weights -1/8, 5/8, 5/8, -1/8 on samples 0, 0, 0, 1.
  EXPECT_FLOAT_EQ(-0.125f * 1 + 0.625f * 1 + 0.625f * 1 - 0.125f * 2, out(1, 0));
  // p = 5.5: taps 4 .. 7 clamp to samples 4, 5, 5, 5.
  EXPECT_FLOAT_EQ(-0.125f * 16 + 0.625f * 32 + 0.625f * 32 - 0.125f * 32, out(2, 0));
}

TEST(Interpolate3D, IntegralPositionsReproduceInPlaneAndSmoothAcrossSlices)
{
  Stack stack(6, 6, 5, blitz::ColumnMajorArray<3>());
  for (int k = 0; k < 5; ++k)
  {
    stack(blitz::Range::all(), blitz::Range::all(), k) = static_cast<float>(k * k);
  }
  // A single spike of 100 sits at (2,3,2) on top of slices holding k^2, so slices 1, 2 and 3 hold
  // 1, 4 and 9.
  stack(2, 3, 2) = 100.0f;
  Image const x = ColumnMajor(1, 1, 2.0f);
  Image const y = ColumnMajor(1, 1, 3.0f);
  Image const z = ColumnMajor(1, 1, 2.0f);
  Image out = ColumnMajor(1, 1);
  ResampleCubic3D(out, stack, x, y, z);
  // At whole-number positions cubic convolution weighs only the center tap in each dimension, so
  // the spike comes back exactly.
  EXPECT_EQ(100.0f, out(0, 0));
  ResampleMixed3D(out, stack, x, y, z);
  // The B-spline across slices, at phase 0, weighs slices 1, 2 and 3 with 1/6, 2/3 and 1/6. The
  // spike at slice 2 and the values 1 and 9 on the neighboring slices give 1/6 + 200/3 + 3/2.
  EXPECT_NEAR(1.0 / 6 * 1 + 2.0 / 3 * 100 + 1.0 / 6 * 9, out(0, 0), 1e-4);
}

TEST(Interpolate3D, ASingleSliceActsAsAClampedImageForZWithinOneSample)
{
  Stack stack(7, 6, 1, blitz::ColumnMajorArray<3>());
  for (int i = 0; i < 7; ++i)
  {
    for (int j = 0; j < 6; ++j)
    {
      stack(i, j, 0) = std::sin(1.0f + i) * std::cos(0.5f * j);
    }
  }
  // With one slice, the z values -1 to 0.999 lie in the clamped range, so every tap clamps to
  // slice 0. The values 1, -1.0001 and 3 lie outside and give 0.
  float const zs[] = {-1.0f, -0.5f, 0.0f, 0.25f, 0.999f, 1.0f, -1.0001f, 3.0f};
  int const n = sizeof zs / sizeof zs[0];
  Image x = ColumnMajor(n, 1, 2.3f);
  Image y = ColumnMajor(n, 1, 4.6f);
  Image z = ColumnMajor(n, 1);
  for (int k = 0; k < n; ++k)
  {
    z(k, 0) = zs[k];
  }
  for (auto resample : {ResampleCubic3D, ResampleMixed3D})
  {
    Image out = ColumnMajor(n, 1, 99.0f);
    resample(out, stack, x, y, z);
    float const inPlane = out(2, 0);
    EXPECT_NE(0.0f, inPlane);
    for (int k = 0; k < 5; ++k)
    {
      // All taps read the same slice and the weights sum to 1, so every in-range z reproduces the
      // in-plane result.
      EXPECT_NEAR(inPlane, out(k, 0), 1e-6) << "z " << zs[k];
    }
    for (int k = 5; k < n; ++k)
    {
      EXPECT_EQ(0.0f, out(k, 0)) << "z " << zs[k];
    }
  }
}

TEST(Interpolate3D, NonNumbersEmptyStacksAndShortMaps)
{
  float const inf = std::numeric_limits<float>::infinity();
  Stack stack(5, 5, 5, blitz::ColumnMajorArray<3>());
  stack = 3.0f;
  Image x = ColumnMajor(5, 1, 2.0f);
  Image y = ColumnMajor(5, 1, 2.0f);
  Image const z = ColumnMajor(5, 1, 2.0f);
  x(0, 0) = std::numeric_limits<float>::quiet_NaN();
  x(1, 0) = inf;
  x(2, 0) = -inf;
  y(3, 0) = 4e9f;
  Image out = ColumnMajor(5, 1, 99.0f);
  // NaN and infinite x values, and a y of 4e9, give exactly 0. The one ordinary position on the
  // constant stack gives 3.
  ResampleMixed3D(out, stack, x, y, z);
  for (int k = 0; k < 4; ++k)
  {
    EXPECT_EQ(0.0f, out(k, 0)) << k;
  }
  EXPECT_NEAR(3.0f, out(4, 0), 1e-6);

  // A stack without slices has no edge sample to clamp to: 0 everywhere, nothing read.
  Stack empty(5, 5, 0, blitz::ColumnMajorArray<3>());
  Image const zNear = ColumnMajor(5, 1, -0.5f);
  out = 99.0f;
  // The z positions of -0.5 would be clamped in a non-empty stack, but with no slices there is no
  // edge sample, so the output is 0.
  ResampleCubic3D(out, empty, ColumnMajor(5, 1, 2.0f), ColumnMajor(5, 1, 2.0f), zNear);
  EXPECT_TRUE(blitz::all(out == 0.0f));

  out = 99.0f;
  // A z map with 4 rows cannot cover 5 output rows, so the call throws before any write and out
  // keeps its 99s.
  EXPECT_THROW(ResampleCubic3D(out, stack, x, y, ColumnMajor(4, 1, 2.0f)),
               VoTest::InvalidArgumentException);
  EXPECT_TRUE(blitz::all(out == 99.0f));
}

}  // namespace
