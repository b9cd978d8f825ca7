/*
 * Tests the weighted straight-line fit and the AhnCho phase-slope estimator. LeastSquaresFit
 * writes the slope to result(0) and the intercept to result(1), and returns whether the fit could
 * be made. AhnCho returns a slope and a constant, and it also removes the linear phase from the
 * line it is given. Some expectations come from worked cases and some from reference tables that
 * ArraysTest reads by key.
 */
#include "Arrays/LineFit.h"

#include "ReferenceData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{

using ArraysTest::Line;

TEST(LeastSquaresFit, WorkedExamples)
{
  struct Case
  {
    std::string name;
    std::vector<float> x, y, w;
    bool ok;
    float slope, intercept;
  };
  // ExactLine is y = 2x + 1. The zero weight cancels the outlier 100, so the fit is still 2, 1.
  // NegativeSlope runs through (-1,3), (0,1) and (1,-1), giving -2 and 1. The two failing cases
  // expect false and a result of 0, 0.
  for (Case const& c : std::vector<Case>{
           {"ExactLine", {0, 1, 2}, {1, 3, 5}, {1, 1, 1}, true, 2, 1},
           {"ZeroWeightDropsSample", {0, 1, 2, 3}, {1, 3, 5, 100}, {1, 1, 1, 0}, true, 2, 1},
           {"NegativeSlope", {-1, 0, 1}, {3, 1, -1}, {2, 2, 2}, true, -2, 1},
           {"AllWeightsZero", {0, 1, 2}, {1, 3, 5}, {0, 0, 0}, false, 0, 0},
           {"OneAbscissa", {2, 2, 2}, {1, 7, 3}, {1, 1, 1}, false, 0, 0}})
  {
    SCOPED_TRACE(c.name);
    // The -9 sentinel shows that a failed fit still overwrites the result with zeros.
    blitz::TinyVector<float, 2> result(-9.0f, -9.0f);
    EXPECT_EQ(c.ok, MDArray::LeastSquaresFit(result, Line(c.x), Line(c.y), Line(c.w)));
    EXPECT_FLOAT_EQ(c.slope, result(0));
    EXPECT_FLOAT_EQ(c.intercept, result(1));
  }
}

// A length mismatch is refused before anything is written, unlike the degenerate cases in
// WorkedExamples that zero the result.
TEST(LeastSquaresFit, DifferentLengthsLeaveTheResult)
{
  blitz::TinyVector<float, 2> result(-9.0f, 4.0f);
  EXPECT_FALSE(MDArray::LeastSquaresFit(result, Line({0, 1, 2}), Line({1, 3}), Line({1, 1, 1})));
  EXPECT_EQ(-9.0f, result(0));
  EXPECT_EQ(4.0f, result(1));
}

TEST(LeastSquaresFit, MatchesNumpyWeightedFit)
{
  blitz::TinyVector<int, 1> const n(static_cast<int>(ArraysTest::Values("lsq.x").size()));
  blitz::TinyVector<float, 2> result;
  ASSERT_TRUE(MDArray::LeastSquaresFit(result, ArraysTest::RealArray<1>("lsq.x", n),
                                       ArraysTest::RealArray<1>("lsq.y", n),
                                       ArraysTest::RealArray<1>("lsq.w", n)));
  std::vector<double> const& expected = ArraysTest::Values("lsq.result");
  EXPECT_NEAR(expected[0], result(0), 1e-5);
  EXPECT_NEAR(expected[1], result(1), 1e-5);
}

TEST(AhnCho, MatchesNumpyAndLeavesTheLinearPhaseRemoved)
{
  // Lags 1 and 2 each have their own reference estimate and their own corrected line.
  for (int k : {1, 2})
  {
    SCOPED_TRACE(k);
    blitz::Array<std::complex<float>, 1> line =
        ArraysTest::ComplexArray<1>("ahncho.line", blitz::TinyVector<int, 1>(64));
    // The line is passed by reference and changed in place, so its contents are compared
    // afterwards with the corrected reference.
    blitz::TinyVector<float, 2> const estimate = MDArray::AhnCho(line, k);
    std::vector<double> const& expected = ArraysTest::Values("ahncho.k" + std::to_string(k));
    EXPECT_NEAR(expected[0], estimate(0), 1e-6);
    EXPECT_NEAR(expected[1], estimate(1), 1e-5);
    std::vector<std::complex<double>> const corrected =
        ArraysTest::ComplexValues("ahncho.k" + std::to_string(k) + ".line");
    for (int j = 0; j < 64; ++j)
    {
      EXPECT_NEAR(corrected[j].real(), line(j).real(), 2e-5) << j;
      EXPECT_NEAR(corrected[j].imag(), line(j).imag(), 2e-5) << j;
    }
  }
}

TEST(AhnCho, CleanRampGivesSlopeAndConstant)
{
  for (int n : {7, 8, 33})
  {
    for (float s : {0.3f, -1.2f, 2.9f})
    {
      float const c = -0.8f;
      blitz::Array<std::complex<float>, 1> line(n);
      for (int j = 0; j < n; ++j)
      {
        // x is zero at index n/2 - 2, so the test expects c to be the phase at that sample. For n
        // = 7 that is index 1, and x runs from -1 to 5.
        float const x = static_cast<float>(j + 2 - n / 2);
        line(j) = std::polar(1.0f, c + s * x);
      }
      blitz::TinyVector<float, 2> const estimate = MDArray::AhnCho(line, 1);
      EXPECT_NEAR(s, estimate(0), 1e-5) << n << " " << s;
      EXPECT_NEAR(c, estimate(1), 1e-4) << n << " " << s;
      for (int j = 0; j < n; ++j)
      {
        // Once the slope is removed, every sample should equal polar(1, c): the constant phase is
        // kept.
        EXPECT_NEAR(std::cos(c), line(j).real(), 1e-4);
        EXPECT_NEAR(std::sin(c), line(j).imag(), 1e-4);
      }
    }
  }
}

TEST(AhnCho, DegenerateLinesAndLags)
{
  // A line of zeros gives 0, 0 and is left all zero.
  blitz::Array<std::complex<float>, 1> zeros(5);
  zeros = std::complex<float>(0.0f, 0.0f);
  blitz::TinyVector<float, 2> estimate = MDArray::AhnCho(zeros, 1);
  EXPECT_EQ(0.0f, estimate(0));
  EXPECT_EQ(0.0f, estimate(1));
  EXPECT_TRUE(blitz::all(zeros == std::complex<float>(0.0f, 0.0f)));

  blitz::Array<std::complex<float>, 1> empty;
  estimate = MDArray::AhnCho(empty, 1);
  EXPECT_EQ(0.0f, estimate(0));
  EXPECT_EQ(0.0f, estimate(1));

  // No products for these lags: slope 0, never a non-number.
  for (int k : {0, -3, 5, 9})
  {
    blitz::Array<std::complex<float>, 1> line(5);
    line = std::complex<float>(0.0f, 2.0f);
    estimate = MDArray::AhnCho(line, k);
    EXPECT_EQ(0.0f, estimate(0)) << k;
    // The expected constant is the angle of the constant sample 2i, which is pi/2.
    EXPECT_NEAR(1.5707964f, estimate(1), 1e-6) << k;
  }
}

}  // namespace
