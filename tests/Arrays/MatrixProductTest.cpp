/*
 * Tests MDArray::Multiply, the complex matrix product, against numpy reference values. A is 7 x 5
 * and B is 5 x 3, both read from the shared reference file. ExpectProduct compares the 7 x 3
 * result in column order. The cases vary how the output and the factors are laid out: an empty
 * output, row-major and strided factors, an output that is a contiguous view into a larger array,
 * and outputs of the wrong layout or shape, which Multiply replaces. A mismatched inner extent
 * must throw and leave the output untouched, and empty extents must still give correct shapes and
 * zeros.
 */
#include "Arrays/MatrixProduct.h"

#include "Arrays/Contiguous.h"
#include "ReferenceData.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <stdexcept>

namespace
{

using Complex = std::complex<float>;
using ProductMatrix = blitz::Array<Complex, 2>;

ProductMatrix A()
{
  return ArraysTest::ComplexArray<2>("multiply.a", blitz::TinyVector<int, 2>(7, 5));
}
ProductMatrix B()
{
  return ArraysTest::ComplexArray<2>("multiply.b", blitz::TinyVector<int, 2>(5, 3));
}

void ExpectProduct(ProductMatrix const& c)
{
  // The reference lists the 21 products in column order, so k = 7 j + i; element (2, 1), for
  // example, is expected[9].
  std::vector<std::complex<double>> const expected = ArraysTest::ComplexValues("multiply.c");
  ASSERT_EQ(7, c.extent(0));
  ASSERT_EQ(3, c.extent(1));
  int k = 0;
  for (int j = 0; j < 3; ++j)
  {
    for (int i = 0; i < 7; ++i, ++k)
    {
      // Indices are offset by lbound, so results with nonzero bases compare too. The tolerance of
      // 1e-5 allows for float rounding against the double reference.
      EXPECT_NEAR(expected[k].real(), c(c.lbound(0) + i, c.lbound(1) + j).real(), 1e-5)
          << i << "," << j;
      EXPECT_NEAR(expected[k].imag(), c(c.lbound(0) + i, c.lbound(1) + j).imag(), 1e-5)
          << i << "," << j;
    }
  }
}

ProductMatrix ProductRowMajor(ProductMatrix const& m)
{
  // r gets blitz's default storage, which is row-major. The assignment copies the values into it
  // rather than rebinding r to m's storage.
  ProductMatrix r(m.extent(0), m.extent(1));
  r = m;
  return r;
}

TEST(MatrixProduct, IntoAnEmptyOutputMakesAColumnMajorResult)
{
  ProductMatrix c;
  // An output with no elements gets new storage, and IsContiguous shows it is one dense block.
  MDArray::Multiply(c, A(), B());
  EXPECT_TRUE(MDArray::IsContiguous(c));
  ExpectProduct(c);
}

TEST(MatrixProduct, RowMajorAndStridedFactorsGiveTheSameProduct)
{
  ProductMatrix const a = ProductRowMajor(A());
  // aCopy is a deep copy. The last check uses it to show that Multiply leaves its row-major factor
  // unchanged.
  ProductMatrix const aCopy = a.copy();
  ProductMatrix wide(5, 6, blitz::ColumnMajorArray<2>());
  // b is columns 0, 2 and 4 of a 5 x 6 column-major block, so its columns start 10 elements apart
  // instead of 5.
  ProductMatrix b = wide(blitz::Range::all(), blitz::Range(0, 4, 2));
  // Assigning to the view writes B's values into wide's storage and keeps the strided layout.
  b = B();
  ProductMatrix c;
  MDArray::Multiply(c, a, b);
  ExpectProduct(c);
  EXPECT_TRUE(blitz::all(a == aCopy));
}

TEST(MatrixProduct, WritesIntoAContiguousViewOfALargerArray)
{
  ProductMatrix big(7, 10, blitz::ColumnMajorArray<2>());
  big = Complex(-5.0f, -5.0f);
  // Columns 4 to 6 of a 7 x 10 column-major array form one dense run of 21 elements, so c is a
  // contiguous view with the product's shape.
  ProductMatrix c = big(blitz::Range::all(), blitz::Range(4, 6));
  // Every output element starts as NaN, so any element the product does not overwrite shows up in
  // the comparison.
  c = Complex(std::numeric_limits<float>::quiet_NaN(), 0.0f);
  Complex* where = c.data();
  MDArray::Multiply(c, A(), B());
  // The unchanged data pointer shows the product was written in place, not into new storage.
  EXPECT_EQ(where, c.data());
  ExpectProduct(big(blitz::Range::all(), blitz::Range(4, 6)));
  // big(6, 3) lies just before the view and big(0, 7) just after it. Both keep -5 - 5i, so the
  // writes stayed inside columns 4 to 6.
  EXPECT_EQ(Complex(-5.0f, -5.0f), big(6, 3));
  EXPECT_EQ(Complex(-5.0f, -5.0f), big(0, 7));
}

TEST(MatrixProduct, RebindsOutputsOfTheWrongLayoutOrShape)
{
  // These are three outputs Multiply must not write into: the default row-major layout, a 7 x 3
  // view of an 8 x 3 array whose columns lie 8 apart, and a 3 x 7 array of the wrong shape.
  ProductMatrix rowMajor(7, 3);
  ProductMatrix wide(8, 3, blitz::ColumnMajorArray<2>());
  ProductMatrix gappy = wide(blitz::Range(0, 6), blitz::Range::all());
  ProductMatrix wrongShape(3, 7, blitz::ColumnMajorArray<2>());
  for (ProductMatrix* c : {&rowMajor, &gappy, &wrongShape})
  {
    // before shares c's storage. Filling it now and checking it afterwards shows that the old
    // block kept its values once c was rebound to new storage.
    ProductMatrix before(*c);
    before = Complex(1.0f, 1.0f);
    MDArray::Multiply(*c, A(), B());
    EXPECT_NE(before.data(), c->data());
    EXPECT_TRUE(MDArray::IsContiguous(*c));
    ExpectProduct(*c);
    EXPECT_TRUE(blitz::all(before == Complex(1.0f, 1.0f)));
  }
}

TEST(MatrixProduct, MismatchedInnerExtentsThrowAndLeaveTheOutput)
{
  // Both factors are 2 x 3, so the inner extents 3 and 2 disagree.
  ProductMatrix a(2, 3, blitz::ColumnMajorArray<2>());
  ProductMatrix b(2, 3, blitz::ColumnMajorArray<2>());
  ProductMatrix c(2, 3, blitz::ColumnMajorArray<2>());
  c = Complex(4.0f, 2.0f);
  Complex* where = c.data();
  try
  {
    MDArray::Multiply(c, a, b);
    ADD_FAILURE() << "no exception";
  }
  catch (std::runtime_error const& e)
  {
    EXPECT_STREQ("Input matrices are not well formed. Multiplication could not be performed.",
                 e.what());
  }
  // After the exception, c still has its storage and its values.
  EXPECT_EQ(where, c.data());
  EXPECT_TRUE(blitz::all(c == Complex(4.0f, 2.0f)));
}

TEST(MatrixProduct, NoConjugationAndEmptyInnerDimension)
{
  ProductMatrix i1(1, 1, blitz::ColumnMajorArray<2>());
  // i times i must give -1; a product that conjugated one factor would give +1.
  i1 = Complex(0.0f, 1.0f);
  ProductMatrix c;
  MDArray::Multiply(c, i1, i1);
  EXPECT_EQ(Complex(-1.0f, 0.0f), c(0, 0));

  // An empty sum is zero, not whatever the output held.
  ProductMatrix a(3, 0, blitz::ColumnMajorArray<2>());
  // The inner extent is 0, so every element of the product is an empty sum.
  ProductMatrix b(0, 2, blitz::ColumnMajorArray<2>());
  ProductMatrix out(3, 2, blitz::ColumnMajorArray<2>());
  out = Complex(std::numeric_limits<float>::quiet_NaN(), 1.0f);
  MDArray::Multiply(out, a, b);
  // All six elements become zero, although each held NaN before.
  EXPECT_TRUE(blitz::all(out == Complex(0.0f, 0.0f)));

  ProductMatrix rows0(0, 4, blitz::ColumnMajorArray<2>());
  ProductMatrix b4(4, 2, blitz::ColumnMajorArray<2>());
  ProductMatrix none;
  // With zero rows, the output still takes the shape 0 x 2 from the factors' outer extents.
  MDArray::Multiply(none, rows0, b4);
  EXPECT_EQ(0, none.extent(0));
  EXPECT_EQ(2, none.extent(1));
}

}  // namespace
