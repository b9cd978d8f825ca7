// Reads the numpy reference values of the array utility tests (fixtures/arrays_reference.txt,
// written by fixtures/make_reference.py).
#ifndef VO_TESTS_ARRAYS_REFERENCE_DATA_H
#define VO_TESTS_ARRAYS_REFERENCE_DATA_H

#include <blitz/array.h>

#include <complex>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ArraysTest
{

inline std::map<std::string, std::vector<double>> const& Reference()
{
  static std::map<std::string, std::vector<double>> const table = [] {
    std::string root;
    if (char const* dir = std::getenv("VO_TEST_SOURCE_DIR"))
    {
      root = std::string(dir) + "/tests/Arrays";
    }
    else
    {
      std::string const file = __FILE__;
      root = file.substr(0, file.find_last_of('/'));
    }
    std::string const path = root + "/fixtures/arrays_reference.txt";
    std::ifstream in(path);
    if (!in)
    {
      throw std::runtime_error("cannot open " + path);
    }
    std::map<std::string, std::vector<double>> values;
    std::string line;
    while (std::getline(in, line))
    {
      std::istringstream fields(line);
      std::string name;
      fields >> name;
      double v;
      while (fields >> v)
      {
        values[name].push_back(v);
      }
    }
    return values;
  }();
  return table;
}

inline std::vector<double> const& Values(std::string const& name)
{
  auto const it = Reference().find(name);
  if (it == Reference().end())
  {
    throw std::runtime_error("no reference values named " + name);
  }
  return it->second;
}

// A column-major float array of the given extents from the named values.
template<int N>
blitz::Array<float, N> RealArray(std::string const& name, blitz::TinyVector<int, N> const& extents)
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

template<int N>
blitz::Array<std::complex<float>, N> ComplexArray(std::string const& name, blitz::TinyVector<int, N> const& extents)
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

inline std::vector<std::complex<double>> ComplexValues(std::string const& name)
{
  std::vector<double> const& v = Values(name);
  std::vector<std::complex<double>> z(v.size() / 2);
  for (std::size_t i = 0; i < z.size(); ++i)
  {
    z[i] = std::complex<double>(v[2 * i], v[2 * i + 1]);
  }
  return z;
}

}  // namespace ArraysTest

#endif
