// The array comparison of the tests (support/ArrayCompare.h): every comparison of an array
// with a numpy reference rests on it, so a comparison that passed a wrong array would make
// those tests pass whatever the code computes.
#include "support/ArrayCompare.h"

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using ::testing::HasSubstr;
using VoTest::ArrayNear;
using VoTest::Elementwise;
using VoTest::Nrmse;

TEST(ArrayCompareTest, NormalisedRmsErrorAndWorstElement)
{
  // Reference norm 5, difference norm 0.5.
  VoTest::ArrayDifference const d = VoTest::Difference({3.0, 4.5, 0.0}, {3.0, 4.0, 0.0});
  EXPECT_DOUBLE_EQ(d.nrmse, 0.1);
  EXPECT_EQ(d.worst, 1u);
  EXPECT_DOUBLE_EQ(d.worstError, 0.5);

  EXPECT_TRUE(ArrayNear({3.0, 4.5, 0.0}, {3.0, 4.0, 0.0}, Nrmse(0.1)));
  ::testing::AssertionResult const failed =
      ArrayNear({3.0, 4.5, 0.0}, {3.0, 4.0, 0.0}, Nrmse(0.09));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.message(), HasSubstr("nrmse 0.1 over 3 elements exceeds 0.09"));
  EXPECT_THAT(failed.message(), HasSubstr("worst element [1]: actual 4.5, reference 4, error 0.5"));
}

TEST(ArrayCompareTest, ElementwiseLimitIsAbsolutePlusRelative)
{
  struct Case
  {
    char const* name;
    double actual, reference, absolute, relative;
    bool passes;
  };
  Case const cases[] = {
      {"within the absolute part", 1.25, 1.0, 0.25, 0.0, true},
      {"beyond the absolute part", 1.5, 1.0, 0.25, 0.0, false},
      {"the relative part scales with the reference", 10.5, 8.0, 0.5, 0.25, true},
      {"beyond both parts", 10.75, 8.0, 0.5, 0.25, false},
      {"a zero tolerance needs the exact value", 2.0, 2.0, 0.0, 0.0, true},
      {"a zero tolerance refuses the next number", std::nextafter(2.0, 3.0), 2.0, 0.0, 0.0, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<double> const actual = {0.0, c.actual};
    std::vector<double> const reference = {0.0, c.reference};
    EXPECT_EQ(bool(ArrayNear(actual, reference, Elementwise(c.absolute, c.relative))), c.passes);
  }
}

// Complex elements are judged by the modulus of their difference.
TEST(ArrayCompareTest, ComplexErrorIsTheModulus)
{
  std::vector<std::complex<float>> const actual = {{1.0f, 1.0f}, {4.0f, 5.0f}};
  std::vector<std::complex<double>> const reference = {{1.0, 1.0}, {1.0, 1.0}};
  EXPECT_TRUE(ArrayNear(actual, reference, Elementwise(5.0)));
  ::testing::AssertionResult const failed = ArrayNear(actual, reference, Elementwise(4.5));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.message(), HasSubstr("1 element outside 4.5 + 0 * |reference|"));
  EXPECT_THAT(failed.message(), HasSubstr("actual (4,5), reference (1,1), error 5"));
}

// A NaN left in the result fails every tolerance and is the element reported.
TEST(ArrayCompareTest, NanFailsAndIsReported)
{
  std::vector<double> const reference = {1.0, 2.0, 3.0, 4.0};
  std::vector<double> const actual = {1.0, 2.5, std::nan(""), 40.0};
  for (VoTest::Tolerance const& tolerance : {Nrmse(1e9), Elementwise(1e9, 1e9)})
  {
    ::testing::AssertionResult const failed = ArrayNear(actual, reference, tolerance);
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.message(), HasSubstr("worst element [2]: actual nan"));
  }
}

TEST(ArrayCompareTest, ShapesMustAgree)
{
  EXPECT_THAT(ArrayNear({1.0, 2.0}, {1.0, 2.0, 3.0}, Elementwise(1.0)).message(),
              HasSubstr("actual has 2 elements, reference 3 elements"));
  blitz::Array<float, 2> wide(2, 3), tall(3, 2);
  wide = 0.0f;
  tall = 0.0f;
  EXPECT_THAT(
      ArrayNear(wide, tall, Elementwise(1.0)).message(),
      HasSubstr("actual has 6 elements (extents 2, 3), reference 6 elements (extents 3, 2)"));
}

// Arrays are read by index with the first index fastest, whatever their storage order, and
// an element is reported by the array's own index.
TEST(ArrayCompareTest, ArraysAreReadColumnMajorByTheirOwnIndex)
{
  std::vector<double> const columnMajor = {11, 21, 12, 22, 13, 23};
  blitz::Array<float, 2> rowMajor(2, 3);
  blitz::Array<float, 2> fortran(2, 3, blitz::fortranArray);
  for (int i = 0; i < 2; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      rowMajor(i, j) = 10.0f * (i + 1) + (j + 1);
      fortran(i + 1, j + 1) = rowMajor(i, j);
    }
  }
  EXPECT_TRUE(ArrayNear(rowMajor, columnMajor, Elementwise(0.0)));
  EXPECT_TRUE(ArrayNear(fortran, columnMajor, Elementwise(0.0)));
  EXPECT_TRUE(ArrayNear(fortran, rowMajor, Elementwise(0.0)));

  fortran(2, 1) = 0.0f;
  EXPECT_THAT(ArrayNear(fortran, columnMajor, Elementwise(0.0)).message(),
              HasSubstr("worst element (2, 1): actual 0, reference 21"));
}

// An all-zero reference allows only an exact match.
TEST(ArrayCompareTest, ZeroReference)
{
  EXPECT_TRUE(ArrayNear({0.0, 0.0}, {0.0, 0.0}, Nrmse(0.0)));
  EXPECT_EQ(VoTest::Difference({0.0, 1e-30}, {0.0, 0.0}).nrmse,
            std::numeric_limits<double>::infinity());
  EXPECT_FALSE(ArrayNear({0.0, 1e-30}, {0.0, 0.0}, Nrmse(1e9)));
}

}  // namespace
