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
  return VoTest::ComplexPairs(WindowReference(name));
}

}  // namespace CoreTest
