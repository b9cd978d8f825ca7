/*
 * Tests MDArray::Fourier's Fft, Ifft and Strides, together with AscendingGuard. A parameterized
 * suite applies whole-array and single-dimension transforms to a 6x5 reference input in four
 * layouts. It compares the results with stored reference values to within 1e-4 and checks that
 * each array keeps its layout. Other tests check that the gaps of a strided view stay untouched
 * and that forward then inverse multiplies by the product of the transformed extents. They also
 * check that a length-one dimension is unchanged and that bad input throws: an out-of-range
 * dimension leaves the array unchanged, and a stride that overflows int throws boost's
 * bad_numeric_cast. The last test checks that AscendingGuard copies only descending arrays and
 * writes the copy back when it goes out of scope.
 */
#include "Arrays/Fourier.h"

#include "ReferenceData.h"
#include "support/ArrayCompare.h"

#include <gtest/gtest.h>

#include <boost/numeric/conversion/cast.hpp>

#include <complex>
#include <functional>
#include <stdexcept>
#include <string>

namespace
{

using Complex = std::complex<float>;
using ArraysTest::ComplexArray;
using ArraysTest::ComplexValues;

// The fixture's 6 x 5 input in one of several layouts, all holding the same values by index.
blitz::Array<Complex, 2> InLayout(std::string const& layout)
{
  blitz::Array<Complex, 2> reference = ComplexArray<2>("fft.in", blitz::TinyVector<int, 2>(6, 5));
  if (layout == "ColumnMajor")
  {
    return reference.copy();
  }
  if (layout == "RowMajor")
  {
    // A default row-major array filled by index assignment holds the same values at the same
    // indices in a different memory order.
    blitz::Array<Complex, 2> a(6, 5);
    a = reference;
    return a;
  }
  if (layout == "DescendingDim1")
  {
    // The values are stored reversed along dimension 1; reversing the view again restores the
    // original indices while the memory along that dimension runs backwards.
    blitz::Array<Complex, 2> a(6, 5, blitz::ColumnMajorArray<2>());
    a = reference.reverse(1);
    return a.reverse(1);  // same values by index, dimension 1 stored descending
  }
  // A strided view with gaps: every second column of a wider column-major array.
  blitz::Array<Complex, 2> wide(6, 10, blitz::ColumnMajorArray<2>());
  wide = Complex(99.0f, 99.0f);
  blitz::Array<Complex, 2> view = wide(blitz::Range::all(), blitz::Range(0, 8, 2));
  view = reference;
  return view;
}

struct TransformCase
{
  std::string name;
  std::string reference;
  // transform changes the array in place; reference names the stored values it must match
  // afterwards.
  std::function<void(blitz::Array<Complex, 2>&)> transform;
};

class FourierLayouts : public ::testing::TestWithParam<std::tuple<TransformCase, std::string>>
{
};

TEST_P(FourierLayouts, MatchesNumpyInEveryLayout)
{
  TransformCase const& c = std::get<0>(GetParam());
  std::string const layout = std::get<1>(GetParam());
  blitz::Array<Complex, 2> a = InLayout(layout);
  // The layout is recorded before the transform so the checks below can confirm that the transform
  // leaves it as it was.
  bool const ascending = a.isRankStoredAscending(1);
  int const ordering0 = a.ordering(0);
  c.transform(a);
  EXPECT_TRUE(VoTest::ArrayNear(a, ComplexValues(c.reference), VoTest::Elementwise(1e-4)));
  // The caller's array keeps its layout.
  EXPECT_EQ(ascending, a.isRankStoredAscending(1));
  EXPECT_EQ(ordering0, a.ordering(0));
}

// Four transforms times four layouts give 16 cases, named for example FftAll_RowMajor.
INSTANTIATE_TEST_SUITE_P(
    All, FourierLayouts,
    ::testing::Combine(::testing::Values(TransformCase{"FftAll", "fft.all",
                                                       [](blitz::Array<Complex, 2>& a)
                                                       {
                                                         MDArray::Fourier::Fft<float, 2>(a);
                                                       }},
                                         TransformCase{"IfftAll", "ifft.all",
                                                       [](blitz::Array<Complex, 2>& a)
                                                       {
                                                         MDArray::Fourier::Ifft<float, 2>(a);
                                                       }},
                                         TransformCase{"FftDim0", "fft.dim0",
                                                       [](blitz::Array<Complex, 2>& a)
                                                       {
                                                         MDArray::Fourier::Fft<float, 2>(a, 0);
                                                       }},
                                         TransformCase{"IfftDim1", "ifft.dim1",
                                                       [](blitz::Array<Complex, 2>& a)
                                                       {
                                                         MDArray::Fourier::Ifft<float, 2>(a, 1);
                                                       }}),
                       ::testing::Values("ColumnMajor", "RowMajor", "DescendingDim1",
                                         "StridedView")),
    [](::testing::TestParamInfo<std::tuple<TransformCase, std::string>> const& info)
    { return std::get<0>(info.param).name + "_" + std::get<1>(info.param); });

TEST(Fourier, StridedViewLeavesTheGapsAlone)
{
  blitz::Array<Complex, 2> wide(6, 10, blitz::ColumnMajorArray<2>());
  wide = Complex(99.0f, 99.0f);
  // The view takes every second column, so the odd columns of wide are gaps that must keep their
  // 99s.
  blitz::Array<Complex, 2> view = wide(blitz::Range::all(), blitz::Range(0, 8, 2));
  view = Complex(1.0f, 0.0f);
  MDArray::Fourier::Fft<float, 2>(view);
  for (int j = 1; j < 10; j += 2)
  {
    for (int i = 0; i < 6; ++i)
    {
      EXPECT_EQ(Complex(99.0f, 99.0f), wide(i, j));
    }
  }
  // A constant input of 1 over 6x5 elements puts 30 into the zero-frequency term at (0,0).
  EXPECT_NEAR(30.0f, view(0, 0).real(), 1e-5);
}

TEST(Fourier, ForwardThenInverseScalesByTheTransformedExtents)
{
  blitz::Array<Complex, 2> a = InLayout("RowMajor");
  blitz::Array<Complex, 2> const original = a.copy();
  // The inverse is not normalized: a round trip along dimension 0 multiplies by that dimension's
  // length, 6.
  MDArray::Fourier::Fft<float, 2>(a, 0);
  MDArray::Fourier::Ifft<float, 2>(a, 0);
  blitz::Array<Complex, 2> scaled(6, 5);
  scaled = 6.0f * original;
  EXPECT_TRUE(VoTest::ArrayNear(a, scaled, VoTest::Elementwise(1e-4)));
  MDArray::Fourier::Fft<float, 2>(a);
  MDArray::Fourier::Ifft<float, 2>(a);
  // a already holds 6 times the original, and a full round trip multiplies by 6*5 = 30, so the
  // total factor is 180.
  EXPECT_NEAR(180.0f * original(2, 3).real(), a(2, 3).real(), 1e-3);
}

TEST(Fourier, LengthOneDimensionKeepsValues)
{
  blitz::Array<Complex, 2> a(1, 4, blitz::ColumnMajorArray<2>());
  for (int j = 0; j < 4; ++j)
  {
    a(0, j) = Complex(j + 1.0f, -j - 0.5f);
  }
  blitz::Array<Complex, 2> const original = a.copy();
  // The transform of a single sample is that sample itself, so exact equality is expected.
  MDArray::Fourier::Fft<float, 2>(a, 0);
  for (int j = 0; j < 4; ++j)
  {
    EXPECT_EQ(original(0, j), a(0, j));
  }
}

TEST(Fourier, DimensionBeyondRankThrowsAndLeavesTheArray)
{
  for (bool descending : {false, true})
  {
    blitz::Array<Complex, 2> a = InLayout(descending ? "DescendingDim1" : "ColumnMajor");
    blitz::Array<Complex, 2> const original = a.copy();
    try
    {
      // Dimension 2 does not exist in a rank-2 array, so the call must throw before any write.
      MDArray::Fourier::Fft<float, 2>(a, 2);
      ADD_FAILURE() << "no exception";
    }
    catch (std::runtime_error const& e)
    {
      EXPECT_STREQ("Cannot transform across dimension of an array greater than its rank.",
                   e.what());
    }
    // The array is unchanged afterwards in both the ascending and the descending layout.
    EXPECT_TRUE(blitz::all(a == original));
  }
}

TEST(Fourier, StridesAreElementStridesAndOverflowThrows)
{
  blitz::Array<Complex, 2> rowMajor(3, 7);
  // Strides are given in elements, not bytes: for a row-major 3x7 array they are 7 and 1.
  std::vector<int> const s = MDArray::Fourier::Strides(rowMajor);
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(7, s[0]);
  EXPECT_EQ(1, s[1]);

  blitz::Array<Complex, 2> reversed = rowMajor.reverse(1);
  // A reversed dimension reports a negative stride.
  EXPECT_EQ(-1, MDArray::Fourier::Strides(reversed)[1]);

  // A view whose stride does not fit an int, made without touching the elements.
  blitz::Array<Complex, 2> wide(2, 2, blitz::ColumnMajorArray<2>());
  // The view's second stride is 2^33 elements, beyond int. The elements are never read, and
  // neverDeleteData keeps wide as the owner of the memory.
  blitz::Array<Complex, 2> huge(wide.data(), blitz::TinyVector<int, 2>(2, 2),
                                blitz::TinyVector<blitz::diffType, 2>(1, 1L << 33),
                                blitz::neverDeleteData, blitz::ColumnMajorArray<2>());
  EXPECT_THROW((MDArray::Fourier::Strides<Complex, 2>(huge)), boost::numeric::bad_numeric_cast);
  // Fft reaches the same stride conversion and throws the same exception.
  EXPECT_THROW((MDArray::Fourier::Fft<float, 2>(huge)), boost::numeric::bad_numeric_cast);
}

TEST(AscendingGuard, CopiesOnlyDescendingArraysAndWritesBack)
{
  blitz::Array<Complex, 2> ascending(3, 3);
  {
    MDArray::AscendingGuard<Complex, 2> guard(ascending);
    // An ascending array is used directly: the guard hands back the caller's own object.
    EXPECT_EQ(&ascending, &*guard);
  }
  blitz::Array<Complex, 2> base(3, 3);
  base = Complex(0.0f, 0.0f);
  blitz::Array<Complex, 2> descending = base.reverse(0);
  using Guard = MDArray::AscendingGuard<Complex, 2>;
  EXPECT_FALSE(Guard::IsAscending(descending));
  {
    // For a descending array the guard holds a separate ascending copy. Writes to the copy do not
    // reach the original until the guard is destroyed.
    MDArray::AscendingGuard<Complex, 2> guard(descending);
    EXPECT_NE(&descending, &*guard);
    EXPECT_TRUE(Guard::IsAscending(*guard));
    (*guard)(0, 1) = Complex(5.0f, 6.0f);
    EXPECT_EQ(Complex(0.0f, 0.0f), descending(0, 1));
  }
  EXPECT_EQ(Complex(5.0f, 6.0f), descending(0, 1));
  // descending is base reversed along dimension 0, so its row 0 is base's row 2; the written-back
  // value appears at base(2,1).
  EXPECT_EQ(Complex(5.0f, 6.0f), base(2, 1));
}

}  // namespace
