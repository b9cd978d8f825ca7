/*
 * Tests the block copies of MDArray on blitz arrays of complex floats. Extract copies the overlap
 * of a source box and a destination box and returns its extents, Align lays the centre index of
 * the source on that of the destination and zeroes the rest, and Center places the whole source at
 * a start or zeroes the whole destination. Source and Filled build inputs in either storage order,
 * so the results have to go by index. The expected values come from index arithmetic done
 * separately from the routines.
 */
#include "Arrays/BlockCopy.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace
{

using Complex = std::complex<float>;
using IV2 = blitz::TinyVector<int, 2>;

// Element (i, j) = 100 + 10 i + j, so every source element is recognisable.
blitz::Array<Complex, 2> Source(int m, int n, bool rowMajor = false)
{
  // GeneralArrayStorage is blitz's row-major default; ColumnMajorArray gives zero-based
  // column-major storage.
  blitz::Array<Complex, 2> a(
      m, n, rowMajor ? blitz::GeneralArrayStorage<2>() : blitz::ColumnMajorArray<2>());
  for (int i = 0; i < m; ++i)
  {
    for (int j = 0; j < n; ++j)
    {
      // The imaginary part -1 keeps each source element apart from Old and from zero.
      a(i, j) = Complex(100.0f + 10.0f * i + j, -1.0f);
    }
  }
  return a;
}

blitz::Array<Complex, 2> Filled(int m, int n, Complex value, bool rowMajor = false)
{
  blitz::Array<Complex, 2> a(
      m, n, rowMajor ? blitz::GeneralArrayStorage<2>() : blitz::ColumnMajorArray<2>());
  a = value;
  return a;
}

// Marks the destination elements that a routine has to leave untouched.
Complex const Old(-7.0f, -7.0f);

TEST(Extract, BlockIsTheLargestBoxInsideBoth)
{
  for (bool rowMajor : {false, true})
  {
    blitz::Array<Complex, 2> dst = Filled(4, 6, Old, rowMajor);
    // The source has the other storage order from the destination.
    blitz::Array<Complex, 2> const src = Source(5, 3, !rowMajor);
    // There are 3 rows of room from destination row 1 and 4 rows left from source row 1, so the
    // block is 3 deep; there are 4 columns of room from column 2 and 3 columns left from column 0,
    // so it is 3 wide. Element (i, j) therefore comes from source (i, j - 2).
    IV2 const block = MDArray::Extract(dst, IV2(1, 2), src, IV2(1, 0));
    EXPECT_EQ(3, block(0));
    EXPECT_EQ(3, block(1));
    for (int i = 0; i < 4; ++i)
    {
      for (int j = 0; j < 6; ++j)
      {
        bool const inside = i >= 1 && i <= 3 && j >= 2 && j <= 4;
        EXPECT_EQ(inside ? src(i, j - 2) : Old, dst(i, j)) << i << "," << j;
      }
    }
  }
}

TEST(Extract, OneDimensionAndThreeArgumentForm)
{
  blitz::Array<float, 1> dst(10);
  dst = -1.0f;
  blitz::Array<float, 1> src(5);
  src = 0, 1, 2, 3, 4;
  // There are 2 places left from destination index 8 and 4 left from source index 1, so the block
  // is 2.
  blitz::TinyVector<int, 1> const block =
      MDArray::Extract(dst, blitz::TinyVector<int, 1>(8), src, blitz::TinyVector<int, 1>(1));
  EXPECT_EQ(2, block(0));
  EXPECT_EQ(1.0f, dst(8));
  EXPECT_EQ(2.0f, dst(9));
  EXPECT_EQ(-1.0f, dst(7));

  blitz::Array<float, 2> small(4, 4);
  blitz::Array<float, 2> big(8, 8);
  for (int i = 0; i < 8; ++i)
  {
    for (int j = 0; j < 8; ++j)
    {
      big(i, j) = 10.0f * i + j;
    }
  }
  // The three-argument form starts the destination at its origin; big from (2, 2) leaves 6 by 6,
  // small holds 4 by 4, so the block is 4 by 4.
  IV2 const b = MDArray::Extract(small, big, IV2(2, 2));
  EXPECT_EQ(4, b(0));
  EXPECT_EQ(4, b(1));
  EXPECT_EQ(big(2, 2), small(0, 0));
  EXPECT_EQ(big(5, 5), small(3, 3));
}

TEST(Extract, NoRoomInOneDimensionCopiesNothing)
{
  struct Case
  {
    IV2 dstStart, srcStart;
    int srcRows;
  };
  // Each case has no room in one dimension: a source start at the end, a destination start at the
  // end, a zero-row source, or a negative start. The block is then 0 in both dimensions and
  // nothing is copied.
  for (Case const& c :
       {Case{IV2(0, 0), IV2(5, 0), 5}, Case{IV2(0, 6), IV2(0, 0), 5}, Case{IV2(0, 0), IV2(0, 0), 0},
        Case{IV2(-1, 0), IV2(0, 0), 5}, Case{IV2(0, 0), IV2(0, -2), 5}})
  {
    blitz::Array<Complex, 2> dst = Filled(4, 6, Old);
    IV2 const block = MDArray::Extract(dst, c.dstStart, Source(c.srcRows, 3), c.srcStart);
    EXPECT_EQ(0, block(0));
    EXPECT_EQ(0, block(1));
    EXPECT_TRUE(blitz::all(dst == Old));
  }
}

TEST(Align, CentreIndexMeetsCentreIndexPerDimension)
{
  struct Case
  {
    int dstN, srcN;
    std::vector<int> sourceIndexAt;  // per destination index, -1 for zero
  };
  // The centres fall at n / 2, so for 6 from 3 destination index 3 meets source index 1, and for 5
  // from 4 index 2 meets index 2, which leaves destination index 4 zero.
  for (Case const& c : std::vector<Case>{{6, 3, {-1, -1, 0, 1, 2, -1}},
                                         {3, 6, {2, 3, 4}},
                                         {5, 4, {0, 1, 2, 3, -1}},
                                         {4, 5, {0, 1, 2, 3}},
                                         {4, 3, {-1, 0, 1, 2}}})
  {
    SCOPED_TRACE(::testing::Message() << c.dstN << " from " << c.srcN);
    blitz::Array<Complex, 2> dst = Filled(c.dstN, 2, Old);
    blitz::Array<Complex, 2> const src = Source(c.srcN, 2);
    MDArray::Align(dst, src);
    for (int i = 0; i < c.dstN; ++i)
    {
      Complex const expected =
          c.sourceIndexAt[i] < 0 ? Complex(0.0f, 0.0f) : src(c.sourceIndexAt[i], 1);
      EXPECT_EQ(expected, dst(i, 1)) << i;
    }
  }
  blitz::Array<Complex, 2> line = Filled(256, 1, Old);
  MDArray::Align(line, Source(1, 1));
  // A single element lands at the centre 256 / 2 = 128.
  EXPECT_EQ(Source(1, 1)(0, 0), line(128, 0));
  EXPECT_EQ(Complex(0.0f, 0.0f), line(127, 0));
}

TEST(Align, BothDimensionsEmptySourceAndEmptyDestination)
{
  blitz::Array<Complex, 2> dst = Filled(8, 4, Old, true);
  blitz::Array<Complex, 2> const src = Source(4, 8);
  // Rows: destination centre 4 meets source centre 2, so rows 2 to 5 are filled. Columns:
  // destination centre 2 meets source centre 4, so column j reads source column j + 2.
  MDArray::Align(dst, src);
  for (int i = 0; i < 8; ++i)
  {
    for (int j = 0; j < 4; ++j)
    {
      bool const inside = i >= 2 && i <= 5;
      EXPECT_EQ(inside ? src(i - 2, j + 2) : Complex(0.0f, 0.0f), dst(i, j));
    }
  }
  blitz::Array<Complex, 2> zeroed = Filled(3, 3, Old);
  // An empty source zeroes the whole destination.
  MDArray::Align(zeroed, Source(0, 3));
  EXPECT_TRUE(blitz::all(zeroed == Complex(0.0f, 0.0f)));
  blitz::Array<Complex, 2> empty(0, 3);
  // This checks only that the call returns for an empty destination.
  MDArray::Align(empty, Source(2, 2));
}

TEST(Center, PlacesWholeSourceOrZeroesTheDestination)
{
  blitz::Array<Complex, 2> const src = Source(4, 4);
  struct Case
  {
    IV2 start;
    bool fits;
  };
  // A 4 by 4 source fits 8 by 8 from (2, 2) and from (4, 4), since 4 + 4 = 8. A start of 5 runs
  // past the end, and a negative start is refused.
  for (Case const& c : {Case{IV2(2, 2), true}, Case{IV2(4, 4), true}, Case{IV2(5, 0), false},
                        Case{IV2(0, -1), false}, Case{IV2(-3, 2), false}})
  {
    SCOPED_TRACE(::testing::Message() << c.start);
    blitz::Array<Complex, 2> dst = Filled(8, 8, Old);
    MDArray::Center(dst, src, c.start);
    for (int i = 0; i < 8; ++i)
    {
      for (int j = 0; j < 8; ++j)
      {
        int const si = i - c.start(0);
        int const sj = j - c.start(1);
        bool const covered = si >= 0 && si < 4 && sj >= 0 && sj < 4;
        Complex const expected = !c.fits ? Complex(0.0f, 0.0f) : covered ? src(si, sj) : Old;
        EXPECT_EQ(expected, dst(i, j)) << i << "," << j;
      }
    }
  }
  blitz::Array<Complex, 2> small = Filled(3, 8, Old);
  // A destination 3 rows deep cannot hold the 4 source rows even at the origin, so it is zeroed.
  MDArray::Center(small, src, IV2(0, 0));
  EXPECT_TRUE(blitz::all(small == Complex(0.0f, 0.0f)));
}

}  // namespace
