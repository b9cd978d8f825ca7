// The two-dimensional term generator: stored powers, worked planes of the model, which entries a
// term touches, the polynomial series, and every term against a direct numpy evaluation.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Gradwarp/GradientHarmonicsTwoD.h"
#include "Gradwarp/GradwarpReference.h"
#include "Gradwarp/WedgeLayout.h"

namespace
{
// The three-dimensional generator's tests name their terms, sizes and generator alike, and
// the two files are compiled as one unit: this file's names are kept apart.
namespace TwoDGeneratorTest
{

using VoRecon::GradientHarmonicsTwoD;
using TwoDMember = void (GradientHarmonicsTwoD::*)(float*, float) const;
using Wedge = std::vector<float>;

// Every wedge in these tests has this many entries, and the layout's EntryExponents gives the
// degree of each entry by the same index.
constexpr int TwoDSize = VoRecon::Wedge::TwoVariableSize;

// One row per generator member: its name for traces and the reference check, the member called as
// (output wedge, coefficient), and the highest degree of the entries that member updates.
struct TwoDTerm
{
  char const* name;
  TwoDMember member;
  int degree;
};

// The degrees here are what the boundary test compares against the layout, so a term listed with
// the wrong degree fails there even when its values are right.
TwoDTerm const TwoDTerms[] = {
    {"Hc11", &GradientHarmonicsTwoD::Hc11, 1},
    {"Hc21", &GradientHarmonicsTwoD::Hc21, 2},
    {"Hc31", &GradientHarmonicsTwoD::Hc31, 3},
    {"Hc41", &GradientHarmonicsTwoD::Hc41, 4},
    {"Hc51", &GradientHarmonicsTwoD::Hc51, 5},
    {"Hc10", &GradientHarmonicsTwoD::Hc10, 1},
    {"Hc20", &GradientHarmonicsTwoD::Hc20, 2},
    {"Hc30", &GradientHarmonicsTwoD::Hc30, 3},
    {"Hc40", &GradientHarmonicsTwoD::Hc40, 4},
    {"Hc50", &GradientHarmonicsTwoD::Hc50, 5},
    {"gw_X", &GradientHarmonicsTwoD::gw_X, 1},
    {"gw_X3", &GradientHarmonicsTwoD::gw_X3, 3},
    {"gw_XY2", &GradientHarmonicsTwoD::gw_XY2, 3},
    {"gw_XZ2", &GradientHarmonicsTwoD::gw_XZ2, 3},
    {"gw_X5", &GradientHarmonicsTwoD::gw_X5, 5},
    {"gw_XY4", &GradientHarmonicsTwoD::gw_XY4, 5},
    {"gw_XZ4", &GradientHarmonicsTwoD::gw_XZ4, 5},
    {"gw_X3Y2", &GradientHarmonicsTwoD::gw_X3Y2, 5},
    {"gw_X3Z2", &GradientHarmonicsTwoD::gw_X3Z2, 5},
    {"gw_XY2Z2", &GradientHarmonicsTwoD::gw_XY2Z2, 5},
};

// a, b, O.
using TwoDPlane = std::vector<float>;

// Passes the nine scalars to WedgeSetup in their stored order, so the plane must hold at least
// nine values.
GradientHarmonicsTwoD TwoDGenerator(TwoDPlane const& m)
{
  GradientHarmonicsTwoD terms{};
  terms.WedgeSetup(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  return terms;
}

// Draws nine scalars uniformly from [-1.5, 1.5); a fixed seed gives the same planes on every run,
// so a failure repeats.
TwoDPlane RandomPlane(std::mt19937& random)
{
  std::uniform_real_distribution<float> scalar(-1.5f, 1.5f);
  TwoDPlane plane(9);
  for (float& value : plane)
  {
    value = scalar(random);
  }
  return plane;
}

// Powers keeps five powers per scalar at 5 * s, and the scalars are reordered to the last three,
// then the middle three, then the first three: slot 0 holds 7 and slot 4 holds 7^5 = 16807.
TEST(GradientHarmonicsTwoDTest, StoresTheFivePowersOfTheOriginThenBThenA)
{
  GradientHarmonicsTwoD const terms = TwoDGenerator({1, 2, 3, 4, 5, 6, 7, 8, 9});
  float const firstPowers[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
  for (int s = 0; s < 9; ++s)
  {
    float const p = firstPowers[s];
    // Only the first and fifth powers are checked; they fix both the reordering and the five-wide
    // stride.
    EXPECT_EQ(p, terms.Powers()[5 * s]) << "scalar " << s;
    EXPECT_EQ(p * p * p * p * p, terms.Powers()[5 * s + 4]) << "scalar " << s;
  }
}

TEST(GradientHarmonicsTwoDTest, WorkedPlanesOfTheModel)
{
  // X = q, Y = p, Z = 0: x (4 z^2 - x^2 - y^2) is -q^3 - p^2 q.
  Wedge hc31(TwoDSize, 0.0f);
  // With only m[1] and m[3] set to one, only the two monomials of the cubic are non-zero, at
  // entries 15 and 8 of the layout, each -1 times the coefficient 1.
  TwoDGenerator({0, 1, 0, 1, 0, 0, 0, 0, 0}).Hc31(hc31.data(), 1.0f);
  Wedge expected(TwoDSize, 0.0f);
  expected[15] = -1.0f;
  expected[8] = -1.0f;
  EXPECT_EQ(expected, hc31);

  // A point: only the constant, 2 z at z = 3 and 8 z^4.
  GradientHarmonicsTwoD const point = TwoDGenerator({0, 0, 0, 0, 0, 0, 0, 0, 3});
  Wedge hc10(TwoDSize, 0.0f);
  point.Hc10(hc10.data(), 2.0f);
  Wedge hc40(TwoDSize, 0.0f);
  point.Hc40(hc40.data(), 1.0f);
  for (int e = 0; e < TwoDSize; ++e)
  {
    // 2 × 3 = 6 and 8 × 3^4 = 648 are exact in float, so exact equality is used.
    EXPECT_EQ(e == 0 ? 6.0f : 0.0f, hc10[e]) << "entry " << e;
    EXPECT_EQ(e == 0 ? 648.0f : 0.0f, hc40[e]) << "entry " << e;
  }
}

// A NaN coefficient turns every entry the term adds to into NaN, even where the term's factor is
// zero. Entries it leaves alone stay at 5, so NaN marks exactly the touched entries: all of them
// up to the term's degree and none above.
TEST(GradientHarmonicsTwoDTest, TermUpdatesEveryEntryUpToItsDegreeAndNoOther)
{
  std::mt19937 random(21);
  float const nan = std::numeric_limits<float>::quiet_NaN();
  for (TwoDTerm const& term : TwoDTerms)
  {
    SCOPED_TRACE(term.name);
    Wedge wedge(TwoDSize, 5.0f);
    (TwoDGenerator(RandomPlane(random)).*term.member)(wedge.data(), nan);
    for (int e = 0; e < TwoDSize; ++e)
    {
      bool const inside = VoRecon::Wedge::EntryExponents()[e].degree <= term.degree;
      EXPECT_EQ(inside, std::isnan(wedge[e])) << "entry " << e;
    }
  }
}

// Hc11 and gw_X give bit-equal wedges for the same plane and coefficient 0.7.
TEST(GradientHarmonicsTwoDTest, OrderOneHarmonicIsTheFirstMonomialAndTermsAdd)
{
  std::mt19937 random(22);
  GradientHarmonicsTwoD const terms = TwoDGenerator(RandomPlane(random));
  Wedge harmonic(TwoDSize, 0.0f);
  terms.Hc11(harmonic.data(), 0.7f);
  Wedge monomial(TwoDSize, 0.0f);
  terms.gw_X(monomial.data(), 0.7f);
  EXPECT_EQ(harmonic, monomial);

  // Terms add into the wedge, so two half-weight calls equal one full call. They differ only by
  // rounding, so the tolerance is relative to each entry.
  Wedge twice(TwoDSize, 0.0f);
  terms.Hc51(twice.data(), 0.5f);
  terms.Hc51(twice.data(), 0.5f);
  Wedge once(TwoDSize, 0.0f);
  terms.Hc51(once.data(), 1.0f);
  for (int e = 0; e < TwoDSize; ++e)
  {
    EXPECT_NEAR(once[e], twice[e], 1e-6f * (1.0f + std::fabs(once[e]))) << "entry " << e;
  }
}

// poly5th must equal the ten monomial members called one after another in this order, including
// the zero coefficients at positions 1 and 6.
TEST(GradientHarmonicsTwoDTest, PolynomialSeriesRunsTheTenMonomialsInItsOrder)
{
  std::mt19937 random(23);
  GradientHarmonicsTwoD const terms = TwoDGenerator(RandomPlane(random));
  float const c[10] = {0.3f, 0.0f, -1.25f, 0.5f, 2.0f, -0.7f, 0.0f, 1.5f, -0.2f, 0.9f};
  // Both wedges start at 0.1, so the check also shows that the series adds to the entries rather
  // than overwriting them.
  Wedge series(TwoDSize, 0.1f);
  terms.poly5th(series.data(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
  TwoDMember const order[10] = {&GradientHarmonicsTwoD::gw_X,     &GradientHarmonicsTwoD::gw_XZ2,
                                &GradientHarmonicsTwoD::gw_X3,    &GradientHarmonicsTwoD::gw_XY2,
                                &GradientHarmonicsTwoD::gw_XZ4,   &GradientHarmonicsTwoD::gw_X3Z2,
                                &GradientHarmonicsTwoD::gw_XY2Z2, &GradientHarmonicsTwoD::gw_X5,
                                &GradientHarmonicsTwoD::gw_XY4,   &GradientHarmonicsTwoD::gw_X3Y2};
  Wedge members(TwoDSize, 0.1f);
  for (int n = 0; n < 10; ++n)
  {
    (terms.*order[n])(members.data(), c[n]);
  }
  // Float addition rounds by order, so only the same calls in the same order give bitwise-equal
  // results, which memcmp demands.
  EXPECT_EQ(0, std::memcmp(series.data(), members.data(), sizeof(float) * TwoDSize));

  // All-zero coefficients must leave arbitrary existing entries unchanged.
  Wedge kept(TwoDSize);
  for (float& value : kept)
  {
    value = std::uniform_real_distribution<float>(-1, 1)(random);
  }
  Wedge zero = kept;
  terms.poly5th(zero.data(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(kept, zero);
}

// Each term is run three times with a fresh plane and a coefficient in [-2, 2). AddTerm records
// the plane, coefficient and wedge under the "terms2" label, and Checked reports whether the
// direct evaluation agreed with every recorded case.
TEST(GradientHarmonicsTwoDTest, ExpansionsMatchADirectEvaluationOfEachTermAtSamplePoints)
{
  GradwarpTest::ReferenceCases cases;
  std::mt19937 random(24);
  std::uniform_real_distribution<float> coefficient(-2.0f, 2.0f);
  for (TwoDTerm const& term : TwoDTerms)
  {
    for (int repeat = 0; repeat < 3; ++repeat)
    {
      TwoDPlane const plane = RandomPlane(random);
      Wedge wedge(TwoDSize, 0.0f);
      float const c = coefficient(random);
      (TwoDGenerator(plane).*term.member)(wedge.data(), c);
      cases.AddTerm("terms2", term.name, c, plane, wedge.data(), TwoDSize);
    }
  }
  EXPECT_TRUE(cases.Checked());
}

}  // namespace TwoDGeneratorTest
}  // namespace
