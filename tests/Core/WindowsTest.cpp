// The real-valued windows against numpy's textbook forms, the worked examples, and the
// single-precision recipe where it fixes the bits.
#include "Core/Windows.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Core/WindowsReference.h"
#include "support/ArrayCompare.h"

namespace
{

namespace Windows = VoRecon::Windows;
using CoreTest::WindowReference;

// Both even and odd lengths are covered; the cosine and Tukey loops skip 2, which gets its own
// checks, and each length also picks a reference entry through Name.
int const Lengths[] = {2, 3, 4, 5, 7, 8, 9, 16, 17};

// Builds the reference key family.parameters.length, e.g. Name("kaiser", "3", 5) gives
// "kaiser.3.5", so fixture entries must follow that pattern.
std::string Name(char const* family, std::string const& parameters, int n)
{
  return std::string(family) + "." + parameters + "." + std::to_string(n);
}

// A window of n samples, every element poisoned first: previous contents must not matter.
blitz::Array<float, 1> Line(int n)
{
  blitz::Array<float, 1> w(n);
  // NaN compares unequal to everything, so any element a generator leaves unwritten fails the
  // exact and near comparisons.
  w = std::nanf("");
  return w;
}

// I0 by its power series, summed in double until the terms vanish.
double SeriesI0(double x)
{
  double term = 1.0;
  double sum = 1.0;
  // Term k is term k-1 times (x / 2k) squared, giving the sum of ((x/2)^k / k!)^2. For x = 2 the
  // terms run 1, 1, 0.25, 0.0278 and so on. The loop stops once a term falls below 1e-18 of the
  // sum, or after 199 terms.
  for (int k = 1; k < 200 && term > 1e-18 * sum; ++k)
  {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

TEST(WindowsTest, Bessi0)
{
  for (double x : {0.0, 0.5, 2.0, 3.7, 3.75, 4.0, 8.0, 20.0, -3.0, -12.5})
  {
    SCOPED_TRACE(x);
    // A relative check, since I0 grows fast: at 20 it is near 4.4e7. The float overload must give
    // exactly the double result rounded to float.
    EXPECT_NEAR(Windows::Bessi0(x) / SeriesI0(x), 1.0, 2.5e-7);
    EXPECT_EQ(Windows::Bessi0(static_cast<float>(x)), static_cast<float>(Windows::Bessi0(x)));
  }
  EXPECT_EQ(Windows::Bessi0(0.0), 1.0);
  // The two approximations meet at 3.75.
  EXPECT_NEAR(Windows::Bessi0(std::nextafter(3.75, 0.0)) / Windows::Bessi0(3.75), 1.0, 1e-7);
  // A fixed anchor at the point where the two approximations meet.
  EXPECT_NEAR(Windows::Bessi0(3.75), 9.118946, 1e-6);
}

TEST(WindowsTest, KaiserBessel)
{
  for (float beta : {3.0f, 8.0f})
  {
    for (int n : Lengths)
    {
      SCOPED_TRACE(n);
      SCOPED_TRACE(beta);
      blitz::Array<float, 1> w = Line(n);
      Windows::KaiserBessel(w, beta);
      EXPECT_TRUE(VoTest::ArrayNear(w, WindowReference(Name("kaiser", beta == 3.0f ? "3" : "8", n)),
                                    VoTest::Elementwise(2e-6, 2e-6)));
      // Both ends sit at t = -1 and 1 exactly, odd lengths included.
      EXPECT_EQ(w(0), 1.0f / Windows::Bessi0(beta));
      EXPECT_EQ(w(n - 1), 1.0f / Windows::Bessi0(beta));
    }
  }
  blitz::Array<float, 1> one = Line(1);
  Windows::KaiserBessel(one, 3.0f);
  // 0.20488 is 1/Bessi0(3), with I0(3) about 4.8808, so a lone sample takes the end value.
  EXPECT_NEAR(one(0), 0.20488f, 1e-5f);
}

TEST(WindowsTest, GeneralizedCosine)
{
  struct Family
  {
    char const* name;
    float alpha;
  };
  // The names match the fixture keys, so "0.5" stands for alpha 0.5.
  for (Family const& f : {Family{"1", 1.0f}, Family{"0.5", 0.5f}, Family{"0", 0.0f}})
  {
    for (int n : Lengths)
    {
      if (n == 2)
      {
        continue;
      }
      SCOPED_TRACE(n);
      SCOPED_TRACE(f.alpha);
      blitz::Array<float, 1> w = Line(n);
      Windows::Hanning(w, f.alpha);
      EXPECT_TRUE(VoTest::ArrayNear(w, WindowReference(Name("cosine", f.name, n)),
                                    VoTest::Elementwise(1e-5, 1e-5)));
      // The middle element is exactly 1 for every alpha: w(3) for n = 7, w(4) for n = 8.
      EXPECT_EQ(w(n / 2), 1.0f);
    }
  }
  // A second reference set for alpha 1 at even lengths, keyed without the family parameter.
  for (int n : {4, 8, 16})
  {
    SCOPED_TRACE(n);
    blitz::Array<float, 1> w = Line(n);
    Windows::Hanning(w, 1.0f);
    EXPECT_TRUE(VoTest::ArrayNear(w, WindowReference("hanning-doubled." + std::to_string(n)),
                                  VoTest::Elementwise(1e-5, 1e-5)));
  }
  // Two samples: the formula's angle step is infinite; both samples are the centre value.
  for (float alpha : {0.0f, 0.3f, 1.0f})
  {
    blitz::Array<float, 1> w = Line(2);
    Windows::Hanning(w, alpha);
    EXPECT_EQ(w(0), 1.0f);
    EXPECT_EQ(w(1), 1.0f);
  }
  for (int n = 1; n < 10; ++n)
  {
    blitz::Array<float, 1> w = Line(n);
    Windows::Boxcar(w);
    // Boxcar writes 1 to every element for each length from 1 to 9.
    EXPECT_TRUE(blitz::all(w == 1.0f)) << n;
  }
}

TEST(WindowsTest, Tukey)
{
  struct Family
  {
    char const* name;
    float p, q;
  };
  // Names join p and q with dots, e.g. "0.3.-1" for p = 0.3, q = -1; the families include a
  // negative q and a q above 1.
  Family const families[] = {{"0.5.0", 0.5f, 0.0f},   {"0.5.0.2", 0.5f, 0.2f},
                             {"1.0", 1.0f, 0.0f},     {"0.8.0.5", 0.8f, 0.5f},
                             {"0.3.-1", 0.3f, -1.0f}, {"0.6.2", 0.6f, 2.0f}};
  for (Family const& f : families)
  {
    for (int n : Lengths)
    {
      if (n == 2)
      {
        continue;
      }
      SCOPED_TRACE(n);
      SCOPED_TRACE(f.name);
      blitz::Array<float, 1> w = Line(n);
      Windows::Tukey(w, f.p, f.q);
      EXPECT_TRUE(VoTest::ArrayNear(w, WindowReference(Name("tukey", f.name, n)),
                                    VoTest::Elementwise(1e-5, 1e-5)));
    }
  }
  for (int n : Lengths)
  {
    SCOPED_TRACE(n);
    blitz::Array<float, 1> w = Line(n), limit = Line(n), boxcar = Line(n);
    // A p above 1 gives exactly the p = 1 window and a negative p gives the boxcar, so p is held
    // to the range 0 to 1 before use.
    Windows::Tukey(w, 3.5f, 0.0f);
    Windows::Tukey(limit, 1.0f, 0.0f);
    EXPECT_TRUE(blitz::all(w == limit));
    Windows::Tukey(w, -0.5f, 0.0f);
    Windows::Boxcar(boxcar);
    EXPECT_TRUE(blitz::all(w == boxcar));
  }
  blitz::Array<float, 1> shortTaper = Line(8);
  Windows::Tukey(shortTaper, 0.2f, 0.7f);
  // With p of 0.2 and q of 0.7 on eight samples, every element stays 1.
  EXPECT_TRUE(blitz::all(shortTaper == 1.0f));
}

TEST(WindowsTest, Apodization3DChoosesItsFamily)
{
  for (int n : Lengths)
  {
    for (float p : {0.1f, 0.5f, 0.75f, 1.0f})
    {
      SCOPED_TRACE(n);
      SCOPED_TRACE(p);
      blitz::Array<float, 1> a = Line(n), b = Line(n);
      // Mode 0 is Hanning with p as alpha, and mode 2 is Tukey with p and q.
      Windows::Apodization3D(a, 0, p, 0.4f);
      Windows::Hanning(b, p);
      EXPECT_TRUE(blitz::all(a == b));
      Windows::Apodization3D(a, 2, p, 0.4f);
      Windows::Tukey(b, p, 0.4f);
      // Where the single- and double-precision taper lengths agree, the windows are equal.
      if (static_cast<int>(static_cast<float>(n) * (p * 0.5f)) == static_cast<int>(p * 0.5 * n))
      {
        EXPECT_TRUE(blitz::all(a == b));
      }
    }
    blitz::Array<float, 1> a = Line(n), b = Line(n);
    // Mode 1 gives all ones when p is 0, and equals Tukey(1, q) when p is 7. Mode -1 with a
    // negative p also gives all ones.
    Windows::Apodization3D(a, 1, 0.0f, 0.4f);
    EXPECT_TRUE(blitz::all(a == 1.0f));
    Windows::Apodization3D(a, 1, 7.0f, 0.4f);
    Windows::Tukey(b, 1.0f, 0.4f);
    EXPECT_TRUE(blitz::all(a == b));
    Windows::Apodization3D(a, -1, -3.0f, 0.4f);
    EXPECT_TRUE(blitz::all(a == 1.0f));
  }
}

TEST(WindowsTest, Hann)
{
  for (int n : Lengths)
  {
    SCOPED_TRACE(n);
    blitz::Array<float, 1> w = Line(n);
    // Without an alpha, Hanning gives the Hann window, checked against the "hann." entries. One
    // sample gives 1.
    Windows::Hanning(w);
    EXPECT_TRUE(VoTest::ArrayNear(w, WindowReference("hann." + std::to_string(n)),
                                  VoTest::Elementwise(1e-6, 1e-6)));
  }
  blitz::Array<float, 1> one = Line(1);
  Windows::Hanning(one);
  EXPECT_EQ(one(0), 1.0f);
}

TEST(WindowsTest, Gaussian)
{
  struct Case
  {
    int n0, n1;
    float fraction;
    char const* name;
  };
  Case const cases[] = {{8, 8, 0.5f, "gaussian.8.8.0.5"},
                        {7, 9, 0.5f, "gaussian.7.9.0.5"},
                        {16, 5, 0.25f, "gaussian.16.5.0.25"},
                        {6, 6, 0.0f, "gaussian.6.6.0"}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    blitz::Array<float, 2> w(c.n0, c.n1, blitz::ColumnMajorArray<2>());
    w = std::nanf("");
    Windows::Gaussian(w, c.fraction);
    EXPECT_TRUE(VoTest::ArrayNear(w, WindowReference(c.name), VoTest::Elementwise(2e-6, 2e-6)));
  }
  blitz::Array<float, 2> w(9, 6);  // row-major
  // A row-major array with an explicit centre (2, 4), so centre and layout are handled apart.
  Windows::Gaussian(w, 0.5f, blitz::TinyVector<int, 2>(2, 4));
  EXPECT_TRUE(VoTest::ArrayNear(w, WindowReference("gaussian-centre.9.6.0.5"),
                                VoTest::Elementwise(2e-6, 2e-6)));

  // A fraction of 0 leaves half-widths of 0: the peak is a half squared.
  blitz::Array<float, 2> narrow(6, 6);
  Windows::Gaussian(narrow, 0.0f);
  // Each dimension gives 1 / (expf(2 (0 - 0)) + 1) = 1/2 at the centre 3, and the product is 0.25.
  EXPECT_EQ(narrow(3, 3), 0.25f);

  // A centre far outside still writes every element, all on the falling edges.
  blitz::Array<float, 2> outside(5, 5);
  outside = std::nanf("");
  Windows::Gaussian(outside, 0.4f, blitz::TinyVector<int, 2>(40, -40));
  // Every element is written and tiny, but not negative.
  EXPECT_TRUE(blitz::all(outside >= 0.0f && outside < 1e-30f));
}

TEST(WindowsTest, CircularAndPyramid)
{
  for (auto const& shape :
       {std::make_pair(4, 4), std::make_pair(5, 7), std::make_pair(8, 6), std::make_pair(9, 9)})
  {
    std::string const suffix = std::to_string(shape.first) + "." + std::to_string(shape.second);
    SCOPED_TRACE(suffix);
    blitz::Array<float, 2> w(shape.first, shape.second, blitz::ColumnMajorArray<2>());
    w = std::nanf("");
    Windows::Circular(w);
    EXPECT_TRUE(
        VoTest::ArrayNear(w, WindowReference("circular." + suffix), VoTest::Elementwise(0.0)));
    w = std::nanf("");
    Windows::Pyramid(w);
    EXPECT_TRUE(
        VoTest::ArrayNear(w, WindowReference("pyramid." + suffix), VoTest::Elementwise(0.0)));
  }
  blitz::Array<float, 2> one(1, 1);
  Windows::Pyramid(one);
  EXPECT_EQ(one(0, 0), 1.0f);
}

TEST(WindowsTest, WrittenByPositionThroughAnyLayout)
{
  // A strided, reversed view of a larger line with a non-zero base gets the same values by
  // position as a plain array, and the elements between stay untouched.
  blitz::Array<float, 1> plain(7);
  Windows::Tukey(plain, 0.6f, 0.1f);
  blitz::Array<float, 1> big(15);
  big = -5.0f;
  // The range picks big(13), big(11) down to big(1): seven elements. After the reindex, view(3 +
  // k) is big(13 - 2k). Even indices 0 to 12 must keep -5.
  blitz::Array<float, 1> view = big(blitz::Range(13, 1, -2));
  view.reindexSelf(blitz::TinyVector<int, 1>(3));
  Windows::Tukey(view, 0.6f, 0.1f);
  for (int k = 0; k < 7; ++k)
  {
    EXPECT_EQ(view(3 + k), plain(k));
    EXPECT_EQ(big(2 * k), -5.0f);
  }

  blitz::Array<float, 2> column(6, 5, blitz::ColumnMajorArray<2>()),
      row(blitz::Range(1, 6), blitz::Range(-2, 2));
  Windows::Pyramid(column);
  Windows::Pyramid(row);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j)
      EXPECT_EQ(row(1 + i, -2 + j), column(i, j));

  // Empty arrays are left alone by every generator.
  blitz::Array<float, 1> none(0);
  // Zero extents: each call must return without writing, since there is no storage.
  blitz::Array<float, 2> flat(0, 4), thin(3, 0);
  Windows::KaiserBessel(none, 3.0f);
  Windows::Hanning(none, 1.0f);
  Windows::Hanning(none);
  Windows::Tukey(none, 0.5f, 0.0f);
  Windows::Apodization3D(none, 1, 0.5f, 0.0f);
  for (blitz::Array<float, 2>* w : {&flat, &thin})
  {
    Windows::Gaussian(*w, 0.5f);
    Windows::Circular(*w);
    Windows::Pyramid(*w);
  }
}

TEST(WindowsTest, SinglePrecisionRecipe)
{
  // Row 4 of the 8 x 8 Gaussian of fraction 0.5: 1 / (expf(2 (|c - i| - w)) + 1) along
  // dimension 0, then divided by expf(2 (|c - j| - w)) + 1 along dimension 1.
  blitz::Array<float, 2> g(8, 8);
  Windows::Gaussian(g, 0.5f);
  // At i = 4 the centre c is 4 and the half-width w is 2, so the row factor is 1 / (e^-4 + 1),
  // about 0.98201.
  float const centre = 1.0f / (std::exp(2.0f * (0.0f - 2.0f)) + 1.0f);
  for (int j = 0; j < 8; ++j)
  {
    float const denominator =
        std::exp(2.0f * (std::fabs(4.0f - static_cast<float>(j)) - 2.0f)) + 1.0f;
    EXPECT_EQ(g(4, j), centre / denominator) << j;
  }
  // For j = 0 the denominator is e^4 + 1, about 55.598, and 0.98201 / 55.598 is about 0.017663.
  EXPECT_NEAR(g(4, 0), 0.017663f, 1e-6f);

  // Tukey(0.5, 0) on 8: theta = 3.14159 / (9 (0.5 0.5)), u = -0.5, v = 0.5.
  blitz::Array<float, 1> t(8);
  Windows::Tukey(t, 0.5f, 0.0f);
  // theta = 3.14159 / 2.25, about 1.39626, so t(7) = -0.5 cos(theta) + 0.5, about 0.41318. The
  // window is symmetric, so t(0) equals t(7).
  float const theta = 3.14159f / (9.0f * (0.5f * 0.5f));
  EXPECT_EQ(t(7), -0.5f * std::cos(1.0f * theta) + 0.5f);
  EXPECT_EQ(t(6), -0.5f * std::cos(2.0f * theta) + 0.5f);
  EXPECT_EQ(t(0), t(7));

  // The cosine windows use 3.14159, the Hann window pi in single precision.
  blitz::Array<float, 1> c(8), h(8);
  Windows::Hanning(c, 1.0f);
  Windows::Hanning(h);
  // Exact equality pins the constant: the cosine form uses 3.14159 for c(5), while h(1) uses
  // 3.1415927, pi in single precision.
  EXPECT_EQ(c(5), (std::cos(1.0f * (3.14159f / 3.0f)) * 1.0f + 1.0f) / 2.0f);
  EXPECT_EQ(h(1), 0.5f * (1.0f + std::cos((-3.0f * 3.1415927f) / 4.0f)));
}

}  // namespace
