// The numpy reference values of the array utility tests (fixtures/*.txt, written by the
// scripts beside them), as lists of numbers and as column-major arrays.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/NamedValues.h"
#include "support/SourceTree.h"

namespace ArraysTest
{

// One fixture file of tests/Arrays/fixtures, read once.
class ReferenceFile
{
public:
  explicit ReferenceFile(std::string const& name)
      : myValues(VoTest::SourcePath("tests/Arrays/fixtures/" + name))
  {
  }

  std::vector<double> const& Values(std::string const& name) const { return myValues.Values(name); }

  // A column-major float array of the given extents from the named values.
  template <int N>
  blitz::Array<float, N> RealArray(std::string const& name,
                                   blitz::TinyVector<int, N> const& extents) const
  {
    blitz::Array<float, N> a(extents, blitz::ColumnMajorArray<N>());
    std::vector<double> const& v = Values(name);
    if (v.size() != a.numElements())
    {
      throw std::runtime_error("wrong element count for " + name);
    }
    float* p = a.data();
    for (std::size_t i = 0; i < v.size(); ++i)
    {
      p[i] = static_cast<float>(v[i]);
    }
    return a;
  }

  // The same from pairs of values, real then imaginary.
  template <int N>
  blitz::Array<std::complex<float>, N> ComplexArray(std::string const& name,
                                                    blitz::TinyVector<int, N> const& extents) const
  {
    blitz::Array<std::complex<float>, N> a(extents, blitz::ColumnMajorArray<N>());
    std::vector<double> const& v = Values(name);
    if (v.size() != 2 * a.numElements())
    {
      throw std::runtime_error("wrong element count for " + name);
    }
    std::complex<float>* p = a.data();
    for (std::size_t i = 0; i < a.numElements(); ++i)
    {
      p[i] = std::complex<float>(static_cast<float>(v[2 * i]), static_cast<float>(v[2 * i + 1]));
    }
    return a;
  }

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

private:
  VoTest::NamedValues myValues;
};

// fixtures/arrays_reference.txt, from fixtures/make_reference.py.
inline ReferenceFile const& Reference()
{
  static ReferenceFile const file("arrays_reference.txt");
  return file;
}

// fixtures/interpolation_reference.txt, from fixtures/make_interpolation_reference.py.
inline ReferenceFile const& InterpolationReference()
{
  static ReferenceFile const file("interpolation_reference.txt");
  return file;
}

inline std::vector<double> const& Values(std::string const& name)
{
  return Reference().Values(name);
}

template <int N>
blitz::Array<float, N> RealArray(std::string const& name, blitz::TinyVector<int, N> const& extents)
{
  return Reference().RealArray<N>(name, extents);
}

template <int N>
blitz::Array<std::complex<float>, N> ComplexArray(std::string const& name,
                                                  blitz::TinyVector<int, N> const& extents)
{
  return Reference().ComplexArray<N>(name, extents);
}

inline std::vector<std::complex<double>> ComplexValues(std::string const& name)
{
  return Reference().ComplexValues(name);
}

// A line of the test's own values.
inline blitz::Array<float, 1> Line(std::vector<float> const& values)
{
  blitz::Array<float, 1> a(static_cast<int>(values.size()));
  for (int i = 0; i < a.extent(0); ++i)
  {
    a(i) = values[i];
  }
  return a;
}

}  // namespace ArraysTest
