// Reads the numpy reference matrices of fixtures/LinearAlgebra_<type>.txt (written by
// fixtures/MakeLinearAlgebraFixtures.py) and small helpers shared by the linear-algebra tests.
#pragma once

#include "Math/LinearAlgebra/StorageOrder.h"
#include "support/SourceTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace VoMathTest
{
// Declared without a definition, so only the four element types specialized below can be used;
// each gives its real component type, the fixture file suffix and a base tolerance.
template <typename T>
struct TypeTraits;
template <>
struct TypeTraits<float>
{
  using Real = float;
  static constexpr char const* Suffix = "float";
  // Compared with RelativeError, so it bounds an error relative to the largest expected magnitude,
  // not an absolute one.
  static constexpr double Tolerance = 2e-5;
};
template <>
struct TypeTraits<double>
{
  using Real = double;
  static constexpr char const* Suffix = "double";
  static constexpr double Tolerance = 1e-12;
};
template <>
struct TypeTraits<std::complex<float>>
{
  using Real = float;
  static constexpr char const* Suffix = "cfloat";
  static constexpr double Tolerance = 2e-5;
};
template <>
struct TypeTraits<std::complex<double>>
{
  using Real = double;
  static constexpr char const* Suffix = "cdouble";
  static constexpr double Tolerance = 1e-12;
};

// A matrix of the fixture file, its elements held in double precision.
struct ReferenceMatrix
{
  int rows = 0;
  int columns = 0;
  // Holds rows * columns elements, with element (r, c) at index r * columns + c; real blocks hold
  // an imaginary part of zero.
  std::vector<std::complex<double>> rowMajor;

  // The elements converted to T, in the given order.
  template <typename T>
  std::vector<T> As(VoMath::StorageOrder order) const
  {
    std::vector<T> result;
    result.reserve(rowMajor.size());
    // Example: for rows = 2, columns = 3 in column-major order, k = 3 gives row 1, column 1, read
    // from rowMajor[1 * 3 + 1] = rowMajor[4].
    for (int k = 0; k < rows * columns; ++k)
    {
      // Column-major position k is row k % rows, column k / rows.
      std::complex<double> const value =
          order == VoMath::StorageOrder::RowMajor
              ? rowMajor[static_cast<std::size_t>(k)]
              : rowMajor[static_cast<std::size_t>((k % rows) * columns + k / rows)];
      result.push_back(Convert<T>(value));
    }
    return result;
  }

  template <typename T>
  static T Convert(std::complex<double> value)
  {
    // A real T keeps only the real part, and any imaginary part of a complex block is dropped.
    if constexpr (std::is_floating_point<T>::value)
    {
      return static_cast<T>(value.real());
    }
    else
    {
      // A complex T narrows each component to its value_type separately.
      return T(static_cast<typename T::value_type>(value.real()),
               static_cast<typename T::value_type>(value.imag()));
    }
  }
};

inline std::filesystem::path FixtureDirectory()
{
  return VoTest::SourcePath("tests/Math/LinearAlgebra/fixtures");
}

// The block `name` of the fixture file of T.
template <typename T>
ReferenceMatrix LoadReference(std::string const& name)
{
  // There is one file per element type, e.g. LinearAlgebra_cdouble.txt for std::complex<double>.
  std::filesystem::path const path =
      FixtureDirectory() / (std::string("LinearAlgebra_") + TypeTraits<T>::Suffix + ".txt");
  std::ifstream in(path);
  if (!in)
  {
    throw std::runtime_error("cannot open fixture " + path.string());
  }
  std::string line;
  // Each block is a header line "name rows columns kind" followed by one line per row; the first
  // block whose name matches is returned.
  while (std::getline(in, line))
  {
    std::istringstream header(line);
    std::string blockName, kind;
    ReferenceMatrix matrix;
    // Lines that don't parse as a header, such as blank ones, are skipped.
    if (!(header >> blockName >> matrix.rows >> matrix.columns >> kind))
    {
      continue;
    }
    // Any kind other than complex reads one number per element; complex reads a real and imaginary
    // pair.
    bool const isComplex = kind == "complex";
    // Blocks that don't match are parsed fully too, so the next getline lands on the following
    // header.
    for (int r = 0; r < matrix.rows; ++r)
    {
      std::getline(in, line);
      std::istringstream values(line);
      for (int c = 0; c < matrix.columns; ++c)
      {
        double re = 0.0, im = 0.0;
        values >> re;
        if (isComplex)
        {
          values >> im;
        }
        matrix.rowMajor.emplace_back(re, im);
      }
      // Checked once per row: a row with too few numbers throws, while extra numbers on the line
      // go unnoticed.
      if (!values)
      {
        throw std::runtime_error("malformed fixture block " + blockName + " in " + path.string());
      }
    }
    if (blockName == name)
    {
      return matrix;
    }
  }
  // Reached only when the end of the file comes before a block of that name.
  throw std::runtime_error("no block " + name + " in fixture " + path.string());
}

// Largest element distance between actual and expected, relative to the largest expected
// magnitude.
template <typename T>
double RelativeError(std::vector<T> const& actual, std::vector<T> const& expected)
{
  // Example: expected {2, -4} and actual {2.1, -4} give an error of 0.1 over a largest magnitude
  // of 4, i.e. 0.025.
  double largest = 0.0, error = 0.0;
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    largest = std::max(largest, static_cast<double>(std::abs(expected[i])));
    error = std::max(error, static_cast<double>(std::abs(actual[i] - expected[i])));
  }
  // When every expected element is zero, the absolute error is returned instead, avoiding a
  // division by zero.
  return largest > 0.0 ? error / largest : error;
}

// Conjugate of a real or complex value.
template <typename T>
T Conjugate(T value)
{
  // A real value is its own conjugate.
  if constexpr (std::is_floating_point<T>::value)
  {
    return value;
  }
  else
  {
    return std::conj(value);
  }
}

// Bitwise equality of two element sequences (NaN payloads and signed zeros included).
template <typename T>
::testing::AssertionResult SameBits(std::vector<T> const& actual, std::vector<T> const& expected)
{
  if (actual.size() != expected.size())
  {
    return ::testing::AssertionFailure()
           << "sizes differ: " << actual.size() << " and " << expected.size();
  }
  for (std::size_t i = 0; i < actual.size(); ++i)
  {
    // Compares object bytes, so 0.0 and -0.0 differ and identical NaNs match, unlike ==.
    if (std::memcmp(&actual[i], &expected[i], sizeof(T)) != 0)
    {
      return ::testing::AssertionFailure()
             << "element " << i << " differs: " << actual[i] << " and " << expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

using ElementTypes = ::testing::Types<float, double, std::complex<float>, std::complex<double>>;
}  // namespace VoMathTest
