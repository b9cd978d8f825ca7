// The one comparison of an array with its reference. It measures the normalised RMS error
// (the norm of the difference over the norm of the reference, as BART's `nrmse` does) and the
// element that differs most, and reports both when the comparison fails. The tolerance is
// stated at each call, either on the normalised RMS error or on every element:
//
//   EXPECT_TRUE(VoTest::ArrayNear(image, reference, VoTest::Nrmse(1e-5)));
//   EXPECT_TRUE(VoTest::ArrayNear(window, reference, VoTest::Elementwise(2e-6, 2e-6)));
#pragma once

#include <complex>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace VoTest
{

// The elements of an array or a sequence as complex doubles, the first index running fastest
// (the order in which the numpy fixtures store arrays), with the array's extents and lower
// bounds so that a report names an element by its own index. Converts implicitly, so that
// arrays, vectors and braced lists of numbers can be handed to ArrayNear directly.
class ArrayValues
{
public:
  template <class T>
  ArrayValues(std::vector<T> const& values)
  {
    myValues.reserve(values.size());
    for (T const& v : values)
    {
      myValues.push_back(ToComplex(v));
    }
  }

  ArrayValues(std::initializer_list<double> values) : myValues(values.begin(), values.end()) {}

  // A blitz::Array of any rank and storage order (given as a template of that shape, so that
  // this header does not need Blitz++ itself).
  template <template <class, int> class Array, class T, int N>
  ArrayValues(Array<T, N> const& array) : myExtents(N), myBases(N)
  {
    for (int d = 0; d < N; ++d)
    {
      myExtents[d] = array.extent(d);
      myBases[d] = array.lbound(d);
    }
    myValues.reserve(array.numElements());
    auto index = array.lbound();
    for (std::size_t k = 0; k < static_cast<std::size_t>(array.numElements()); ++k)
    {
      myValues.push_back(ToComplex(array(index)));
      for (int d = 0; d < N && ++index(d) > array.ubound(d); ++d)
      {
        index(d) = array.lbound(d);
      }
    }
  }

  std::size_t Size() const { return myValues.size(); }
  std::complex<double> const& operator[](std::size_t k) const { return myValues[k]; }
  // Empty for a plain sequence.
  std::vector<int> const& Extents() const { return myExtents; }
  // The element's own index: "(i, j)" for an array, "[k]" for a sequence.
  std::string IndexName(std::size_t k) const;

private:
  template <class T>
  static std::complex<double> ToComplex(std::complex<T> const& v)
  {
    return std::complex<double>(v.real(), v.imag());
  }
  template <class T, class = typename std::enable_if<std::is_arithmetic<T>::value>::type>
  static std::complex<double> ToComplex(T v)
  {
    return std::complex<double>(static_cast<double>(v), 0.0);
  }

  std::vector<std::complex<double>> myValues;
  std::vector<int> myExtents;
  std::vector<int> myBases;
};

// What a comparison measured: the normalised RMS error and the element farthest from its
// reference (the first NaN, if any element is one).
struct ArrayDifference
{
  double nrmse = 0.0;
  std::size_t worst = 0;
  double worstError = 0.0;
};

// Both must hold as many elements; NaN anywhere gives a NaN error.
ArrayDifference Difference(ArrayValues const& actual, ArrayValues const& reference);

// The limit a comparison applies: on the normalised RMS error, or on every element
// (|actual - reference| <= absolute + relative * |reference|, complex values by modulus).
class Tolerance
{
public:
  enum class Kind
  {
    Nrmse,
    Elementwise
  };

  Tolerance(Kind kind, double absolute, double relative)
      : myKind(kind), myAbsolute(absolute), myRelative(relative)
  {
  }

  Kind GetKind() const { return myKind; }
  double Absolute() const { return myAbsolute; }
  double Relative() const { return myRelative; }
  // The limit for one element of the given reference magnitude.
  double ElementLimit(double magnitude) const { return myAbsolute + myRelative * magnitude; }

private:
  Kind myKind;
  double myAbsolute;
  double myRelative;
};

inline Tolerance Nrmse(double limit)
{
  return Tolerance(Tolerance::Kind::Nrmse, limit, 0.0);
}

inline Tolerance Elementwise(double absolute, double relative = 0.0)
{
  return Tolerance(Tolerance::Kind::Elementwise, absolute, relative);
}

// Succeeds when the shapes agree and the tolerance holds; the failure message gives the
// normalised RMS error, the worst element by index with both values, and for an elementwise
// tolerance the number of elements outside it.
::testing::AssertionResult ArrayNear(ArrayValues const& actual, ArrayValues const& reference,
                                     Tolerance const& tolerance);

}  // namespace VoTest
