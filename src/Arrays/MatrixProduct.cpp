/*
 * Multiplies two matrices by copying each operand into contiguous column-major storage and giving
 * the destination the product's extents and contiguous storage. It then hands the raw buffers to
 * the column-major product. Empty outputs return early, and an empty inner dimension fills the
 * result with zeros.
 */
#include "Arrays/MatrixProduct.h"

#include "Arrays/Contiguous.h"
#include "Math/LinearAlgebra/Multiply.h"

#include <complex>
#include <stdexcept>

namespace MDArray
{

template <typename T>
void Multiply(blitz::Array<T, 2>& C, blitz::Array<T, 2> const& A, blitz::Array<T, 2> const& B)
{
  if (A.extent(1) != B.extent(0))
  {
    throw std::runtime_error(
        "Input matrices are not well formed. Multiplication could not be performed.");
  }
  blitz::Array<T, 2> a(blitz::ColumnMajorArray<2>{});
  blitz::Array<T, 2> b(blitz::ColumnMajorArray<2>{});
  AssureContiguous(a, A);
  AssureContiguous(b, B);
  int const m = a.extent(0);
  int const k = a.extent(1);
  int const n = b.extent(1);

  // A destination with the right extents but storage that is not contiguous is rebound too, so a
  // view the caller held no longer receives the product.
  if (C.extent(0) != m || C.extent(1) != n || !IsContiguous(C))
  {
    blitz::Array<T, 2> fresh(m, n, blitz::ColumnMajorArray<2>());
    C.reference(fresh);
  }
  if (m == 0 || n == 0)
  {
    return;
  }
  if (k == 0)
  {
    // An empty sum: BLAS would reject the zero leading dimension and leave C unwritten.
    C = T(0);
    return;
  }
  VoMath::Multiply<VoMath::StorageOrder::ColumnMajor, T>(C.data(), a.data(), b.data(), m, k, n);
}

template void Multiply<std::complex<float>>(blitz::Array<std::complex<float>, 2>&,
                                            blitz::Array<std::complex<float>, 2> const&,
                                            blitz::Array<std::complex<float>, 2> const&);

}  // namespace MDArray
