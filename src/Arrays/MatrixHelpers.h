// Operations that treat 2-D arrays as matrices (first index the row): the conjugate
// transpose, the column covariance, the singular value decomposition with right vectors,
// and the outer sum of two profiles. Matrices they create are column-major with bases 0.
#pragma once

#include "Math/LinearAlgebra/Svd.h"

#include <blitz/array.h>

#include <complex>

namespace MDArray
{

// destination = source^H. The destination must already have the transposed shape of the
// source; an empty destination is left empty. Instances: float.
template <typename T>
void ConjugateTranspose(blitz::Array<std::complex<T>, 2>& destination,
                        blitz::Array<std::complex<T>, 2> const& source);

// The n x n sample covariance of the columns of an m x n data matrix: element (i, j) is the
// sum over rows of conj(Y(r, i)) * Y(r, j) divided by m - 1, Y being the data less each
// column's mean. Throws std::runtime_error when m < 2 or n = 0.
// Instances: std::complex<float>.
template <typename T>
blitz::Array<T, 2> Covariance(blitz::Array<T, 2> const& data);

// Decomposes the m x n matrix a (its contents are destroyed): the min(m, n) singular values
// in descending order and the n x n matrix V^H (row k the conjugate of the k-th right
// singular vector). vh and s are resized and made contiguous as needed.
// Instances: <VoMath::SvdOptions::RightVectors, float, std::complex<float>>.
template <VoMath::SvdOptions Options, typename Real, typename T>
void Svd(blitz::Array<T, 2>& vh, blitz::Array<Real, 1>& s, blitz::Array<T, 2>& a);

// W(i, j) = column(i) + row(j), of shape (length of column, length of row); an empty
// profile gives a 0 x 0 array. Instances: float.
template <typename T>
blitz::Array<T, 2> RowPlusColumn(blitz::Array<T, 1> const& row, blitz::Array<T, 1> const& column);

}  // namespace MDArray
