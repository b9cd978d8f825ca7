// Row-major <-> column-major reordering of raw matrices and its instances.
#include "Math/LinearAlgebra/StorageOrder.h"

#include "Math/LinearAlgebra/Lapack.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace VoMath
{
namespace
{
// The element count of a rows x columns matrix. A count that no matrix can have (negative,
// or beyond the 2^31 - 1 elements a matrix may hold) is an impossible allocation and throws
// std::bad_alloc before anything is touched; std::vector would throw length_error for it,
// and a wrapped 32-bit product would silently describe a different matrix. A negative
// dimension with the other zero is an empty matrix. Both dimensions negative would give a
// positive count of elements that do not exist: rejected as well.
std::size_t ElementCount(int rows, int columns)
{
  std::int64_t const count = static_cast<std::int64_t>(rows) * columns;
  if (count == 0)
  {
    return 0;
  }
  if (rows < 0 || columns < 0 || count > std::numeric_limits<int>::max())
  {
    throw std::bad_alloc();
  }
  return static_cast<std::size_t>(count);
}

// Writes the matrix at p in ascending memory order from a scratch copy read with a stride:
// destination element (outer, inner) at outer * innerCount + inner takes source element
// outer + inner * outerCount.
template <typename T>
void Transpose(T* p, int outerCount, int innerCount)
{
  std::size_t const count = ElementCount(outerCount, innerCount);
  if (count == 0)
  {
    return;
  }
  std::vector<T> const scratch(p, p + count);
  std::size_t const outer = static_cast<std::size_t>(outerCount);
  std::size_t const inner = static_cast<std::size_t>(innerCount);
  T* destination = p;
  for (std::size_t o = 0; o < outer; ++o)
  {
    for (std::size_t i = 0; i < inner; ++i)
    {
      *destination++ = scratch[o + i * outer];
    }
  }
}
}  // namespace

template <typename T>
void ToRowMajor(T* p, int m, int n)
{
  // Rows outer, columns inner: p[i*n + j] = column-major element i + j*m.
  Transpose(p, m, n);
}

template <typename T>
void ToColumnMajor(T* p, int m, int n)
{
  // Columns outer, rows inner: p[j*m + i] = row-major element j + i*n.
  Transpose(p, n, m);
}

#define VO_STORAGE_ORDER_INSTANCES(T)           \
  template void ToColumnMajor<T>(T*, int, int); \
  template void ToRowMajor<T>(T*, int, int);

VO_STORAGE_ORDER_INSTANCES(float)
VO_STORAGE_ORDER_INSTANCES(double)
VO_STORAGE_ORDER_INSTANCES(std::complex<float>)
VO_STORAGE_ORDER_INSTANCES(std::complex<double>)
VO_STORAGE_ORDER_INSTANCES(Lapack::complex)
VO_STORAGE_ORDER_INSTANCES(Lapack::doublecomplex)

#undef VO_STORAGE_ORDER_INSTANCES
}  // namespace VoMath
