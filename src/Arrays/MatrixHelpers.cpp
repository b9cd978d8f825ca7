// Matrix helpers over Blitz++ arrays and the linear-algebra layer.

#include "Arrays/MatrixHelpers.h"

#include "Arrays/Contiguous.h"
#include "Arrays/MatrixProduct.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace MDArray
{

template <typename T>
void ConjugateTranspose(blitz::Array<std::complex<T>, 2>& destination,
                        blitz::Array<std::complex<T>, 2> const& source)
{
  // An empty destination returns before the shape check, so any source is accepted then.
  if (destination.numElements() == 0)
  {
    return;
  }
  int const rows = source.extent(0);
  int const columns = source.extent(1);
  // A wrong shape would read or write outside the arrays.
  if (destination.extent(0) != columns || destination.extent(1) != rows)
  {
    std::ostringstream message;
    message << "Conjugate transpose of a " << rows << "x" << columns << " matrix needs a "
            << columns << "x" << rows << " destination. Actual [" << destination.extent(0) << "x"
            << destination.extent(1) << "].";
    throw std::runtime_error(message.str());
  }
  int const d0 = destination.lbound(0);
  int const d1 = destination.lbound(1);
  int const s0 = source.lbound(0);
  int const s1 = source.lbound(1);
  // Offsets from each array's own lower bounds pair elements by position: source element (j, i)
  // lands at destination (i, j).
  for (int j = 0; j < rows; ++j)
  {
    for (int i = 0; i < columns; ++i)
    {
      destination(d0 + i, d1 + j) = std::conj(source(s0 + j, s1 + i));
    }
  }
}

template <typename T>
blitz::Array<T, 2> Covariance(blitz::Array<T, 2> const& data)
{
  int const m = data.extent(0);
  int const n = data.extent(1);
  if (m < 2 || n == 0)
  {
    std::ostringstream message;
    message << "Input matrix must be at least 2x1 to compute covariance. Actual [" << m << "x" << n
            << "].";
    throw std::runtime_error(message.str());
  }
  typedef typename T::value_type Real;
  int const r0 = data.lbound(0);
  int const c0 = data.lbound(1);
  // deviations is column-major with bases 0. Each column's mean has its real and imaginary parts
  // divided by m separately.
  blitz::Array<T, 2> deviations(m, n, blitz::ColumnMajorArray<2>());
  for (int c = 0; c < n; ++c)
  {
    T sum(0, 0);
    for (int r = 0; r < m; ++r)
    {
      sum += data(r0 + r, c0 + c);
    }
    T const mean(sum.real() / static_cast<Real>(m), sum.imag() / static_cast<Real>(m));
    for (int r = 0; r < m; ++r)
    {
      deviations(r, c) = data(r0 + r, c0 + c) - mean;
    }
  }
  blitz::Array<T, 2> adjoint(n, m, blitz::ColumnMajorArray<2>());
  ConjugateTranspose(adjoint, deviations);
  blitz::Array<T, 2> result(n, n, blitz::ColumnMajorArray<2>());
  // adjoint * deviations gives, for each (i, j), the sum over rows of conj(Y(r, i)) * Y(r, j),
  // before any division.
  Multiply(result, adjoint, deviations);
  // The product's blocked kernels may sum the two halves in different orders; the upper
  // triangle is mirrored so that the result is exactly Hermitian with a real diagonal.
  Real const divisor = static_cast<Real>(m - 1);
  // For n = 2 only (0, 1) is divided by m - 1 and copied conjugated to (1, 0). The diagonal keeps
  // its real part divided by m - 1, and its imaginary part is set to 0.
  for (int j = 0; j < n; ++j)
  {
    for (int i = 0; i < j; ++i)
    {
      T const value = result(i, j);
      result(i, j) = T(value.real() / divisor, value.imag() / divisor);
      result(j, i) = std::conj(result(i, j));
    }
    result(j, j) = T(result(j, j).real() / divisor, 0);
  }
  return result;
}

template <VoMath::SvdOptions Options, typename Real, typename T>
void Svd(blitz::Array<T, 2>& vh, blitz::Array<Real, 1>& s, blitz::Array<T, 2>& a)
{
  static_assert(Options == VoMath::SvdOptions::RightVectors,
                "only the right singular vectors are offered");
  int const m = a.extent(0);
  int const n = a.extent(1);
  // vh is resized only when its extents differ from n x n.
  if (vh.extent(0) != n || vh.extent(1) != n)
  {
    vh.resize(n, n);
  }
  AssureContiguous(vh);
  // A 3 x 5 matrix gives 3 singular values and a 5 x 5 vh.
  int const count = std::min(m, n);
  if (s.extent(0) != count)
  {
    s.resize(count);
  }
  AssureContiguous(s);
  AssureContiguous(a);
  if (m == 0 || n == 0)
  {
    // Nothing to decompose: any unitary V^H will do, LAPACK would reject the call.
    vh = T(0);
    // For m = 0 and n = 3, vh becomes the 3 x 3 identity and s is empty, since min(0, 3) = 0.
    for (int k = 0; k < n; ++k)
    {
      vh(vh.lbound(0) + k, vh.lbound(1) + k) = T(1);
    }
    return;
  }
  // The decomposition works on raw pointers, which is why vh, s and a are each made contiguous
  // above. It overwrites a and writes V^H and the singular values into those buffers.
  VoMath::Svd<VoMath::StorageOrder::ColumnMajor, Options, Real, T>(vh.data(), s.data(), a.data(), m,
                                                                   n);
}

template <typename T>
blitz::Array<T, 2> RowPlusColumn(blitz::Array<T, 1> const& row, blitz::Array<T, 1> const& column)
{
  int const p = row.extent(0);
  int const q = column.extent(0);
  // An empty profile gives 0 x 0 rather than q x 0 or 0 x p.
  if (p == 0 || q == 0)
  {
    return blitz::Array<T, 2>(0, 0, blitz::ColumnMajorArray<2>());
  }
  blitz::Array<T, 2> sum(q, p, blitz::ColumnMajorArray<2>());
  for (int j = 0; j < p; ++j)
  {
    for (int i = 0; i < q; ++i)
    {
      // Column (1, 2) and row (10, 20, 30) give a 2 x 3 array whose first row is 11, 21, 31.
      sum(i, j) = column(column.lbound(0) + i) + row(row.lbound(0) + j);
    }
  }
  return sum;
}

template void ConjugateTranspose<float>(blitz::Array<std::complex<float>, 2>&,
                                        blitz::Array<std::complex<float>, 2> const&);
template blitz::Array<std::complex<float>, 2> Covariance<std::complex<float>>(
    blitz::Array<std::complex<float>, 2> const&);
template void Svd<VoMath::SvdOptions::RightVectors, float, std::complex<float>>(
    blitz::Array<std::complex<float>, 2>&, blitz::Array<float, 1>&,
    blitz::Array<std::complex<float>, 2>&);
template blitz::Array<float, 2> RowPlusColumn<float>(blitz::Array<float, 1> const&,
                                                     blitz::Array<float, 1> const&);

}  // namespace MDArray
