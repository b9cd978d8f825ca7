// Element order of the raw matrices of the linear algebra, and the in-place conversions
// between row-major and column-major order that the row-major forms use around every
// BLAS and LAPACK call (the libraries read column-major matrices only).
#pragma once

namespace VoMath
{
// Element (i, j) of an m x n matrix lies at i + j*m (ColumnMajor) or i*n + j (RowMajor);
// neither order leaves gaps. The values are stored template arguments.
enum class StorageOrder
{
  ColumnMajor = 9832,
  RowMajor = 4327
};

// Reorders the m x n matrix at p (m rows, n columns) from row-major to column-major order,
// in the same memory. The matrix is copied once into scratch storage and written back in
// the new order, so values move bit for bit. Throws std::bad_alloc when the scratch copy
// cannot be made, including for an impossible element count (a negative dimension with a
// non-zero other dimension, or more than 2^31 - 1 elements); the matrix is then unchanged.
// Instances: float, double, std::complex<float>, std::complex<double>, Lapack::complex,
// Lapack::doublecomplex.
template <typename T>
void ToColumnMajor(T* p, int m, int n);

// The inverse of ToColumnMajor: the m x n matrix at p is given in column-major order and
// left in row-major order. Same arguments (rows, then columns), same failures.
template <typename T>
void ToRowMajor(T* p, int m, int n);
}  // namespace VoMath
