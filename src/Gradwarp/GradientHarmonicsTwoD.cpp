/*
 * Stores the first to fifth powers of a slice plane's nine map scalars, then adds single terms of
 * the two-dimensional error model, or the whole x polynomial, into caller-owned wedges of 21
 * entries. WedgeSetup must come first, because every other member only reads the stored powers.
 * Each term member passes one row of the tables shared with the three-dimensional model to
 * AddTerm<2>. poly5th gives AddPolynomialModel<2> all ten rows of XPolynomial.
 */
#include "Gradwarp/GradientHarmonicsTwoD.h"

#include <type_traits>

#include "Gradwarp/HarmonicTerms.h"

namespace VoRecon
{

// Nine scalars times five powers make up the object's whole state, with no padding or other
// member.
static_assert(sizeof(GradientHarmonicsTwoD) == GradientHarmonicsTwoD::StoredPowers * sizeof(float),
              "the generator is its 45 stored powers");
static_assert(std::is_trivially_copyable<GradientHarmonicsTwoD>::value,
              "the generator is a plain value");

void GradientHarmonicsTwoD::WedgeSetup(float ax, float ay, float az, float bx, float by, float bz,
                                       float ox, float oy, float oz)
{
  // The arguments arrive as a, b, then origin, but are stored origin first, then b, then a.
  // Reordering them changes which scalar each stored power belongs to.
  float const scalars[9] = {ox, oy, oz, bx, by, bz, ax, ay, az};
  HarmonicTerms::StorePowers(scalars, 9, myPowers);
}

// Each member is one row of a term table; the same tables as the three-dimensional model's.
#define VO_TWO_D_TERM(member, table, row)                                     \
  void GradientHarmonicsTwoD::member(float* wedge, float c) const             \
  {                                                                           \
    HarmonicTerms::AddTerm<2>(myPowers, HarmonicTerms::table[row], wedge, c); \
  }

// The row index chooses the term, so gw_X3 here is the same row as the three-dimensional gw_XX2, x
// times x squared.
VO_TWO_D_TERM(Hc11, OrderOneCosine, 0)
VO_TWO_D_TERM(Hc21, OrderOneCosine, 1)
VO_TWO_D_TERM(Hc31, OrderOneCosine, 2)
VO_TWO_D_TERM(Hc41, OrderOneCosine, 3)
VO_TWO_D_TERM(Hc51, OrderOneCosine, 4)
VO_TWO_D_TERM(Hc10, Zonal, 0)
VO_TWO_D_TERM(Hc20, Zonal, 1)
VO_TWO_D_TERM(Hc30, Zonal, 2)
VO_TWO_D_TERM(Hc40, Zonal, 3)
VO_TWO_D_TERM(Hc50, Zonal, 4)
VO_TWO_D_TERM(gw_X, XPolynomial, 0)
VO_TWO_D_TERM(gw_XZ2, XPolynomial, 1)
VO_TWO_D_TERM(gw_X3, XPolynomial, 2)
VO_TWO_D_TERM(gw_XY2, XPolynomial, 3)
VO_TWO_D_TERM(gw_XZ4, XPolynomial, 4)
VO_TWO_D_TERM(gw_X3Z2, XPolynomial, 5)
VO_TWO_D_TERM(gw_XY2Z2, XPolynomial, 6)
VO_TWO_D_TERM(gw_X5, XPolynomial, 7)
VO_TWO_D_TERM(gw_XY4, XPolynomial, 8)
VO_TWO_D_TERM(gw_X3Y2, XPolynomial, 9)

#undef VO_TWO_D_TERM

void GradientHarmonicsTwoD::poly5th(float* wedge, float c1, float c2, float c3, float c4, float c5,
                                    float c6, float c7, float c8, float c9, float c10) const
{
  // c1 to c10 pair with rows 0 to 9, the rows that gw_X to gw_X3Y2 add one at a time.
  HarmonicTerms::AddPolynomialModel<2>(myPowers, HarmonicTerms::XPolynomial, wedge,
                                       {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10});
}

}  // namespace VoRecon
