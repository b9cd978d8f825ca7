// Every run of the program ends, as a batch scheduler expects: under a memory limit it completes
// or fails with a message that names the limit, also where /proc is missing; SIGTERM ends a run
// that waits where it looks at no signal (its standard output a pipe that nobody reads), its
// temporary files removed; and a signal at the first instant of a run ends it by the signal,
// leaving nothing, with its line once the program's own code has run; the signals are blocked
// before any library's initialiser runs; and a run ends at its verdict, whatever a library does
// at the process's exit.
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
#include "support/Sanitizers.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#if !defined(VO_EPI_RECON_PROGRAM) || !defined(VO_BLOCKED_SIGNALS_RECORDER) || \
    !defined(VO_HOLD_AT_EXIT)
#error \
    "VO_EPI_RECON_PROGRAM, VO_BLOCKED_SIGNALS_RECORDER and VO_HOLD_AT_EXIT name the program under test and the objects preloaded into it; tests/CMakeLists.txt sets them"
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

// Whether the process runs the program now (its executable, as /proc shows it): it has left
// the test's fork for the program's first instruction.
bool Executes(pid_t process, fs::path const& program)
{
  boost::system::error_code error;
  fs::path const running = fs::read_symlink("/proc/" + std::to_string(process) + "/exe", error);
  return !error && running == fs::canonical(program, error);
}

// Whether this process may run a command in a mount namespace of its own (as root), where it
// can hide /proc from the program.
bool CanHideProc()
{
  VoTest::ProcessResult const result =
      VoTest::RunProgram({"/usr/bin/unshare", "-m", "/bin/sh", "-c", "umount -l /proc"});
  return result.exitCode == 0;
}

// Writes a copy of the program whose pre-initialisation array the loader does not run: the
// entry of its dynamic section that gives the array's size (DT_PREINIT_ARRAYSZ) set to 0.
// False where the program is no 64-bit ELF file with such an entry.
bool CopyWithoutPreinitialisationArray(fs::path const& program, fs::path const& copy)
{
  std::string bytes = VoTest::ReadFile(program);
  Elf64_Ehdr header;
  if (bytes.size() < sizeof(header))
  {
    return false;
  }
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
  {
    return false;
  }
  for (std::size_t i = 0; i < header.e_phnum; ++i)
  {
    Elf64_Phdr segment;
    std::size_t const at = header.e_phoff + i * header.e_phentsize;
    if (at + sizeof(segment) > bytes.size())
    {
      return false;
    }
    std::memcpy(&segment, bytes.data() + at, sizeof(segment));
    if (segment.p_type != PT_DYNAMIC || segment.p_offset + segment.p_filesz > bytes.size())
    {
      continue;
    }
    for (std::size_t entryAt = segment.p_offset;
         entryAt + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
         entryAt += sizeof(Elf64_Dyn))
    {
      Elf64_Dyn entry;
      std::memcpy(&entry, bytes.data() + entryAt, sizeof(entry));
      if (entry.d_tag == DT_NULL)
      {
        break;
      }
      if (entry.d_tag == DT_PREINIT_ARRAYSZ)
      {
        entry.d_un.d_val = 0;
        std::memcpy(&bytes[entryAt], &entry, sizeof(entry));
        VoTest::WriteFile(copy, bytes);
        fs::permissions(copy, fs::owner_all);
        return true;
      }
    }
  }
  return false;
}

// SIGINT and SIGTERM unblocked in the calling thread for one scope: a program that it starts
// begins with them unblocked, whatever this process blocks.
class UnblockedInterruptions
{
public:
  UnblockedInterruptions()
  {
    sigset_t signals;
    ::sigemptyset(&signals);
    ::sigaddset(&signals, SIGINT);
    ::sigaddset(&signals, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &signals, &myFormer);
  }
  ~UnblockedInterruptions() { ::pthread_sigmask(SIG_SETMASK, &myFormer, nullptr); }
  UnblockedInterruptions(UnblockedInterruptions const&) = delete;
  UnblockedInterruptions& operator=(UnblockedInterruptions const&) = delete;

private:
  sigset_t myFormer;
};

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
// ("ulimit -v N"), never by a signal, never waiting for ever; its standard error holds nothing
// (a refusal at the run's start once added an assertion of the option store, which the
// refusal's exception asked for a switch before the command line was read). The limit of the
// example of the issue may go either way; a data limit below the matrix library's buffer cannot
// hold the run, four gigabytes of address space hold it on every processor. Where /proc is missing
// (a container that does not mount it), the run cannot read what it uses: it runs on one thread,
// which 400000 kilobytes hold, and it is started by its name through PATH from the data's
// folder, where a program of the name that an earlier version executed never runs.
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
    bool withoutProc;
  };
  Case const cases[] = {
      {"-v", "524288", Outcome::Either, false},   {"-v", "4194304", Outcome::Completes, false},
      {"-d", "150000", Outcome::Fails, false},    {"-v", "300000", Outcome::Either, false},
      {"-v", "400000", Outcome::Completes, true}, {"-v", "300000", Outcome::Either, true},
      {"-d", "150000", Outcome::Fails, true},
  };
  fs::path const pfile = VoTest::SyntheticEpiScan(ExampleScan()).Write(Dir());
  fs::path const stranger = Dir() / "epi-recon-run";
  VoTest::WriteFile(stranger, "#!/bin/sh\ntouch \"$(dirname \"$0\")/stranger-ran\"\n");
  fs::permissions(stranger, fs::owner_all);
  bool const canHideProc = CanHideProc();
  fs::path const errors = Dir() / "errors.txt";
  for (Case const& c : cases)
  {
    std::string const limit = std::string("ulimit ") + c.option + " " + c.kilobytes;
    SCOPED_TRACE(limit + (c.withoutProc ? ", without /proc" : ""));
    if (c.withoutProc && !canHideProc)
    {
      continue;  // only root hides /proc in a mount namespace of its own
    }
    fs::remove_all(Cfls());
    fs::remove(Dir() / "ref.h5");
    fs::remove(errors);
    std::vector<std::string> command = {"/bin/sh",
                                        "-c",
                                        limit + " && exec \"$0\" --file \"$1\" 2>\"$2\"",
                                        VO_EPI_RECON_PROGRAM,
                                        pfile.string(),
                                        errors.string()};
    if (c.withoutProc)
    {
      command = {"/usr/bin/unshare",
                 "-m",
                 "/bin/sh",
                 "-c",
                 "umount -l /proc && cd \"$0\" && " + limit + " && PATH=\"$1:$PATH\" exec " +
                     fs::path(VO_EPI_RECON_PROGRAM).filename().string() + " --file \"$2\" 2>\"$3\"",
                 Dir().string(),
                 fs::path(VO_EPI_RECON_PROGRAM).parent_path().string(),
                 pfile.filename().string(),
                 errors.string()};
    }
    VoTest::ProcessResult const result = VoTest::RunProgram(command);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(0, result.signal) << result.output;
    auto const [completed, failed] =
        EpiAppTest::VerdictUnderLimit(result.exitCode, result.output, limit);
    EXPECT_TRUE(completed || failed) << "status " << result.exitCode << ": " << result.output;
    EXPECT_TRUE(c.outcome != Outcome::Completes || completed) << result.output;
    EXPECT_TRUE(c.outcome != Outcome::Fails || failed) << result.output;
    EXPECT_EQ("", VoTest::ReadFile(errors));
    if (completed)
    {
      EXPECT_TRUE(fs::exists(Cfls() / "headerIn.hdr")) << result.output;
    }
    EXPECT_EQ(std::vector<std::string>(), RunTemporaries(Dir()));
    EXPECT_FALSE(fs::exists(Dir() / "stranger-ran"));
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

// A signal at the first instant of a run: from the program's first instruction, while the
// system still loads its libraries, the signal ends the run by itself, before anything is
// written; once the program's own code has run (it blocks the signals from its
// pre-initialisation array, before any library starts), the run stops and prints its line last.
// Either way it ends by that signal and leaves nothing.
TEST_F(EpiRunEnds, ASignalAtTheFirstInstantEndsEveryRunLeavingNothing)
{
  fs::path const pfile = VoTest::SyntheticEpiScan(ExampleScan()).Write(Dir());
  struct Case
  {
    int signal;
    char const* line;
    bool onceBlocked;  // false: sent as soon as the process runs the program
  };
  Case const cases[] = {
      {SIGTERM, "Interrupted by SIGTERM: the run was stopped and its temporary files removed.",
       false},
      {SIGINT, "Interrupted by SIGINT: the run was stopped and its temporary files removed.",
       false},
      {SIGTERM, "Interrupted by SIGTERM: the run was stopped and its temporary files removed.",
       true},
      {SIGINT, "Interrupted by SIGINT: the run was stopped and its temporary files removed.", true},
  };
  for (Case const& c : cases)
  {
    for (int runs = 0; runs < 6; ++runs)
    {
      SCOPED_TRACE(std::string(c.line) + (c.onceBlocked ? ", once blocked" : ", at once") +
                   ", run " + std::to_string(runs));
      fs::remove(Log());
      VoTest::BackgroundProcess run({VO_EPI_RECON_PROGRAM, "--file", pfile.string()}, Log());
      ASSERT_TRUE(VoTest::WaitUntil(
          [&]
          {
            return (c.onceBlocked ? Blocks(run.Id(), c.signal)
                                  : Executes(run.Id(), VO_EPI_RECON_PROGRAM)) ||
                   !run.Running();
          }));
      run.Stop(VoTest::LastGuard, c.signal);
      std::string const output = VoTest::ReadFile(Log());
      ASSERT_EQ(c.signal, run.Signal()) << output;
      if (c.onceBlocked || !output.empty())
      {
        EXPECT_EQ(c.line, LastLine(output)) << output;
      }
      EXPECT_EQ(std::vector<std::string>(), RunTemporaries(Dir()));
    }
  }
}

// The program blocks SIGINT and SIGTERM from its pre-initialisation array, before the
// initialiser of any library runs, so that a signal in that time waits for the program's own
// handling: an object preloaded into the program records what is blocked when its initialiser
// runs, among the libraries' ones. A copy whose array the loader skips (the block then starts in
// main) shows that the record tells the two apart; not under the sanitizers, whose runtime starts
// from the same array (a copy without it hangs).
TEST_F(EpiRunEnds, TheSignalsAreBlockedBeforeAnyLibraryStarts)
{
  fs::path const copy = Dir() / "epi-recon-without-preinit";
  ASSERT_TRUE(CopyWithoutPreinitialisationArray(VO_EPI_RECON_PROGRAM, copy));
  struct Case
  {
    char const* program;
    fs::path path;
    char const* record;
    bool withSanitizers;
  };
  Case const cases[] = {
      {"the program", VO_EPI_RECON_PROGRAM, "SIGINT 1 SIGTERM 1\n", true},
      {"a copy without its pre-initialisation array", copy, "SIGINT 0 SIGTERM 0\n", false},
  };
  fs::path const record = Dir() / "blocked-signals.txt";
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.program);
    if (VoTest::UnderAddressSanitizer() && !c.withSanitizers)
    {
      continue;
    }
    fs::remove(record);
    VoTest::ProcessResult const result = [&]
    {
      UnblockedInterruptions const unblocked;
      return VoTest::RunProgram({"/usr/bin/env",
                                 std::string("LD_PRELOAD=") + VO_BLOCKED_SIGNALS_RECORDER,
                                 "VO_TEST_BLOCKED_SIGNALS_FILE=" + record.string(), c.path.string(),
                                 "--file", (Dir() / "none").string()});
    }();
    // The run itself: no such input.
    EXPECT_EQ(1, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("doesn't exist!")) << result.output;
    EXPECT_EQ(c.record, fs::exists(record) ? VoTest::ReadFile(record) : "(no record)");
  }
}

// A run ends once its verdict is out, with the run's status, whatever a library does in its
// clean-up at the process's exit: a library preloaded into the program waits there for ever, as
// a threaded OpenBLAS waits for a thread of its team that retries its work buffer for ever. The
// run has one second to end after its verdict; the bound is ten times that. Its outputs are
// complete and no temporary file is left: everything is done before the verdict.
TEST_F(EpiRunEnds, ARunEndsAtItsVerdictWhateverALibraryDoesAtExit)
{
  struct Case
  {
    char const* run;
    std::vector<std::string> arguments;
    int status;
    char const* verdict;
  };
  fs::path const pfile = VoTest::SyntheticEpiScan(ExampleScan()).Write(Dir());
  Case const cases[] = {
      {"complete", {"--file", pfile.string()}, 0, "EPI Recon Complete"},
      {"failed", {"--file", (Dir() / "none").string()}, 1, "Runtime Exception! "},
      {"nothing to reconstruct",
       {"--file", pfile.string(), "--pipeline", "None"},
       2,
       "No pipeline is named \"None\""},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.run);
    fs::remove_all(Cfls());
    std::vector<std::string> command = {
        "/usr/bin/env", std::string("LD_PRELOAD=") + VO_HOLD_AT_EXIT, VO_EPI_RECON_PROGRAM};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    EpiAppTest::RunEnd const run =
        EpiAppTest::RunToItsEnd(command, Dir(), "held", {c.verdict}, std::chrono::seconds(10));
    ASSERT_TRUE(run.verdictPrinted) << run.output << run.errors;
    EXPECT_TRUE(run.endedInBound) << run.output;
    EXPECT_EQ(c.status, run.exitCode) << run.output << run.errors;
    EXPECT_EQ(0, run.signal);
    EXPECT_EQ(0u, LastLine(run.output).rfind(c.verdict, 0)) << run.output;
    EXPECT_EQ(c.status == 0, fs::exists(Cfls() / "headerIn.hdr"));
    EXPECT_EQ(std::vector<std::string>(), RunTemporaries(Dir()));
  }
}

}  // namespace
