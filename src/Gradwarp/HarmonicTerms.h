// The terms of the gradient field models as tables of monomials, and the one routine that
// expands a term over an affine map into a wedge. The two- and three-dimensional term
// generators are thin names over these tables.
#pragma once

#include <cstdint>

namespace VoRecon
{
namespace HarmonicTerms
{

// coefficient x^x y^y z^z.
struct Monomial
{
  std::int8_t coefficient;
  std::uint8_t x;
  std::uint8_t y;
  std::uint8_t z;
};

constexpr int MaxMonomials = 6;

// A homogeneous polynomial in x, y and z with integer coefficients; the unused monomials
// at the end have the coefficient 0.
struct Term
{
  int degree;
  Monomial monomials[MaxMonomials];
};

// Solid harmonics of order m = 1, degrees 1 to 5, each scaled to integer coefficients with a
// positive leading power of z: x times a polynomial in z and x^2 + y^2 (cosine), and the same
// with x and y exchanged (sine).
extern Term const OrderOneCosine[5];
extern Term const OrderOneSine[5];
// Zonal solid harmonics (m = 0), degrees 1 to 5, with the least common denominator of the
// Legendre polynomial's coefficients: z, 2z^2 - x^2 - y^2, ...
extern Term const Zonal[5];
// The fifth-order polynomial models of the three gradients: the axis coordinate times
// 1, z^2, x^2, y^2, z^4, x^2 z^2, y^2 z^2, x^4, y^4, x^2 y^2, in this order.
extern Term const XPolynomial[10];
extern Term const YPolynomial[10];
extern Term const ZPolynomial[10];

// The stored powers of an affine map: for each scalar p the five powers p .. p^5, the scalars
// in blocks of x, y, z: the offset block, then the second variable's column, then the first
// variable's column, then (three variables only) the third variable's column. This is the
// storage order of both term generators.
constexpr int PowersPerScalar = 5;

// Stores the powers of `count` scalars, in the scalars' order (PowersPerScalar floats each):
// p, then each power the one before times p.
void StorePowers(float const* scalars, int count, float* powers);

// Adds c times the term, with x, y and z replaced by the map, into the wedge of the given
// number of variables (2: 21 entries, 3: 56 entries). Every entry of total degree up to the
// term's degree is updated once, entry = K c + entry, in index order; the others are neither
// read nor written. Single precision throughout.
template <int Variables>
void AddTerm(float const* powers, Term const& term, float* wedge, float c);

// Adds the ten terms of a polynomial model with their coefficients, in order; every term
// runs, whatever its coefficient.
template <int Variables>
void AddPolynomialModel(float const* powers, Term const (&terms)[10], float* wedge,
                        float const (&c)[10]);

}  // namespace HarmonicTerms
}  // namespace VoRecon
