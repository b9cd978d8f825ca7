// The numpy inputs and references of the channel combination and compression tests: the
// script fixtures/make_combination_reference.py is run once per test program into a
// temporary directory and its values are read back as column-major arrays. Also the
// layouts (storage orders, bases, strides) in which the tests hand the same values over.
#pragma once

#include "Arrays/Positions.h"
#include "support/ScriptReference.h"

#include <blitz/array.h>

#include <complex>
#include <vector>

namespace CoreTest
{

// Made on first use and kept for the test program's life.
inline VoTest::ScriptReference const& Reference()
{
  static VoTest::ScriptReference const reference(
      "tests/Core/fixtures/make_combination_reference.py", "vo-combination-");
  return reference;
}

// One way of storing the same values: the test hands each layout over and expects the same
// result, elements being paired by their position from each array's first index.
template <int N>
struct Layout
{
  char const* name;
  blitz::Array<std::complex<float>, N> values;
};

// The values in the given storage with the given bases.
template <int N>
blitz::Array<std::complex<float>, N> Restored(blitz::Array<std::complex<float>, N> const& values,
                                              blitz::GeneralArrayStorage<N> storage,
                                              blitz::TinyVector<int, N> const& bases)
{
  storage.base() = bases;
  blitz::Array<std::complex<float>, N> copy(values.shape(), storage);
  blitz::Array<std::complex<float>, N> target = MDArray::Detail::ZeroBased(copy);
  target = MDArray::Detail::ZeroBased(values);
  return copy;
}

// The values as a view that steps over every other element of its first dimension in a
// larger array, whose other elements are huge so that a read of them shows.
template <int N>
blitz::Array<std::complex<float>, N> Strided(blitz::Array<std::complex<float>, N> const& values)
{
  blitz::TinyVector<int, N> extents = values.shape();
  extents(0) = 2 * extents(0);
  blitz::Array<std::complex<float>, N> whole(extents, blitz::ColumnMajorArray<N>());
  whole = std::complex<float>(1e30f, -1e30f);
  blitz::TinyVector<int, N> last = values.shape() - 1;
  last(0) = 2 * values.extent(0) - 2;
  blitz::TinyVector<int, N> stride(1);
  stride(0) = 2;
  blitz::Array<std::complex<float>, N> view =
      whole(blitz::StridedDomain<N>(blitz::TinyVector<int, N>(0), last, stride));
  blitz::Array<std::complex<float>, N> target = MDArray::Detail::ZeroBased(view);
  target = MDArray::Detail::ZeroBased(values);
  return view;
}

// Column-major from 0, row-major with other bases, descending in the first dimension, and a
// strided view.
template <int N>
std::vector<Layout<N>> Layouts(blitz::Array<std::complex<float>, N> const& values)
{
  blitz::TinyVector<int, N> bases;
  for (int d = 0; d < N; ++d)
  {
    bases(d) = d % 2 == 0 ? 3 : -2;
  }
  blitz::GeneralArrayStorage<N> descending = blitz::ColumnMajorArray<N>();
  descending.ascendingFlag()(0) = false;
  return {
      {"column-major", Restored<N>(values, blitz::ColumnMajorArray<N>(), 0)},
      {"row-major, bases 3 and -2", Restored<N>(values, blitz::GeneralArrayStorage<N>(), bases)},
      {"first dimension descending", Restored<N>(values, descending, 0)},
      {"every other element of a larger array", Strided<N>(values)},
  };
}

// Channel weights as a combiner takes them.
inline blitz::Array<float, 1> Weights(std::vector<float> const& values)
{
  blitz::Array<float, 1> weights(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    weights(static_cast<int>(i)) = values[i];
  }
  return weights;
}

}  // namespace CoreTest
