// Guards that give code working on plain blocks of elements an array whose memory is one
// unbroken column-major block, and that give output arrays their required extents.
#pragma once

#include "Arrays/Positions.h"

#include <blitz/array.h>

#include <cstdlib>

namespace MDArray
{

// True when the array is stored ascending and column-major (first index fastest) and its
// elements lie without gaps. Bases play no part. Every dimension longer than 1 must have
// exactly the stride of the product of the lower extents: a looser rule lets views with gaps
// through, and a writer handing data() on would then store the wrong elements.
template <typename T, int N>
bool IsContiguous(blitz::Array<T, N> const& array)
{
  for (int i = 0; i < N; ++i)
  {
    if (!array.isRankStoredAscending(i) || array.ordering(i) != i)
    {
      return false;
    }
  }
  bool unitStride = false;
  long long expected = 1;
  for (int i = 0; i < N; ++i)
  {
    long long const stride = array.stride(i);
    if (std::llabs(stride) == 1)
    {
      unitStride = true;
    }
    if (array.extent(i) > 1 && stride != expected)
    {
      return false;
    }
    expected *= array.extent(i);
  }
  return unitStride;
}

// Makes dst a contiguous array holding src's values at src's positions: a second view of src
// when src already is contiguous, otherwise a fresh column-major copy with bases 0.
template <typename T, int N>
void AssureContiguous(blitz::Array<T, N>& dst, blitz::Array<T, N> const& src)
{
  if (IsContiguous(src))
  {
    dst.reference(src);
    return;
  }
  // Allocated before dst is touched, so a failed allocation leaves dst as it was.
  blitz::Array<T, N> copy(src.shape(), blitz::ColumnMajorArray<N>());
  dst.reference(copy);
  if (copy.numElements() > 0)
  {
    dst = Detail::ZeroBased(src);
  }
}

// In-place form: the array afterwards is contiguous and holds the same values.
template <typename T, int N>
void AssureContiguous(blitz::Array<T, N>& array)
{
  if (IsContiguous(array))
  {
    return;
  }
  blitz::Array<T, N> copy(blitz::ColumnMajorArray<N>{});
  AssureContiguous(copy, array);
  array.reference(copy);
}

// Gives the array the required extents. True when it already had them (nothing changes);
// false when it was given fresh storage of the new extents (values not carried over).
template <typename T, int N>
bool AssureShape(blitz::Array<T, N>& array, blitz::TinyVector<int, N> const& extents)
{
  bool same = true;
  for (int i = 0; i < N; ++i)
  {
    same = same && array.extent(i) == extents(i);
  }
  if (same)
  {
    return true;
  }
  array.resize(extents);
  return false;
}

}  // namespace MDArray
