// The layout of a wedge: the coefficients of a polynomial of total degree at most 5 in two or
// three variables (p fastest, then q, then r), stored plane by plane of the power of r and
// row by row of the power of q. The two-variable wedge is the r^0 plane of the
// three-variable one. Also the small evaluations that map requests run per row and pixel.
#pragma once

#include <array>

namespace VoRecon
{
namespace Wedge
{

constexpr int MaxDegree = 5;
constexpr int ThreeVariableSize = 56;
constexpr int TwoVariableSize = 21;
constexpr int OneVariableSize = 6;

// Where the row of q^j starts inside the plane of r^k.
constexpr int RowStart(int k, int j)
{
  return j * (MaxDegree + 1 - k) - j * (j - 1) / 2;
}

// Where the plane of r^k starts.
constexpr int PlaneStart(int k)
{
  int start = 0;
  for (int plane = 0; plane < k; ++plane)
  {
    start += (MaxDegree + 1 - plane) * (MaxDegree + 2 - plane) / 2;
  }
  return start;
}

// The entry of p^i q^j r^k (i + j + k <= 5).
constexpr int Index(int i, int j, int k)
{
  return PlaneStart(k) + RowStart(k, j) + i;
}

// The entry of p^i q^j in a two-variable wedge.
constexpr int Index(int i, int j)
{
  return RowStart(0, j) + i;
}

// The powers of p, q and r of one entry, and their sum.
struct Exponents
{
  int p;
  int q;
  int r;
  int degree;
};

// The exponents of every entry of a three-variable wedge, in entry order.
constexpr std::array<Exponents, ThreeVariableSize> EntryExponents()
{
  std::array<Exponents, ThreeVariableSize> table{};
  for (int k = 0; k <= MaxDegree; ++k)
  {
    for (int j = 0; j + k <= MaxDegree; ++j)
    {
      for (int i = 0; i + j + k <= MaxDegree; ++i)
      {
        table[Index(i, j, k)] = Exponents{i, j, k, i + j + k};
      }
    }
  }
  return table;
}

// The one-variable wedge w (6 entries) at t, and its derivative, by Horner's rule.
inline float Evaluate(float const* w, float t)
{
  return ((((w[5] * t + w[4]) * t + w[3]) * t + w[2]) * t + w[1]) * t + w[0];
}

inline float EvaluateDerivative(float const* w, float t)
{
  return (((5.0f * w[5] * t + 4.0f * w[4]) * t + 3.0f * w[3]) * t + 2.0f * w[2]) * t + w[1];
}

// A two-variable wedge with its fast variable fixed at t: out[j] is the coefficient of the
// slow variable's power j.
inline void FixFastVariable(float const* w2, float t, float* out)
{
  for (int j = 0; j <= MaxDegree; ++j)
  {
    float const* const row = w2 + RowStart(0, j);
    float sum = row[MaxDegree - j];
    for (int i = MaxDegree - j - 1; i >= 0; --i)
    {
      sum = sum * t + row[i];
    }
    out[j] = sum;
  }
}

// A two-variable wedge with its slow variable fixed at t: out[i] is the coefficient of the
// fast variable's power i. With derivative set, the derivative along the slow variable.
inline void FixSlowVariable(float const* w2, float t, bool derivative, float* out)
{
  for (int i = 0; i <= MaxDegree; ++i)
  {
    int const highest = MaxDegree - i;
    float sum = 0.0f;
    for (int j = highest; j >= (derivative ? 1 : 0); --j)
    {
      float const coefficient = w2[RowStart(0, j) + i];
      sum = sum * t + (derivative ? static_cast<float>(j) * coefficient : coefficient);
    }
    out[i] = sum;
  }
}

static_assert(PlaneStart(1) == 21 && PlaneStart(2) == 36 && PlaneStart(3) == 46 &&
                  PlaneStart(4) == 52 && PlaneStart(5) == 55,
              "plane starts");
static_assert(Index(0, 1) == 6 && Index(0, 5) == 20 && Index(0, 1, 1) == 26 &&
                  Index(1, 0, 4) == 53 && Index(0, 0, 5) == 55,
              "entry indices");

}  // namespace Wedge
}  // namespace VoRecon
