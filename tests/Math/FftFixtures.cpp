/*
 * Loads reference FFT cases from text files below tests/Math in the source tree and supplies
 * helpers for checking results against them. ReadCases splits a file into cases: empty lines and
 * lines starting with # are skipped, a line starting with "case " opens a case and holds its
 * parameters, keyed lines form its body, and "end" hands header and body to a callback.
 * LoadLineCases and LoadArrayCases parse these into LineCase and ArrayCase and reject any case
 * whose value counts disagree with its header. MaxDifference, MaxMagnitude and NaiveDft give error
 * measures and a slow direct transform.
 */
#include "Math/FftFixtures.h"

#include "support/SourceTree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace VoMathTest
{

namespace
{

std::string FixturePath(std::string const& name)
{
  return VoTest::SourcePath("tests/Math/" + name);
}

std::vector<std::complex<double>> ComplexValues(std::istringstream& line)
{
  std::vector<std::complex<double>> values;
  double re = 0.0;
  double im = 0.0;
  // Values are read in pairs until extraction fails: a real part without its imaginary part
  // throws, and a non-number ends the reading early.
  while (line >> re)
  {
    if (!(line >> im))
    {
      throw std::runtime_error("odd number of values in a complex line");
    }
    values.emplace_back(re, im);
  }
  return values;
}

// Calls onCase with the header line and the keyed lines of every case of the file.
template <typename OnCase>
void ReadCases(std::string const& name, OnCase onCase)
{
  std::string const path = FixturePath(name);
  std::ifstream file(path);
  if (!file)
  {
    throw std::runtime_error("cannot open reference file " + path);
  }
  std::string text;
  std::string header;
  std::vector<std::string> body;
  while (std::getline(file, text))
  {
    if (text.empty() || text[0] == '#')
    {
      continue;
    }
    // rfind from position 0 can only match at the start, so this tests for the "case " prefix.
    if (text.rfind("case ", 0) == 0)
    {
      header = text.substr(5);
      // Body lines are kept only for the current case: the list is emptied at each case line.
      body.clear();
    }
    else if (text == "end")
    {
      onCase(header, body);
    }
    else
    {
      body.push_back(text);
    }
  }
}

}  // namespace

std::string LineCase::Name() const
{
  std::ostringstream name;
  name << op << ' ' << direction << " n=" << n << " in=" << inLength << " out=" << outLength;
  return name.str();
}

std::string ArrayCase::Name() const
{
  std::ostringstream name;
  name << direction << " dims=";
  for (int d : dims)
  {
    name << d << ' ';
  }
  name << "dim=" << dim;
  return name.str();
}

std::vector<LineCase> LoadLineCases()
{
  std::vector<LineCase> cases;
  ReadCases("FftLineCases.txt",
            [&](std::string const& header, std::vector<std::string> const& body)
            {
              LineCase c;
              std::istringstream head(header);
              // Header fields in order: operation, direction, n, input length, output length.
              head >> c.op >> c.direction >> c.n >> c.inLength >> c.outLength;
              for (std::string const& text : body)
              {
                std::istringstream line(text);
                std::string key;
                line >> key;
                if (key == "in")
                {
                  c.in = ComplexValues(line);
                }
                else if (key == "out")
                {
                  c.out = ComplexValues(line);
                }
                else if (key == "weights" && c.op == "weighted-complex")
                {
                  c.complexWeights = ComplexValues(line);
                }
                else if (key == "weights")
                {
                  double w = 0.0;
                  while (line >> w)
                  {
                    c.realWeights.push_back(w);
                  }
                }
              }
              // Example: a header giving an input length of 8 needs exactly 8 complex values on
              // its in line.
              if (static_cast<int>(c.in.size()) != c.inLength ||
                  static_cast<int>(c.out.size()) != c.outLength)
              {
                throw std::runtime_error("damaged line case " + c.Name());
              }
              cases.push_back(c);
            });
  return cases;
}

std::vector<ArrayCase> LoadArrayCases()
{
  std::vector<ArrayCase> cases;
  ReadCases("FftArrayCases.txt",
            [&](std::string const& header, std::vector<std::string> const& body)
            {
              ArrayCase c;
              std::istringstream head(header);
              int rank = 0;
              // Array header: direction, rank, that many dimensions, then the transform dimension;
              // rank 2 with dims 4 and 3 expects 12 values in each of in and out.
              head >> c.direction >> rank;
              c.dims.resize(static_cast<std::size_t>(rank));
              std::size_t count = 1;
              for (int& d : c.dims)
              {
                head >> d;
                count *= static_cast<std::size_t>(d);
              }
              head >> c.dim;
              for (std::string const& text : body)
              {
                std::istringstream line(text);
                std::string key;
                // Any key other than in is taken as out.
                line >> key;
                (key == "in" ? c.in : c.out) = ComplexValues(line);
              }
              if (c.in.size() != count || c.out.size() != count)
              {
                throw std::runtime_error("damaged array case " + c.Name());
              }
              cases.push_back(c);
            });
  return cases;
}

double MaxDifference(std::vector<std::complex<double>> const& a,
                     std::vector<std::complex<double>> const& b)
{
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
  {
    worst = std::max(worst, std::abs(a[i] - b[i]));
  }
  // Only the common prefix is compared; a length mismatch returns infinity, so no tolerance
  // accepts it.
  return a.size() == b.size() ? worst : INFINITY;
}

double MaxMagnitude(std::vector<std::complex<double>> const& values)
{
  double largest = 0.0;
  for (auto const& v : values)
  {
    largest = std::max(largest, std::abs(v));
  }
  return largest;
}

std::vector<std::complex<double>> NaiveDft(std::vector<std::complex<double>> const& x, int sign)
{
  std::size_t const n = x.size();
  std::vector<std::complex<double>> result(n);
  double const pi = std::acos(-1.0);
  for (std::size_t k = 0; k < n; ++k)
  {
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j < n; ++j)
    {
      // Reducing j * k modulo n keeps the angle within one turn, so large products don't cost
      // precision in cos and sin; for n = 4 and j = k = 3 the angle uses 9 % 4 = 1.
      double const angle =
          sign * 2.0 * pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
      // The sum is left unscaled, and sign chooses the sign of the exponent.
      sum += x[j] * std::complex<double>(std::cos(angle), std::sin(angle));
    }
    result[k] = sum;
  }
  return result;
}

}  // namespace VoMathTest
