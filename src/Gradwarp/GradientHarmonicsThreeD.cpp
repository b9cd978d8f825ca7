/*
 * Turns the twelve scalars of a grid's affine map into stored first to fifth powers, then adds
 * single terms or whole series of a gradient field model into caller-owned wedges as polynomials
 * over the grid. wedge_setup must run before any term member, because every other member only
 * reads the stored powers, and those powers stay fixed until the next wedge_setup. Each term
 * member passes one row of a HarmonicTerms table to AddTerm<3>. The series members loop over a
 * table's five rows and skip zero coefficients. The polynomial models pass all ten rows and
 * coefficients to AddPolynomialModel<3>.
 */
#include "Gradwarp/GradientHarmonicsThreeD.h"

#include <type_traits>

#include "Gradwarp/HarmonicTerms.h"

namespace VoRecon
{

// Holds the class to exactly its 60 floats, twelve scalars times five powers, with no other member
// or padding, so the stored powers are its whole state.
static_assert(sizeof(GradientHarmonicsThreeD) ==
                  GradientHarmonicsThreeD::StoredPowers * sizeof(float),
              "the generator is its 60 stored powers");
// Lets a generator be copied by assignment or memcpy as a plain block of floats; adding a member
// with a non-trivial copy stops the build here.
static_assert(std::is_trivially_copyable<GradientHarmonicsThreeD>::value,
              "the generator is a plain value");

void GradientHarmonicsThreeD::wedge_setup(float xu, float yu, float zu, float xv, float yv,
                                          float zv, float xw, float yw, float zw, float x0,
                                          float y0, float z0)
{
  // The arguments arrive as u column, v column, w column, then offset, but are stored offset
  // first, then v, u and w. Changing this order changes which scalar every stored power belongs
  // to, and so which grid axis each term runs along.
  float const scalars[12] = {x0, y0, z0, xv, yv, zv, xu, yu, zu, xw, yw, zw};
  // Twelve scalars with five powers each fill all 60 floats; this is the only place myPowers is
  // written.
  HarmonicTerms::StorePowers(scalars, 12, myPowers);
}

// Each member is one row of a term table.
#define VO_THREE_D_TERM(member, table, row)                                   \
  void GradientHarmonicsThreeD::member(float* wedge, float c) const           \
  {                                                                           \
    HarmonicTerms::AddTerm<3>(myPowers, HarmonicTerms::table[row], wedge, c); \
  }

// The table and row index, not the member's name, choose the term, so a name and its row must be
// changed together.
VO_THREE_D_TERM(Hc11_3d, OrderOneCosine, 0)
VO_THREE_D_TERM(Hc21_3d, OrderOneCosine, 1)
VO_THREE_D_TERM(Hc31_3d, OrderOneCosine, 2)
VO_THREE_D_TERM(Hc41_3d, OrderOneCosine, 3)
VO_THREE_D_TERM(Hc51_3d, OrderOneCosine, 4)
VO_THREE_D_TERM(Hs11_3d, OrderOneSine, 0)
VO_THREE_D_TERM(Hs21_3d, OrderOneSine, 1)
VO_THREE_D_TERM(Hs31_3d, OrderOneSine, 2)
VO_THREE_D_TERM(Hs41_3d, OrderOneSine, 3)
VO_THREE_D_TERM(Hs51_3d, OrderOneSine, 4)
VO_THREE_D_TERM(Hc10_3d, Zonal, 0)
VO_THREE_D_TERM(Hc20_3d, Zonal, 1)
VO_THREE_D_TERM(Hc30_3d, Zonal, 2)
VO_THREE_D_TERM(Hc40_3d, Zonal, 3)
VO_THREE_D_TERM(Hc50_3d, Zonal, 4)
VO_THREE_D_TERM(gw_X, XPolynomial, 0)
VO_THREE_D_TERM(gw_XZ2, XPolynomial, 1)
VO_THREE_D_TERM(gw_XX2, XPolynomial, 2)
VO_THREE_D_TERM(gw_XY2, XPolynomial, 3)
VO_THREE_D_TERM(gw_XZ4, XPolynomial, 4)
VO_THREE_D_TERM(gw_XZ2X2, XPolynomial, 5)
VO_THREE_D_TERM(gw_XY2Z2, XPolynomial, 6)
VO_THREE_D_TERM(gw_XX4, XPolynomial, 7)
VO_THREE_D_TERM(gw_XY4, XPolynomial, 8)
VO_THREE_D_TERM(gw_XX2Y2, XPolynomial, 9)
VO_THREE_D_TERM(gw_Y, YPolynomial, 0)
VO_THREE_D_TERM(gw_YZ2, YPolynomial, 1)
VO_THREE_D_TERM(gw_YX2, YPolynomial, 2)
VO_THREE_D_TERM(gw_YY2, YPolynomial, 3)
VO_THREE_D_TERM(gw_YZ4, YPolynomial, 4)
VO_THREE_D_TERM(gw_YZ2X2, YPolynomial, 5)
VO_THREE_D_TERM(gw_YY2Z2, YPolynomial, 6)
VO_THREE_D_TERM(gw_YX4, YPolynomial, 7)
VO_THREE_D_TERM(gw_YY4, YPolynomial, 8)
VO_THREE_D_TERM(gw_YX2Y2, YPolynomial, 9)
VO_THREE_D_TERM(gw_Z, ZPolynomial, 0)
VO_THREE_D_TERM(gw_ZZ2, ZPolynomial, 1)
VO_THREE_D_TERM(gw_ZX2, ZPolynomial, 2)
VO_THREE_D_TERM(gw_ZY2, ZPolynomial, 3)
VO_THREE_D_TERM(gw_ZZ4, ZPolynomial, 4)
VO_THREE_D_TERM(gw_ZZ2X2, ZPolynomial, 5)
VO_THREE_D_TERM(gw_ZY2Z2, ZPolynomial, 6)
VO_THREE_D_TERM(gw_ZX4, ZPolynomial, 7)
VO_THREE_D_TERM(gw_ZY4, ZPolynomial, 8)
VO_THREE_D_TERM(gw_ZX2Y2, ZPolynomial, 9)

#undef VO_THREE_D_TERM

namespace
{

// The harmonic series: each degree whose coefficient is not zero (a NaN is not zero).
void AddHarmonicSeries(float const* powers, HarmonicTerms::Term const (&terms)[5], float* wedge,
                       float const (&c)[5])
{
  for (int n = 0; n < 5; ++n)
  {
    // A != test skips -0.0f as well as 0.0f, and it lets a NaN coefficient through to AddTerm.
    if (c[n] != 0.0f)
    {
      // Row n of the table is degree n + 1, so c[0] carries the first degree.
      HarmonicTerms::AddTerm<3>(powers, terms[n], wedge, c[n]);
    }
  }
}

}  // namespace

void GradientHarmonicsThreeD::Hc1(float* wedge, float c1, float c2, float c3, float c4,
                                  float c5) const
{
  // The braced list binds to a temporary array of five floats that lives until the call returns;
  // c1 is degree 1 and c5 degree 5.
  AddHarmonicSeries(myPowers, HarmonicTerms::OrderOneCosine, wedge, {c1, c2, c3, c4, c5});
}

void GradientHarmonicsThreeD::Hs1(float* wedge, float c1, float c2, float c3, float c4,
                                  float c5) const
{
  // Same as Hc1 but over the sine table, so the terms are built on y instead of x.
  AddHarmonicSeries(myPowers, HarmonicTerms::OrderOneSine, wedge, {c1, c2, c3, c4, c5});
}

void GradientHarmonicsThreeD::Hc0(float* wedge, float c1, float c2, float c3, float c4,
                                  float c5) const
{
  // Same loop over the zonal table.
  AddHarmonicSeries(myPowers, HarmonicTerms::Zonal, wedge, {c1, c2, c3, c4, c5});
}

void GradientHarmonicsThreeD::X_poly5th(float* wedge, float c1, float c2, float c3, float c4,
                                        float c5, float c6, float c7, float c8, float c9,
                                        float c10) const
{
  // c1 to c10 pair with rows 0 to 9, the same rows that gw_X to gw_XX2Y2 add one at a time.
  HarmonicTerms::AddPolynomialModel<3>(myPowers, HarmonicTerms::XPolynomial, wedge,
                                       {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10});
}

void GradientHarmonicsThreeD::Y_poly5th(float* wedge, float c1, float c2, float c3, float c4,
                                        float c5, float c6, float c7, float c8, float c9,
                                        float c10) const
{
  // The y-gradient rows, paired with c1 to c10 in the same order.
  HarmonicTerms::AddPolynomialModel<3>(myPowers, HarmonicTerms::YPolynomial, wedge,
                                       {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10});
}

void GradientHarmonicsThreeD::Z_poly5th(float* wedge, float c1, float c2, float c3, float c4,
                                        float c5, float c6, float c7, float c8, float c9,
                                        float c10) const
{
  // The z-gradient rows, paired with c1 to c10 in the same order.
  HarmonicTerms::AddPolynomialModel<3>(myPowers, HarmonicTerms::ZPolynomial, wedge,
                                       {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10});
}

}  // namespace VoRecon
