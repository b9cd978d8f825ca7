/*
 * Parses a text fixture into lists of doubles keyed by each line's first token, keeps the path for
 * error messages, and turns a flat list into complex pairs.
 */
#include "support/NamedValues.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace VoTest
{

NamedValues::NamedValues(std::string const& path) : myPath(path)
{
  std::ifstream in(path);
  if (!in)
  {
    throw std::runtime_error("cannot open " + path);
  }
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    double v;
    // Reading stops at the first token that is not a number, and the rest of that line is ignored;
    // a blank line adds no entry.
    while (fields >> v)
    {
      myValues[name].push_back(v);
    }
  }
}

std::vector<double> const& NamedValues::Values(std::string const& name) const
{
  auto const it = myValues.find(name);
  if (it == myValues.end())
  {
    throw std::runtime_error("no reference values named " + name + " in " + myPath);
  }
  return it->second;
}

std::vector<std::complex<double>> ComplexPairs(std::vector<double> const& values)
{
  // Integer division drops an odd last value: 5 values give 2 pairs.
  std::vector<std::complex<double>> z(values.size() / 2);
  for (std::size_t i = 0; i < z.size(); ++i)
  {
    z[i] = std::complex<double>(values[2 * i], values[2 * i + 1]);
  }
  return z;
}

}  // namespace VoTest
