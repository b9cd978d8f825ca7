// The numpy references of the Cartesian 2-D tests: a script of fixtures/ is run once per test
// program into a temporary directory and its values are read back by name.
#pragma once

#include "support/ChildProcess.h"
#include "support/NamedValues.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"

#include <blitz/array.h>

#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Cartesian2DTest
{

class ScriptReference
{
public:
  // Runs fixtures/<script> with the output file as its argument.
  ScriptReference(std::string const& script, std::string const& prefix)
      : myDirectory(prefix), myPath(myDirectory.File("reference.txt"))
  {
    VoTest::ProcessResult const result = VoTest::RunPython(
        "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], "
        "run_name='__main__')\n",
        {VoTest::SourcePath("tests/Cartesian2D/fixtures/" + script), myPath});
    if (result.exitCode != 0)
    {
      throw std::runtime_error("the reference script failed: " + result.output);
    }
    myValues.reset(new VoTest::NamedValues(myPath));
  }

  std::vector<double> const& Values(std::string const& name) const
  {
    return myValues->Values(name);
  }

  // Pairs of values as complex numbers, in the order written (first index fastest).
  std::vector<std::complex<double>> ComplexValues(std::string const& name) const
  {
    std::vector<double> const& v = Values(name);
    std::vector<std::complex<double>> z(v.size() / 2);
    for (std::size_t i = 0; i < z.size(); ++i)
    {
      z[i] = std::complex<double>(v[2 * i], v[2 * i + 1]);
    }
    return z;
  }

  // A column-major complex64 array of the given extents from pairs of values.
  blitz::Array<std::complex<float>, 2> ComplexArray(std::string const& name, int extent0,
                                                    int extent1) const
  {
    blitz::Array<std::complex<float>, 2> a(extent0, extent1, blitz::ColumnMajorArray<2>());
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

private:
  VoTest::TempDirectory myDirectory;
  std::string myPath;
  std::unique_ptr<VoTest::NamedValues> myValues;
};

// The homodyne references, made on first use and kept for the test program's life.
inline ScriptReference const& Reference()
{
  static ScriptReference const reference("make_homodyne_reference.py", "vo-homodyne-");
  return reference;
}

// The references of the k-space filter and transform and of the retrospective phase
// correction, made on first use.
inline ScriptReference const& KSpaceReference()
{
  static ScriptReference const reference("make_kspace_reference.py", "vo-kspace-");
  return reference;
}

}  // namespace Cartesian2DTest
