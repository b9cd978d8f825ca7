// The Fermi window and the complex k-space phase filters against numpy's closed forms, the
// worked examples, their equivalences and the single-precision recipe.
#include "Core/Windows.h"

#include <cmath>
#include <complex>
#include <string>

#include <gtest/gtest.h>

#include "Core/WindowsReference.h"
#include "support/ArrayCompare.h"

namespace
{

namespace Windows = VoRecon::Windows;
using Complex = std::complex<float>;
using CoreTest::ComplexWindowReference;
using CoreTest::WindowReference;

// 2π rounded to float, so the recipes below round exactly as the filters do.
float const TwoPi = 6.2831855f;

// Filled with NaN, so any element a filter leaves unwritten fails the comparisons.
blitz::Array<Complex, 2> Filter(int nx, int ny)
{
  blitz::Array<Complex, 2> f(nx, ny, blitz::ColumnMajorArray<2>());
  f = Complex(std::nanf(""), std::nanf(""));
  return f;
}

// Exact element equality; a NaN anywhere makes it false.
bool BitwiseEqual(blitz::Array<Complex, 2> const& a, blitz::Array<Complex, 2> const& b)
{
  return blitz::all(a == b);
}

TEST(FermiTest, AgainstTheClosedForm)
{
  struct Case
  {
    int n0, n1;
    float radius, width, eccentricity;
    char const* name;
  };
  // Each name keys the numpy reference; the set includes a 1 x 1 window, eccentricity 0 and a
  // negative width.
  Case const cases[] = {
      {4, 4, 1, 0.5f, 1, "fermi.4.4.1.0.5.1"},      {8, 8, 3, 0.5f, 1, "fermi.8.8.3.0.5.1"},
      {4, 6, 2, 1, 2, "fermi.4.6.2.1.2"},           {4, 4, 1, 0.5f, 0, "fermi.4.4.1.0.5.0"},
      {7, 9, 3, 0.8f, 1.5f, "fermi.7.9.3.0.8.1.5"}, {5, 3, 1.5f, 0.3f, 1, "fermi.5.3.1.5.0.3.1"},
      {1, 1, 1, 0.5f, 1, "fermi.1.1.1.0.5.1"},      {16, 12, 5, -1, 0.75f, "fermi.16.12.5.-1.0.75"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    blitz::Array<float, 2> w(c.n0, c.n1, blitz::ColumnMajorArray<2>());
    w = std::nanf("");
    Windows::Fermi(w, c.radius, c.width, c.eccentricity);
    EXPECT_TRUE(VoTest::ArrayNear(w, WindowReference(c.name), VoTest::Elementwise(2e-6, 2e-6)));
  }
}

TEST(FermiTest, WorkedExamplesAndRecipe)
{
  blitz::Array<float, 2> w(4, 4);
  Windows::Fermi(w, 1.0f, 0.5f, 1.0f);
  EXPECT_NEAR(w(0, 0), 0.025164f, 1e-6f);
  EXPECT_NEAR(w(0, 2), 0.077835f, 1e-6f);
  EXPECT_NEAR(w(1, 2), 0.30398f, 1e-5f);
  // The middle positions lie at distance sqrt(1 + 1): sqrtf, then the logistic in floats.
  EXPECT_EQ(w(2, 1), 1.0f / (std::exp((std::sqrt(2.0f) - 1.0f) / 0.5f) + 1.0f));

  // Eccentricity 0: constant along dimension 1.
  Windows::Fermi(w, 1.0f, 0.5f, 0.0f);
  for (int j = 0; j < 4; ++j)
  {
    // 0.11920 is 1/(e^2 + 1), the logistic two widths beyond the radius; rows 1 and 2 sit exactly
    // on the radius.
    EXPECT_NEAR(w(0, j), 0.11920f, 1e-5f);
    EXPECT_EQ(w(1, j), 0.5f);
    EXPECT_EQ(w(2, j), 0.5f);
    EXPECT_EQ(w(3, j), w(0, j));
  }

  blitz::Array<float, 2> two(2, 2);
  Windows::Fermi(two, 1.5f, 0.4f, 0.7f);
  // On a 2 x 2 window every element is the same, whatever the parameters.
  EXPECT_TRUE(blitz::all(two == two(0, 0)));

  // A width of 0 gives a hard edge, with the midpoint exactly on the radius.
  Windows::Fermi(w, 1.0f, 0.0f, 0.0f);
  for (int j = 0; j < 4; ++j)
  {
    EXPECT_EQ(w(0, j), 0.0f);
    EXPECT_EQ(w(1, j), 0.5f);
  }
  // Raising the radius to 1.8 puts row 1 inside, at 1, while row 0 stays outside, at 0.
  Windows::Fermi(w, 1.8f, 0.0f, 0.0f);
  EXPECT_EQ(w(1, 0), 1.0f);
  EXPECT_EQ(w(0, 0), 0.0f);
}

TEST(FermiTest, LayoutsAndEmptyWindows)
{
  blitz::Array<float, 2> plain(7, 6, blitz::ColumnMajorArray<2>());
  Windows::Fermi(plain, 2.5f, 0.6f, 1.2f);
  blitz::Array<float, 2> based(blitz::Range(3, 9), blitz::Range(-4, 1));  // row-major
  Windows::Fermi(based, 2.5f, 0.6f, 1.2f);
  // The window depends only on position counted from each array's first index, not on bases or
  // storage order.
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 6; ++j)
      EXPECT_EQ(based(3 + i, -4 + j), plain(i, j));

  blitz::Array<float, 2> empty(0, 5);
  Windows::Fermi(empty, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(empty.numElements(), 0);
}

struct ShiftCase
{
  int nx, ny;
  float shiftX, shiftY;
  bool chopX, chopY;
  int sizeX, sizeY;
  bool reverse;
  char const* name;
};

// Sizes differ from the extents in several cases and one is negative; each name keys the numpy
// reference.
ShiftCase const ShiftCases[] = {
    {4, 4, 0, 0, false, false, 4, 4, false, "shift.4.4.0.0.False.False.4.4.False"},
    {5, 7, 1.25f, -2.5f, false, false, 8, 10, false, "shift.5.7.1.25.-2.5.False.False.8.10.False"},
    {6, 3, 0.3f, 0.7f, true, false, 6, 3, true, "shift.6.3.0.3.0.7.True.False.6.3.True"},
    {7, 8, -1.5f, 2.0f, true, true, 9, 8, false, "shift.7.8.-1.5.2.0.True.True.9.8.False"},
    {8, 5, 0, 0, true, true, 16, 5, true, "shift.8.5.0.0.True.True.16.5.True"},
    {3, 9, 0.1f, -0.4f, false, true, -6, 12, false, "shift.3.9.0.1.-0.4.False.True.-6.12.False"},
};

TEST(PhaseFiltersTest, AgainstTheClosedForms)
{
  for (ShiftCase const& c : ShiftCases)
  {
    SCOPED_TRACE(c.name);
    blitz::Array<Complex, 2> f = Filter(c.nx, c.ny);
    Windows::Shift(f, c.shiftX, c.shiftY, c.chopX, c.chopY, c.sizeX, c.sizeY, c.reverse);
    EXPECT_TRUE(VoTest::ArrayNear(f, ComplexWindowReference(c.name), VoTest::Elementwise(1e-5)));
  }
  struct HalfCase
  {
    int nx, ny, sizeX, sizeY;
    char const* name;
  };
  for (HalfCase const& c :
       {HalfCase{4, 4, 4, 4, "halfpixel.4.4.4.4"}, HalfCase{5, 7, 10, 7, "halfpixel.5.7.10.7"},
        HalfCase{6, 3, -6, 3, "halfpixel.6.3.-6.3"}, HalfCase{9, 8, 9, 16, "halfpixel.9.8.9.16"}})
  {
    SCOPED_TRACE(c.name);
    blitz::Array<Complex, 2> f = Filter(c.nx, c.ny);
    Windows::HalfPixelShift(f, c.sizeX, c.sizeY);
    EXPECT_TRUE(VoTest::ArrayNear(f, ComplexWindowReference(c.name), VoTest::Elementwise(1e-5)));
  }
  struct ChopCase
  {
    int nx, ny;
    bool chopX, chopY;
    char const* name;
  };
  for (ChopCase const& c : {ChopCase{4, 4, true, true, "chopping.4.4.1.1"},
                            ChopCase{5, 3, true, false, "chopping.5.3.1.0"},
                            ChopCase{3, 6, false, true, "chopping.3.6.0.1"},
                            ChopCase{7, 2, false, false, "chopping.7.2.0.0"}})
  {
    SCOPED_TRACE(c.name);
    blitz::Array<Complex, 2> f = Filter(c.nx, c.ny);
    Windows::Chopping(f, c.chopX, c.chopY);
    EXPECT_TRUE(VoTest::ArrayNear(f, ComplexWindowReference(c.name), VoTest::Elementwise(1e-5)));
    // Chopping only turns phases, so every element has magnitude 1.
    for (int q = 0; q < c.ny; ++q)
      for (int p = 0; p < c.nx; ++p)
        EXPECT_NEAR(std::abs(f(p, q)), 1.0f, 1e-6f);
  }
}

TEST(PhaseFiltersTest, WorkedExamples)
{
  struct Case
  {
    bool reverse;
    Complex expected[2][2];
  };
  // Traced with the recipe below, with p and q counted from 1 and slope (shift + 0.5)/size in each
  // dimension: a slope of 0.25 each way gives phase π at (0,0), so -1. Reverse flips the y slope
  // to -0.25, giving phase 0 at (0,0), so 1, and phase π/2 at (1,0), so i.
  for (Case const& c : {Case{false, {{{-1, 0}, {0, -1}}, {{0, -1}, {1, 0}}}},
                        Case{true, {{{1, 0}, {0, -1}}, {{0, 1}, {1, 0}}}}})
  {
    SCOPED_TRACE(c.reverse);
    blitz::Array<Complex, 2> f = Filter(2, 2);
    Windows::Shift(f, 0, 0, false, false, 2, 2, c.reverse);
    for (int p = 0; p < 2; ++p)
      for (int q = 0; q < 2; ++q)
      {
        EXPECT_NEAR(f(p, q).real(), c.expected[p][q].real(), 1e-6f) << p << "," << q;
        EXPECT_NEAR(f(p, q).imag(), c.expected[p][q].imag(), 1e-6f) << p << "," << q;
      }
  }

  // Shifts of -0.5 make both slopes exactly 0.
  blitz::Array<Complex, 2> f = Filter(5, 3);
  // Both slopes are (-0.5 + 0.5)/size = 0, so the phase is 0 and every element is exactly 1.
  Windows::Shift(f, -0.5f, -0.5f, false, false, 7, 3, false);
  EXPECT_TRUE(blitz::all(f == Complex(1, 0)));

  // Alternating chop along dimension 0 with dimension 1 neutral.
  blitz::Array<Complex, 2> line = Filter(4, 1);
  // Chop adds half the size: (0 + 2)/4 = 0.5, a half turn per sample, so -1 at index 0 and 1 at
  // index 1.
  Windows::Shift(line, -0.5f, -0.5f, true, false, 4, 5, false);
  for (int p = 0; p < 4; ++p)
    EXPECT_NEAR(line(p, 0).real(), p % 2 == 0 ? -1.0f : 1.0f, 1e-6f);

  // Extent below the transform size: a quarter turn per sample.
  blitz::Array<Complex, 2> half = Filter(2, 1);
  // (0.5 + 0.5)/4 = 0.25: index 0 gets phase π/2, which is i, and index 1 gets phase π, which is
  // -1; the y slope is 0.
  Windows::Shift(half, 0.5f, -0.5f, false, false, 4, 3, false);
  EXPECT_NEAR(half(0, 0).real(), 0.0f, 1e-6f);
  EXPECT_NEAR(half(0, 0).imag(), 1.0f, 1e-6f);
  EXPECT_NEAR(half(1, 0).real(), -1.0f, 1e-6f);
  EXPECT_NEAR(half(1, 0).imag(), 0.0f, 1e-6f);

  // HalfPixelShift on 2 x 2 with sizes 2 equals the first Shift example.
  blitz::Array<Complex, 2> hp = Filter(2, 2);
  // Slopes of 0.5/2 = 0.25 in both dimensions, as in the unshifted forward Shift.
  Windows::HalfPixelShift(hp, 2, 2);
  EXPECT_NEAR(hp(0, 0).real(), -1.0f, 1e-6f);
  EXPECT_NEAR(hp(1, 0).imag(), -1.0f, 1e-6f);
  EXPECT_NEAR(hp(1, 1).real(), 1.0f, 1e-6f);

  // Chopping: 1 x 1 along x is -1, along both 1; no flag gives exactly (1, 0).
  blitz::Array<Complex, 2> one = Filter(1, 1);
  Windows::Chopping(one, true, false);
  EXPECT_NEAR(one(0, 0).real(), -1.0f, 1e-6f);
  Windows::Chopping(one, true, true);
  // Along both dimensions the phases π + π = 2π give 1.
  EXPECT_NEAR(one(0, 0).real(), 1.0f, 1e-6f);
  blitz::Array<Complex, 2> none = Filter(3, 4);
  Windows::Chopping(none, false, false);
  EXPECT_TRUE(blitz::all(none == Complex(1, 0)));
}

TEST(PhaseFiltersTest, SinglePrecisionRecipe)
{
  // Shift: ramps (p 2 pi) slope rounded step by step, summed y + x, then cos + i sin.
  float const shiftX = 1.25f, shiftY = -2.5f;
  int const sizeX = 8, sizeY = 10;
  blitz::Array<Complex, 2> f = Filter(5, 7);
  Windows::Shift(f, shiftX, shiftY, true, false, sizeX, sizeY, true);
  // Chop in x adds half the size to the numerator, (1.75 + 4)/8; reverse makes the y half -0.5,
  // and chopY false adds 0, in this same order of float steps.
  float const fx = ((shiftX + 0.5f) + static_cast<float>(sizeX) * 0.5f) / static_cast<float>(sizeX);
  float const fy = ((-0.5f + shiftY) + 0.0f) / static_cast<float>(sizeY);
  for (int q = 1; q <= 7; ++q)
  {
    for (int p = 1; p <= 5; ++p)
    {
      // Each ramp is rounded on its own before the sum, y first; the exact comparison needs this
      // order.
      float const phase =
          (static_cast<float>(q) * TwoPi) * fy + (static_cast<float>(p) * TwoPi) * fx;
      EXPECT_EQ(f(p - 1, q - 1), Complex(std::cos(phase), std::sin(phase))) << p << "," << q;
    }
  }

  // HalfPixelShift: 2 pi times the sum of the two ramps.
  blitz::Array<Complex, 2> h = Filter(3, 4);
  // A negative size flips the sign of the y ramp: slope 0.5/-9.
  Windows::HalfPixelShift(h, 6, -9);
  for (int q = 1; q <= 4; ++q)
  {
    for (int p = 1; p <= 3; ++p)
    {
      float const t =
          TwoPi * ((0.5f / 6.0f) * static_cast<float>(p) + (0.5f / -9.0f) * static_cast<float>(q));
      EXPECT_EQ(h(p - 1, q - 1), Complex(std::cos(t), std::sin(t))) << p << "," << q;
    }
  }

  // A chopped element keeps a small imaginary residue: 2 pi in floats times one half.
  blitz::Array<Complex, 2> c = Filter(1, 1);
  Windows::Chopping(c, true, false);
  // TwoPi * 0.5 is float π, slightly above the true π, so its sine comes out just below zero.
  EXPECT_EQ(c(0, 0).imag(), std::sin(TwoPi * 0.5f));
  EXPECT_NEAR(c(0, 0).imag(), -8.74e-8f, 1e-9f);
}

TEST(PhaseFiltersTest, Equivalences)
{
  for (ShiftCase const& c : ShiftCases)
  {
    // A non-positive size (sizeX -6) is left out of these identities.
    if (c.sizeX <= 0 || c.sizeY <= 0)
    {
      continue;
    }
    SCOPED_TRACE(c.name);
    blitz::Array<Complex, 2> withShift = Filter(c.nx, c.ny), shift = Filter(c.nx, c.ny);
    // ChoppingWithShift matches Shift with zero shifts; bit for bit unless reverse and chopY are
    // both set, and then only within 2e-5.
    Windows::ChoppingWithShift(withShift, c.chopX, c.chopY, c.sizeX, c.sizeY, c.reverse);
    Windows::Shift(shift, 0, 0, c.chopX, c.chopY, c.sizeX, c.sizeY, c.reverse);
    if (!c.reverse || !c.chopY)
    {
      // The same slopes, rounded alike.
      EXPECT_TRUE(BitwiseEqual(withShift, shift));
    }
    EXPECT_TRUE(VoTest::ArrayNear(withShift, shift, VoTest::Elementwise(2e-5)));

    blitz::Array<Complex, 2> chop = Filter(c.nx, c.ny), half = Filter(c.nx, c.ny),
                             shiftedChop = Filter(c.nx, c.ny);
    Windows::Chopping(chop, c.chopX, c.chopY);
    // Chopping matches Shift with -0.5 shifts, which cancel the half-pixel term: the slope is
    // (-0.5 + 0.5 + size/2)/size = 1/2 where chopped and 0 where not.
    Windows::Shift(shiftedChop, -0.5f, -0.5f, c.chopX, c.chopY, c.sizeX, c.sizeY, false);
    EXPECT_TRUE(VoTest::ArrayNear(chop, shiftedChop, VoTest::Elementwise(2e-5)));

    // ChoppingWithShift is the product of chopping and a half-pixel shift, whose y size is negated
    // when reversed.
    Windows::HalfPixelShift(half, c.sizeX, c.reverse ? -c.sizeY : c.sizeY);
    blitz::Array<Complex, 2> product(c.nx, c.ny);
    product = chop * half;
    EXPECT_TRUE(VoTest::ArrayNear(withShift, product, VoTest::Elementwise(2e-5)));

    blitz::Array<Complex, 2> plainHalf = Filter(c.nx, c.ny);
    Windows::Shift(plainHalf, 0, 0, false, false, c.sizeX, c.sizeY, false);
    // half is recomputed with plain sizes and must match Shift with zero shifts and no chop or
    // reverse, whose slopes are 0.5/size.
    Windows::HalfPixelShift(half, c.sizeX, c.sizeY);
    EXPECT_TRUE(VoTest::ArrayNear(half, plainHalf, VoTest::Elementwise(2e-5)));
  }
}

TEST(PhaseFiltersTest, LayoutsAndEmptyArrays)
{
  // The 5 x 4 column-major result that the other layouts must equal element by element.
  blitz::Array<Complex, 2> plain = Filter(5, 4);
  Windows::Shift(plain, 0.3f, -1.1f, true, true, 6, 5, false);
  // A row-major array with other bases, and a strided view of a larger array.
  blitz::Array<Complex, 2> based(blitz::Range(-2, 2), blitz::Range(7, 10));
  Windows::Shift(based, 0.3f, -1.1f, true, true, 6, 5, false);
  blitz::Array<Complex, 2> big(11, 9);
  big = Complex(42, 42);
  // Rows 0, 2, ..., 8 and columns 1, 3, 5, 7 of big: 5 x 4, like plain.
  blitz::Array<Complex, 2> view = big(blitz::Range(0, 8, 2), blitz::Range(1, 7, 2));
  Windows::Shift(view, 0.3f, -1.1f, true, true, 6, 5, false);
  for (int p = 0; p < 5; ++p)
  {
    for (int q = 0; q < 4; ++q)
    {
      EXPECT_EQ(based(-2 + p, 7 + q), plain(p, q));
      EXPECT_EQ(view(p, q), plain(p, q));
    }
  }
  // big(1,1) lies in an odd row and big(0,0) in an even column, both outside the view, so both
  // keep 42.
  EXPECT_EQ(big(1, 1), Complex(42, 42));
  EXPECT_EQ(big(0, 0), Complex(42, 42));

  // Shapes with a zero extent in either or both dimensions; every filter must accept them.
  for (auto const& shape : {std::make_pair(0, 3), std::make_pair(4, 0), std::make_pair(0, 0)})
  {
    blitz::Array<Complex, 2> empty(shape.first, shape.second);
    Windows::Shift(empty, 1, 1, true, true, 4, 4, true);
    Windows::HalfPixelShift(empty, 4, 4);
    Windows::Chopping(empty, true, true);
    Windows::ChoppingWithShift(empty, true, true, 4, 4, false);
    EXPECT_EQ(empty.numElements(), 0);
  }
}

}  // namespace
