// Singular-value decomposition over LAPACK ?gesvd and its instances.
#include "Math/LinearAlgebra/Svd.h"

#include "Math/LinearAlgebra/Lapack.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace VoMath
{
namespace
{
template <typename T>
struct IsComplex : std::false_type
{
};
template <typename R>
struct IsComplex<std::complex<R>> : std::true_type
{
};

// A workspace size reported by LAPACK as a floating-point value, truncated toward zero. A
// value that no allocation can request (beyond the library's integer, or not a number)
// is an allocation failure, never a float-to-integer conversion out of range.
template <typename Real>
Lapack::integer WorkspaceSize(Real reported)
{
  if (!(reported >= Real(0)))
  {
    if (std::isnan(reported))
    {
      throw std::bad_alloc();
    }
    return 0;
  }
  if (reported >= static_cast<Real>(std::numeric_limits<Lapack::integer>::max()))
  {
    throw std::bad_alloc();
  }
  return static_cast<Lapack::integer>(reported);
}

bool IsFinite(float value)
{
  return std::isfinite(value);
}
bool IsFinite(double value)
{
  return std::isfinite(value);
}
template <typename R>
bool IsFinite(std::complex<R> const& value)
{
  return std::isfinite(value.real()) && std::isfinite(value.imag());
}

// The installed LAPACK's real routines never return for some matrices holding an infinity
// or a NaN, so such a matrix is refused before anything is allocated or reordered.
template <typename T>
void CheckFinite(T const* a, int m, int n)
{
  if (m <= 0 || n <= 0)
  {
    return;
  }
  std::size_t const count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < count; ++i)
  {
    if (!IsFinite(a[i]))
    {
      throw std::runtime_error(
          "Input matrix has elements that are not finite. Decomposition could not be "
          "computed.");
    }
  }
}

// Both overloads: jobu/jobvt 'A' or 'N', a null u or vt where its job is 'N'.
template <StorageOrder Order, typename Real, typename T>
void Decompose(char jobu, char jobvt, T* u, Real* s, T* vt, T* a, int m, int n)
{
  CheckFinite(a, m, n);
  if (Order == StorageOrder::RowMajor)
  {
    ToColumnMajor(a, m, n);
  }
  Lapack::InitialiseThreading();

  // Real workspace of the complex routines: 5 * min(m, n), zero-initialised.
  std::vector<Real> rwork;
  if (IsComplex<T>::value)
  {
    // Sizes are not validated here; a negative or unrepresentable count is an impossible
    // allocation (std::vector would throw length_error for it).
    std::int64_t const rworkSize = std::int64_t{5} * (m >= n ? n : m);
    if (rworkSize < 0 || rworkSize > std::numeric_limits<int>::max())
    {
      throw std::bad_alloc();
    }
    rwork.resize(static_cast<std::size_t>(rworkSize), Real(0));
  }
  Real* const rworkData = rwork.empty() ? nullptr : rwork.data();

  using L = typename Lapack::LibraryType<T>::type;
  L* const libraryA = Lapack::ToLibrary(a);
  L* const libraryU = Lapack::ToLibrary(u);
  L* const libraryVt = Lapack::ToLibrary(vt);

  // Workspace query: the optimal size comes back in the real part of one element.
  T query{};
  Lapack::integer info = 0;
  Lapack::Gesvd(jobu, jobvt, m, n, libraryA, m, s, libraryU, m, libraryVt, n,
                Lapack::ToLibrary(&query), -1, rworkData, info);

  Lapack::integer const lwork = WorkspaceSize(std::real(query));
  std::vector<T> work(static_cast<std::size_t>(lwork), T(0));
  info = 0;
  Lapack::Gesvd(jobu, jobvt, m, n, libraryA, m, s, libraryU, m, libraryVt, n,
                work.empty() ? nullptr : Lapack::ToLibrary(work.data()), lwork, rworkData, info);

  if (Order == StorageOrder::RowMajor)
  {
    // A's destroyed contents stay in column-major order.
    if (u != nullptr)
    {
      ToRowMajor(u, m, m);
    }
    if (vt != nullptr)
    {
      ToRowMajor(vt, n, n);
    }
  }
  // An illegal argument (INFO below 0) has been reported by LAPACK's handler and left the
  // outputs untouched, as an empty matrix must. A decomposition that did not converge
  // leaves partial results that no caller can tell from a good one.
  if (info > 0)
  {
    throw std::runtime_error(
        "Singular value decomposition did not converge. Decomposition could not be "
        "computed.");
  }
}
}  // namespace

template <StorageOrder Order, SvdOptions Options, typename Real, typename T>
void Svd(T* vectors, Real* s, T* a, int m, int n)
{
  if (Options == SvdOptions::RightVectors)
  {
    Decompose<Order, Real, T>('N', 'A', nullptr, s, vectors, a, m, n);
  }
  else
  {
    Decompose<Order, Real, T>('A', 'N', vectors, s, nullptr, a, m, n);
  }
}

template <StorageOrder Order, typename Real, typename T>
void Svd(T* u, Real* s, T* vh, T* a, int m, int n)
{
  Decompose<Order, Real, T>('A', 'A', u, s, vh, a, m, n);
}

// The instance table: every storage order and vector choice for each type pair.
#define VO_SVD_INSTANCES(Order, Real, T)                                                        \
  template void Svd<StorageOrder::Order, SvdOptions::RightVectors, Real, T>(T*, Real*, T*, int, \
                                                                            int);               \
  template void Svd<StorageOrder::Order, SvdOptions::LeftVectors, Real, T>(T*, Real*, T*, int,  \
                                                                           int);                \
  template void Svd<StorageOrder::Order, Real, T>(T*, Real*, T*, T*, int, int);

#define VO_SVD_ORDER(Order)                           \
  VO_SVD_INSTANCES(Order, float, float)               \
  VO_SVD_INSTANCES(Order, double, double)             \
  VO_SVD_INSTANCES(Order, float, std::complex<float>) \
  VO_SVD_INSTANCES(Order, double, std::complex<double>)

VO_SVD_ORDER(ColumnMajor)
VO_SVD_ORDER(RowMajor)

#undef VO_SVD_ORDER
#undef VO_SVD_INSTANCES
}  // namespace VoMath
