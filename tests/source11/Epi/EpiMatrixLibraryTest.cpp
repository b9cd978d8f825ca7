// The program under another OpenBLAS than the one it links, found first through LD_LIBRARY_PATH
// (as a cluster's module system sets it). The sequential build linked so that its own calls bind
// within it, whose claims of work buffers never reach the program's: the program finds that out
// by itself, says so in one line, and its export on several threads writes the bytes of the
// usual run. Debian's threaded build under a memory limit: a run ends by itself once its verdict
// is out.
#include <sched.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "source11/Epi/EpiAppTestSupport.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/ResourceLimits.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::Complete;
using EpiAppTest::EpiAppFixture;
using EpiAppTest::LastLine;

// The first four processors that this process may run on (fewer where it may run on fewer), as
// taskset takes them: "2,3,5,6".
std::string FourProcessors()
{
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::string list;
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
  {
    return "0";
  }
  int taken = 0;
  for (int processor = 0; processor < CPU_SETSIZE && taken < 4; ++processor)
  {
    if (CPU_ISSET(processor, &allowed))
    {
      list += (taken++ == 0 ? "" : ",") + std::to_string(processor);
    }
  }
  return list;
}

class EpiMatrixLibrary : public EpiAppFixture
{
};

// An export on four threads of a scan whose regridding, phase correction and reference estimate
// multiply on every thread: under the directly bound library the program's line names the
// library and its calls run one at a time, and every file is the usual run's, byte for byte.
TEST_F(EpiMatrixLibrary, AnExportUnderALibraryWhoseCallsBindWithinItIsTheUsualOne)
{
#ifndef VO_DIRECTLY_BOUND_OPENBLAS_DIR
  GTEST_SKIP() << "no static OpenBLAS archive (libopenblas-serial-dev's libopenblas.a) or no "
                  "libgfortran to link the directly bound library of the test tree from";
#else
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 64;
  spec.acquiredXRes = 80;
  spec.slices = 4;
  spec.channels = 4;
  spec.directions = 3;
  spec.nexTable = {2};
  fs::path const pfile = VoTest::SyntheticEpiScan(spec).Write(Dir());
  std::string const library = std::string(VO_DIRECTLY_BOUND_OPENBLAS_DIR) + "/libopenblas.so.0";
  std::string const line = "The matrix library [" + library +
                           "] claims its work buffers where this program does not see it: its "
                           "calls run one at a time, slower, with the same results.";
  auto const run = [&](std::string const& libraryPath)
  {
    std::vector<std::string> command = {"/usr/bin/env"};
    if (!libraryPath.empty())
    {
      command.push_back("LD_LIBRARY_PATH=" + libraryPath);
    }
    for (std::string const& word :
         {std::string("/usr/bin/taskset"), std::string("-c"), FourProcessors(),
          std::string(VO_EPI_RECON_PROGRAM), std::string("--file"), pfile.string()})
    {
      command.push_back(word);
    }
    return VoTest::RunProgram(command);
  };

  VoTest::ProcessResult const usual = run("");
  ASSERT_EQ(0, usual.exitCode) << usual.output;
  EXPECT_EQ(Complete, LastLine(usual.output)) << usual.output;
  EXPECT_EQ(std::string::npos, usual.output.find("The matrix library [")) << usual.output;
  fs::rename(Cfls(), Dir() / "usual");

  VoTest::ProcessResult const bound = run(VO_DIRECTLY_BOUND_OPENBLAS_DIR);
  ASSERT_EQ(0, bound.exitCode) << bound.output;
  EXPECT_EQ(Complete, LastLine(bound.output)) << bound.output;
  EXPECT_NE(std::string::npos, bound.output.find(line)) << bound.output;
  std::map<std::string, std::string> const files = EpiAppTest::FolderContents(Dir() / "usual");
  EXPECT_GT(files.size(), 30u);
  EXPECT_TRUE(files == EpiAppTest::FolderContents(Cfls())) << "the exports differ";
#endif
}

// Debian's threaded OpenBLAS first on the path and an address-space or data limit, on four
// processors: the library starts a team of three threads as it loads, each of which claims a
// work buffer of 128 MiB as it starts, and retries for ever one that the limit does not hold.
// Every run ends by itself within a bound of its verdict (ten times the second that it takes
// at most), the verdict last: refused with status 1 and the limit named, or complete; its
// standard error holds nothing. Before, a run that printed its refusal never ended: at the exit
// the library waited for its team, one of whose threads retried its buffer for ever.
TEST_F(EpiMatrixLibrary, UnderTheThreadedLibraryAndAMemoryLimitARunEndsAtItsVerdict)
{
  VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN();
#ifndef VO_THREADED_OPENBLAS_DIR
  GTEST_SKIP() << "no threaded OpenBLAS: Debian's libopenblas0-pthread could not be downloaded "
                  "and unpacked into the test tree when it was configured (tests/CMakeLists.txt)";
#else
  enum class Outcome
  {
    Refused,
    Either,
    Completes
  };
  struct Case
  {
    char const* option;
    char const* kilobytes;
    Outcome outcome;
  };
  Case const cases[] = {
      {"-v", "300000", Outcome::Refused},    {"-v", "400000", Outcome::Either},
      {"-v", "550000", Outcome::Either},     {"-d", "300000", Outcome::Either},
      {"-v", "4194304", Outcome::Completes},
  };
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 32;
  spec.acquiredXRes = 40;
  spec.slices = 1;
  spec.channels = 2;
  spec.directions = 3;
  spec.nexTable = {2};
  fs::path const pfile = VoTest::SyntheticEpiScan(spec).Write(Dir());
  std::chrono::seconds const bound(10);
  for (Case const& c : cases)
  {
    std::string const limit = std::string("ulimit ") + c.option + " " + c.kilobytes;
    SCOPED_TRACE(limit);
    fs::remove_all(Cfls());
    fs::remove(Dir() / "ref.h5");
    EpiAppTest::RunEnd const run = EpiAppTest::RunToItsEnd(
        {"/bin/sh", "-c",
         limit + " && LD_LIBRARY_PATH=\"$0\" exec /usr/bin/taskset -c \"$1\" \"$2\" --file \"$3\"",
         VO_THREADED_OPENBLAS_DIR, FourProcessors(), VO_EPI_RECON_PROGRAM, pfile.string()},
        Dir(), "run", {Complete, "Runtime Exception! "}, bound);
    ASSERT_TRUE(run.verdictPrinted) << run.output << run.errors;
    EXPECT_TRUE(run.endedInBound) << "still running " << bound.count()
                                  << " s after its verdict: " << run.output;
    auto const [completed, refused] =
        EpiAppTest::VerdictUnderLimit(run.exitCode, run.output, limit);
    EXPECT_TRUE(completed || refused) << "status " << run.exitCode << ": " << run.output;
    EXPECT_TRUE(c.outcome != Outcome::Refused || refused) << run.output;
    EXPECT_TRUE(c.outcome != Outcome::Completes || completed) << run.output;
    EXPECT_EQ("", run.errors);
  }
#endif
}

}  // namespace
