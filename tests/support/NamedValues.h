// Reference values the tests compare with, read from a text fixture written by a numpy
// script: one named list a line, "name v1 v2 ...". A name given on several lines collects
// the values of all of them, in order.
#pragma once

#include <complex>
#include <map>
#include <string>
#include <vector>

namespace VoTest
{

class NamedValues
{
public:
  // Reads the whole file; throws std::runtime_error naming the file when it cannot be opened.
  explicit NamedValues(std::string const& path);

  // The values of the name; throws std::runtime_error when the file has none of that name.
  std::vector<double> const& Values(std::string const& name) const;

  std::string const& Path() const { return myPath; }

private:
  std::string myPath;
  std::map<std::string, std::vector<double>> myValues;
};

// Pairs of values as complex numbers, in the order written (first index fastest); a last
// unpaired value is dropped.
std::vector<std::complex<double>> ComplexPairs(std::vector<double> const& values);

}  // namespace VoTest
