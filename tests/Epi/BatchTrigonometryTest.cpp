// The element-wise arctangent, sine and cosine of whole arrays, on every lane width this
// processor runs (four, eight, sixteen): within one unit in the last place of the C library's
// double-precision values rounded to single precision, the special values as C defines them, and
// each element the same wherever it lies in its array.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Epi/BatchTrigonometry.h"
#include "Epi/EpiTestSupport.h"

namespace
{

using VoRecon::Epi::BatchTrigonometry;

// Infinity and NotANumber enter both the test values and the second atan2 arguments.
float const Infinity = std::numeric_limits<float>::infinity();
float const NotANumber = std::numeric_limits<float>::quiet_NaN();

// Only widths VectorWidth::Runs accepts are kept, so every test loops just over the lane counts
// this processor can run; with none accepted the loops check nothing.
std::vector<BatchTrigonometry::Lanes> LaneWidths()
{
  std::vector<BatchTrigonometry::Lanes> widths;
  for (BatchTrigonometry::Lanes lanes :
       {BatchTrigonometry::Lanes::Four, BatchTrigonometry::Lanes::Eight,
        BatchTrigonometry::Lanes::Sixteen})
  {
    if (VoRecon::Epi::VectorWidth::Runs(lanes))
    {
      widths.push_back(lanes);
    }
  }
  return widths;
}

// Used only for SCOPED_TRACE; the default branch stands for Sixteen.
std::string Name(BatchTrigonometry::Lanes lanes)
{
  switch (lanes)
  {
    case BatchTrigonometry::Lanes::Four:
      return "four lanes";
    case BatchTrigonometry::Lanes::Eight:
      return "eight lanes";
    default:
      return "sixteen lanes";
  }
}

// Distance in units in the last place: 0 for equal values (zeros of either sign included) and
// for two NaNs; the largest count for a NaN against a number.
std::int64_t UlpDistance(float a, float b)
{
  // Two NaNs count as equal; a NaN against a number gets the largest distance so any tolerance
  // fails.
  if (std::isnan(a) || std::isnan(b))
  {
    return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<std::int64_t>::max();
  }
  // Maps a float's bits onto an integer line where neighbouring floats differ by 1: positive
  // floats keep their pattern, negative ones become minus their magnitude bits, so +0 and -0 both
  // land on 0; the smallest positive and negative denormals are 2 apart.
  auto const ordered = [](float v)
  {
    std::int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits < 0 ? -static_cast<std::int64_t>(bits & 0x7fffffff) : std::int64_t{bits};
  };
  // Each ordered value lies within a 32-bit magnitude, so the 64-bit difference cannot overflow.
  std::int64_t const d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

using EpiTest::SameBits;

// Angles and coordinates: small, around the branch points, large, and not finite.
std::vector<float> Values()
{
  // Near-zero values test tiny angles, values around pi and 2pi test branch points, and 1e30 and
  // the infinities test large and non-finite input.
  std::vector<float> values{0.0f,      -0.0f,      1e-30f,   -1e-30f,   1e-7f,     0.5f,
                            -0.5f,     1.0f,       -1.0f,    2.0f,      3.0f,      3.14159f,
                            -3.14159f, 3.1415927f, 6.3f,     -20.0f,    100.5f,    1e4f,
                            -3e5f,     1e30f,      Infinity, -Infinity, NotANumber};
  // 200 steps of 0.0703 run from -7 to about 6.99, past -2pi and 2pi, so sine and cosine are
  // checked over more than one full turn either way.
  for (int i = 0; i < 200; ++i)
  {
    values.push_back(-7.0f + 0.0703f * static_cast<float>(i));
  }
  return values;
}

TEST(BatchTrigonometry, SingleFunctionsAreWithinOneUnitOfTheRoundedDoubleValues)
{
  std::vector<float> const values = Values();
  std::vector<float> y;
  std::vector<float> x;
  for (float a : values)
  {
    // Every value is paired with each special second argument in both orders, so atan2 sees every
    // quadrant, signed zeros, infinities and NaN as either coordinate.
    for (float b : {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, -1e-20f, Infinity, -Infinity, NotANumber})
    {
      y.push_back(a);
      x.push_back(b);
      y.push_back(b);
      x.push_back(a);
    }
  }
  for (BatchTrigonometry::Lanes lanes : LaneWidths())
  {
    SCOPED_TRACE(Name(lanes));
    BatchTrigonometry const trigonometry(lanes);
    std::vector<float> angle(y.size());
    trigonometry.Atan2(y.data(), x.data(), angle.data(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
    {
      // The reference is the C library's double atan2 rounded once to float; one unit in the last
      // place is allowed.
      float const expected = static_cast<float>(std::atan2(double{y[i]}, double{x[i]}));
      EXPECT_LE(UlpDistance(angle[i], expected), 1) << "atan2(" << y[i] << ", " << x[i] << ")";
      // UlpDistance treats +0 and -0 as equal, so a zero angle needs its own bit-exact check
      // against the float atan2.
      if (expected == 0.0f)
      {
        // The sign of a zero angle as C defines it.
        EXPECT_TRUE(SameBits(angle[i], std::atan2(y[i], x[i])))
            << "atan2(" << y[i] << ", " << x[i] << ") = " << angle[i];
      }
    }

    std::vector<float> sine(values.size());
    std::vector<float> cosine(values.size());
    trigonometry.SinCos(values.data(), sine.data(), cosine.data(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
    {
      float const a = values[i];
      EXPECT_LE(UlpDistance(sine[i], static_cast<float>(std::sin(double{a}))), 1) << a;
      EXPECT_LE(UlpDistance(cosine[i], static_cast<float>(std::cos(double{a}))), 1) << a;
    }
    // values[1] is -0.0f, so its sine must come out with the sign bit set.
    EXPECT_TRUE(SameBits(sine[1], -0.0f));  // sin(-0) keeps the sign
  }
}

TEST(BatchTrigonometry, DoubleArctangentIsRoundedOnce)
{
  std::vector<double> y;
  std::vector<double> x;
  for (float a : Values())
  {
    // Besides float values, the doubles 1e-300 and 1e10 give inputs only double precision holds
    // exactly, checking that Atan2ToFloat rounds its double result once.
    for (double b : {0.0, -0.0, 1.0, -1.0, 1e-300, -2.5, 1e10})
    {
      y.push_back(a);
      x.push_back(b);
      y.push_back(b);
      x.push_back(a);
    }
  }
  for (BatchTrigonometry::Lanes lanes : LaneWidths())
  {
    SCOPED_TRACE(Name(lanes));
    BatchTrigonometry const trigonometry(lanes);
    std::vector<float> angle(y.size());
    trigonometry.Atan2ToFloat(y.data(), x.data(), angle.data(), y.size());
    // Counts results that match the reference bit for bit, two NaNs counting as matching.
    int same = 0;
    for (std::size_t i = 0; i < y.size(); ++i)
    {
      float const expected = static_cast<float>(std::atan2(y[i], x[i]));
      EXPECT_LE(UlpDistance(angle[i], expected), 1) << "atan2(" << y[i] << ", " << x[i] << ")";
      bool const bothNaN = std::isnan(angle[i]) && std::isnan(expected);
      same += SameBits(angle[i], expected) || bothNaN ? 1 : 0;
    }
    // The double-precision error is far below a float's step: a different rounding is rare.
    EXPECT_GE(same, static_cast<int>(y.size()) - 2);
  }
}

// WrapToFloat must equal, bit for bit, the double arctangent of the class's own sine and cosine of
// each value, so it inherits their rounding.
TEST(BatchTrigonometry, WrapTakesTheAngleOfTheSingleSineAndCosineInDouble)
{
  std::vector<float> const values = Values();
  for (BatchTrigonometry::Lanes lanes : LaneWidths())
  {
    SCOPED_TRACE(Name(lanes));
    BatchTrigonometry const trigonometry(lanes);
    std::vector<float> sine(values.size());
    std::vector<float> cosine(values.size());
    trigonometry.SinCos(values.data(), sine.data(), cosine.data(), values.size());
    std::vector<double> wideSine(sine.begin(), sine.end());
    std::vector<double> wideCosine(cosine.begin(), cosine.end());
    std::vector<float> expected(values.size());
    // The sine and cosine are widened to double before the arctangent, as the wrap is expected to
    // do.
    trigonometry.Atan2ToFloat(wideSine.data(), wideCosine.data(), expected.data(), values.size());
    std::vector<float> wrapped = values;
    trigonometry.WrapToFloat(wrapped.data(), wrapped.data(), wrapped.size());  // in place
    for (std::size_t i = 0; i < values.size(); ++i)
    {
      EXPECT_TRUE(SameBits(wrapped[i], expected[i])) << values[i];
      if (std::isfinite(values[i]))
      {
        // A wrapped finite angle stays within the float nearest pi.
        EXPECT_LE(std::fabs(wrapped[i]), 3.1415927f) << values[i];
        if (std::fabs(values[i]) < 3.0f)
        {
          // Below 3 in magnitude the angle is already within range, so wrapping returns it up to
          // the sine and cosine rounding.
          EXPECT_NEAR(wrapped[i], values[i], 4e-7f) << values[i];
        }
      }
    }
  }
}

TEST(BatchTrigonometry, AnElementDoesNotDependOnWhereItLies)
{
  // Every start and length around the lane counts: a tail is padded to a whole vector, and an
  // element computed alone is computed by the same vector function.
  std::vector<float> values;
  std::vector<double> wide;
  // Forty values within plus or minus 3.5; wide holds the same values as doubles.
  for (int i = 0; i < 40; ++i)
  {
    values.push_back(std::sin(1.7f * static_cast<float>(i)) * 3.5f);
    wide.push_back(values.back());
  }
  for (BatchTrigonometry::Lanes lanes : LaneWidths())
  {
    SCOPED_TRACE(Name(lanes));
    BatchTrigonometry const trigonometry(lanes);
    // Computes all five results for element i with a count of 1; the x arguments come from index
    // 39 - i, matching the reversed arrays used below.
    auto const alone = [&](std::size_t i)
    {
      float out[5];
      float sine;
      float cosine;
      trigonometry.Atan2(&values[i], &values[39 - i], &out[0], 1);
      trigonometry.Atan2ToFloat(&wide[i], &wide[39 - i], &out[1], 1);
      trigonometry.SinCos(&values[i], &sine, &cosine, 1);
      out[2] = sine;
      out[3] = cosine;
      trigonometry.WrapToFloat(&values[i], &out[4], 1);
      return std::vector<float>(out, out + 5);
    };
    // reversed[start + k] equals values[39 - start - k], the same x argument alone() uses for that
    // element.
    std::vector<float> reversed(values.rbegin(), values.rend());
    std::vector<double> wideReversed(wide.rbegin(), wide.rend());
    // Starts shift the alignment, and counts sit below, at and above multiples of four, eight and
    // sixteen, so whole vectors and padded tails both occur.
    for (std::size_t start : {0u, 1u, 3u, 5u})
    {
      for (std::size_t count : {1u, 3u, 4u, 7u, 8u, 9u, 13u, 15u, 16u, 17u, 31u, 32u, 35u})
      {
        // Clips the count so the run never reads past the forty elements.
        std::size_t const n = std::min<std::size_t>(count, values.size() - start);
        std::vector<float> angle(n);
        std::vector<float> wideAngle(n);
        std::vector<float> sine(n);
        std::vector<float> cosine(n);
        std::vector<float> wrapped(n);
        trigonometry.Atan2(&values[start], &reversed[start], angle.data(), n);
        trigonometry.Atan2ToFloat(&wide[start], &wideReversed[start], wideAngle.data(), n);
        trigonometry.SinCos(&values[start], sine.data(), cosine.data(), n);
        trigonometry.WrapToFloat(&values[start], wrapped.data(), n);
        for (std::size_t k = 0; k < n; ++k)
        {
          std::vector<float> const expected = alone(start + k);
          // All five outputs of the batch call must share the bits of the single-element call for
          // the same element.
          EXPECT_TRUE(SameBits(angle[k], expected[0]) && SameBits(wideAngle[k], expected[1]) &&
                      SameBits(sine[k], expected[2]) && SameBits(cosine[k], expected[3]) &&
                      SameBits(wrapped[k], expected[4]))
              << "start " << start << ", count " << n << ", element " << k;
        }
      }
    }
  }
}

}  // namespace
