// Every run of the program ends, as a batch scheduler expects: under a memory limit it completes
// or fails with a message that names the limit; SIGTERM ends a run that waits where it looks at
// no signal (its standard output a pipe that nobody reads), its temporary files removed; and a
// signal at the first instant of a run ends it by the signal with its line.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "System/Utilities/TemporarySiblingFile.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "support/BackgroundProcess.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/ResourceLimits.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::Complete;
using EpiAppTest::EpiAppFixture;
using EpiAppTest::LastLine;
using VoSystem::TemporarySiblingFile;

// The small diffusion scan of the program's example ("make-epi-example D --size 32 --channels 2
// --slices 1"): ramp-sampled, with its integrated reference.
VoTest::EpiScanSpec ExampleScan()
{
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 32;
  spec.acquiredXRes = 40;
  spec.slices = 1;
  spec.channels = 2;
  spec.t2Phases = 1;
  spec.directions = 3;
  spec.nexTable = {2};
  spec.channelErrors = false;
  return spec;
}

// What the directory holds under the system's temporary names: files "<name>.tmp<pid>_<n>" and
// a first pass's folders "cfls.tmp<pid>_<n>".
std::vector<std::string> RunTemporaries(fs::path const& directory)
{
  std::vector<std::string> found = EpiAppTest::TemporaryNames(directory);
  boost::system::error_code error;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error))
  {
    std::string const name = entry->path().filename().string();
    if (TemporarySiblingFile::IsSiblingName(name) && fs::is_directory(entry->path()))
    {
      found.push_back(name + "/");
    }
  }
  return found;
}

// Whether the process blocks the signal now (its main thread's mask, as /proc shows it).
bool Blocks(pid_t process, int signal)
{
  std::string const status = VoTest::ReadFile("/proc/" + std::to_string(process) + "/status");
  std::size_t const at = status.find("SigBlk:");
  if (at == std::string::npos)
  {
    return false;
  }
  unsigned long long const mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return (mask >> (signal - 1)) & 1u;
}

// A pipe whose buffer is full: a writer to it waits until someone reads.
class FullPipe
{
public:
  FullPipe()
  {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
    {
      throw std::runtime_error("FullPipe: no pipe");
    }
    myRead = ends[0];
    myWrite = ends[1];
    int const flags = ::fcntl(myWrite, F_GETFL);
    ::fcntl(myWrite, F_SETFL, flags | O_NONBLOCK);
    std::string const block(4096, '.');
    while (::write(myWrite, block.data(), block.size()) > 0)
    {
    }
    // The writer gets the descriptor as it blocks.
    ::fcntl(myWrite, F_SETFL, flags);
  }
  ~FullPipe()
  {
    ::close(myRead);
    CloseWriteEnd();
  }
  FullPipe(FullPipe const&) = delete;
  FullPipe& operator=(FullPipe const&) = delete;

  int WriteEnd() const { return myWrite; }
  void CloseWriteEnd()
  {
    if (myWrite >= 0)
    {
      ::close(myWrite);
      myWrite = -1;
    }
  }

private:
  int myRead = -1;
  int myWrite = -1;
};

class EpiRunEnds : public EpiAppFixture
{
protected:
  fs::path Log() const { return Dir() / "run.log"; }
};

// Under an address-space or data limit (`ulimit -v`, `ulimit -d`, as a batch scheduler sets
// them) a run ends by itself: complete, or with status 1 and a last line that names the limit
// ("ulimit -v N"), never by a signal, never waiting for ever. The limit of the example of the
// issue may go either way; a data limit below the matrix library's buffer cannot hold the run,
// four gigabytes of address space hold it on every processor.
TEST_F(EpiRunEnds, AMemoryLimitEndsTheRunWithItsMessageOrCompletes)
{
  VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN();
  enum class Outcome
  {
    Completes,
    Fails,
    Either
  };
  struct Case
  {
    char const* option;
    char const* kilobytes;
    Outcome outcome;
  };
  Case const cases[] = {
      {"-v", "524288", Outcome::Either},
      {"-v", "4194304", Outcome::Completes},
      {"-d", "150000", Outcome::Fails},
      {"-v", "300000", Outcome::Either},
  };
  fs::path const pfile = VoTest::SyntheticEpiScan(ExampleScan()).Write(Dir());
  for (Case const& c : cases)
  {
    std::string const limit = std::string("ulimit ") + c.option + " " + c.kilobytes;
    SCOPED_TRACE(limit);
    fs::remove_all(Cfls());
    fs::remove(Dir() / "ref.h5");
    VoTest::ProcessResult const result =
        VoTest::RunProgram({"/bin/sh", "-c", limit + " && exec \"$0\" --file \"$1\"",
                            VO_EPI_RECON_PROGRAM, pfile.string()});
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(0, result.signal) << result.output;
    std::string const last = LastLine(result.output);
    bool const completed = result.exitCode == 0 && last == Complete;
    bool const failed = result.exitCode == 1 && last.rfind("Runtime Exception! ", 0) == 0 &&
                        last.find(limit) != std::string::npos;
    EXPECT_TRUE(completed || failed) << "status " << result.exitCode << ": " << result.output;
    EXPECT_TRUE(c.outcome != Outcome::Completes || completed) << result.output;
    EXPECT_TRUE(c.outcome != Outcome::Fails || failed) << result.output;
    if (completed)
    {
      EXPECT_TRUE(fs::exists(Cfls() / "headerIn.hdr")) << result.output;
    }
    EXPECT_EQ(std::vector<std::string>(), RunTemporaries(Dir()));
  }
}

// A run whose standard output is a pipe that nobody reads waits in its first write there, where
// it looks at no signal: SIGTERM ends it all the same, by the signal, and what it made under a
// temporary name is gone (the first ScanArchive pass's folder "cfls.tmp<pid>_<n>" among it).
// The directory's lock goes with it: the next run completes.
TEST_F(EpiRunEnds, SigtermEndsARunThatWaitsOnItsOutput)
{
  struct Case
  {
    char const* road;
    // Writes the input; returns it.
    fs::path (*write)(fs::path const& directory);
    // What shows that the run has come to where it waits: made by the run itself.
    bool (*reached)(fs::path const& directory);
  };
  Case const cases[] = {
      {"a Pfile's reference scan",
       [](fs::path const& directory)
       { return VoTest::SyntheticEpiScan(ExampleScan()).Write(directory); },
       [](fs::path const& directory)
       {
         return fs::exists(directory / ".epi-recon.lock");
       }},
      {"a ScanArchive's first pass",
       [](fs::path const& directory)
       { return VoTest::SyntheticScanArchive(VoTest::ScanArchiveSpec()).Write(directory); },
       [](fs::path const& directory)
       {
         for (std::string const& name : RunTemporaries(directory))
         {
           if (name.rfind("cfls.tmp", 0) == 0)
           {
             return true;
           }
         }
         return false;
       }},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.road);
    VoTest::TempDirectory const directory("vo-epi-run-ends-");
    fs::path const input = c.write(directory.Path());
    fs::path const errors = directory.Path() / "errors.log";
    FullPipe output;
    VoTest::BackgroundProcess run({VO_EPI_RECON_PROGRAM, "--file", input.string()},
                                  output.WriteEnd(), errors);
    output.CloseWriteEnd();
    ASSERT_TRUE(VoTest::WaitUntil([&] { return c.reached(directory.Path()) || !run.Running(); }))
        << VoTest::ReadFile(errors);
    ASSERT_TRUE(run.Running()) << "the run ended before it waited: " << VoTest::ReadFile(errors);
    run.Stop(VoTest::LastGuard, SIGTERM);
    EXPECT_EQ(SIGTERM, run.Signal()) << VoTest::ReadFile(errors);
    EXPECT_EQ(std::vector<std::string>(), RunTemporaries(directory.Path()));
    EXPECT_FALSE(fs::exists(directory.Path() / "ref.h5"));
    EXPECT_FALSE(fs::exists(directory.Path() / "cfls" / "sens.hdr"));

    VoTest::ProcessResult const next = EpiAppTest::RunEpiReconOn(input);
    EXPECT_EQ(0, next.exitCode) << next.output;
    EXPECT_EQ(Complete, LastLine(next.output)) << next.output;
  }
}

// A signal at the first instant that a run can be seen to exist (its launcher has blocked the
// signals, before the program's libraries are loaded): every run ends by that signal, with its
// line last.
TEST_F(EpiRunEnds, ASignalAtTheFirstInstantEndsEveryRunWithItsLine)
{
  fs::path const pfile = VoTest::SyntheticEpiScan(ExampleScan()).Write(Dir());
  struct Case
  {
    int signal;
    char const* line;
  };
  Case const cases[] = {
      {SIGTERM, "Interrupted by SIGTERM: the run was stopped and its temporary files removed."},
      {SIGINT, "Interrupted by SIGINT: the run was stopped and its temporary files removed."},
  };
  for (Case const& c : cases)
  {
    for (int runs = 0; runs < 12; ++runs)
    {
      SCOPED_TRACE(std::string(c.line) + ", run " + std::to_string(runs));
      fs::remove(Log());
      VoTest::BackgroundProcess run({VO_EPI_RECON_PROGRAM, "--file", pfile.string()}, Log());
      ASSERT_TRUE(VoTest::WaitUntil([&] { return Blocks(run.Id(), c.signal) || !run.Running(); }));
      run.Stop(VoTest::LastGuard, c.signal);
      std::string const output = VoTest::ReadFile(Log());
      ASSERT_EQ(c.signal, run.Signal()) << output;
      EXPECT_EQ(c.line, LastLine(output)) << output;
      EXPECT_EQ(std::vector<std::string>(), RunTemporaries(Dir()));
    }
  }
}

}  // namespace
