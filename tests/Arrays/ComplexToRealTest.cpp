/*
 * Checks MDArray::ComplexToReal, ComplexToMagnitude and Clip against direct evaluation with
 * std::hypot and std::atan2 and against hand-worked values. The ComplexToReal tests share the 4x5
 * column-major fixture from Input45. They cover every quantity, the sign of zero in the phase,
 * resizing only when the extents differ, pairing of input and output by position across bases and
 * storage orders, and out-of-range quantity codes. The magnitude tests contrast a contiguous fast
 * path, where squaring the parts can overflow or underflow, with a general path taken by strided
 * or reversed views. The Clip tests cover NaN values, NaN bounds, crossed bounds, and empty and
 * strided arrays.
 */
#include "Arrays/Clip.h"
#include "Arrays/ComplexToReal.h"
#include "support/FloatValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace
{

using Complex = std::complex<float>;
using VoTest::NaN;

// Builds a 4x5 column-major array with real part i - 1.5j and imaginary part 0.25ij - 1; for
// example (2,3) gives -2.5 + 0.5i. The first column is then overwritten with 3+4i, zero, -1+0i and
// -1-0i, so the phase sees a 3-4-5 triangle and both signs of zero on the negative real axis.
blitz::Array<Complex, 2> Input45()
{
  blitz::Array<Complex, 2> in(4, 5, blitz::ColumnMajorArray<2>());
  for (int i = 0; i < 4; ++i)
  {
    for (int j = 0; j < 5; ++j)
    {
      in(i, j) = Complex(i - 1.5f * j, 0.25f * i * j - 1.0f);
    }
  }
  in(0, 0) = Complex(3.0f, 4.0f);
  in(1, 0) = Complex(0.0f, 0.0f);
  in(2, 0) = Complex(-1.0f, 0.0f);
  in(3, 0) = Complex(-1.0f, -0.0f);
  return in;
}

TEST(ComplexToReal, EveryQuantityAgainstTheDefinition)
{
  blitz::Array<Complex, 2> const in = Input45();
  for (MDArray::DataType quantity : {MDArray::DataType::Magnitude, MDArray::DataType::Phase,
                                     MDArray::DataType::Real, MDArray::DataType::Imaginary})
  {
    // The cast makes a failure report which quantity code was being tested.
    SCOPED_TRACE(static_cast<int>(quantity));
    blitz::Array<float, 2> out;
    MDArray::ComplexToReal(out, in, quantity);
    ASSERT_EQ(4, out.extent(0));
    ASSERT_EQ(5, out.extent(1));
    for (int i = 0; i < 4; ++i)
    {
      for (int j = 0; j < 5; ++j)
      {
        Complex const z = in(i, j);
        // Each expected value comes straight from the definition, so the test does not depend on
        // how ComplexToReal computes it.
        float const expected =
            quantity == MDArray::DataType::Magnitude ? std::hypot(z.real(), z.imag())
            : quantity == MDArray::DataType::Phase   ? std::atan2(z.imag(), z.real())
            : quantity == MDArray::DataType::Real    ? z.real()
                                                     : z.imag();
        // The tolerance is relative. For a magnitude of 5 it allows 2e-6 * 6 = 1.2e-5, and near
        // zero it falls back to about 2e-6.
        EXPECT_NEAR(expected, out(i, j), 2e-6f * (1.0f + std::fabs(expected))) << i << "," << j;
      }
    }
  }
}

TEST(ComplexToReal, WorkedValues)
{
  blitz::Array<Complex, 2> const in = Input45();
  blitz::Array<float, 2> phase;
  MDArray::ComplexToReal(phase, in, MDArray::DataType::Phase);
  // atan2(4, 3) is about 0.9273 radians for the 3+4i element.
  EXPECT_FLOAT_EQ(0.9272952f, phase(0, 0));
  EXPECT_EQ(0.0f, phase(1, 0));
  // Exact equality: atan2(+0, -1) is +pi rounded to float, and atan2(-0, -1) on the next line is
  // -pi. The implementation must therefore keep the sign of a zero imaginary part.
  EXPECT_EQ(3.14159274f, phase(2, 0));
  EXPECT_EQ(-3.14159274f, phase(3, 0));
  blitz::Array<float, 2> magnitude;
  MDArray::ComplexToReal(magnitude, in, MDArray::DataType::Magnitude);
  // 3+4i must give exactly 5, with no rounding from the magnitude computation.
  EXPECT_EQ(5.0f, magnitude(0, 0));
}

TEST(ComplexToReal, ResizesOnlyOnOtherExtentsAndPairsByPosition)
{
  blitz::Array<Complex, 2> const in = Input45();

  // Other extents: new storage, own storage order and bases kept.
  blitz::Array<float, 2> rowMajor(blitz::TinyVector<int, 2>(1, 1), blitz::TinyVector<int, 2>(3, 5));
  // keeper shares the destination's original storage. It still reads 9 after the call, so the
  // resize binds rowMajor to new memory instead of writing into the old block.
  blitz::Array<float, 2> keeper(rowMajor);
  keeper = 9.0f;
  MDArray::ComplexToReal(rowMajor, in, MDArray::DataType::Real);
  EXPECT_EQ(4, rowMajor.extent(0));
  EXPECT_EQ(1, rowMajor.lbound(0));
  // ordering(0) == 1 shows that the destination's row-major order survives the resize, and
  // lbound(0) == 1 shows that its bases survive too.
  EXPECT_EQ(1, rowMajor.ordering(0));
  // Input (3,4) lands at (4,5) because the destination keeps its base of 1 in each dimension and
  // elements are paired by offset from the bases.
  EXPECT_EQ(in(3, 4).real(), rowMajor(4, 5));
  EXPECT_TRUE(blitz::all(keeper == 9.0f));

  // Right extents in another layout with other bases: written in place, by position.
  blitz::Array<float, 2> shifted(blitz::TinyVector<int, 2>(2, 3), blitz::TinyVector<int, 2>(4, 5));
  float* data = shifted.data();
  MDArray::ComplexToReal(shifted, in, MDArray::DataType::Imaginary);
  // The data pointer is unchanged, so matching extents mean no reallocation even though the layout
  // and bases differ from the input's.
  EXPECT_EQ(data, shifted.data());
  // Input (1,2) maps to (2+1, 3+2) = (3,5) in an array with bases (2,3).
  EXPECT_EQ(in(1, 2).imag(), shifted(3, 5));
}

TEST(ComplexToReal, UnknownQuantityWritesNothing)
{
  blitz::Array<Complex, 2> const in = Input45();
  // 7 and -1 lie outside the four quantity codes exercised above.
  for (int value : {7, -1})
  {
    blitz::Array<float, 2> out(4, 5);
    out = 1.25f;
    MDArray::ComplexToReal(out, in, static_cast<MDArray::DataType>(value));
    EXPECT_TRUE(blitz::all(out == 1.25f)) << value;
    blitz::Array<float, 2> small(3, 5);
    MDArray::ComplexToReal(small, in, static_cast<MDArray::DataType>(value));
    // The 3x5 destination still grows to the input's 4 rows even though no values are written, so
    // the shape is settled before the quantity is examined.
    EXPECT_EQ(4, small.extent(0));
  }
}

TEST(ComplexToMagnitude, ContiguousAndGeneralPaths)
{
  blitz::Array<Complex, 1> in(6);
  // 2^64 squared is 2^128, which exceeds the float range. 2^-80 squared is 2^-160, which lies
  // below the smallest float subnormal. The two paths therefore differ on these entries.
  float const big = std::ldexp(1.0f, 64);
  float const tiny = std::ldexp(1.0f, -80);
  Complex const values[6] = {{3, 4}, {0, 0}, {-5, 12}, {big, 0}, {tiny, tiny}, {1, 1}};
  for (int i = 0; i < 6; ++i)
  {
    in(i) = values[i];
  }
  blitz::Array<float, 1> contiguous(6);
  MDArray::ComplexToMagnitude<1>(contiguous, in);
  EXPECT_EQ(5.0f, contiguous(0));
  EXPECT_EQ(13.0f, contiguous(2));
  EXPECT_TRUE(std::isinf(contiguous(3)));  // re^2 overflows on the fast path
  EXPECT_EQ(0.0f, contiguous(4));          // and underflows

  blitz::Array<float, 2> wide(2, 6);
  // Row 0 of wide is filled with -1 and never passed in, so any stray write from the general path
  // into it would show up in the check at the end.
  blitz::Array<float, 1> strided = wide(0, blitz::Range::all());
  strided = -1.0f;
  // A reversed row of a row-major array has a negative stride, which sends ComplexToMagnitude down
  // its general path.
  blitz::Array<float, 1> general = wide(1, blitz::Range::all()).reverse(0);
  MDArray::ComplexToMagnitude<1>(general, in);
  EXPECT_EQ(5.0f, general(0));
  // On the general path the large and tiny entries come out as their true magnitudes, 2^64 and
  // 2^-80 * sqrt 2, with no overflow or underflow.
  EXPECT_EQ(big, general(3));
  EXPECT_FLOAT_EQ(tiny * std::sqrt(2.0f), general(4));
  EXPECT_NEAR(contiguous(5), general(5), 1e-7f);
  EXPECT_TRUE(blitz::all(strided == -1.0f));

  // Empty input on the contiguous path writes nothing and does not fail.
  blitz::Array<Complex, 1> none(0);
  blitz::Array<float, 1> out(0);
  // The call only has to return without failing; there is nothing to check in an empty output.
  MDArray::ComplexToMagnitude<1>(out, none);
}

TEST(ComplexToMagnitude, FourDimensionalRowMajorInput)
{
  blitz::Array<Complex, 4> in(2, 3, 2, 2);  // row-major: general path
  int k = 0;
  // The iterator walks in memory order, so the real parts number the elements in row-major order.
  for (auto it = in.begin(); it != in.end(); ++it, ++k)
  {
    *it = Complex(static_cast<float>(k), 1.0f);
  }
  // The output is column-major while the input is row-major, so the check below also confirms that
  // elements are paired by index, not by memory position.
  blitz::Array<float, 4> out(in.shape(), blitz::ColumnMajorArray<4>());
  MDArray::ComplexToMagnitude<4>(out, in);
  EXPECT_FLOAT_EQ(std::hypot(in(1, 2, 1, 0).real(), 1.0f), out(1, 2, 1, 0));
  EXPECT_FLOAT_EQ(std::hypot(in(0, 1, 0, 1).real(), 1.0f), out(0, 1, 0, 1));
}

TEST(Clip, BoundsNaNAndCrossedBounds)
{
  blitz::Array<float, 1> a(6);
  // Blitz's comma initializer fills the six elements in order; the last one is NaN.
  a = 100.0f, -100.0f, 87.0f, -87.0f, 0.5f, NaN;
  // Values exactly at a bound stay as they are, and NaN passes both comparisons unchanged.
  MDArray::Clip(a, -87.0f, 87.0f);
  EXPECT_EQ(87.0f, a(0));
  EXPECT_EQ(-87.0f, a(1));
  EXPECT_EQ(87.0f, a(2));
  EXPECT_EQ(-87.0f, a(3));
  EXPECT_EQ(0.5f, a(4));
  EXPECT_TRUE(std::isnan(a(5)));

  blitz::Array<float, 1> b(4);
  b = -3.0f, 1.5f, 9.0f, NaN;
  // With a low bound of 2 and a high bound of 1, 9 becomes 1 and then 2, 1.5 becomes 1 and then 2,
  // and -3 becomes 2. Every number ends at 2.
  MDArray::Clip(b, 2.0f, 1.0f);  // the low bound is applied last
  EXPECT_EQ(2.0f, b(0));
  EXPECT_EQ(2.0f, b(1));
  EXPECT_EQ(2.0f, b(2));
  EXPECT_TRUE(std::isnan(b(3)));

  blitz::Array<float, 1> c(3);
  c = 0.0f, 3.0f, 9.0f;
  MDArray::Clip(c, NaN, 5.0f);  // a NaN bound disables its pass
  EXPECT_EQ(0.0f, c(0));
  EXPECT_EQ(5.0f, c(2));

  blitz::Array<float, 1> empty;
  // A default-constructed array has no elements; the call only has to return.
  MDArray::Clip(empty, 0.0f, 1.0f);

  blitz::Array<float, 1> strided(8);
  strided = 10.0f;
  // The view covers elements 0, 2, 4 and 6, so the odd elements show whether Clip stays within the
  // view.
  blitz::Array<float, 1> view = strided(blitz::Range(0, 6, 2));
  MDArray::Clip(view, 0.0f, 1.0f);
  EXPECT_EQ(1.0f, strided(2));
  EXPECT_EQ(10.0f, strided(3));
}

}  // namespace
