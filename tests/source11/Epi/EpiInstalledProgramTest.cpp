// The program as a lab installs it: `cmake --install` of this build tree into a prefix gives
// bin/epi-recon and bin/make-epi-example and nothing else; the installed program, and a copy
// of it alone in a folder found through PATH, runs the README's example from the example's
// folder, also under an address-space limit; and the matrix library it loads is OpenBLAS's
// sequential build, no threaded one beside it.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source11/Epi/EpiAppTestSupport.h"
#include "support/ChildProcess.h"
#include "support/Sanitizers.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

#if !defined(VO_BUILD_TREE) || !defined(VO_CMAKE_COMMAND)
#error \
    "VO_BUILD_TREE and VO_CMAKE_COMMAND name the build tree and cmake; tests/CMakeLists.txt sets them"
#endif

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::Complete;
using EpiAppTest::LastLine;

// The objects that the loader maps for the program (LD_TRACE_LOADED_OBJECTS: it lists them and
// runs nothing), as "name => path" pairs; a virtual object has no path.
std::vector<std::pair<std::string, std::string>> LoadedObjects(fs::path const& program,
                                                               std::string& listing)
{
  VoTest::ProcessResult const result =
      VoTest::RunProgram({"/usr/bin/env", "LD_TRACE_LOADED_OBJECTS=1", program.string()});
  listing = result.output;
  std::vector<std::pair<std::string, std::string>> objects;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);)
  {
    std::size_t const arrow = line.find(" => ");
    if (arrow == std::string::npos)
    {
      continue;
    }
    std::size_t const first = line.find_first_not_of(" \t");
    std::size_t const end = line.find(" (", arrow);
    objects.emplace_back(line.substr(first, arrow - first),
                         line.substr(arrow + 4, end == std::string::npos ? end : end - arrow - 4));
  }
  return objects;
}

// What OpenBLAS says of the library file it is loaded from: 0 sequential, 1 threaded, 2 OpenMP
// (a process of its own, which loads nothing else of OpenBLAS).
char const* ParallelCheck()
{
  return R"(
import sys, ctypes
print('parallel', ctypes.CDLL(sys.argv[1]).openblas_get_parallel())
)";
}

class EpiInstalledProgram : public testing::Test
{
protected:
  void SetUp() override
  {
    VoTest::ProcessResult const installed = VoTest::RunProgram(
        {VO_CMAKE_COMMAND, "--install", VO_BUILD_TREE, "--prefix", myPrefix.Path().string()});
    ASSERT_EQ(0, installed.exitCode) << installed.output;
  }

  fs::path Installed(std::string const& name) const { return myPrefix.Path() / "bin" / name; }

  // Writes the small example into a fresh folder with the installed make-epi-example, run in
  // that folder and given "." as users name it; returns the Pfile's name, bare.
  std::string WriteExample()
  {
    fs::remove_all(Data());
    fs::create_directory(Data());
    VoTest::ProcessResult const made =
        RunInData("exec \"" + Installed("make-epi-example").string() +
                  "\" . --size 32 --channels 2 --slices 1");
    EXPECT_EQ(0, made.exitCode) << made.output;
    return fs::path(LastLine(made.output)).filename().string();
  }

  fs::path Data() const { return myExample.Path() / "data"; }

  // Runs the shell command with the example's folder as its working directory.
  VoTest::ProcessResult RunInData(std::string const& command) const
  {
    return VoTest::RunProgram({"/bin/sh", "-c", "cd \"$0\" && " + command, Data().string()});
  }

  VoTest::TempDirectory myPrefix{"vo-epi-prefix-"};
  VoTest::TempDirectory myExample{"vo-epi-installed-"};
};

TEST_F(EpiInstalledProgram, InstallsTheProgramAndTheExampleWriterOnly)
{
  EXPECT_EQ(std::vector<std::string>({"bin", "bin/epi-recon", "bin/make-epi-example"}),
            VoTest::ListTree(myPrefix.Path()));
}

// From the example's folder, by the installed path and by a copy alone on PATH, with and
// without a limit of the address space.
TEST_F(EpiInstalledProgram, RunsTheExampleFromAnyFolder)
{
  VoTest::TempDirectory const alone("vo-epi-alone-");
  fs::copy_file(Installed("epi-recon"), alone.Path() / "epi-recon");
  struct Case
  {
    char const* how;
    std::string command;
    bool limited;
  };
  std::string const installed = Installed("epi-recon").string();
  std::string const onPath = "PATH=\"" + alone.Path().string() + ":$PATH\" exec epi-recon";
  Case const cases[] = {
      {"installed", "exec \"" + installed + "\"", false},
      {"installed, ulimit -v 400000", "ulimit -v 400000 && exec \"" + installed + "\"", true},
      {"a copy alone on PATH", onPath, false},
      {"a copy alone on PATH, ulimit -v 400000", "ulimit -v 400000 && " + onPath, true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.how);
    if (c.limited && VoTest::UnderAddressSanitizer())
    {
      continue;  // its shadow memory leaves no room for an address-space limit
    }
    std::string const pfile = WriteExample();
    VoTest::ProcessResult const result = RunInData(c.command + " --file " + pfile + " </dev/null");
    EXPECT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ(Complete, LastLine(result.output)) << result.output;
    EXPECT_TRUE(fs::exists(Data() / "cfls" / "headerIn.hdr")) << result.output;
  }
}

// The run path of an installed program ("" where it has none): readelf's listing of its
// dynamic section.
std::string RunPath(fs::path const& program)
{
  VoTest::ProcessResult const result =
      VoTest::RunProgram({"/usr/bin/readelf", "-d", program.string()});
  std::size_t const at = result.output.find("Library runpath: [");
  if (at == std::string::npos)
  {
    return std::string();
  }
  std::size_t const start = at + 18;
  return result.output.substr(start, result.output.find(']', start) - start);
}

// Each installed program looks for its libraries in absolute folders only: an empty entry of
// its run path would be the working directory, whose files a user does not choose as libraries.
TEST_F(EpiInstalledProgram, RunPathsNameAbsoluteFoldersOnly)
{
  for (char const* name : {"epi-recon", "make-epi-example"})
  {
    SCOPED_TRACE(name);
    std::string const runPath = RunPath(Installed(name));
    EXPECT_FALSE(runPath.empty());
    std::istringstream entries(runPath);
    for (std::string entry; std::getline(entries, entry, ':');)
    {
      EXPECT_THAT(entry, testing::StartsWith("/")) << runPath;
    }
    EXPECT_NE(':', runPath.back()) << runPath;
  }
}

// The loader maps one OpenBLAS for the installed program, the sequential build (found through
// the program's run path, not the system's alternatives, which name the threaded one), and no
// other BLAS or LAPACK beside it.
TEST_F(EpiInstalledProgram, LoadsTheSequentialMatrixLibraryAlone)
{
  std::string listing;
  std::vector<std::pair<std::string, std::string>> const objects =
      LoadedObjects(Installed("epi-recon"), listing);
  std::vector<std::string> openblas;
  for (auto const& object : objects)
  {
    SCOPED_TRACE(object.first);
    EXPECT_THAT(object.second, testing::Not(testing::HasSubstr("openblas-pthread"))) << listing;
    EXPECT_THAT(object.second, testing::Not(testing::HasSubstr("openblas-openmp"))) << listing;
    EXPECT_THAT(object.first, testing::Not(testing::StartsWith("libblas.so"))) << listing;
    EXPECT_THAT(object.first, testing::Not(testing::StartsWith("liblapack.so"))) << listing;
    if (object.first.rfind("libopenblas", 0) == 0)
    {
      openblas.push_back(object.second);
    }
  }
  ASSERT_EQ(1u, openblas.size()) << listing;
  VoTest::ProcessResult const parallel = VoTest::RunPython(ParallelCheck(), {openblas.front()});
  EXPECT_EQ(0, parallel.exitCode) << parallel.output;
  EXPECT_EQ("parallel 0", LastLine(parallel.output)) << openblas.front();
}

}  // namespace
