/*
 * Computes two straight-line estimates through one line of data. LeastSquaresFit accumulates five
 * weighted sums over all elements and solves the 2 x 2 normal equations by Cramer's rule. AhnCho
 * takes the phase slope from lag-k products of the complex line, removes that linear phase from
 * the line in place, and takes the constant phase from the sum of the result. Both read their
 * arrays through zero-based views, so arrays with different bases pair elements by position.
 */
#include "Arrays/LineFit.h"

#include "Arrays/Positions.h"

#include <cfloat>
#include <cmath>

namespace MDArray
{

template <typename T, int N>
bool LeastSquaresFit(blitz::TinyVector<T, 2>& result, blitz::Array<T, N> const& x,
                     blitz::Array<T, N> const& y, blitz::Array<T, N> const& w)
{
  // Shapes are compared before anything is written, so a mismatch returns false with result
  // untouched.
  for (int d = 0; d < N; ++d)
  {
    if (x.extent(d) != y.extent(d) || x.extent(d) != w.extent(d))
    {
      return false;
    }
  }
  blitz::Array<T, N> const xs = Detail::ZeroBased(x);
  blitz::Array<T, N> const ys = Detail::ZeroBased(y);
  blitz::Array<T, N> const ws = Detail::ZeroBased(w);

  // Each term is a single-precision product; only the accumulation runs in double.
  double sw = 0, sxw = 0, sxxw = 0, syw = 0, sxyw = 0;
  Detail::ForEachIndex<N>(x.extent(),
                          [&](blitz::TinyVector<int, N> const& index)
                          {
                            T const xi = xs(index);
                            T const yi = ys(index);
                            T const wi = ws(index);
                            sw += wi;
                            T const xw = xi * wi;
                            sxw += xw;
                            T const xx = xi * xi;
                            T const xxw = xx * wi;
                            sxxw += xxw;
                            T const wy = wi * yi;
                            syw += wy;
                            T const xy = xi * yi;
                            T const xyw = xy * wi;
                            sxyw += xyw;
                          });
  T const Sw = static_cast<T>(sw);
  T const Sxw = static_cast<T>(sxw);
  T const Sxxw = static_cast<T>(sxxw);
  T const Syw = static_cast<T>(syw);
  T const Sxyw = static_cast<T>(sxyw);

  // result is zeroed before the determinant test, so a degenerate fit still reports (0, 0).
  result(0) = T(0);
  result(1) = T(0);
  // det is the determinant of the normal matrix [[Sxxw, Sxw], [Sxw, Sw]]. For x = 0, 1 and y = 1,
  // 3 with weights 1: Sw = 2, Sxw = 1, Sxxw = 1, Syw = 4, Sxyw = 3, so det = 1, slope = (2*3 -
  // 1*4)/1 = 2 and intercept = (1*4 - 1*3)/1 = 1. Equal x everywhere, or a total weight of 0,
  // makes det 0.
  T const det = Sxxw * Sw - Sxw * Sxw;
  if (det == T(0) || std::fabs(det) <= FLT_MIN)
  {
    return false;
  }
  T const slope = (Sw * Sxyw - Sxw * Syw) / det;
  T const intercept = (Sxxw * Syw - Sxw * Sxyw) / det;
  result(0) = slope;
  result(1) = intercept;
  return true;
}

template <typename T>
blitz::TinyVector<T, 2> AhnCho(blitz::Array<std::complex<T>, 1>& line, int k)
{
  int const n = line.extent(0);
  blitz::TinyVector<T, 2> estimate(T(0), T(0));
  if (n < 1)
  {
    return estimate;
  }
  blitz::Array<std::complex<T>, 1> z = Detail::ZeroBased(line);

  double r1 = 0, i1 = 0;
  if (k >= 1)
  {
    for (int j = 0; j + k < n; ++j)
    {
      // The argument of conj(z(j)) * z(j + k) is the phase advance over k samples. The products
      // are summed before atan2, which weights them by magnitude: a ramp of 0.1 rad per sample
      // with k = 2 gives products at angle 0.2, so the slope is 0.1.
      std::complex<T> const p = std::conj(z(j)) * z(j + k);
      r1 += p.real();
      i1 += p.imag();
    }
  }
  // Without products (k outside 1 .. n-1) atan2(0, 0) is 0 and the slope is 0; k is kept out
  // of the division then, so a lag of 0 or below cannot produce a non-number.
  T const slope = k >= 1 ? static_cast<T>(std::atan2(i1, r1) / k) : T(0);

  // n / 2 is integer division, so sample j sits at x_j = j + 2 - n/2; for n = 8, sample 0 sits at
  // -2.
  T const offset = static_cast<T>(2 - n / 2);
  double r0 = 0, i0 = 0;
  for (int j = 0; j < n; ++j)
  {
    T const phase = (static_cast<T>(j) + offset) * slope;
    // Rotating by -slope * x_j writes the detrended samples back into the caller's line through
    // the view. The argument of their sum is the constant phase.
    z(j) = z(j) * std::exp(std::complex<T>(T(0), -phase));
    r0 += z(j).real();
    i0 += z(j).imag();
  }
  estimate(0) = slope;
  estimate(1) = static_cast<T>(std::atan2(i0, r0));
  return estimate;
}

template bool LeastSquaresFit<float, 1>(blitz::TinyVector<float, 2>&, blitz::Array<float, 1> const&,
                                        blitz::Array<float, 1> const&,
                                        blitz::Array<float, 1> const&);
template blitz::TinyVector<float, 2> AhnCho<float>(blitz::Array<std::complex<float>, 1>&, int);

}  // namespace MDArray
