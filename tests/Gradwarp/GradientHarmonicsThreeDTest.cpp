// The three-dimensional term generator: stored powers, the terms of every member at the
// identity and translation maps, which entries a member touches, the dispatchers, parity,
// and the expansion against a direct numpy evaluation of each term.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Gradwarp/GradientHarmonicsThreeD.h"
#include "Gradwarp/GradwarpReference.h"
#include "Gradwarp/WedgeLayout.h"
#include "support/FloatValues.h"

namespace
{

using VoRecon::GradientHarmonicsThreeD;
using Member = void (GradientHarmonicsThreeD::*)(float*, float) const;
using Wedge = std::vector<float>;

constexpr int Size = VoRecon::Wedge::ThreeVariableSize;
using VoTest::NaN;

struct Term
{
  char const* name;
  // A const member that adds the given coefficient times the term's expansion under the map from
  // the last wedge_setup into the wedge it is handed, one entry per monomial.
  Member member;
  // The term's total degree: the member writes every entry whose exponents sum to at most this,
  // and no entry above it.
  int degree;
  int parity[3];                  // 1 when the term is odd in x, y, z
  std::map<int, float> identity;  // its coefficients of x^i y^j z^k at idx(i, j, k)
};

// Forty-five terms: the fifteen harmonics, then ten gw_ members per axis in the order the
// polynomial dispatchers use. At the identity map, Hc31_3d reads as -x^3 - x y^2 + 4 x z^2, since
// entries 3, 12 and 37 are where gw_XX2, gw_XY2 and gw_XZ2 put their single 1.
std::vector<Term> const Terms = {
    {"Hc11_3d", &GradientHarmonicsThreeD::Hc11_3d, 1, {1, 0, 0}, {{1, 1}}},
    {"Hc21_3d", &GradientHarmonicsThreeD::Hc21_3d, 2, {1, 0, 1}, {{22, 1}}},
    {"Hc31_3d", &GradientHarmonicsThreeD::Hc31_3d, 3, {1, 0, 0}, {{3, -1}, {12, -1}, {37, 4}}},
    {"Hc41_3d", &GradientHarmonicsThreeD::Hc41_3d, 4, {1, 0, 1}, {{24, -3}, {31, -3}, {47, 4}}},
    {"Hc51_3d",
     &GradientHarmonicsThreeD::Hc51_3d,
     5,
     {1, 0, 0},
     {{5, 1}, {14, 2}, {19, 1}, {39, -12}, {44, -12}, {53, 8}}},
    {"Hs11_3d", &GradientHarmonicsThreeD::Hs11_3d, 1, {0, 1, 0}, {{6, 1}}},
    {"Hs21_3d", &GradientHarmonicsThreeD::Hs21_3d, 2, {0, 1, 1}, {{26, 1}}},
    {"Hs31_3d", &GradientHarmonicsThreeD::Hs31_3d, 3, {0, 1, 0}, {{8, -1}, {15, -1}, {40, 4}}},
    {"Hs41_3d", &GradientHarmonicsThreeD::Hs41_3d, 4, {0, 1, 1}, {{28, -3}, {33, -3}, {49, 4}}},
    {"Hs51_3d",
     &GradientHarmonicsThreeD::Hs51_3d,
     5,
     {0, 1, 0},
     {{10, 1}, {17, 2}, {20, 1}, {42, -12}, {45, -12}, {54, 8}}},
    {"Hc10_3d", &GradientHarmonicsThreeD::Hc10_3d, 1, {0, 0, 1}, {{21, 1}}},
    {"Hc20_3d", &GradientHarmonicsThreeD::Hc20_3d, 2, {0, 0, 0}, {{2, -1}, {11, -1}, {36, 2}}},
    {"Hc30_3d", &GradientHarmonicsThreeD::Hc30_3d, 3, {0, 0, 1}, {{23, -3}, {30, -3}, {46, 2}}},
    {"Hc40_3d",
     &GradientHarmonicsThreeD::Hc40_3d,
     4,
     {0, 0, 0},
     {{4, 3}, {13, 6}, {18, 3}, {38, -24}, {43, -24}, {52, 8}}},
    {"Hc50_3d",
     &GradientHarmonicsThreeD::Hc50_3d,
     5,
     {0, 0, 1},
     {{25, 15}, {32, 30}, {35, 15}, {48, -40}, {51, -40}, {55, 8}}},
    {"gw_X", &GradientHarmonicsThreeD::gw_X, 1, {1, 0, 0}, {{1, 1}}},
    {"gw_XZ2", &GradientHarmonicsThreeD::gw_XZ2, 3, {1, 0, 0}, {{37, 1}}},
    {"gw_XX2", &GradientHarmonicsThreeD::gw_XX2, 3, {1, 0, 0}, {{3, 1}}},
    {"gw_XY2", &GradientHarmonicsThreeD::gw_XY2, 3, {1, 0, 0}, {{12, 1}}},
    {"gw_XZ4", &GradientHarmonicsThreeD::gw_XZ4, 5, {1, 0, 0}, {{53, 1}}},
    {"gw_XZ2X2", &GradientHarmonicsThreeD::gw_XZ2X2, 5, {1, 0, 0}, {{39, 1}}},
    {"gw_XY2Z2", &GradientHarmonicsThreeD::gw_XY2Z2, 5, {1, 0, 0}, {{44, 1}}},
    {"gw_XX4", &GradientHarmonicsThreeD::gw_XX4, 5, {1, 0, 0}, {{5, 1}}},
    {"gw_XY4", &GradientHarmonicsThreeD::gw_XY4, 5, {1, 0, 0}, {{19, 1}}},
    {"gw_XX2Y2", &GradientHarmonicsThreeD::gw_XX2Y2, 5, {1, 0, 0}, {{14, 1}}},
    {"gw_Y", &GradientHarmonicsThreeD::gw_Y, 1, {0, 1, 0}, {{6, 1}}},
    {"gw_YZ2", &GradientHarmonicsThreeD::gw_YZ2, 3, {0, 1, 0}, {{40, 1}}},
    {"gw_YX2", &GradientHarmonicsThreeD::gw_YX2, 3, {0, 1, 0}, {{8, 1}}},
    {"gw_YY2", &GradientHarmonicsThreeD::gw_YY2, 3, {0, 1, 0}, {{15, 1}}},
    {"gw_YZ4", &GradientHarmonicsThreeD::gw_YZ4, 5, {0, 1, 0}, {{54, 1}}},
    {"gw_YZ2X2", &GradientHarmonicsThreeD::gw_YZ2X2, 5, {0, 1, 0}, {{42, 1}}},
    {"gw_YY2Z2", &GradientHarmonicsThreeD::gw_YY2Z2, 5, {0, 1, 0}, {{45, 1}}},
    {"gw_YX4", &GradientHarmonicsThreeD::gw_YX4, 5, {0, 1, 0}, {{10, 1}}},
    {"gw_YY4", &GradientHarmonicsThreeD::gw_YY4, 5, {0, 1, 0}, {{20, 1}}},
    {"gw_YX2Y2", &GradientHarmonicsThreeD::gw_YX2Y2, 5, {0, 1, 0}, {{17, 1}}},
    {"gw_Z", &GradientHarmonicsThreeD::gw_Z, 1, {0, 0, 1}, {{21, 1}}},
    {"gw_ZZ2", &GradientHarmonicsThreeD::gw_ZZ2, 3, {0, 0, 1}, {{46, 1}}},
    {"gw_ZX2", &GradientHarmonicsThreeD::gw_ZX2, 3, {0, 0, 1}, {{23, 1}}},
    {"gw_ZY2", &GradientHarmonicsThreeD::gw_ZY2, 3, {0, 0, 1}, {{30, 1}}},
    {"gw_ZZ4", &GradientHarmonicsThreeD::gw_ZZ4, 5, {0, 0, 1}, {{55, 1}}},
    {"gw_ZZ2X2", &GradientHarmonicsThreeD::gw_ZZ2X2, 5, {0, 0, 1}, {{48, 1}}},
    {"gw_ZY2Z2", &GradientHarmonicsThreeD::gw_ZY2Z2, 5, {0, 0, 1}, {{51, 1}}},
    {"gw_ZX4", &GradientHarmonicsThreeD::gw_ZX4, 5, {0, 0, 1}, {{25, 1}}},
    {"gw_ZY4", &GradientHarmonicsThreeD::gw_ZY4, 5, {0, 0, 1}, {{35, 1}}},
    {"gw_ZX2Y2", &GradientHarmonicsThreeD::gw_ZX2Y2, 5, {0, 0, 1}, {{32, 1}}},
};

// Finds a term by its name with a linear search. An unknown name throws, so a typo in a test fails
// loudly instead of testing nothing.
Term const& Named(std::string const& name)
{
  for (Term const& term : Terms)
  {
    if (name == term.name)
    {
      return term;
    }
  }
  throw std::runtime_error("no term " + name);
}

// xu, yu, zu, xv, yv, zv, xw, yw, zw, x0, y0, z0.
using Map = std::vector<float>;

// Builds a generator whose powers come from the twelve map scalars, passed to wedge_setup in the
// order listed above.
GradientHarmonicsThreeD Generator(Map const& m)
{
  // Value-initialised, so a generator that never had wedge_setup called holds zero powers, as the
  // storage test expects.
  GradientHarmonicsThreeD terms{};
  terms.wedge_setup(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
  return terms;
}

// Each mapped coordinate equals its own variable with no offset, so every member adds exactly its
// own polynomial coefficients.
Map const Identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Every power from the square on is infinite.
Map const Huge(12, 1e30f);

// All linear parts are zero, so every term collapses to its value at (x0, y0, z0), and only the
// constant entry 0 can change.
Map Translation(float x0, float y0, float z0)
{
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, x0, y0, z0};
}

// Scalars in [-1.5, 1.5) keep fifth powers below about 7.6, so products stay finite and no entry
// turns NaN by accident.
Map RandomMap(std::mt19937& random)
{
  std::uniform_real_distribution<float> scalar(-1.5f, 1.5f);
  Map map(12);
  for (float& value : map)
  {
    value = scalar(random);
  }
  return map;
}

// Total degree of a wedge entry, taken from the layout's exponent table rather than recomputed
// here.
int DegreeOf(int entry)
{
  return VoRecon::Wedge::EntryExponents()[entry].degree;
}

// Compares raw bytes, so unlike == it tells -0 from +0 and treats identical NaNs as equal. Both
// vectors must hold at least Size floats.
bool SameBits(Wedge const& a, Wedge const& b)
{
  return std::memcmp(a.data(), b.data(), sizeof(float) * Size) == 0;
}

TEST(GradientHarmonicsThreeDTest, StoresTheFivePowersOfEachScalarInStorageOrder)
{
  GradientHarmonicsThreeD const terms = Generator({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Powers are stored as x0, y0, z0, then xv, yv, zv, then xu, yu, zu, then xw, yw, zw. The
  // arguments 1..12 follow the wedge_setup order, so storage slot 0 holds 10.
  float const firstPowers[12] = {10, 11, 12, 4, 5, 6, 1, 2, 3, 7, 8, 9};
  // Scalar s owns slots 5s to 5s+4, holding its first to fifth powers.
  for (int s = 0; s < 12; ++s)
  {
    float const p = firstPowers[s];
    float const expected[5] = {p, p * p, p * p * p, p * p * p * p, p * p * p * p * p};
    for (int n = 0; n < 5; ++n)
    {
      EXPECT_EQ(expected[n], terms.Powers()[5 * s + n]) << "scalar " << s << " power " << n + 1;
    }
  }
  // Storage slot 7 holds yu, which was passed as 2, so its fifth power sits at index 39 and equals
  // 32.
  EXPECT_EQ(32.0f, terms.Powers()[5 * 7 + 4]);  // 2^5
  GradientHarmonicsThreeD const zero{};
  // Index 59 is the last of the 12 × 5 slots.
  EXPECT_EQ(0.0f, zero.Powers()[59]);
}

TEST(GradientHarmonicsThreeDTest, IdentityMapLeavesEachTermsOwnCoefficients)
{
  GradientHarmonicsThreeD const terms = Generator(Identity);
  for (Term const& term : Terms)
  {
    SCOPED_TRACE(term.name);
    // Starts at zero so the entries equal the added values exactly.
    Wedge wedge(Size, 0.0f);
    (terms.*term.member)(wedge.data(), 1.0f);
    for (int e = 0; e < Size; ++e)
    {
      auto const expected = term.identity.find(e);
      EXPECT_EQ(expected == term.identity.end() ? 0.0f : expected->second, wedge[e])
          << "entry " << e;
    }
  }
}

TEST(GradientHarmonicsThreeDTest, TranslationOnlyMapChangesOnlyTheConstantByTheTermAtTheOffset)
{
  struct Case
  {
    char const* name;
    float x0, y0, z0;
    float added;  // with c = 2
  };
  // Worked example, Hs31_3d at (1, 2, 3): -x^2 y - y^3 + 4 y z^2 = -2 - 8 + 72 = 62, and with c =
  // 2 that gives 124. gw_XY4 at (2, 0, 1) adds 0 because y is zero.
  Case const cases[] = {
      {"Hc11_3d", 1, 2, 3, 2},   {"Hc21_3d", 1, 2, 3, 6},   {"Hc31_3d", 1, 2, 3, 62},
      {"Hc41_3d", 1, 2, 3, 126}, {"Hc51_3d", 1, 2, 3, 266}, {"Hs11_3d", 1, 2, 3, 4},
      {"Hs21_3d", 1, 2, 3, 12},  {"Hs31_3d", 1, 2, 3, 124}, {"Hs41_3d", 1, 2, 3, 252},
      {"Hs51_3d", 1, 2, 3, 532}, {"Hc40_3d", 0, 0, 1, 16},  {"gw_XZ2", 2, 0, 1, 4},
      {"gw_XX4", 2, 0, 1, 64},   {"gw_XY4", 2, 0, 1, 0},    {"gw_YX2", 1, 2, 0, 4},
      {"gw_YY4", 1, 2, 0, 64},   {"gw_YX2Y2", 1, 2, 0, 16}, {"gw_YZ2", 1, 2, 0, 0},
      {"gw_ZZ2", 1, 0, 2, 16},   {"gw_ZZ4", 1, 0, 2, 64},   {"gw_ZZ2X2", 1, 0, 2, 16},
      {"gw_ZX2", 1, 0, 2, 4},    {"gw_ZY2", 1, 0, 2, 0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    GradientHarmonicsThreeD const terms = Generator(Translation(c.x0, c.y0, c.z0));
    // A nonzero start shows the member adds to entry 0 instead of overwriting it.
    Wedge wedge(Size, 0.5f);
    (terms.*Named(c.name).member)(wedge.data(), 2.0f);
    EXPECT_EQ(0.5f + c.added, wedge[0]);
    for (int e = 1; e < Size; ++e)
    {
      EXPECT_EQ(0.5f, wedge[e]) << "entry " << e;
    }
  }
}

TEST(GradientHarmonicsThreeDTest, MemberUpdatesEveryEntryUpToItsDegreeAndNoOther)
{
  std::mt19937 random(11);
  // Counts of monomials in three variables of total degree at most d, indexed by degree, for d
  // from 0 to 5.
  std::size_t const updated[6] = {1, 4, 10, 20, 35, 56};
  for (Term const& term : Terms)
  {
    SCOPED_TRACE(term.name);
    GradientHarmonicsThreeD const terms = Generator(RandomMap(random));
    // A NaN coefficient marks every entry written; the others keep their sentinel.
    Wedge wedge(Size, 5.0f);
    (terms.*term.member)(wedge.data(), NaN);
    std::size_t written = 0;
    for (int e = 0; e < Size; ++e)
    {
      if (DegreeOf(e) <= term.degree)
      {
        EXPECT_TRUE(std::isnan(wedge[e])) << "entry " << e;
        ++written;
      }
      else
      {
        EXPECT_EQ(5.0f, wedge[e]) << "entry " << e;
      }
    }
    EXPECT_EQ(updated[term.degree], written);
    // Entries above the degree are not even read: a NaN there stays where it is.
    Wedge withNaN(Size, 0.0f);
    for (int e = 0; e < Size; ++e)
    {
      // Entries within the degree start at zero. Any entry above it that were read and added into
      // would spread its NaN downward.
      withNaN[e] = DegreeOf(e) <= term.degree ? 0.0f : NaN;
    }
    (terms.*term.member)(withNaN.data(), 1.5f);
    for (int e = 0; e < Size; ++e)
    {
      EXPECT_EQ(DegreeOf(e) > term.degree, std::isnan(withNaN[e])) << "entry " << e;
    }
  }
}

TEST(GradientHarmonicsThreeDTest, MembersAddToTheWedgeAndNeverReplaceIt)
{
  std::mt19937 random(12);
  GradientHarmonicsThreeD const terms = Generator(RandomMap(random));
  // Adding the same value twice from zero is exact, so twice must equal once doubled bit for bit.
  Wedge once(Size, 0.0f);
  terms.Hc51_3d(once.data(), 1.0f);
  Wedge twice(Size, 0.0f);
  terms.Hc51_3d(twice.data(), 1.0f);
  terms.Hc51_3d(twice.data(), 1.0f);
  for (int e = 0; e < Size; ++e)
  {
    EXPECT_EQ(once[e] + once[e], twice[e]) << "entry " << e;
  }
}

TEST(GradientHarmonicsThreeDTest, NegatingTheScalarsOfOneAxisNegatesExactlyTheOddTerms)
{
  std::mt19937 random(13);
  for (Term const& term : Terms)
  {
    SCOPED_TRACE(term.name);
    Map const map = RandomMap(random);
    Wedge reference(Size, 0.0f);
    (Generator(map).*term.member)(reference.data(), 0.75f);
    for (int axis = 0; axis < 3; ++axis)
    {
      Map negated = map;
      // Indices axis, 3+axis, 6+axis and 9+axis are the four scalars of one coordinate (for axis
      // 0: xu, xv, xw and x0), so negating them negates that mapped coordinate.
      for (int s : {0, 3, 6, 9})
      {
        negated[s + axis] = -negated[s + axis];
      }
      Wedge wedge(Size, 0.0f);
      (Generator(negated).*term.member)(wedge.data(), 0.75f);
      Wedge expected = reference;
      for (float& value : expected)
      {
        value = term.parity[axis] ? -value : value;
      }
      // Exactly, up to the sign of a zero: an added -0 leaves a +0 entry as it is.
      EXPECT_EQ(expected, wedge) << "axis " << axis;
    }
  }
}

TEST(GradientHarmonicsThreeDTest, NewSetupBetweenTwoCallsMakesTheSecondUseOnlyTheNewMap)
{
  std::mt19937 random(14);
  Map const first = RandomMap(random);
  Map const second = RandomMap(random);
  GradientHarmonicsThreeD terms = Generator(first);
  Wedge wedge(Size, 0.0f);
  terms.Hc31_3d(wedge.data(), 1.0f);
  // Replaces the stored powers. The second call must not see any of the first map.
  terms.wedge_setup(second[0], second[1], second[2], second[3], second[4], second[5], second[6],
                    second[7], second[8], second[9], second[10], second[11]);
  terms.Hc31_3d(wedge.data(), 1.0f);

  Wedge expected(Size, 0.0f);
  Generator(first).Hc31_3d(expected.data(), 1.0f);
  // Both contributions are added in the same order into a zero wedge, so the results can match bit
  // for bit.
  Generator(second).Hc31_3d(expected.data(), 1.0f);
  EXPECT_TRUE(SameBits(expected, wedge));
}

TEST(GradientHarmonicsThreeDTest, HarmonicDispatchersSkipExactlyTheZeroCoefficients)
{
  // Infinite powers turn any call of a member into NaN entries.
  GradientHarmonicsThreeD const infinite = Generator(Huge);
  using Dispatcher =
      void (GradientHarmonicsThreeD::*)(float*, float, float, float, float, float) const;
  struct Series
  {
    char const* name;
    Dispatcher dispatcher;
  };
  Series const series[] = {{"Hc1", &GradientHarmonicsThreeD::Hc1},
                           {"Hs1", &GradientHarmonicsThreeD::Hs1},
                           {"Hc0", &GradientHarmonicsThreeD::Hc0}};
  std::mt19937 random(15);
  for (Series const& s : series)
  {
    SCOPED_TRACE(s.name);
    Wedge wedge(Size, 0.0f);
    (infinite.*s.dispatcher)(wedge.data(), 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    EXPECT_TRUE(SameBits(Wedge(Size, 0.0f), wedge));

    // A NaN coefficient is not zero: only the member of degree 3 runs.
    GradientHarmonicsThreeD const terms = Generator(RandomMap(random));
    Wedge nan(Size, 0.0f);
    (terms.*s.dispatcher)(nan.data(), 0.0f, 0.0f, NaN, 0.0f, 0.0f);
    int count = 0;
    for (float value : nan)
    {
      count += std::isnan(value) ? 1 : 0;
    }
    EXPECT_EQ(20, count);
  }
}

TEST(GradientHarmonicsThreeDTest, DispatchersGiveBitForBitTheMembersCalledInOrder)
{
  std::mt19937 random(16);
  GradientHarmonicsThreeD const terms = Generator(RandomMap(random));
  // c[1] is zero, so the harmonic dispatchers must skip their degree-2 member. c[6] is zero as
  // well, which the polynomial dispatchers must still pass on.
  float const c[10] = {0.3f, 0.0f, -1.25f, 0.5f, 2.0f, -0.7f, 0.0f, 1.5f, -0.2f, 0.9f};

  char const* const harmonics[3][5] = {{"Hc11_3d", "Hc21_3d", "Hc31_3d", "Hc41_3d", "Hc51_3d"},
                                       {"Hs11_3d", "Hs21_3d", "Hs31_3d", "Hs41_3d", "Hs51_3d"},
                                       {"Hc10_3d", "Hc20_3d", "Hc30_3d", "Hc40_3d", "Hc50_3d"}};
  // Wedges start at 0.1, so the order of the additions shows in the rounding. Matching bits
  // therefore means the same members ran in the same order.
  Wedge dispatched[3] = {Wedge(Size, 0.1f), Wedge(Size, 0.1f), Wedge(Size, 0.1f)};
  terms.Hc1(dispatched[0].data(), c[0], c[1], c[2], c[3], c[4]);
  terms.Hs1(dispatched[1].data(), c[0], c[1], c[2], c[3], c[4]);
  terms.Hc0(dispatched[2].data(), c[0], c[1], c[2], c[3], c[4]);
  for (int family = 0; family < 3; ++family)
  {
    Wedge members(Size, 0.1f);
    for (int n = 0; n < 5; ++n)
    {
      // Mirrors the harmonic dispatchers: a member whose coefficient is zero is not called.
      if (c[n] != 0.0f)
      {
        (terms.*Named(harmonics[family][n]).member)(members.data(), c[n]);
      }
    }
    EXPECT_TRUE(SameBits(members, dispatched[family])) << harmonics[family][0];
  }

  char const* const axes[3] = {"X", "Y", "Z"};
  char const* const factors[10] = {"", "Z2", "X2", "Y2", "Z4", "Z2X2", "Y2Z2", "X4", "Y4", "X2Y2"};
  Wedge polynomial[3] = {Wedge(Size, 0.1f), Wedge(Size, 0.1f), Wedge(Size, 0.1f)};
  terms.X_poly5th(polynomial[0].data(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
  terms.Y_poly5th(polynomial[1].data(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
  terms.Z_poly5th(polynomial[2].data(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
  for (int axis = 0; axis < 3; ++axis)
  {
    Wedge members(Size, 0.1f);
    for (int n = 0; n < 10; ++n)
    {
      // The factor's letters follow the axis letter: gw_XZ2, gw_YX2, gw_ZY2Z2 ...
      (terms.*Named(std::string("gw_") + axes[axis] + factors[n]).member)(members.data(), c[n]);
    }
    EXPECT_TRUE(SameBits(members, polynomial[axis])) << axes[axis];
  }
}

TEST(GradientHarmonicsThreeDTest, PolynomialDispatchersRunEveryMemberEvenWithZeroCoefficients)
{
  std::mt19937 random(17);
  GradientHarmonicsThreeD const terms = Generator(RandomMap(random));
  Wedge kept(Size);
  for (float& value : kept)
  {
    value = std::uniform_real_distribution<float>(-1, 1)(random);
  }
  Wedge wedge = kept;
  // With finite powers, a zero coefficient adds only zeros, which leave the nonzero random entries
  // unchanged.
  terms.Z_poly5th(wedge.data(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(SameBits(kept, wedge));

  // Zero times an infinite power is NaN: every one of the 56 entries was written.
  GradientHarmonicsThreeD const infinite = Generator(Huge);
  Wedge all(Size, 0.0f);
  // Multiplying zero by an infinite power gives NaN. Together the ten members reach every one of
  // the 56 entries, and no member is skipped.
  infinite.X_poly5th(all.data(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (int e = 0; e < Size; ++e)
  {
    EXPECT_TRUE(std::isnan(all[e])) << "entry " << e;
  }
}

TEST(GradientHarmonicsThreeDTest, ExpansionsMatchADirectEvaluationOfEachTermAtSamplePoints)
{
  GradwarpTest::ReferenceCases cases;
  std::mt19937 random(18);
  std::uniform_real_distribution<float> coefficient(-2.0f, 2.0f);
  for (Term const& term : Terms)
  {
    // Three random maps and coefficients per term. Each call starts from a zero wedge, so the
    // recorded entries are just that term's expansion.
    for (int repeat = 0; repeat < 3; ++repeat)
    {
      Map const map = RandomMap(random);
      Wedge wedge(Size, 0.0f);
      float const c = coefficient(random);
      (Generator(map).*term.member)(wedge.data(), c);
      // Files the map, the coefficient and the resulting wedge under the "terms3" group, for the
      // reference to evaluate the named term directly at sample points.
      cases.AddTerm("terms3", term.name, c, map, wedge.data(), Size);
    }
  }
  // Succeeds only if every recorded case agrees with the reference evaluation.
  EXPECT_TRUE(cases.Checked());
}

}  // namespace
