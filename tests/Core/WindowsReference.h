// The numpy reference values of the window and filter tests (fixtures/windows_reference.txt,
// written by fixtures/make_windows.py), by case name.
#pragma once

#include "support/NamedValues.h"
#include "support/SourceTree.h"

#include <complex>
#include <string>
#include <vector>

namespace CoreTest
{

inline std::vector<double> const& WindowReference(std::string const& name)
{
  static VoTest::NamedValues const table(
      VoTest::SourcePath("tests/Core/fixtures/windows_reference.txt"));
  return table.Values(name);
}

// Complex reference values from their real and imaginary pairs.
inline std::vector<std::complex<double>> ComplexWindowReference(std::string const& name)
{
  std::vector<double> const& v = WindowReference(name);
  std::vector<std::complex<double>> z(v.size() / 2);
  for (std::size_t i = 0; i < z.size(); ++i)
  {
    z[i] = std::complex<double>(v[2 * i], v[2 * i + 1]);
  }
  return z;
}

}  // namespace CoreTest
