// Linear solves A*X = B and inversions of square raw matrices over LAPACK: Cholesky (?posv)
// for Hermitian positive-definite matrices, LU with partial pivoting (?gesv) for general ones.
// Every operation exists with exceptions and with a status argument.
#pragma once

#include "Math/LinearAlgebra/StorageOrder.h"

namespace VoMath
{
// The kind of system matrix; the values are stored template arguments.
enum class MatrixType
{
  PositiveDefinite = 39405,  // Hermitian (real: symmetric) positive definite, ?posv
  General = 56879            // any square matrix, ?gesv
};

// The part of the matrix that holds it. A positive-definite solve with Full reads the upper
// triangle only. General exists with Full only.
enum class MatrixStorage
{
  Lower = 3242,
  Upper = 1234,
  Full = 9323
};

// Outcome of a solve as reported by LAPACK's INFO.
enum class LinearAlgebraStatus
{
  Success = 2357,          // INFO = 0
  InvalidArgument = 4529,  // INFO < 0: LAPACK rejected an argument
  NoSolution = 3560        // INFO > 0: not positive definite, or exactly singular
};

// The body shared by both SolveLinearSystem forms: with a null status pointer a LAPACK
// failure throws std::runtime_error, otherwise the outcome goes to *status.
// A is n x n, B is n x nrhs, both in the order Order. On return B holds X (only when the
// solve succeeded) and A its factorisation; in the row-major forms A is left in
// column-major order while B always comes back in row-major order.
template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void SolveLinearSystemImpl(T* a, T* b, int n, int nrhs, LinearAlgebraStatus* status);

// Solves A*X = B in place; a LAPACK failure throws std::runtime_error with one of
// "Invalid input argument. Solution could not be computed.",
// "Input matrix is not positive definite. Solution could not be computed." or
// "Input matrix is singular. Solution could not be computed.".
template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void SolveLinearSystem(T* a, T* b, int n, int nrhs);

// Solves A*X = B in place and writes LAPACK's outcome to status instead of throwing.
template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void SolveLinearSystem(T* a, T* b, int n, int nrhs, LinearAlgebraStatus& status);

// Writes the n x n identity into x and solves A*X = I: x receives the inverse of A (output
// first, matrix second); failures throw as SolveLinearSystem does, x then holds the
// identity.
template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void Invert(T* x, T* a, int n);

// As Invert, reporting LAPACK's outcome through status.
template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void Invert(T* x, T* a, int n, LinearAlgebraStatus& status);

// Instances: every Order with PositiveDefinite and Lower, Upper or Full, and with General
// and Full, each for float, double, std::complex<float> and std::complex<double>.
}  // namespace VoMath
