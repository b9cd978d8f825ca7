// The numpy inputs and references of the channel combination and compression tests: the
// script fixtures/make_combination_reference.py is run once per test program into a
// temporary directory and its values are read back as column-major arrays. Also the
// layouts (storage orders, bases, strides) in which the tests hand the same values over.
#pragma once

#include "Arrays/Positions.h"
#include "support/ChildProcess.h"
#include "support/NamedValues.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"

#include <blitz/array.h>

#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace CoreTest
{

class CombinationReference
{
public:
  CombinationReference() : myDirectory("vo-combination-"), myPath(myDirectory.File("reference.txt"))
  {
    VoTest::ProcessResult const result = VoTest::RunPython(
        "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], "
        "run_name='__main__')\n",
        {VoTest::SourcePath("tests/Core/fixtures/make_combination_reference.py"), myPath});
    if (result.exitCode != 0)
    {
      throw std::runtime_error("the reference script failed: " + result.output);
    }
    myValues.reset(new VoTest::NamedValues(myPath));
  }

  std::vector<double> const& Values(std::string const& name) const
  {
    return myValues->Values(name);
  }

  blitz::Array<float, 1> RealVector(std::string const& name) const
  {
    std::vector<double> const& v = Values(name);
    blitz::Array<float, 1> a(static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
    {
      a(static_cast<int>(i)) = static_cast<float>(v[i]);
    }
    return a;
  }

  // Pairs of values as complex numbers, in the order written (first index fastest).
  std::vector<std::complex<double>> ComplexValues(std::string const& name) const
  {
    std::vector<double> const& v = Values(name);
    std::vector<std::complex<double>> z(v.size() / 2);
    for (std::size_t i = 0; i < z.size(); ++i)
    {
      z[i] = std::complex<double>(v[2 * i], v[2 * i + 1]);
    }
    return z;
  }

  // A column-major complex array of the given extents from pairs of values.
  template <int N>
  blitz::Array<std::complex<float>, N> ComplexArray(std::string const& name,
                                                    blitz::TinyVector<int, N> const& extents) const
  {
    blitz::Array<std::complex<float>, N> a(extents, blitz::ColumnMajorArray<N>());
    std::vector<double> const& v = Values(name);
    if (v.size() != 2 * static_cast<std::size_t>(a.numElements()))
    {
      throw std::runtime_error("wrong element count for " + name);
    }
    std::complex<float>* p = a.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(a.numElements()); ++i)
    {
      p[i] = std::complex<float>(static_cast<float>(v[2 * i]), static_cast<float>(v[2 * i + 1]));
    }
    return a;
  }

private:
  VoTest::TempDirectory myDirectory;
  std::string myPath;
  std::unique_ptr<VoTest::NamedValues> myValues;
};

// Made on first use and kept for the test program's life.
inline CombinationReference const& Reference()
{
  static CombinationReference const reference;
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

}  // namespace CoreTest
