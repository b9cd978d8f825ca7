// Singular-value decomposition A = U * S * V^H of a dense raw matrix through LAPACK ?gesvd,
// with one set of singular vectors or both.
#pragma once

#include "Math/LinearAlgebra/StorageOrder.h"

namespace VoMath
{
// The vector set computed by the one-set overload; the values are stored template
// arguments.
enum class SvdOptions
{
  RightVectors = 6563,  // V^H, n x n
  LeftVectors = 3745    // U, m x m
};

// One set of vectors. Arguments: the vector matrix (V^H, n x n, for RightVectors; U, m x m,
// for LeftVectors), the min(m, n) singular values in descending order, A (m x n, destroyed;
// a row-major A is left in column-major order), m, n. The matrices are in the order Order.
// An empty or otherwise illegal matrix is rejected by LAPACK through its error handler and
// leaves the outputs untouched. A matrix with an element that is not finite (refused before
// anything is changed: LAPACK may never return for it) and a decomposition that does not
// converge throw std::runtime_error; memory exhaustion throws std::bad_alloc.
// Instances: every Order and Options with (Real, T) = (float, float), (double, double),
// (float, std::complex<float>), (double, std::complex<double>).
template <StorageOrder Order, SvdOptions Options, typename Real, typename T>
void Svd(T* vectors, Real* s, T* a, int m, int n);

// Both sets: U (m x m), the singular values, V^H (n x n), A (destroyed), m, n; otherwise
// as the one-set overload.
template <StorageOrder Order, typename Real, typename T>
void Svd(T* u, Real* s, T* vh, T* a, int m, int n);
}  // namespace VoMath
