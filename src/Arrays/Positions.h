// Helpers that pair the elements of arrays by position (the offset of their indices from each
// array's own lower bounds), whatever their bases, storage orders or directions.
#pragma once

#include <blitz/array.h>

namespace MDArray
{
namespace Detail
{

// A view of the same elements whose indices start at 0 in every dimension.
template <typename T, int N>
blitz::Array<T, N> ZeroBased(blitz::Array<T, N> const& array)
{
  blitz::Array<T, N> view(array);
  view.reindexSelf(blitz::TinyVector<int, N>(0));
  return view;
}

// Calls f(index) for every index of a box of the given extents, first index fastest.
template <int N, typename F>
void ForEachIndex(blitz::TinyVector<int, N> const& extents, F&& f)
{
  for (int d = 0; d < N; ++d)
  {
    if (extents(d) <= 0)
    {
      return;
    }
  }
  blitz::TinyVector<int, N> index(0);
  for (;;)
  {
    f(static_cast<blitz::TinyVector<int, N> const&>(index));
    int d = 0;
    while (d < N && ++index(d) == extents(d))
    {
      index(d) = 0;
      ++d;
    }
    if (d == N)
    {
      return;
    }
  }
}

}  // namespace Detail
}  // namespace MDArray
