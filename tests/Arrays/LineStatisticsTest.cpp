/*
 * Tests the one-dimensional line statistics: locating the maximum, sorting in place, medians,
 * median and quadratic smoothing, and evenly spaced ramps. Expectations come from hand-worked
 * cases, from references that ArraysTest reads by key, and from copies sorted independently inside
 * the tests. Several tests prefill outputs with sentinels to show which calls write and which
 * leave values untouched.
 */
#include "Arrays/LineStatistics.h"

#include "ReferenceData.h"
#include "support/FloatValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using ArraysTest::Line;
using VoTest::NaN;

TEST(FindMaxPosition, FirstOccurrenceAndNonNumbers)
{
  struct Case
  {
    std::vector<float> values;
    int expected;
  };
  float const inf = std::numeric_limits<float>::infinity();
  // Each pair lists the input and the expected index. Ties give the first index ({1,5,5,2} gives
  // 1). NaNs are passed over ({NaN,3,7} gives 2). All-NaN, empty and all -inf inputs give 0, and
  // +inf wins at index 2.
  for (Case const& c : std::vector<Case>{{{1, 5, 5, 2}, 1},
                                         {{NaN, NaN}, 0},
                                         {{}, 0},
                                         {{NaN, 3, 7}, 2},
                                         {{-inf, -inf}, 0},
                                         {{-3, -1, -2}, 1},
                                         {{0, 1, inf}, 2}})
  {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    EXPECT_EQ(c.expected, MDArray::FindMaxPosition(Line(c.values)));
    // The -7 sentinel shows that the out-parameter form writes a position even for empty or
    // all-NaN input.
    blitz::TinyVector<int, 1> position(-7);
    MDArray::FindMaxPosition(position, Line(c.values));
    EXPECT_EQ(c.expected, position(0));
  }
}

TEST(SortIncreasing, ContiguousAndStridedViews)
{
  blitz::Array<float, 1> a = Line({3, -1, 2, 8, 0});
  MDArray::SortIncreasing(a);
  EXPECT_TRUE(blitz::all(a == Line({-1, 0, 2, 3, 8})));

  blitz::Array<float, 1> b = Line({9, 100, 4, 101, 7, 102, 1, 103});
  // The view holds 9, 4, 7 and 1 at the even indices. It sorts to 1, 4, 7, 9, while the odd
  // entries (100 to 103) stay where they are.
  blitz::Array<float, 1> everySecond = b(blitz::Range(0, 6, 2));
  MDArray::SortIncreasing(everySecond);
  EXPECT_TRUE(blitz::all(b == Line({1, 100, 4, 101, 7, 102, 9, 103})));

  // Descending storage (stride -1) takes the general path and sorts by index.
  blitz::Array<float, 1> c = Line({1, 5, 3, 2});
  blitz::Array<float, 1> reversed = c.reverse(0);
  MDArray::SortIncreasing(reversed);
  EXPECT_TRUE(blitz::all(reversed == Line({1, 2, 3, 5})));
  // The reversed view reads 2, 3, 5, 1 and sorts to 1, 2, 3, 5 by view index, which leaves the
  // underlying storage reading 5, 3, 2, 1.
  EXPECT_TRUE(blitz::all(c == Line({5, 3, 2, 1})));
}

TEST(CalculateMedian, OddEvenAndUnchangedArgument)
{
  blitz::Array<float, 1> odd = Line({3, 1, 2});
  EXPECT_EQ(2.0f, MDArray::CalculateMedian(odd));
  // The median works without reordering its argument.
  EXPECT_TRUE(blitz::all(odd == Line({3, 1, 2})));
  // An even count averages the two middle values: 2 and 3 give 2.5. An empty line gives NaN.
  EXPECT_EQ(2.5f, MDArray::CalculateMedian(Line({4, 1, 3, 2})));
  EXPECT_EQ(7.0f, MDArray::CalculateMedian(Line({7})));
  EXPECT_TRUE(std::isnan(MDArray::CalculateMedian(Line({}))));
}

TEST(MedianSmoothing, WorkedExampleAndNumpyReference)
{
  blitz::Array<float, 1> out(4);
  // Windows are clipped at the ends and averaged when they have two values. Index 0 sees {5,1} and
  // gives 3. Index 1 sees {5,1,9} and gives 5. Index 2 sees {1,9,2} and gives 2. Index 3 sees
  // {9,2} and gives 5.5.
  MDArray::MedianSmoothing(out, Line({5, 1, 9, 2}), 3);
  EXPECT_TRUE(blitz::all(out == Line({3, 5, 2, 5.5f})));

  std::vector<double> const& in = ArraysTest::Values("median.in");
  blitz::Array<float, 1> input =
      ArraysTest::RealArray<1>("median.in", blitz::TinyVector<int, 1>(in.size()));
  // Width 4 also checks that an even width agrees with the reference.
  for (int width : {3, 4})
  {
    SCOPED_TRACE(width);
    std::vector<double> const& expected = ArraysTest::Values("median.w" + std::to_string(width));
    blitz::Array<float, 1> smoothed(input.extent(0));
    MDArray::MedianSmoothing(smoothed, input, width);
    for (int i = 0; i < smoothed.extent(0); ++i)
    {
      EXPECT_NEAR(expected[i], smoothed(i), 1e-6) << i;
    }
  }
}

TEST(MedianSmoothing, WidthThreeIsTheMiddleOfEachSortedWindow)
{
  // Ties, zeros of both signs (equal values that differ in their bits) and a NaN: every
  // window without a NaN gives the bits of its sorted copy, equal values in their order.
  std::vector<float> const values = {2, 2,   -1, 0.0f, -0.0f, 0.0f, -0.0f, -0.0f, 0.0f,  5,   3,
                                     4, NaN, 1,  7,    7,     -3,   0.5f,  -0.0f, -0.0f, 0.0f};
  int const n = static_cast<int>(values.size());
  blitz::Array<float, 1> out(n);
  MDArray::MedianSmoothing(out, Line(values), 3);
  for (int c = 0; c < n; ++c)
  {
    // The window is c-1 to c+1, clipped to the line, so index 0 and the last index have only two
    // values.
    std::vector<float> window(values.begin() + std::max(0, c - 1),
                              values.begin() + std::min(n, c + 2));
    if (std::any_of(window.begin(), window.end(), [](float v) { return std::isnan(v); }))
    {
      continue;  // no order to compare with
    }
    std::stable_sort(window.begin(), window.end());
    // Two-value edge windows expect the mean of the pair, for example {2,2} at index 0 gives 2.
    float const expected = window.size() == 3 ? window[1] : (window[0] + window[1]) * 0.5f;
    // The == check alone would accept a zero of the wrong sign, so the sign bit is compared first.
    EXPECT_EQ(std::signbit(out(c)), std::signbit(expected)) << c;
    EXPECT_EQ(out(c), expected) << c;
  }
}

TEST(MedianSmoothing, ZeroOrNegativeWidthWritesNothing)
{
  for (int width : {0, -1, -10})
  {
    blitz::Array<float, 1> out(3);
    // The 42 sentinel shows that a non-positive width leaves every output element untouched.
    out = 42.0f;
    MDArray::MedianSmoothing(out, Line({1, 2, 3}), width);
    EXPECT_TRUE(blitz::all(out == 42.0f)) << width;
  }
}

TEST(QuadraticSmoothing, MatchesNumpyPolyfitPerWindow)
{
  std::vector<double> const& x = ArraysTest::Values("quad.x");
  blitz::TinyVector<int, 1> const n(static_cast<int>(x.size()));
  blitz::Array<float, 1> xs = ArraysTest::RealArray<1>("quad.x", n);
  blitz::Array<float, 1> ys = ArraysTest::RealArray<1>("quad.y", n);
  for (int width : {15, 6})
  {
    SCOPED_TRACE(width);
    std::vector<double> const& expected = ArraysTest::Values("quad.w" + std::to_string(width));
    blitz::Array<float, 1> out(n);
    // The NaN prefill makes any index the smoothing does not write fail the comparison.
    out = NaN;
    MDArray::QuadraticSmoothing(out, xs, ys, width);
    for (int i = 0; i < n(0); ++i)
    {
      EXPECT_NEAR(expected[i], out(i), 2e-4) << i;
    }
  }
}

TEST(QuadraticSmoothing, ReproducesParabolasIncludingTheEnds)
{
  int const n = 30;
  blitz::Array<float, 1> x = MDArray::Linspace(0.0f, n - 1.0f, n);
  blitz::Array<float, 1> y(n);
  for (int i = 0; i < n; ++i)
  {
    // This is an exact parabola, so a quadratic fit over any window should return it up to float
    // rounding, first and last index included.
    y(i) = 0.05f * i * i - 1.5f * i + 4.0f;
  }
  for (int width : {3, 5, 15})
  {
    blitz::Array<float, 1> out(n);
    MDArray::QuadraticSmoothing(out, x, y, width);
    for (int i = 0; i < n; ++i)
    {
      EXPECT_NEAR(y(i), out(i), 1e-3) << "width " << width << " index " << i;
    }
  }
  blitz::Array<float, 1> one(1);
  // A width larger than the line still works: the single sample 3.5 comes back unchanged.
  MDArray::QuadraticSmoothing(one, Line({2}), Line({3.5f}), 15);
  EXPECT_FLOAT_EQ(3.5f, one(0));
}

TEST(QuadraticSmoothing, StridedViewsAreRead)
{
  blitz::Array<float, 2> table(2, 20);
  for (int i = 0; i < 20; ++i)
  {
    table(0, i) = static_cast<float>(i);
    table(1, i) = 2.0f * i + 1.0f;  // a line is a parabola too
  }
  blitz::Array<float, 1> out(20);
  // The inputs are row slices of a two-dimensional table, not arrays that own their storage.
  MDArray::QuadraticSmoothing(out, table(0, blitz::Range::all()), table(1, blitz::Range::all()), 7);
  for (int i = 0; i < 20; ++i)
  {
    EXPECT_NEAR(2.0f * i + 1.0f, out(i), 1e-3);
  }
}

TEST(Linspace, CountsStepsAndEnds)
{
  for (int n : {1, 2, 3, 17, 1000})
  {
    // From 0 to n-1 the step is exactly 1, so every value is an exact integer.
    blitz::Array<float, 1> ramp = MDArray::Linspace(0.0f, n - 1.0f, n);
    ASSERT_EQ(n, ramp.extent(0));
    for (int i = 0; i < n; ++i)
    {
      EXPECT_EQ(static_cast<float>(i), ramp(i));
    }
  }
  struct Case
  {
    float start, end;
    int count;
    std::vector<float> expected;
  };
  // A count of 1 or less gives one element equal to end: {0,-1,0} gives {-1}, and both {2,7,1} and
  // {2,7,-5} give {7}.
  for (Case const& c : std::vector<Case>{{0, -1, 0, {-1}},
                                         {2, 7, 1, {7}},
                                         {2, 7, -5, {7}},
                                         {1, 2, 2, {1, 2}},
                                         {-4, -1, 4, {-4, -3, -2, -1}}})
  {
    blitz::Array<float, 1> ramp = MDArray::Linspace(c.start, c.end, c.count);
    EXPECT_TRUE(blitz::all(ramp == Line(c.expected))) << c.start << " " << c.end << " " << c.count;
    // Every result is zero-based with unit stride, whatever the count.
    EXPECT_EQ(0, ramp.lbound(0));
    EXPECT_EQ(1, ramp.stride(0));
  }
  // The last value is the accumulated sum, not end itself: float steps of 0.1 drift.
  blitz::Array<float, 1> tenth = MDArray::Linspace(0.0f, 1.0f, 11);
  float sum = 0.0f;
  // The step 1/10 is formed in double and then narrowed to float. Adding it ten times in float
  // reproduces the last ramp value bit for bit.
  float const step = static_cast<float>(1.0 * (1.0 / 10.0));
  for (int i = 1; i < 11; ++i)
  {
    sum = sum + step;
  }
  EXPECT_EQ(sum, tenth(10));
}

}  // namespace
