// Straight-line estimates through one line of data: the weighted least-squares fit and the
// Ahn-Cho estimate of the linear and constant phase of a complex line.
// Instances: LeastSquaresFit<float, 1>, AhnCho<float>.
#pragma once

#include <blitz/array.h>

#include <complex>

namespace MDArray
{

// Weighted fit of y = slope x + intercept; result = (slope, intercept). False when the
// arrays differ in shape (result untouched) or the normal equations are degenerate
// (|determinant| <= FLT_MIN; result (0, 0)).
template <typename T, int N>
bool LeastSquaresFit(blitz::TinyVector<T, 2>& result, blitz::Array<T, N> const& x,
                     blitz::Array<T, N> const& y, blitz::Array<T, N> const& w);

// Ahn-Cho estimate with lag k: returns (linear phase per sample, constant phase) with the
// phase abscissa x_j = j + 2 - floor(n/2). The line is left with the linear phase removed.
// A lag outside 1 .. n-1 gives a slope of 0; an empty line gives (0, 0).
template <typename T>
blitz::TinyVector<T, 2> AhnCho(blitz::Array<std::complex<T>, 1>& line, int k);

}  // namespace MDArray
