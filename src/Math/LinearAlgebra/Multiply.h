// Dense matrix product C = A*B of raw matrices through one BLAS general matrix-matrix
// multiplication (?gemm), in column-major and row-major form.
#pragma once

#include "Math/LinearAlgebra/StorageOrder.h"

namespace VoMath
{
// C (m x n) = A (m x k) * B (k x n), all three stored contiguously in the order Order.
// Nothing is conjugated or scaled and the previous contents of C are never read. A, B and
// C must not share storage. The row-major form reorders A and B in place around the BLAS
// call and restores them bit for bit, so they must be writable and not in use by another
// thread while the call runs. With an inner dimension k of 0 and m, n above 0, C is set to
// zeros. Other invalid sizes are rejected by BLAS through its error handler (the notice is
// printed on standard output) and C is not written; callers pass m >= 1 and k >= 1.
// Instances: Order ColumnMajor or RowMajor with T float, double, std::complex<float> or
// std::complex<double>.
template <StorageOrder Order, typename T>
void Multiply(T* c, T const* a, T const* b, int m, int k, int n);
}  // namespace VoMath
