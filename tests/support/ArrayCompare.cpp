/*
 * Implements the comparison declared in ArrayCompare.h. Difference walks both element lists once,
 * summing squares and tracking the worst element. ArrayNear checks the shapes first, then applies
 * the tolerance either to the normalised RMS error or to each element. On failure it builds one
 * report from those measures. The helpers in the anonymous namespace only format shapes, indices
 * and values for that report.
 */
#include "support/ArrayCompare.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace VoTest
{

namespace
{

// Joins with ", ": {2, 3} gives "2, 3", and an empty list gives "".
std::string ListOf(std::vector<int> const& numbers)
{
  std::ostringstream text;
  for (std::size_t d = 0; d < numbers.size(); ++d)
  {
    text << (d == 0 ? "" : ", ") << numbers[d];
  }
  return text.str();
}

std::string Shape(ArrayValues const& values)
{
  std::ostringstream text;
  // Gives, for example, "6 elements (extents 2, 3)"; a plain sequence shows only its count.
  text << values.Size() << " elements";
  if (!values.Extents().empty())
  {
    text << " (extents " << ListOf(values.Extents()) << ")";
  }
  return text.str();
}

// Real values print as plain numbers, complex ones as (re,im).
std::string Value(std::complex<double> const& v, bool complex)
{
  std::ostringstream text;
  // max_digits10 prints each double so that it reads back as the same value, so neighbouring
  // values that differ in the last bits still print apart.
  text.precision(std::numeric_limits<double>::max_digits10);
  if (complex)
  {
    text << v;
  }
  else
  {
    text << v.real();
  }
  return text.str();
}

// ArrayNear prints both arrays as complex if either one has an imaginary part, so the actual and
// reference values of the worst element print in the same form.
bool HasImaginaryPart(ArrayValues const& values)
{
  for (std::size_t k = 0; k < values.Size(); ++k)
  {
    if (values[k].imag() != 0.0)
    {
      return true;
    }
  }
  return false;
}

}  // namespace

// Splits k with the first index running fastest and adds each lower bound. For extents {2, 3},
// bases {1, 0} and k = 3: d0 gives 3 % 2 = 1, so 2, and k becomes 1; d1 gives 1 % 3 = 1, so 1. The
// result is "(2, 1)". A zero extent counts as 1 so that the modulo never divides by zero.
std::string ArrayValues::IndexName(std::size_t k) const
{
  if (myExtents.empty())
  {
    return "[" + std::to_string(k) + "]";
  }
  std::vector<int> index(myExtents.size());
  for (std::size_t d = 0; d < myExtents.size(); ++d)
  {
    int const extent = myExtents[d] > 0 ? myExtents[d] : 1;
    index[d] = myBases[d] + static_cast<int>(k % extent);
    k /= extent;
  }
  return "(" + ListOf(index) + ")";
}

ArrayDifference Difference(ArrayValues const& actual, ArrayValues const& reference)
{
  ArrayDifference difference;
  double differenceSquares = 0.0;
  double referenceSquares = 0.0;
  // Stops at the shorter list; ArrayNear calls this only after checking that the sizes agree.
  for (std::size_t k = 0; k < actual.Size() && k < reference.Size(); ++k)
  {
    double const error = std::abs(actual[k] - reference[k]);
    differenceSquares += error * error;
    referenceSquares += std::norm(reference[k]);
    // A NaN is worse than any number, and the first one is kept.
    if (!std::isnan(difference.worstError) && !(error <= difference.worstError))
    {
      difference.worst = k;
      difference.worstError = error;
    }
  }
  // For reference {3, 4} and actual {3, 5}: 1 / 25 under the root gives an nrmse of 0.2.
  if (referenceSquares > 0.0)
  {
    difference.nrmse = std::sqrt(differenceSquares / referenceSquares);
  }
  else if (std::isnan(differenceSquares))
  {
    difference.nrmse = differenceSquares;
  }
  else
  {
    // An all-zero reference: only an exact match has no error.
    difference.nrmse = differenceSquares == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return difference;
}

::testing::AssertionResult ArrayNear(ArrayValues const& actual, ArrayValues const& reference,
                                     Tolerance const& tolerance)
{
  // Extents are compared only when both sides carry them, so a braced list can be checked against
  // an array of the same size.
  bool const sameShape = actual.Size() == reference.Size() &&
                         (actual.Extents().empty() || reference.Extents().empty() ||
                          actual.Extents() == reference.Extents());
  if (!sameShape)
  {
    return ::testing::AssertionFailure()
           << "actual has " << Shape(actual) << ", reference " << Shape(reference);
  }
  ArrayDifference const difference = Difference(actual, reference);

  bool passed = false;
  std::size_t outside = 0;
  if (tolerance.GetKind() == Tolerance::Kind::Nrmse)
  {
    // A NaN nrmse fails here, because a comparison with NaN is false.
    passed = difference.nrmse <= tolerance.Absolute();
  }
  else
  {
    for (std::size_t k = 0; k < actual.Size(); ++k)
    {
      double const error = std::abs(actual[k] - reference[k]);
      // The negated comparison counts a NaN error as outside the tolerance.
      if (!(error <= tolerance.ElementLimit(std::abs(reference[k]))))
      {
        ++outside;
      }
    }
    passed = outside == 0;
  }
  if (passed)
  {
    return ::testing::AssertionSuccess();
  }

  // Measures with six digits, the elements themselves in full.
  bool const complex = HasImaginaryPart(actual) || HasImaginaryPart(reference);
  std::ostringstream report;
  report << "nrmse " << difference.nrmse << " over " << actual.Size() << " elements";
  if (tolerance.GetKind() == Tolerance::Kind::Nrmse)
  {
    report << " exceeds " << tolerance.Absolute();
  }
  else
  {
    report << "; " << outside << " element" << (outside == 1 ? "" : "s") << " outside "
           << tolerance.Absolute() << " + " << tolerance.Relative() << " * |reference|";
  }
  // The guard keeps an empty comparison from reading element 0 of empty lists.
  if (actual.Size() > 0)
  {
    std::size_t const k = difference.worst;
    report << "; worst element " << actual.IndexName(k) << ": actual " << Value(actual[k], complex)
           << ", reference " << Value(reference[k], complex) << ", error " << difference.worstError;
  }
  return ::testing::AssertionFailure() << report.str();
}

}  // namespace VoTest
