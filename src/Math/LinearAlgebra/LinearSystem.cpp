// Linear solves and inversions over LAPACK ?posv and ?gesv, and their instances.
#include "Math/LinearAlgebra/LinearSystem.h"

#include "Math/LinearAlgebra/Lapack.h"

#include <complex>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

namespace VoMath
{
namespace
{
// Thrown, when no status is asked for, for sizes that row-major order rejects before any call and
// for a negative INFO, with which the library rejects an argument (xerbla_ has printed which one).
char const* const InvalidArgumentMessage =
    "Invalid input argument. Solution could not be computed.";

// LAPACK's triangle selector for a positive-definite matrix: Full reads the upper one.
constexpr char Uplo(MatrixStorage storage)
{
  return storage == MatrixStorage::Lower ? 'L' : 'U';
}

// A positive INFO means the factorisation stopped: for ?posv a leading minor that is not positive
// definite, for ?gesv an exactly zero pivot.
constexpr char const* NoSolutionMessage(MatrixType type)
{
  return type == MatrixType::PositiveDefinite
             ? "Input matrix is not positive definite. Solution could not be computed."
             : "Input matrix is singular. Solution could not be computed.";
}

// With a status the outcome is only stored, failures included, and nothing is thrown; without one,
// Success returns and either failure throws std::runtime_error.
void Report(LinearAlgebraStatus outcome, MatrixType type, LinearAlgebraStatus* status)
{
  if (status != nullptr)
  {
    *status = outcome;
    return;
  }
  switch (outcome)
  {
    case LinearAlgebraStatus::Success:
      return;
    case LinearAlgebraStatus::InvalidArgument:
      throw std::runtime_error(InvalidArgumentMessage);
    case LinearAlgebraStatus::NoSolution:
      throw std::runtime_error(NoSolutionMessage(type));
  }
}

// For example, INFO -4 (the fourth argument rejected) gives InvalidArgument and INFO 3 (stopped at
// the third column) gives NoSolution.
LinearAlgebraStatus FromInfo(Lapack::integer info)
{
  if (info == 0)
  {
    return LinearAlgebraStatus::Success;
  }
  return info < 0 ? LinearAlgebraStatus::InvalidArgument : LinearAlgebraStatus::NoSolution;
}
}  // namespace

template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void SolveLinearSystemImpl(T* a, T* b, int n, int nrhs, LinearAlgebraStatus* status)
{
  // Lower or Upper storage is a positive-definite matrix's alone, so the instance table pairs
  // General with Full only.
  static_assert(Type == MatrixType::PositiveDefinite || Storage == MatrixStorage::Full,
                "a general matrix is stored full");
  // Runs before the first library call, which may be the first in the process: that call sets the
  // library to one thread and runs its probe product.
  Lapack::InitialiseThreading();

  // The pivot rows of the LU factorisation; discarded after the call. A negative order is an
  // impossible size (tested here: std::vector would throw length_error instead).
  std::vector<Lapack::integer> pivots;
  // Type is a template argument, so each instance keeps one branch; a positive-definite solve
  // needs no pivots and leaves the vector empty.
  if (Type == MatrixType::General)
  {
    if (n < 0)
    {
      throw std::bad_alloc();
    }
    pivots.resize(static_cast<std::size_t>(n), 0);
  }

  // LAPACK reads columns: both matrices are transposed in place, so that n is then the leading
  // dimension of A (n by n) and of B (n by nrhs).
  if (Order == StorageOrder::RowMajor)
  {
    // The conversions are defined for non-negative sizes only (two negative sizes would
    // even describe elements that do not exist): rejected before either matrix is touched.
    if (n < 0 || nrhs < 0)
    {
      Report(LinearAlgebraStatus::InvalidArgument, Type, status);
      return;
    }
    ToColumnMajor(a, n, n);
    ToColumnMajor(b, n, nrhs);
  }

  Lapack::integer info = 0;
  if (Type == MatrixType::PositiveDefinite)
  {
    // In column-major order a negative n or nrhs reaches the library unchecked, which rejects it
    // through xerbla_ with a negative INFO.
    Lapack::Posv(Uplo(Storage), n, nrhs, Lapack::ToLibrary(a), n, Lapack::ToLibrary(b), n, info);
  }
  else
  {
    // With n 0 the vector stays empty and null is passed in place of an empty vector's data().
    Lapack::Gesv(n, nrhs, Lapack::ToLibrary(a), n, pivots.empty() ? nullptr : pivots.data(),
                 Lapack::ToLibrary(b), n, info);
  }

  // This runs before Report can throw, so the caller's B is back in row order even on failure.
  if (Order == StorageOrder::RowMajor)
  {
    // B goes back whatever INFO holds; A keeps its factor in column-major order.
    ToRowMajor(b, n, nrhs);
  }
  std::vector<Lapack::integer>().swap(pivots);
  Report(FromInfo(info), Type, status);
}

// Without a status a failure throws; the overload below reports it instead and throws nothing.
template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void SolveLinearSystem(T* a, T* b, int n, int nrhs)
{
  SolveLinearSystemImpl<Order, Type, Storage, T>(a, b, n, nrhs, nullptr);
}

template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void SolveLinearSystem(T* a, T* b, int n, int nrhs, LinearAlgebraStatus& status)
{
  SolveLinearSystemImpl<Order, Type, Storage, T>(a, b, n, nrhs, &status);
}

namespace
{
// The identity is the same image in both storage orders.
template <typename T>
void WriteIdentity(T* x, int n)
{
  // An order of 0 or below writes nothing, and the solve then decides what such an order gives.
  if (n <= 0)
  {
    return;
  }
  std::size_t const order = static_cast<std::size_t>(n);
  for (std::size_t column = 0; column < order; ++column)
  {
    for (std::size_t row = 0; row < order; ++row)
    {
      // For n 2 this writes {1, 0, 0, 1}.
      x[row + column * order] = row == column ? T(1) : T(0);
    }
  }
}
}  // namespace

// The n columns of the identity are the right-hand sides, so X receives the inverse of A while A
// is overwritten by its factor.
template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void Invert(T* x, T* a, int n)
{
  WriteIdentity(x, n);
  SolveLinearSystem<Order, Type, Storage, T>(a, x, n, n);
}

template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
void Invert(T* x, T* a, int n, LinearAlgebraStatus& status)
{
  WriteIdentity(x, n);
  SolveLinearSystem<Order, Type, Storage, T>(a, x, n, n, status);
}

// The instance table: each row for the four element types.
#define VO_LINEAR_SYSTEM_INSTANCE(Order, Type, Storage, T)                                       \
  template void                                                                                  \
  SolveLinearSystemImpl<StorageOrder::Order, MatrixType::Type, MatrixStorage::Storage, T>(       \
      T*, T*, int, int, LinearAlgebraStatus*);                                                   \
  template void SolveLinearSystem<StorageOrder::Order, MatrixType::Type, MatrixStorage::Storage, \
                                  T>(T*, T*, int, int);                                          \
  template void SolveLinearSystem<StorageOrder::Order, MatrixType::Type, MatrixStorage::Storage, \
                                  T>(T*, T*, int, int, LinearAlgebraStatus&);                    \
  template void Invert<StorageOrder::Order, MatrixType::Type, MatrixStorage::Storage, T>(T*, T*, \
                                                                                         int);   \
  template void Invert<StorageOrder::Order, MatrixType::Type, MatrixStorage::Storage, T>(        \
      T*, T*, int, LinearAlgebraStatus&);

#define VO_LINEAR_SYSTEM_ROW(Order, Type, Storage)                     \
  VO_LINEAR_SYSTEM_INSTANCE(Order, Type, Storage, float)               \
  VO_LINEAR_SYSTEM_INSTANCE(Order, Type, Storage, double)              \
  VO_LINEAR_SYSTEM_INSTANCE(Order, Type, Storage, std::complex<float>) \
  VO_LINEAR_SYSTEM_INSTANCE(Order, Type, Storage, std::complex<double>)

// Eight rows, four element types each, five functions per instance: 160 instantiations in all.
VO_LINEAR_SYSTEM_ROW(ColumnMajor, PositiveDefinite, Lower)
VO_LINEAR_SYSTEM_ROW(ColumnMajor, PositiveDefinite, Upper)
VO_LINEAR_SYSTEM_ROW(ColumnMajor, PositiveDefinite, Full)
VO_LINEAR_SYSTEM_ROW(RowMajor, PositiveDefinite, Lower)
VO_LINEAR_SYSTEM_ROW(RowMajor, PositiveDefinite, Upper)
VO_LINEAR_SYSTEM_ROW(RowMajor, PositiveDefinite, Full)
VO_LINEAR_SYSTEM_ROW(ColumnMajor, General, Full)
VO_LINEAR_SYSTEM_ROW(RowMajor, General, Full)

#undef VO_LINEAR_SYSTEM_ROW
#undef VO_LINEAR_SYSTEM_INSTANCE
}  // namespace VoMath
