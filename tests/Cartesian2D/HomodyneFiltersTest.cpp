// The transition curve and the half-NEX and half-echo filters: worked values, the exact
// single-precision properties, the refusals, and numpy's textbook curves.
#include "Cartesian2D/Homodyne.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cartesian2D/HomodyneProbe.h"
#include "Cartesian2D/HomodyneReference.h"
#include "support/ArrayCompare.h"

namespace
{

using Cartesian2DTest::ReconMessage;
using Cartesian2DTest::Reference;
using VoRecon::Cartesian2D::Homodyne;

// A line of n samples, every element poisoned: previous contents must not matter.
blitz::Array<float, 1> Line(int n, float value = std::nanf(""))
{
  blitz::Array<float, 1> line(n);
  // NaN is the default so that any element a generator leaves unwritten fails a SameBits or
  // ArrayNear comparison instead of passing by chance.
  line = value;
  return line;
}

// A zero-based line of n samples holding the transition curve; it is the plain-line yardstick that
// based, strided and reversed lines are compared against.
blitz::Array<float, 1> Curve(int n, int center, int width)
{
  blitz::Array<float, 1> curve = Line(n);
  Homodyne::GenerateExponential(curve, center, width);
  return curve;
}

// Bitwise equality of two lines (NaN equal to NaN).
::testing::AssertionResult SameBits(blitz::Array<float, 1> const& a,
                                    blitz::Array<float, 1> const& b)
{
  // Lengths are checked first, so the loop below reads only indices that both lines have.
  if (a.extent(0) != b.extent(0))
  {
    return ::testing::AssertionFailure() << "lengths " << a.extent(0) << " and " << b.extent(0);
  }
  for (int i = 0; i < a.extent(0); ++i)
  {
    // Each line is read at an offset from its own lower bound, so lines with different bases or
    // storage orders are paired by logical position.
    float const x = a(a.lbound(0) + i);
    float const y = b(b.lbound(0) + i);
    // Comparing bytes rather than floats makes NaN match NaN and tells +0 from -0, which
    // operator== would not do.
    if (std::memcmp(&x, &y, sizeof x) != 0)
    {
      return ::testing::AssertionFailure() << "element " << i << ": " << x << " and " << y;
    }
  }
  return ::testing::AssertionSuccess();
}

// Both filter generators give this message for a zero width too, under GenerateExponential's own
// name, so the filter refusal tests reuse it.
std::string const ZeroWidth = "Homodyne::GenerateExponential: Transition width cannot be zero.";

// ---------------------------------------------------------------------------------------------
// Transition curve

TEST(HomodyneExponentialTest, WorkedValues)
{
  // Positions 1 to 8 about centre 4: arguments -3 .. 4.
  blitz::Array<float, 1> const falling = Curve(8, 4, 1);
  // Index 3 is position 4, the centre, so the argument is 0 and the value exactly 0.5. The other
  // values fit 1/(1+e^x) with x = (position - centre)/width: index 2 gives x = -1 and 0.7310586,
  // and index 7 gives x = 4 and 0.0179862.
  EXPECT_EQ(falling(3), 0.5f);
  EXPECT_NEAR(falling(2), 0.7310586, 1e-7);
  EXPECT_NEAR(falling(4), 0.2689414, 1e-7);
  EXPECT_NEAR(falling(0), 0.9525741, 1e-7);
  EXPECT_NEAR(falling(7), 0.0179862, 1e-7);
  // A positive width makes the curve fall strictly from each sample to the next.
  for (int i = 1; i < 8; ++i)
  {
    EXPECT_LT(falling(i), falling(i - 1)) << i;
  }

  // A negative width flips the sign of x: index 2 now gives x = 1 and 0.2689414.
  blitz::Array<float, 1> const rising = Curve(8, 4, -1);
  EXPECT_EQ(rising(3), 0.5f);
  EXPECT_NEAR(rising(2), 0.2689414, 1e-7);
  EXPECT_NEAR(rising(4), 0.7310586, 1e-7);

  // Width 2 halves the step: index 1 is position 2, so x = (2 - 3)/2 = -0.5 and the value is
  // 0.6224594.
  blitz::Array<float, 1> const wide = Curve(8, 3, 2);
  EXPECT_NEAR(wide(1), 0.6224594, 1e-7);
  EXPECT_NEAR(wide(3), 0.3775407, 1e-7);

  // On a one-sample line position 1 is the centre, so x is 0 for every nonzero width.
  for (int width : {1, -3, 7, 1000})
  {
    EXPECT_EQ(Curve(1, 1, width)(0), 0.5f) << width;
  }
}

TEST(HomodyneExponentialTest, SaturatesWithoutReachingZero)
{
  // Centre 1000 on 256 samples puts every x at -744 or below; the exponential underflows and each
  // value is exactly 1.
  EXPECT_TRUE(VoTest::ArrayNear(Curve(256, 1000, 1), std::vector<float>(256, 1.0f),
                                VoTest::Elementwise(0.0)));
  // Centre -1000 puts every x at 1001 or above, yet the values stay equal, positive and normal
  // rather than reaching zero or the denormals, so the exponent is limited. 1/e^87 is about
  // 1.6458e-38, the value checked below.
  blitz::Array<float, 1> const low = Curve(256, -1000, 1);
  for (int i = 0; i < 256; ++i)
  {
    ASSERT_EQ(low(i), low(0)) << i;
  }
  EXPECT_GT(low(0), 0.0f);
  EXPECT_TRUE(std::isnormal(low(0)));
  // A relative tolerance of 3e-7 allows a few single-precision roundings of that value.
  EXPECT_NEAR(low(0) / 1.6458115e-38f, 1.0f, 3e-7f);
}

TEST(HomodyneExponentialTest, NegatedWidthMirrorsExactly)
{
  // Width -w at position p equals width w at 2 * centre - p.
  int const center = 40;
  for (int width : {1, 3, 7, 13})
  {
    SCOPED_TRACE(width);
    blitz::Array<float, 1> const up = Curve(80, center, -width);
    blitz::Array<float, 1> const down = Curve(80, center, width);
    blitz::Array<float, 1> mirrored(80);
    mirrored = 0.0f;
    for (int i = 0; i < 80; ++i)
    {
      // Index i is position i + 1, reflected about the centre: with centre 40, index 0 maps to
      // position 79, which is index 78.
      int const position = 2 * center - (i + 1);
      if (position >= 1 && position <= 80)
      {
        mirrored(i) = down(position - 1);
      }
      else
      {
        // Index 79 reflects to position 0, outside the line, so it takes up's own value and that
        // element is not really checked.
        mirrored(i) = up(i);
      }
    }
    // Bitwise equality requires the rising curve to be computed with exactly the same float
    // operations as the falling one at the reflected argument.
    EXPECT_TRUE(SameBits(up, mirrored));
  }
}

TEST(HomodyneExponentialTest, ValuesFollowTheIndexNotTheMemory)
{
  // A line based at 3 starts at position 4.
  blitz::Array<float, 1> based(blitz::Range(3, 10));
  Homodyne::GenerateExponential(based, 4, 1);
  // Index 3 is taken as position 4, the centre: the position follows the index value itself, not
  // the distance from the first element.
  EXPECT_EQ(based(3), 0.5f);

  // Every other element of a larger line, and a line stored backwards: the same values by
  // index as a plain line, and the elements in between untouched.
  blitz::Array<float, 1> whole = Line(16, -7.0f);
  blitz::Array<float, 1> strided = whole(blitz::Range(0, 14, 2));
  // Reindexing to 0 lets the strided view be compared index for index with a plain zero-based
  // curve.
  strided.reindexSelf(0);
  Homodyne::GenerateExponential(strided, 5, 2);
  EXPECT_TRUE(SameBits(strided, Curve(8, 5, 2)));
  // The odd elements still hold -7, so the generator writes only through the view's own elements.
  for (int i = 1; i < 16; i += 2)
  {
    EXPECT_EQ(whole(i), -7.0f) << i;
  }

  blitz::GeneralArrayStorage<1> backwards;
  backwards.ascendingFlag()(0) = false;
  // Descending storage keeps indices 0 to 7 while reversing memory order; the values must still
  // match by index.
  blitz::Array<float, 1> reversed(8, backwards);
  Homodyne::GenerateExponential(reversed, 5, 2);
  EXPECT_TRUE(SameBits(reversed, Curve(8, 5, 2)));
}

TEST(HomodyneExponentialTest, ZeroWidthIsRefusedBeforeAnythingIsWritten)
{
  blitz::Array<float, 1> line = Line(8, 3.0f);
  EXPECT_EQ(ReconMessage([&] { Homodyne::GenerateExponential(line, 4, 0); }), ZeroWidth);
  // The line still holds 3 everywhere: the width is checked before anything is written.
  EXPECT_TRUE(SameBits(line, Line(8, 3.0f)));

  blitz::Array<float, 1> empty;
  // An empty line is still refused for zero width, so the width check does not depend on the
  // length; a nonzero width on it is accepted and leaves it empty.
  EXPECT_EQ(ReconMessage([&] { Homodyne::GenerateExponential(empty, 4, 0); }), ZeroWidth);
  EXPECT_EQ(ReconMessage([&] { Homodyne::GenerateExponential(empty, 4, 5); }), "");
  EXPECT_EQ(empty.extent(0), 0);
}

TEST(HomodyneExponentialTest, AgreesWithNumpy)
{
  struct Case
  {
    char const* name;
    int n;
    int center;
    int width;
    int base;
  };
  for (Case const& c : {Case{"falling", 256, 100, 7, 0}, Case{"rising", 256, 100, -5, 0},
                        Case{"sharp", 40, 17, 1, 0}, Case{"high", 64, -1000, 3, 0},
                        Case{"low", 64, 1000, 3, 0}, Case{"based", 20, 9, 2, 3}})
  {
    SCOPED_TRACE(c.name);
    // The line runs from base to base + n - 1, so the based case checks the indexing against the
    // reference as well.
    blitz::Array<float, 1> curve(blitz::Range(c.base, c.base + c.n - 1));
    // With a float rounding unit near 6e-8, 87 roundings come to about 5.2e-6, inside the relative
    // bound of 6e-6.
    Homodyne::GenerateExponential(curve, c.center, c.width);
    // The rounding of the exponent x, relative to x, becomes a relative error of the value of
    // up to |x| (at most 87) single-precision roundings.
    EXPECT_TRUE(VoTest::ArrayNear(curve, Reference().Values(std::string("curve.") + c.name),
                                  VoTest::Elementwise(0.0, 6e-6)));
  }
}

// ---------------------------------------------------------------------------------------------
// Half-NEX filters

struct Filters
{
  // High-pass filter, as long as the filter lines passed to the generator.
  blitz::Array<float, 1> high;
  blitz::Array<float, 1> low;
  // Merge window; for half NEX its length m may exceed the filter length, for half echo it equals
  // it.
  blitz::Array<float, 1> window;
};

// Half-NEX filters of n samples and a window of m, all NaN-filled first so any element left
// unwritten shows.
Filters HalfNex(int n, int m, int center, int width)
{
  Filters f{Line(n), Line(n), Line(m)};
  Homodyne::GenerateHalfNexFilters(f.high, f.low, f.window, center, width);
  return f;
}

// Half-echo filters and window, all n long, the one shape GenerateHalfEchoFilters accepts.
Filters HalfEcho(int n, int center, int width, int windowWidth)
{
  Filters f{Line(n), Line(n), Line(n)};
  Homodyne::GenerateHalfEchoFilters(f.high, f.low, f.window, center, width, windowWidth);
  return f;
}

// Filters of the given lengths with every element 5: what a refused call leaves as it was.
Filters Fives(int high, int low, int window)
{
  return Filters{Line(high, 5.0f), Line(low, 5.0f), Line(window, 5.0f)};
}

void ExpectSameBits(Filters const& a, Filters const& b)
{
  EXPECT_TRUE(SameBits(a.high, b.high));
  EXPECT_TRUE(SameBits(a.low, b.low));
  EXPECT_TRUE(SameBits(a.window, b.window));
}

// The three curves against the numpy reference's "<key>high", "<key>low" and "<key>window".
void ExpectReference(Filters const& f, std::string const& key)
{
  // Sums and differences of two curves near 1: a few roundings of values up to 2.
  VoTest::Tolerance const tolerance = VoTest::Elementwise(5e-7);
  // A key such as "nex.8.16.3.1." names the references "nex.8.16.3.1.high", "nex.8.16.3.1.low" and
  // "nex.8.16.3.1.window".
  EXPECT_TRUE(VoTest::ArrayNear(f.high, Reference().Values(key + "high"), tolerance));
  EXPECT_TRUE(VoTest::ArrayNear(f.low, Reference().Values(key + "low"), tolerance));
  EXPECT_TRUE(VoTest::ArrayNear(f.window, Reference().Values(key + "window"), tolerance));
}

TEST(HomodyneHalfNexFiltersTest, WorkedValues)
{
  // With n = 8, m = 16, centre 3 and width 1, the high-pass filter passes through 1 at index 4,
  // where the low-pass filter peaks at 0.4621 and falls off evenly on both sides (0.3808 at
  // indices 3 and 5).
  Filters const f = HalfNex(8, 16, 3, 1);
  EXPECT_TRUE(VoTest::ArrayNear(f.high,
                                {1.9459, 1.8628, 1.6836, 1.3808, 1.0000, 0.6192, 0.3164, 0.1372},
                                VoTest::Elementwise(5e-5)));
  EXPECT_TRUE(VoTest::ArrayNear(f.low,
                                {0.0407, 0.1012, 0.2215, 0.3808, 0.4621, 0.3808, 0.2215, 0.1012},
                                VoTest::Elementwise(5e-5)));
  // The second curve (centre n - 2w = 6) from element 3 of the window, zero elsewhere.
  blitz::Array<float, 1> const second = Curve(8, 6, 1);
  std::vector<float> window(16, 0.0f);
  for (int k = 0; k < 8; ++k)
  {
    // The window holds the curve shifted three elements on; elements 0 to 2 and 11 to 15 stay
    // zero.
    window[3 + k] = second(k);
  }
  // Zero tolerance: the window's values must be exactly the curve's values.
  EXPECT_TRUE(VoTest::ArrayNear(f.window, window, VoTest::Elementwise(0.0)));
  // Window index 10 holds curve index 7: position 8, x = (8 - 6)/1 = 2, value 1/(1+e^2) = 0.1192.
  EXPECT_NEAR(f.window(10), 0.1192, 5e-5);

  // A negative shift cuts the head of the curve: elements 3 .. 7 of the curve from 0.
  Filters const cut = HalfNex(8, 8, 1, 1);
  EXPECT_TRUE(VoTest::ArrayNear(cut.window,
                                {second(3), second(4), second(5), second(6), second(7), 0, 0, 0},
                                VoTest::Elementwise(0.0)));
  // A centre below two widths puts the first half point after the second: the low-pass filter
  // dips below zero between them.
  EXPECT_LT(cut.low(6), 0.0f);
}

TEST(HomodyneHalfNexFiltersTest, RefusesInOrder)
{
  std::string const sizes =
      "Homodyne::GenerateHalfNexFilters: High and low-pass filters not the same size. HP[8], "
      "LP[7]";
  std::string const window =
      "Homodyne::GenerateHalfNexFilters: Merge window must be at least the size of the high "
      "and low-pass filters. Window[7], Filters[8]";
  std::string const center =
      "Homodyne::GenerateHalfNexFilters: Center to edge distance cannot be greater than filter "
      "size. Center[9], Filters[8]";
  // The cases fix the order of checks: a size mismatch is reported even with a short window, bad
  // centre or zero width; next comes the window, then the centre, then the width.
  struct Case
  {
    int high, low, window, center, width;
    std::string message;
  };
  // A centre equal to the filter length (8 of 8) and a negative centre are accepted; with empty
  // filters, centres 0 and -2 pass but 1 exceeds the length 0 and is refused.
  for (Case const& c :
       {Case{8, 7, 16, 3, 1, sizes}, Case{8, 7, 4, 20, 0, sizes}, Case{8, 8, 7, 3, 1, window},
        Case{8, 8, 7, 20, 0, window}, Case{8, 8, 16, 9, 1, center}, Case{8, 8, 16, 9, 0, center},
        Case{8, 8, 16, 3, 0, ZeroWidth}, Case{8, 8, 8, 8, 1, ""}, Case{8, 8, 16, -5, 1, ""},
        Case{0, 0, 4, 0, 1, ""}, Case{0, 0, 4, -2, 1, ""},
        Case{0, 0, 4, 1, 1,
             "Homodyne::GenerateHalfNexFilters: Center to edge distance cannot "
             "be greater than filter size. Center[1], Filters[0]"}})
  {
    SCOPED_TRACE(c.message);
    Filters f = Fives(c.high, c.low, c.window);
    EXPECT_EQ(
        ReconMessage(
            [&] { Homodyne::GenerateHalfNexFilters(f.high, f.low, f.window, c.center, c.width); }),
        c.message);
    // A refusal must leave every element at 5; accepted empty filters still write the window, to
    // zeros throughout its 4 elements.
    if (!c.message.empty())
    {
      // Refused before anything is written.
      ExpectSameBits(f, Fives(c.high, c.low, c.window));
    }
    else if (c.high == 0)
    {
      // Empty filters: the window is all zero.
      EXPECT_TRUE(VoTest::ArrayNear(f.window, std::vector<float>(c.window, 0.0f),
                                    VoTest::Elementwise(0.0)));
    }
  }
}

TEST(HomodyneHalfNexFiltersTest, AgreesWithNumpy)
{
  struct Case
  {
    int n, m, center, width;
  };
  for (Case const& c : {Case{160, 256, 32, 8}, Case{150, 255, 20, 3}, Case{8, 16, 3, 1},
                        Case{8, 8, 1, 1}, Case{40, 64, 8, 2}, Case{40, 64, 3, 2}})
  {
    // A key such as "nex.160.256.32.8.", to which ExpectReference appends high, low and window.
    std::string const key = "nex." + std::to_string(c.n) + "." + std::to_string(c.m) + "." +
                            std::to_string(c.center) + "." + std::to_string(c.width) + ".";
    SCOPED_TRACE(key);
    ExpectReference(HalfNex(c.n, c.m, c.center, c.width), key);
  }
}

// ---------------------------------------------------------------------------------------------
// Half-echo filters

TEST(HomodyneHalfEchoFiltersTest, WorkedValues)
{
  // With n = 16, centre 6, width 1 and window width 2, the high-pass filter passes through 1 at
  // index 7, the low-pass filter is symmetric about index 7 (0.9459 at 6 and 8), and the window
  // rises through exactly 0.5 there.
  Filters const f = HalfEcho(16, 6, 1, 2);
  EXPECT_TRUE(VoTest::ArrayNear(f.high,
                                {0.0474, 0.1192, 0.2691, 0.5003, 0.7320, 0.8833, 0.9593, 1.0000,
                                 1.0407, 1.1167, 1.2680, 1.4997, 1.7309, 1.8808, 1.9526, 1.9820},
                                VoTest::Elementwise(5e-5)));
  EXPECT_TRUE(VoTest::ArrayNear(f.low,
                                {0.0474, 0.1192, 0.2688, 0.4997, 0.7301, 0.8783, 0.9459, 0.9640,
                                 0.9459, 0.8783, 0.7301, 0.4997, 0.2688, 0.1192, 0.0474, 0.0180},
                                VoTest::Elementwise(5e-5)));
  EXPECT_TRUE(VoTest::ArrayNear(f.window,
                                {0.0009, 0.0025, 0.0067, 0.0180, 0.0474, 0.1192, 0.2689, 0.5000,
                                 0.7311, 0.8808, 0.9526, 0.9820, 0.9933, 0.9975, 0.9991, 0.9997},
                                VoTest::Elementwise(5e-5)));
  EXPECT_EQ(f.window(7), 0.5f);

  // 2s = n: the first transition moves one sample on (s = 9), past the second (at 7).
  Filters const raised = HalfEcho(16, 5, 1, 5);
  for (int i = 0; i < 16; ++i)
  {
    EXPECT_LT(raised.low(i), 0.0f) << i;
  }
  // With the transitions in swapped order the low-pass value at index 7 is -0.4621, while the
  // high-pass filter still passes through 1.
  EXPECT_NEAR(raised.low(7), -0.4621, 5e-5);
  EXPECT_NEAR(raised.high(7), 1.0, 5e-5);
  // Window width 5 with centre 5 puts the window's half point at index 12.
  EXPECT_EQ(raised.window(12), 0.5f);

  // An odd length has no middle to meet in: a narrow positive bump.
  Filters const odd = HalfEcho(15, 5, 1, 5);
  // With 15 samples, indices 6 and 7 straddle the middle and hold the same value 0.2311.
  EXPECT_NEAR(odd.low(6), 0.2311, 5e-5);
  EXPECT_NEAR(odd.low(7), 0.2311, 5e-5);
}

TEST(HomodyneHalfEchoFiltersTest, Refusals)
{
  std::string const sizes =
      "Homodyne::GenerateHalfEchoFilters: High and low-pass filters must be same size as merge "
      "window. HP[16], LP[";
  struct Case
  {
    int high, low, window, width;
    std::string message;
  };
  // Sizes are checked before the width, as the second case shows; empty lines pass with width 1
  // but are still refused for width 0.
  for (Case const& c :
       {Case{16, 15, 16, 1, sizes + "15], Window[16]"},
        Case{16, 16, 17, 0, sizes + "16], Window[17]"}, Case{16, 16, 16, 0, ZeroWidth},
        Case{0, 0, 0, 1, ""}, Case{0, 0, 0, 0, ZeroWidth}})
  {
    SCOPED_TRACE(c.message);
    Filters f = Fives(c.high, c.low, c.window);
    // Centre 6 and window width 2 are fixed here; only the shapes and the width vary.
    EXPECT_EQ(
        ReconMessage(
            [&] { Homodyne::GenerateHalfEchoFilters(f.high, f.low, f.window, 6, c.width, 2); }),
        c.message);
    // Every case, refused or not, must leave the lines as they were; the accepted empty case has
    // nothing to change.
    ExpectSameBits(f, Fives(c.high, c.low, c.window));
  }
}

TEST(HomodyneHalfEchoFiltersTest, AgreesWithNumpy)
{
  struct Case
  {
    int n, center, width, windowWidth;
  };
  // The cases include odd lengths (255 and 15) and the swapped-transition case 16, 5, 1, 5.
  for (Case const& c : {Case{256, 33, 8, 10}, Case{255, 40, 5, 3}, Case{16, 6, 1, 2},
                        Case{16, 5, 1, 5}, Case{15, 5, 1, 5}, Case{64, 9, 2, 4}})
  {
    std::string const key = "echo." + std::to_string(c.n) + "." + std::to_string(c.center) + "." +
                            std::to_string(c.width) + "." + std::to_string(c.windowWidth) + ".";
    SCOPED_TRACE(key);
    ExpectReference(HalfEcho(c.n, c.center, c.width, c.windowWidth), key);
  }
}

}  // namespace
