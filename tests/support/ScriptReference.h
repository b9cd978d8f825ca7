// The reference values of a test program made by one of its numpy scripts: the script is run
// once into a temporary directory, with the output file as its argument, and its values are
// read back by name, as numbers, complex pairs or column-major Blitz++ arrays. Header only,
// for the test programs that link Blitz++.
#pragma once

#include "support/ChildProcess.h"
#include "support/NamedValues.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"

#include <blitz/array.h>

#include <complex>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace VoTest
{

class ScriptReference
{
public:
  // Runs the script (a path from the top of the source tree) into a directory named from the
  // prefix; throws std::runtime_error with the script's output when it fails.
  ScriptReference(std::string const& script, std::string const& directoryPrefix)
      : myDirectory(directoryPrefix), myPath(myDirectory.File("reference.txt"))
  {
    ProcessResult const result = RunPython(
        "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], "
        "run_name='__main__')\n",
        {SourcePath(script), myPath});
    if (result.exitCode != 0)
    {
      throw std::runtime_error("the reference script failed: " + result.output);
    }
    myValues.reset(new NamedValues(myPath));
  }

  std::vector<double> const& Values(std::string const& name) const
  {
    return myValues->Values(name);
  }

  // Pairs of values as complex numbers, in the order written (first index fastest).
  std::vector<std::complex<double>> ComplexValues(std::string const& name) const
  {
    return ComplexPairs(Values(name));
  }

  blitz::Array<float, 1> RealVector(std::string const& name) const
  {
    std::vector<double> const& v = Values(name);
    blitz::Array<float, 1> a(static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
    {
      a(static_cast<int>(i)) = static_cast<float>(v[i]);
    }
    return a;
  }

  // A column-major complex array of the given extents from pairs of values.
  template <int N>
  blitz::Array<std::complex<float>, N> ComplexArray(std::string const& name,
                                                    blitz::TinyVector<int, N> const& extents) const
  {
    blitz::Array<std::complex<float>, N> a(extents, blitz::ColumnMajorArray<N>());
    std::vector<double> const& v = Values(name);
    if (v.size() != 2 * static_cast<std::size_t>(a.numElements()))
    {
      throw std::runtime_error("wrong element count for " + name);
    }
    std::complex<float>* p = a.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(a.numElements()); ++i)
    {
      p[i] = std::complex<float>(static_cast<float>(v[2 * i]), static_cast<float>(v[2 * i + 1]));
    }
    return a;
  }

  // The same for a matrix.
  blitz::Array<std::complex<float>, 2> ComplexArray(std::string const& name, int extent0,
                                                    int extent1) const
  {
    return ComplexArray<2>(name, blitz::TinyVector<int, 2>(extent0, extent1));
  }

private:
  TempDirectory myDirectory;
  std::string myPath;
  std::unique_ptr<NamedValues> myValues;
};

}  // namespace VoTest
