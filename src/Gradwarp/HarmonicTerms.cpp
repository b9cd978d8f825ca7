#include "Gradwarp/HarmonicTerms.h"

#include <array>

#include "Gradwarp/WedgeLayout.h"

namespace VoRecon
{
namespace HarmonicTerms
{

// Each row: degree, then coefficient, power of x, power of y, power of z of every monomial.
Term const OrderOneCosine[5] = {
    {1, {{1, 1, 0, 0}}},
    {2, {{1, 1, 0, 1}}},
    {3, {{4, 1, 0, 2}, {-1, 3, 0, 0}, {-1, 1, 2, 0}}},
    {4, {{4, 1, 0, 3}, {-3, 3, 0, 1}, {-3, 1, 2, 1}}},
    {5, {{8, 1, 0, 4}, {-12, 3, 0, 2}, {-12, 1, 2, 2}, {1, 5, 0, 0}, {2, 3, 2, 0}, {1, 1, 4, 0}}},
};

Term const OrderOneSine[5] = {
    {1, {{1, 0, 1, 0}}},
    {2, {{1, 0, 1, 1}}},
    {3, {{4, 0, 1, 2}, {-1, 2, 1, 0}, {-1, 0, 3, 0}}},
    {4, {{4, 0, 1, 3}, {-3, 2, 1, 1}, {-3, 0, 3, 1}}},
    {5, {{8, 0, 1, 4}, {-12, 2, 1, 2}, {-12, 0, 3, 2}, {1, 4, 1, 0}, {2, 2, 3, 0}, {1, 0, 5, 0}}},
};

Term const Zonal[5] = {
    {1, {{1, 0, 0, 1}}},
    {2, {{2, 0, 0, 2}, {-1, 2, 0, 0}, {-1, 0, 2, 0}}},
    {3, {{2, 0, 0, 3}, {-3, 2, 0, 1}, {-3, 0, 2, 1}}},
    {4, {{8, 0, 0, 4}, {-24, 2, 0, 2}, {-24, 0, 2, 2}, {3, 4, 0, 0}, {6, 2, 2, 0}, {3, 0, 4, 0}}},
    {5,
     {{8, 0, 0, 5}, {-40, 2, 0, 3}, {-40, 0, 2, 3}, {15, 4, 0, 1}, {30, 2, 2, 1}, {15, 0, 4, 1}}},
};

Term const XPolynomial[10] = {
    {1, {{1, 1, 0, 0}}}, {3, {{1, 1, 0, 2}}}, {3, {{1, 3, 0, 0}}}, {3, {{1, 1, 2, 0}}},
    {5, {{1, 1, 0, 4}}}, {5, {{1, 3, 0, 2}}}, {5, {{1, 1, 2, 2}}}, {5, {{1, 5, 0, 0}}},
    {5, {{1, 1, 4, 0}}}, {5, {{1, 3, 2, 0}}},
};

Term const YPolynomial[10] = {
    {1, {{1, 0, 1, 0}}}, {3, {{1, 0, 1, 2}}}, {3, {{1, 2, 1, 0}}}, {3, {{1, 0, 3, 0}}},
    {5, {{1, 0, 1, 4}}}, {5, {{1, 2, 1, 2}}}, {5, {{1, 0, 3, 2}}}, {5, {{1, 4, 1, 0}}},
    {5, {{1, 0, 5, 0}}}, {5, {{1, 2, 3, 0}}},
};

Term const ZPolynomial[10] = {
    {1, {{1, 0, 0, 1}}}, {3, {{1, 0, 0, 3}}}, {3, {{1, 2, 0, 1}}}, {3, {{1, 0, 2, 1}}},
    {5, {{1, 0, 0, 5}}}, {5, {{1, 2, 0, 3}}}, {5, {{1, 0, 2, 3}}}, {5, {{1, 4, 0, 1}}},
    {5, {{1, 0, 4, 1}}}, {5, {{1, 2, 2, 1}}},
};

namespace
{

using Wedge::MaxDegree;

// The entries of a wedge of two or three variables, ordered by total degree, so that the
// entries of degree at most d are the first countUpTo[d].
template <int Variables>
struct Entries
{
  static constexpr int Size = Variables == 3 ? Wedge::ThreeVariableSize : Wedge::TwoVariableSize;

  std::array<Wedge::Exponents, Wedge::ThreeVariableSize> exponents{};
  std::array<int, Size> byDegree{};
  std::array<int, MaxDegree + 1> countUpTo{};
};

template <int Variables>
constexpr Entries<Variables> MakeEntries()
{
  Entries<Variables> entries{};
  entries.exponents = Wedge::EntryExponents();
  int count = 0;
  for (int degree = 0; degree <= MaxDegree; ++degree)
  {
    for (int entry = 0; entry < Entries<Variables>::Size; ++entry)
    {
      if (entries.exponents[entry].degree == degree)
      {
        entries.byDegree[count++] = entry;
      }
    }
    entries.countUpTo[degree] = count;
  }
  return entries;
}

constexpr Entries<2> TwoVariableEntries = MakeEntries<2>();
constexpr Entries<3> ThreeVariableEntries = MakeEntries<3>();

template <int Variables>
constexpr Entries<Variables> const& EntriesOf();
template <>
constexpr Entries<2> const& EntriesOf<2>()
{
  return TwoVariableEntries;
}
template <>
constexpr Entries<3> const& EntriesOf<3>()
{
  return ThreeVariableEntries;
}

constexpr int Factorial[MaxDegree + 1] = {1, 1, 2, 6, 24, 120};

// Storage block of each slot: the offset, the first, second and third variable's column.
constexpr int BlockOfSlot[4] = {0, 2, 1, 3};

// The power n (0 to 5) of the scalar of one axis (0 x, 1 y, 2 z) in one slot.
inline float ScalarPower(float const* powers, int axis, int slot, int n)
{
  return n == 0 ? 1.0f : powers[(BlockOfSlot[slot] * 3 + axis) * PowersPerScalar + n - 1];
}

// The coordinate of one axis raised to the power e, as a polynomial in the wedge's variables:
// the multinomial expansion of (offset + column p + column q + column r)^e, read from the
// stored powers. Entries of degree above e are left alone.
template <int Variables>
void ExpandCoordinatePower(float const* powers, int axis, int e, float* out)
{
  Entries<Variables> const& entries = EntriesOf<Variables>();
  for (int n = 0; n < entries.countUpTo[e]; ++n)
  {
    int const entry = entries.byDegree[n];
    Wedge::Exponents const& power = entries.exponents[entry];
    int const constant = e - power.degree;
    float const multinomial =
        static_cast<float>(Factorial[e] / (Factorial[constant] * Factorial[power.p] *
                                           Factorial[power.q] * Factorial[power.r]));
    out[entry] = multinomial * ScalarPower(powers, axis, 0, constant) *
                 ScalarPower(powers, axis, 1, power.p) * ScalarPower(powers, axis, 2, power.q) *
                 ScalarPower(powers, axis, 3, power.r);
  }
}

// product = a b, for polynomials of degree at most da and db (da + db <= 5); only the entries
// of degree at most da + db are written.
template <int Variables>
void Multiply(float const* a, int da, float const* b, int db, float* product)
{
  Entries<Variables> const& entries = EntriesOf<Variables>();
  for (int n = 0; n < entries.countUpTo[da + db]; ++n)
  {
    product[entries.byDegree[n]] = 0.0f;
  }
  for (int na = 0; na < entries.countUpTo[da]; ++na)
  {
    int const ea = entries.byDegree[na];
    Wedge::Exponents const& pa = entries.exponents[ea];
    for (int nb = 0; nb < entries.countUpTo[db]; ++nb)
    {
      int const eb = entries.byDegree[nb];
      Wedge::Exponents const& pb = entries.exponents[eb];
      product[Wedge::Index(pa.p + pb.p, pa.q + pb.q, pa.r + pb.r)] += a[ea] * b[eb];
    }
  }
}

}  // namespace

// Each monomial x^a y^b z^c of the term is the product of three coordinate powers, each a
// polynomial in the wedge's variables; the products, times the monomials' integer
// coefficients, add up to K for every entry, and only then is the wedge updated.
template <int Variables>
void AddTerm(float const* powers, Term const& term, float* wedge, float c)
{
  constexpr int Size = Entries<Variables>::Size;
  Entries<Variables> const& entries = EntriesOf<Variables>();

  int highest[3] = {0, 0, 0};
  for (Monomial const& monomial : term.monomials)
  {
    highest[0] = monomial.x > highest[0] ? monomial.x : highest[0];
    highest[1] = monomial.y > highest[1] ? monomial.y : highest[1];
    highest[2] = monomial.z > highest[2] ? monomial.z : highest[2];
  }
  float coordinatePowers[3][MaxDegree + 1][Size];
  for (int axis = 0; axis < 3; ++axis)
  {
    for (int e = 0; e <= highest[axis]; ++e)
    {
      ExpandCoordinatePower<Variables>(powers, axis, e, coordinatePowers[axis][e]);
    }
  }

  float k[Size] = {};
  for (Monomial const& monomial : term.monomials)
  {
    if (monomial.coefficient == 0)
    {
      break;
    }
    float xy[Size];
    float xyz[Size];
    Multiply<Variables>(coordinatePowers[0][monomial.x], monomial.x,
                        coordinatePowers[1][monomial.y], monomial.y, xy);
    Multiply<Variables>(xy, monomial.x + monomial.y, coordinatePowers[2][monomial.z], monomial.z,
                        xyz);
    float const factor = monomial.coefficient;
    for (int n = 0; n < entries.countUpTo[term.degree]; ++n)
    {
      int const entry = entries.byDegree[n];
      k[entry] += factor * xyz[entry];
    }
  }

  for (int entry = 0; entry < Size; ++entry)
  {
    if (entries.exponents[entry].degree <= term.degree)
    {
      wedge[entry] = k[entry] * c + wedge[entry];
    }
  }
}

template void AddTerm<2>(float const*, Term const&, float*, float);
template void AddTerm<3>(float const*, Term const&, float*, float);

void StorePowers(float const* scalars, int count, float* powers)
{
  for (int s = 0; s < count; ++s)
  {
    float* const p = powers + s * PowersPerScalar;
    p[0] = scalars[s];
    for (int n = 1; n < PowersPerScalar; ++n)
    {
      p[n] = p[n - 1] * scalars[s];
    }
  }
}

template <int Variables>
void AddPolynomialModel(float const* powers, Term const (&terms)[10], float* wedge,
                        float const (&c)[10])
{
  for (int n = 0; n < 10; ++n)
  {
    AddTerm<Variables>(powers, terms[n], wedge, c[n]);
  }
}

template void AddPolynomialModel<2>(float const*, Term const (&)[10], float*, float const (&)[10]);
template void AddPolynomialModel<3>(float const*, Term const (&)[10], float*, float const (&)[10]);

}  // namespace HarmonicTerms
}  // namespace VoRecon
