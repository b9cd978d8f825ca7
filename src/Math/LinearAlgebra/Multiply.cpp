// Matrix product over BLAS ?gemm and its instances.
#include "Math/LinearAlgebra/Multiply.h"

#include "Math/LinearAlgebra/Lapack.h"

#include <algorithm>
#include <complex>
#include <cstddef>

namespace VoMath
{
namespace
{
template <typename L>
L One()
{
  return L{1};
}
template <>
Lapack::complex One<Lapack::complex>()
{
  return Lapack::complex{1.0f, 0.0f};
}
template <>
Lapack::doublecomplex One<Lapack::doublecomplex>()
{
  return Lapack::doublecomplex{1.0, 0.0};
}

// One BLAS call on column-major matrices, C set (beta 0), never accumulated.
template <typename T>
void ColumnMajorProduct(T* c, T const* a, T const* b, int m, int k, int n)
{
  Lapack::InitialiseThreading();
  if (k == 0 && m > 0 && n > 0)
  {
    // BLAS rejects the zero leading dimension of B and would leave C unwritten; the
    // product over an empty inner dimension is the zero matrix.
    std::fill(c, c + static_cast<std::size_t>(m) * static_cast<std::size_t>(n), T{});
    return;
  }
  using L = typename Lapack::LibraryType<T>::type;
  Lapack::Gemm('N', 'N', m, n, k, One<L>(), Lapack::ToLibrary(a), m, Lapack::ToLibrary(b), k, L{},
               Lapack::ToLibrary(c), m);
}
}  // namespace

template <StorageOrder Order, typename T>
void Multiply(T* c, T const* a, T const* b, int m, int k, int n)
{
  if (Order == StorageOrder::ColumnMajor)
  {
    ColumnMajorProduct(c, a, b, m, k, n);
    return;
  }
  // The inputs are declared read-only to the caller, who gets them back bit for bit; they
  // are reordered in place for the duration of the call. The complex types are reordered
  // as the library's records.
  auto* libraryA = const_cast<typename Lapack::LibraryType<T>::type*>(Lapack::ToLibrary(a));
  auto* libraryB = const_cast<typename Lapack::LibraryType<T>::type*>(Lapack::ToLibrary(b));
  auto* libraryC = Lapack::ToLibrary(c);
  ToColumnMajor(libraryA, m, k);
  ToColumnMajor(libraryB, k, n);
  ColumnMajorProduct(c, a, b, m, k, n);
  ToRowMajor(libraryA, m, k);
  ToRowMajor(libraryB, k, n);
  ToRowMajor(libraryC, m, n);
}

#define VO_MULTIPLY_INSTANCES(T)                                                               \
  template void Multiply<StorageOrder::ColumnMajor, T>(T*, T const*, T const*, int, int, int); \
  template void Multiply<StorageOrder::RowMajor, T>(T*, T const*, T const*, int, int, int);

VO_MULTIPLY_INSTANCES(float)
VO_MULTIPLY_INSTANCES(double)
VO_MULTIPLY_INSTANCES(std::complex<float>)
VO_MULTIPLY_INSTANCES(std::complex<double>)

#undef VO_MULTIPLY_INSTANCES
}  // namespace VoMath
