/*
 * Tests MDArray::Difference on 2-D float arrays. Along the chosen dimension each output sample is
 * the difference from the previous input sample, and the first sample repeats the second one's
 * difference. Output elements are matched by position regardless of the output's layout or bases.
 * Dimension codes other than 0 and 1 return without writing. Too few samples along the dimension,
 * or an output smaller than the input, throw std::runtime_error before anything is written.
 */
#include "Arrays/Difference.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace
{

// Builds a column-major array from a list of rows, taking the width from the first row.
blitz::Array<float, 2> Rows(std::initializer_list<std::initializer_list<float>> rows)
{
  int const n = static_cast<int>(rows.size());
  int const m = static_cast<int>(rows.begin()->size());
  blitz::Array<float, 2> a(n, m, blitz::ColumnMajorArray<2>());
  int i = 0;
  for (auto const& row : rows)
  {
    int j = 0;
    for (float v : row)
    {
      a(i, j++) = v;
    }
    ++i;
  }
  return a;
}

TEST(DifferenceTest, AlongEitherDimension)
{
  blitz::Array<float, 2> const input = Rows({{1, 10}, {4, 20}, {9, 40}});
  struct Case
  {
    int dimension;
    blitz::Array<float, 2> expected;
  };
  // Along dimension 0, (1,0) is 4 - 1 = 3 and (2,0) is 9 - 4 = 5, and row 0 repeats row 1. Along
  // dimension 1, 10 - 1 = 9 fills both columns of the first row.
  Case const cases[] = {
      {0, Rows({{3, 10}, {3, 10}, {5, 20}})},
      {1, Rows({{9, 9}, {16, 16}, {31, 31}})},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.dimension);
    // Row-major output with other bases: written by position.
    blitz::Array<float, 2> output(blitz::Range(1, 3), blitz::Range(-1, 0));
    output = -7.0f;
    MDArray::Difference(input, output, c.dimension);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j)
        EXPECT_EQ(output(1 + i, -1 + j), c.expected(i, j)) << i << "," << j;
  }

  // Two samples: both equal to the one difference.
  blitz::Array<float, 2> pair = Rows({{1.5f, 2}, {4, -1}});
  blitz::Array<float, 2> output(2, 2);
  // With two samples, both rows take the single difference: 4 - 1.5 = 2.5 and -1 - 2 = -3.
  MDArray::Difference(pair, output, 0);
  EXPECT_TRUE(blitz::all(output(0, blitz::Range::all()) == output(1, blitz::Range::all())));
  EXPECT_EQ(output(0, 0), 2.5f);
  EXPECT_EQ(output(0, 1), -3.0f);
}

TEST(DifferenceTest, InvalidDimensionAndSizes)
{
  blitz::Array<float, 2> const input = Rows({{1, 10}, {4, 20}, {9, 40}});
  blitz::Array<float, 2> output(3, 2);
  for (int dimension : {2, -1, 7})
  {
    output = 5.0f;
    // Dimensions 2, -1 and 7 are out of range for rank 2. They neither throw nor write, and the
    // output keeps its 5s.
    MDArray::Difference(input, output, dimension);
    EXPECT_TRUE(blitz::all(output == 5.0f)) << dimension;
  }
  // Too few samples along the chosen dimension, or an output too small: refused unwritten.
  blitz::Array<float, 2> const single = Rows({{1, 2, 3}});
  blitz::Array<float, 2> wide(1, 3);
  wide = 5.0f;
  // A single row has no previous sample to subtract along dimension 0, so the call throws and
  // leaves wide untouched.
  EXPECT_THROW(MDArray::Difference(single, wide, 0), std::runtime_error);
  EXPECT_TRUE(blitz::all(wide == 5.0f));
  blitz::Array<float, 2> small(2, 2);
  small = 5.0f;
  // A 2x2 output cannot hold the 3x2 result, so the call throws before writing.
  EXPECT_THROW(MDArray::Difference(input, small, 1), std::runtime_error);
  EXPECT_TRUE(blitz::all(small == 5.0f));
  // The same single-row input is accepted along dimension 1, which has three samples.
  EXPECT_NO_THROW(MDArray::Difference(single, wide, 1));
}

}  // namespace
