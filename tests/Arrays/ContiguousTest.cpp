/*
 * Tests MDArray::IsContiguous, both forms of AssureContiguous, and AssureShape. A parameterized
 * suite builds views of one 4x5 column-major array. AssureContiguous must share the storage of
 * each view that counts as contiguous and copy every other view, by position, into a zero-based
 * column-major block. Further tests cover ranks 1 and 3, empty arrays, the destination's previous
 * memory, and the in-place form. They also cover when AssureShape reallocates and what layout it
 * keeps. A typed suite checks row-major sources with bases of 1 across several element types and
 * ranks.
 */
#include "Arrays/Contiguous.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>

namespace
{

using blitz::Range;

// Element (i,j) holds 10i + j, so a value names its own index: (2,3) holds 23.
blitz::Array<float, 2> ColumnMajor45()
{
  blitz::Array<float, 2> a(4, 5, blitz::ColumnMajorArray<2>());
  for (int i = 0; i < 4; ++i)
  {
    for (int j = 0; j < 5; ++j)
    {
      a(i, j) = 10.0f * i + j;
    }
  }
  return a;
}

// name becomes the test's name, view derives the source from the shared base array, and contiguous
// is both the expected IsContiguous result and whether the destination should share the source's
// memory.
struct ViewCase
{
  std::string name;
  std::function<blitz::Array<float, 2>(blitz::Array<float, 2>&)> view;
  bool contiguous;
};

class ContiguousViews : public ::testing::TestWithParam<ViewCase>
{
};

TEST_P(ContiguousViews, SharesContiguousViewsAndCopiesTheOthersByPosition)
{
  blitz::Array<float, 2> base = ColumnMajor45();
  // Most views reference base's memory, which is why a write through a shared destination can show
  // up in src.
  blitz::Array<float, 2> src = GetParam().view(base);
  EXPECT_EQ(GetParam().contiguous, MDArray::IsContiguous(src));

  blitz::Array<float, 2> dst;
  MDArray::AssureContiguous(dst, src);
  EXPECT_TRUE(MDArray::IsContiguous(dst));
  ASSERT_EQ(src.extent(0), dst.extent(0));
  ASSERT_EQ(src.extent(1), dst.extent(1));
  // Memory is shared exactly when the source already counted as contiguous; otherwise the
  // destination is a copy.
  EXPECT_EQ(GetParam().contiguous, dst.data() == src.data());
  for (int i = 0; i < src.extent(0); ++i)
  {
    for (int j = 0; j < src.extent(1); ++j)
    {
      // Elements are compared by offset from each array's own lower bounds, because the source's
      // bases can differ from the destination's.
      EXPECT_EQ(src(src.lbound(0) + i, src.lbound(1) + j),
                dst(dst.lbound(0) + i, dst.lbound(1) + j));
    }
  }
  // Memory order of dst is column-major from its first element.
  float const* p = dst.data();
  // Walking the raw pointer with the row index fastest checks the destination's memory layout
  // itself, not just its indexed values.
  for (int j = 0; j < dst.extent(1); ++j)
  {
    for (int i = 0; i < dst.extent(0); ++i)
    {
      EXPECT_EQ(src(src.lbound(0) + i, src.lbound(1) + j), *p++);
    }
  }
  if (!GetParam().contiguous)
  {
    // A copy starts at base 0 in every dimension, whatever bases the source had.
    EXPECT_EQ(0, dst.lbound(0));
    EXPECT_EQ(0, dst.lbound(1));
    // A write into the copy leaves the source alone.
    dst(0, 0) = -1.0f;
    EXPECT_NE(-1.0f, src(src.lbound(0), src.lbound(1)));
  }
  else
  {
    // For a shared destination the write must show through to the source, which confirms that the
    // two really alias.
    dst(dst.lbound(0), dst.lbound(1)) = -1.0f;
    EXPECT_EQ(-1.0f, src(src.lbound(0), src.lbound(1)));
  }
}

// Expected results: full columns of a column-major array sit next to each other, so a column range
// or a single column counts as contiguous. Row ranges, a single row, a transpose, a reversal, a
// column step, and row-major copies, even a 1x5 one whose elements are adjacent, are all expected
// not to count. A base change alone leaves an array contiguous.
INSTANTIATE_TEST_SUITE_P(
    Views, ContiguousViews,
    ::testing::Values(
        ViewCase{"Whole", [](blitz::Array<float, 2>& a) { return a; }, true},
        ViewCase{"AllRowsColumns1To3",
                 [](blitz::Array<float, 2>& a) { return a(Range::all(), Range(1, 3)); }, true},
        ViewCase{"Rows0To2AllColumns",
                 [](blitz::Array<float, 2>& a) { return a(Range(0, 2), Range::all()); }, false},
        ViewCase{"SingleRowAsBlock",
                 [](blitz::Array<float, 2>& a) { return a(Range(1, 1), Range::all()); }, false},
        ViewCase{"SingleColumnAsBlock",
                 [](blitz::Array<float, 2>& a) { return a(Range::all(), Range(2, 2)); }, true},
        ViewCase{"Transposed", [](blitz::Array<float, 2>& a) { return a.transpose(1, 0); }, false},
        ViewCase{"ReversedRows", [](blitz::Array<float, 2>& a) { return a.reverse(0); }, false},
        ViewCase{"EveryOtherColumn",
                 [](blitz::Array<float, 2>& a) { return a(Range::all(), Range(0, 4, 2)); }, false},
        ViewCase{"RowMajorCopy",
                 [](blitz::Array<float, 2>& a)
                 {
                   // r uses Blitz's default row-major storage; the assignment copies values by
                   // index, not by memory position.
                   blitz::Array<float, 2> r(4, 5);
                   r = a;
                   return r;
                 },
                 false},
        ViewCase{"RowMajorOneRow",
                 [](blitz::Array<float, 2>& a)
                 {
                   blitz::Array<float, 2> r(1, 5);
                   r = a(Range(2, 2), Range::all());
                   return r;
                 },
                 false},
        ViewCase{"BasesOne",
                 [](blitz::Array<float, 2>& a)
                 {
                   // r shares a's memory; only its bases move to (1,1).
                   blitz::Array<float, 2> r(a);
                   r.reindexSelf(blitz::TinyVector<int, 2>(1, 1));
                   return r;
                 },
                 true}),
    [](::testing::TestParamInfo<ViewCase> const& info) { return info.param.name; });

TEST(Contiguous, OneDimensionalViews)
{
  blitz::Array<float, 1> a(10);
  for (int i = 0; i < 10; ++i)
  {
    a(i) = static_cast<float>(i);
  }
  EXPECT_TRUE(MDArray::IsContiguous(a));  // Blitz's default storage is enough at rank 1

  blitz::Array<float, 1> everySecond = a(Range(0, 8, 2));
  EXPECT_FALSE(MDArray::IsContiguous(everySecond));
  blitz::Array<float, 1> dst;
  MDArray::AssureContiguous(dst, everySecond);
  // The copy has unit stride. dst(4) takes element 4 of the view, which is a(8) = 8.
  EXPECT_EQ(1, dst.stride(0));
  EXPECT_EQ(8.0f, dst(4));

  blitz::Array<float, 1> reversed = a.reverse(0);
  EXPECT_FALSE(MDArray::IsContiguous(reversed));
  MDArray::AssureContiguous(dst, reversed);
  EXPECT_EQ(9.0f, dst.data()[0]);  // index order, not the source's memory order
  EXPECT_EQ(0.0f, dst.data()[9]);
}

TEST(Contiguous, ThreeDimensionalSliceWithFixedMiddleIndexIsCopied)
{
  blitz::Array<std::complex<float>, 3> a(4, 3, 5, blitz::ColumnMajorArray<3>());
  a = std::complex<float>(1.0f, 2.0f);
  blitz::Array<std::complex<float>, 3> block = a(Range::all(), Range(1, 1), Range::all());
  // In a 4x3x5 column-major array the strides are 1, 4 and 12. A 4x1x5 block without gaps would
  // need a stride of 4 in its last dimension, so fixing the middle index leaves gaps and forces a
  // copy.
  EXPECT_EQ(12, block.stride(2));
  EXPECT_FALSE(MDArray::IsContiguous(block));
  blitz::Array<std::complex<float>, 3> dst;
  MDArray::AssureContiguous(dst, block);
  EXPECT_TRUE(MDArray::IsContiguous(dst));
  EXPECT_NE(block.data(), dst.data());
}

TEST(Contiguous, EmptyArrays)
{
  blitz::Array<float, 2> none;
  // A default-constructed array, with no storage, is expected not to count as contiguous.
  EXPECT_FALSE(MDArray::IsContiguous(none));

  blitz::Array<float, 2> src(0, 3);  // row-major, no elements
  blitz::Array<float, 2> dst;
  // A row-major source with no elements still yields a destination with the same extents, and that
  // empty destination counts as contiguous.
  MDArray::AssureContiguous(dst, src);
  EXPECT_EQ(0, dst.extent(0));
  EXPECT_EQ(3, dst.extent(1));
  EXPECT_EQ(0u, dst.numElements());
  EXPECT_TRUE(MDArray::IsContiguous(dst));
}

TEST(Contiguous, PreviousMemoryOfDestinationIsNotWritten)
{
  blitz::Array<float, 2> old(2, 2, blitz::ColumnMajorArray<2>());
  old = 7.0f;
  // In the shared case the source is already column-major and the destination will alias it. In
  // the other case the source is row-major and must be copied. In both cases dst starts out
  // referencing old.
  for (bool shared : {true, false})
  {
    blitz::Array<float, 2> dst(old);
    blitz::Array<float, 2> src(2, 2,
                               shared ? blitz::GeneralArrayStorage<2>(blitz::ColumnMajorArray<2>())
                                      : blitz::GeneralArrayStorage<2>());
    src = 1.0f;
    MDArray::AssureContiguous(dst, src);
    dst = 3.0f;
    // old stays 7 in both cases, so AssureContiguous rebinds dst to new or shared storage instead
    // of writing through dst's previous memory.
    EXPECT_EQ(7.0f, old(1, 1)) << (shared ? "shared" : "copied");
  }
}

TEST(Contiguous, InPlaceFormConvertsRowMajorAndKeepsContiguous)
{
  blitz::Array<float, 2> a = ColumnMajor45();
  float* before = a.data();
  MDArray::AssureContiguous(a);
  // An array that is already column-major and contiguous keeps its storage in the in-place form.
  EXPECT_EQ(before, a.data());

  blitz::Array<float, 2> rowMajor(4, 5);
  rowMajor = ColumnMajor45();
  blitz::Array<float, 2> other(rowMajor);
  // other still references the row-major storage. The in-place form gives rowMajor new
  // column-major memory and keeps values by index, such as 23 at (2,3). A later write is therefore
  // invisible through other.
  MDArray::AssureContiguous(rowMajor);
  EXPECT_TRUE(MDArray::IsContiguous(rowMajor));
  EXPECT_EQ(23.0f, rowMajor(2, 3));
  rowMajor(2, 3) = 0.0f;
  EXPECT_EQ(23.0f, other(2, 3));
}

TEST(AssureShape, ReallocatesOnlyWhenAnExtentDiffers)
{
  blitz::Array<float, 2> a(2, 6, blitz::ColumnMajorArray<2>());
  a = 5.0f;
  blitz::Array<float, 2> view(a);
  // AssureShape returns true when the extents already match and leaves the storage untouched, as
  // the still-equal data pointer of view shows.
  EXPECT_TRUE(MDArray::AssureShape(a, blitz::TinyVector<int, 2>(2, 6)));
  EXPECT_EQ(view.data(), a.data());

  // false signals a reallocation. view keeps the old block alive, so its values, such as 5 at
  // (1,5), remain readable after a is rebound.
  EXPECT_FALSE(MDArray::AssureShape(a, blitz::TinyVector<int, 2>(3, 4)));
  EXPECT_NE(view.data(), a.data());
  EXPECT_EQ(3, a.extent(0));
  EXPECT_EQ(4, a.extent(1));
  EXPECT_TRUE(MDArray::IsContiguous(a));
  EXPECT_EQ(5.0f, view(1, 5));

  // A zero extent also counts as a change and leaves a with no elements.
  EXPECT_FALSE(MDArray::AssureShape(a, blitz::TinyVector<int, 2>(0, 4)));
  EXPECT_EQ(0u, a.numElements());
}

TEST(AssureShape, KeepsStorageOrderAndBases)
{
  blitz::Array<float, 3> a(blitz::TinyVector<int, 3>(1, 1, 1),
                           blitz::TinyVector<int, 3>(2, 2, 2));  // row-major
  // The 2x2x2 row-major array with bases of 1 is reallocated. ordering(2) == 0 means the last
  // dimension is still stored fastest, and the bases stay at 1.
  EXPECT_FALSE(MDArray::AssureShape(a, blitz::TinyVector<int, 3>(3, 4, 5)));
  EXPECT_EQ(0, a.ordering(2));
  EXPECT_EQ(1, a.lbound(0));
  EXPECT_EQ(4, a.extent(1));

  // Same extents in another layout: nothing changes.
  blitz::Array<std::complex<float>, 4> b(2, 3, 4, 5);
  std::complex<float>* data = b.data();
  // A row-major array with matching extents is not converted to column-major: AssureShape only
  // compares extents.
  EXPECT_TRUE(MDArray::AssureShape(b, blitz::TinyVector<int, 4>(2, 3, 4, 5)));
  EXPECT_EQ(data, b.data());
}

// The element types and ranks that the HDF5 writer, the DICOM pixel data and the channel
// compression hand on as plain blocks: after the guard the block starts at the destination's
// first element and runs column-major, whatever the source's layout and bases.
template <typename T>
class GuardedBlocks : public ::testing::Test
{
};

// Bundles an element type and a rank as one type so that the typed suite can vary both.
template <typename T, int N>
struct Block
{
  using Element = T;
  static int const Rank = N;
};

using GuardedKinds = ::testing::Types<Block<short, 2>, Block<unsigned char, 3>, Block<int, 2>,
                                      Block<std::complex<float>, 1>, Block<std::complex<float>, 3>,
                                      Block<std::complex<float>, 4>, Block<float, 1>>;
TYPED_TEST_SUITE(GuardedBlocks, GuardedKinds);

TYPED_TEST(GuardedBlocks, RowMajorSourceWithBasesOneBecomesAColumnMajorBlockFromZero)
{
  using T = typename TypeParam::Element;
  // Extents grow with the dimension, 2, 3, 4, ..., so no two dimensions have the same length and a
  // transposed walk could not pass by accident.
  int const N = TypeParam::Rank;
  blitz::TinyVector<int, N> extents;
  for (int d = 0; d < N; ++d)
  {
    extents(d) = 2 + d;
  }
  // Blitz's default (row-major) storage with every index starting at 1; at rank 1 a reversed
  // view stands in, since a plain 1-D array already is a block.
  blitz::Array<T, N> backing(blitz::TinyVector<int, N>(1), extents);
  blitz::Array<T, N> src = N == 1 ? backing.reverse(0) : backing;
  long code = 0;
  // Numbers the elements 1, 2, 3, ... in memory order. The largest set has 2*3*4*5 = 120 elements,
  // which fits every listed element type.
  for (T* p = backing.data(); p != backing.data() + backing.numElements(); ++p)
  {
    *p = static_cast<T>(++code);
  }
  ASSERT_FALSE(MDArray::IsContiguous(src));

  for (bool inPlace : {false, true})
  {
    SCOPED_TRACE(inPlace ? "in place" : "two arguments");
    blitz::Array<T, N> dst;
    if (inPlace)
    {
      dst.reference(src.copy());  // copy() keeps the row-major layout and the bases
      // At rank 1 the copy of a reversed view may already be a plain block, so the check is waived
      // there.
      ASSERT_FALSE(MDArray::IsContiguous(dst) && N > 1);
      MDArray::AssureContiguous(dst);
    }
    else
    {
      MDArray::AssureContiguous(dst, src);
    }
    ASSERT_TRUE(MDArray::IsContiguous(dst));
    T const* p = dst.data();
    // p advances one element per visited position, so the comparison relies on ForEachIndex
    // visiting positions with the first index fastest, which matches column-major memory.
    MDArray::Detail::ForEachIndex<N>(extents,
                                     [&](blitz::TinyVector<int, N> const& position)
                                     {
                                       // The bases of dst are checked through their sum, which is
                                       // zero for the zero-based copy.
                                       EXPECT_EQ(0, blitz::sum(dst.lbound()));
                                       blitz::TinyVector<int, N> index;
                                       for (int d = 0; d < N; ++d)
                                       {
                                         // Positions are offsets, so the source is read at its own
                                         // lower bounds (1 for the backing array) plus the
                                         // position.
                                         index(d) = src.lbound(d) + position(d);
                                       }
                                       EXPECT_EQ(src(index), *p++);
                                     });
  }
}

TEST(Contiguous, EmptyRowMajorSourceGivesAnEmptyColumnMajorArray)
{
  blitz::Array<short, 2> src(3, 0);
  blitz::Array<short, 2> dst(4, 4);
  // dst starts as a 4x4 row-major array with storage. After the call it is 3x0 and column-major
  // (ordering(0) == 0), so an empty source still fixes both shape and layout.
  MDArray::AssureContiguous(dst, src);
  EXPECT_EQ(3, dst.extent(0));
  EXPECT_EQ(0, dst.extent(1));
  EXPECT_EQ(0, dst.ordering(0));
  EXPECT_EQ(0u, dst.numElements());
}

}  // namespace
