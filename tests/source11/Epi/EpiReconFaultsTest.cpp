// The program under a hostile world, run as a batch script runs it: a second run on the same
// directory, the leftovers of a killed run beside other programs' files, an unrecognised input,
// a second user in a shared directory, a full disk, and SIGINT or SIGTERM during the work and
// at a terminal. Each ends with its message and status, no file under a final name is ever
// partial, and no file of anyone else's is touched.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source11/Epi/EpiAppTestSupport.h"
#include "support/BackgroundProcess.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

extern char** environ;

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::Complete;
using EpiAppTest::EpiAppFixture;
using EpiAppTest::Lines;
using EpiAppTest::RunEpiReconOn;

bool Has(std::string const& text, std::string const& part)
{
  return text.find(part) != std::string::npos;
}

// The first processor that this process may run on (its affinity); -1 when it cannot be read.
int OneAllowedProcessor()
{
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
  {
    for (int processor = 0; processor < CPU_SETSIZE; ++processor)
    {
      if (CPU_ISSET(processor, &allowed))
      {
        return processor;
      }
    }
  }
  return -1;
}

// Every regular file below the directory with its bytes, the lock file left out.
std::map<std::string, std::string> Contents(fs::path const& directory)
{
  std::map<std::string, std::string> files = EpiAppTest::FolderContents(directory);
  files.erase(".epi-recon.lock");
  return files;
}

// Every ".hdr" of the directory has its ".cfl" holding exactly the values its dimensions
// count: "" when so, else what is wrong.
std::string IncompletePairs(fs::path const& cfls)
{
  std::string problems;
  for (std::string const& name : VoTest::ListTree(cfls))
  {
    fs::path const header = cfls / name;
    if (header.extension() != ".hdr")
    {
      continue;
    }
    std::string const text = VoTest::ReadFile(header);
    std::size_t const at = text.find("# Dimensions\n");
    if (at == std::string::npos)
    {
      problems += name + ": no dimensions; ";
      continue;
    }
    std::istringstream values(text.substr(at + 13, text.find('\n', at + 13) - at - 13));
    std::uintmax_t count = 1;
    for (long extent = 0; values >> extent;)
    {
      count *= static_cast<std::uintmax_t>(extent);
    }
    fs::path data = header;
    data.replace_extension(".cfl");
    boost::system::error_code error;
    std::uintmax_t const size = fs::file_size(data, error);
    if (error || size != count * 8)
    {
      problems += name + ": data of " + std::to_string(error ? 0 : size) + " bytes; ";
    }
  }
  return problems;
}

class EpiReconFaults : public EpiAppFixture
{
protected:
  // A small diffusion scan with its integrated reference; 16 averages of 24 kB each.
  static VoTest::EpiScanSpec SmallScan()
  {
    VoTest::EpiScanSpec spec;
    spec.xRes = spec.yRes = 32;
    spec.slices = 2;
    spec.channels = 3;
    spec.t2Nexes = 2;
    spec.directions = 2;
    spec.nexTable = {2, 1};
    return spec;
  }
};

// A second run on a directory that a run holds is refused at once and changes nothing; once
// the lock is free, a run writes the same bytes as a lone run.
TEST_F(EpiReconFaults, ASecondRunIsRefusedAndChangesNothing)
{
  fs::path const pfile = VoTest::SyntheticEpiScan(SmallScan()).Write(Dir());
  VoTest::ProcessResult const lone = RunEpiReconOn(pfile);
  ASSERT_EQ(0, lone.exitCode) << lone.output;
  std::map<std::string, std::string> const written = Contents(Dir());
  std::map<std::string, std::string> const exported = Contents(Cfls());
  // 16 averages and "headerIn", two files each, and the folder's record of the Pfile
  ASSERT_EQ(35u, exported.size());
  EXPECT_THAT(exported.at("input.txt"),
              testing::HasSubstr("\nfile " + pfile.filename().string() + "\nkind Pfile\n"));

  // The test is the first run: it holds the directory's lock.
  int const lock = ::open((Dir() / ".epi-recon.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(0, ::flock(lock, LOCK_EX | LOCK_NB));
  struct stat before;
  ASSERT_EQ(0, ::stat((Cfls() / "headerIn.hdr").c_str(), &before));
  VoTest::ProcessResult const second = RunEpiReconOn(pfile);
  EXPECT_EQ(1, second.exitCode) << second.output;
  std::vector<std::string> const lines = Lines(second.output, "Runtime Exception! ");
  ASSERT_EQ(1u, lines.size()) << second.output;
  EXPECT_TRUE(
      Has(lines.front(), "Another run of epi-recon holds the directory [" + Dir().string() + "]"))
      << second.output;
  EXPECT_FALSE(Has(second.output, Complete)) << second.output;
  EXPECT_EQ(written, Contents(Dir()));
  struct stat after;
  ASSERT_EQ(0, ::stat((Cfls() / "headerIn.hdr").c_str(), &after));
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_ino, after.st_ino);
  ::close(lock);

  VoTest::ProcessResult const third = RunEpiReconOn(pfile);
  ASSERT_EQ(0, third.exitCode) << third.output;
  EXPECT_EQ(exported, Contents(Cfls()));
  EXPECT_TRUE(fs::exists(Dir() / ".epi-recon.lock"));
}

// Files of other programs beside a scan, among them names of the system's temporary form.
std::vector<fs::path> ForeignFiles(fs::path const& directory)
{
  return {directory / "notes.tmp",
          directory / "notes.txt.tmp77_1",
          directory / "other.tmp1_2",
          directory / "cfls" / "P1_S0_Nex0.cfl.tmp42_x",
          directory / "cfls" / "res.cfl.tmp3_3",
          directory / "cfls" / "mine.hdr.tmp5_5",
          directory / "dicomImages" / "Image_00001.dcm",
          directory / "dicomImages" / "Image_00001.png.tmp1_1",
          directory / "cfls.tmp6_6" / "notes.txt"};
}

// The temporary files a killed run left under the names of the program's own outputs (in the
// input's directory, "cfls" and "dicomImages", and a first ScanArchive pass's folder) are
// removed by the next run; other programs' files stay, whatever their names.
TEST_F(EpiReconFaults, TheLeftoversOfAKilledRunAreRemoved)
{
  fs::path const pfile = VoTest::SyntheticEpiScan(SmallScan()).Write(Dir());
  std::vector<fs::path> const leftovers = {Dir() / "ref.h5.tmp4242_0",
                                           Cfls() / "P1_S0_Nex0.cfl.tmp4242_3",
                                           Cfls() / "headerIn.hdr.tmp4242_4",
                                           Dir() / "dicomImages" / "Image_00001.dcm.tmp7_12",
                                           Dir() / "cfls.tmp4242_5" / "sens.cfl",
                                           Dir() / "cfls.tmp4242_5" / "sens.hdr.tmp4242_6",
                                           Dir() / "cfls.tmp6_6" / "sens.hdr"};
  std::vector<fs::path> const kept = ForeignFiles(Dir());
  for (fs::path const& file : leftovers)
  {
    VoTest::WriteFile(file, "left by a killed run");
  }
  for (fs::path const& file : kept)
  {
    VoTest::WriteFile(file, "the user's");
  }
  // A directory of that name form is not a leftover of the writers.
  fs::create_directories(Dir() / "folder.tmp1_1");

  VoTest::ProcessResult const result = RunEpiReconOn(pfile);
  ASSERT_EQ(0, result.exitCode) << result.output;
  for (fs::path const& file : leftovers)
  {
    EXPECT_FALSE(fs::exists(file)) << file;
  }
  for (fs::path const& file : kept)
  {
    EXPECT_EQ("the user's", VoTest::ReadFile(file)) << file;
  }
  EXPECT_TRUE(fs::is_directory(Dir() / "folder.tmp1_1"));
  EXPECT_FALSE(fs::exists(Dir() / "cfls.tmp4242_5"));
}

// An input that is neither a Pfile nor a ScanArchive (an empty file, a file under a
// ScanArchive's name that HDF5 cannot open): the run fails before it touches the directory,
// which keeps every file (even those of the program's own temporary names) and gets no lock
// file.
TEST_F(EpiReconFaults, AnUnrecognisedInputTouchesNothing)
{
  struct Case
  {
    char const* name;
    char const* content;
    char const* message;  // after the input's path
  };
  Case const cases[] = {{"P00000.7", "", "] is empty."},
                        {"ScanArchive_1.h5", "no HDF5 file", " could not be opened"}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    VoTest::TempDirectory const directory("vo-epi-app-");
    std::vector<fs::path> files = ForeignFiles(directory.Path());
    files.push_back(directory.Path() / "ref.h5.tmp4242_0");
    files.push_back(directory.Path() / "cfls" / "P1_S0_Nex0.cfl.tmp4242_3");
    for (fs::path const& file : files)
    {
      VoTest::WriteFile(file, "someone's");
    }
    fs::path const input = directory.Path() / c.name;
    VoTest::WriteFile(input, c.content);

    VoTest::ProcessResult const result = RunEpiReconOn(input);
    EXPECT_EQ(1, result.exitCode) << result.output;
    EXPECT_TRUE(Has(result.output, input.string() + c.message)) << result.output;
    for (fs::path const& file : files)
    {
      EXPECT_EQ("someone's", VoTest::ReadFile(file)) << file;
    }
    EXPECT_FALSE(fs::exists(directory.Path() / ".epi-recon.lock"));
  }
}

// A directory that a group shares: a first run as root with umask 000 leaves its outputs, the
// lock file among them, writable by everyone; another user's run there completes, also where
// the lock file is one that this user cannot write (made by an earlier version, mode 0644).
TEST_F(EpiReconFaults, AnotherUserRunsWhereTheFirstRan)
{
  if (::geteuid() != 0)
  {
    GTEST_SKIP() << "runs the program as a second user (uid 65534): needs root";
  }
  fs::path const pfile = VoTest::SyntheticEpiScan(SmallScan()).Write(Dir());
  // The program where the other user can run it, in a directory everyone may write.
  fs::path const program = EpiAppTest::CopyEpiRecon(Dir());
  fs::permissions(Dir(), fs::perms(0777));
  fs::permissions(pfile, fs::perms(0644));
  mode_t const saved = ::umask(0);
  VoTest::ProcessResult const first =
      VoTest::RunProgram({program.string(), "--file", pfile.string()});
  ::umask(saved);
  ASSERT_EQ(0, first.exitCode) << first.output;
  fs::path const lock = Dir() / ".epi-recon.lock";
  struct stat status;
  ASSERT_EQ(0, ::stat(lock.c_str(), &status));
  EXPECT_EQ(0666u, status.st_mode & 0777u);

  for (mode_t const mode : {0666u, 0644u})
  {
    SCOPED_TRACE("lock file mode " + std::to_string(mode));
    ASSERT_EQ(0, ::chmod(lock.c_str(), mode));
    VoTest::ProcessResult const other = VoTest::RunProgram(
        VoTest::AsAnotherUser({program.string(), "--file", pfile.string()}, Dir()));
    EXPECT_EQ(0, other.exitCode) << other.output;
    EXPECT_TRUE(Has(other.output, Complete)) << other.output;
  }
}

// A disk that fills during the export (a small file system mounted over "cfls" in a mount
// namespace of its own): the run ends with the file and the system's reason and status 1, not
// by a signal; every pair under its final name is whole, "headerIn" is absent and no
// temporary file stays.
TEST_F(EpiReconFaults, AFullDiskEndsWithTheFileAndTheReason)
{
  fs::create_directories(Cfls());
  VoTest::ProcessResult const probe =
      VoTest::RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/mount",
                          "-t", "tmpfs", "-o", "size=64k", "tmpfs", Cfls().string()});
  if (probe.exitCode != 0)
  {
    GTEST_SKIP() << "a file system cannot be mounted in a mount namespace here: " << probe.output;
  }
  fs::path const pfile = VoTest::SyntheticEpiScan(SmallScan()).Write(Dir());
  fs::path const after = Dir() / "after";
  fs::create_directories(after);
  // In the namespace: the small file system over "cfls", the run, then a copy of what the run
  // left there (the file system goes with the namespace). Paths are positional parameters.
  char const* const script =
      "mount -t tmpfs -o size=200k tmpfs \"$1\" || exit 99\n"
      "\"$2\" --file \"$3\"\n"
      "status=$?\n"
      "cp -a \"$1\"/. \"$4\"/ || exit 98\n"
      "exit $status\n";
  VoTest::ProcessResult const result = VoTest::RunProgram(
      {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
       Cfls().string(), VO_EPI_RECON_PROGRAM, pfile.string(), after.string()});
  ASSERT_EQ(0, result.signal) << result.output;
  EXPECT_EQ(1, result.exitCode) << result.output;
  std::vector<std::string> const lines = Lines(result.output, "Runtime Exception! ");
  ASSERT_EQ(1u, lines.size()) << result.output;
  EXPECT_TRUE(Has(lines.front(), "Cannot write the cfl file [" + Cfls().string() + "/P"))
      << lines.front();
  EXPECT_TRUE(Has(lines.front(), "No space left on device")) << lines.front();
  EXPECT_FALSE(Has(result.output, Complete));
  EXPECT_EQ("", IncompletePairs(after));
  EXPECT_TRUE(EpiAppTest::TemporaryNames(after).empty());
  EXPECT_FALSE(fs::exists(after / "headerIn.hdr"));
  EXPECT_FALSE(fs::exists(after / "headerIn.cfl"));
  EXPECT_FALSE(VoTest::ListTree(after).empty()) << "the disk filled before the first average";
}

// SIGTERM in the middle of the export: the run stops, says so, removes its temporary files and
// ends by SIGTERM; every file under its final name is whole (the bytes of the earlier complete
// run of the same scan), and "headerIn" is absent.
TEST_F(EpiReconFaults, SigtermStopsTheRunAndEndsByTheSignal)
{
  VoTest::EpiScanSpec spec;
  spec.slices = 4;
  spec.channels = 8;
  spec.t2Nexes = 2;
  spec.directions = 6;
  spec.nexTable = {2};
  fs::path const pfile = VoTest::SyntheticEpiScan(spec).Write(Dir());
  VoTest::ProcessResult const earlier = RunEpiReconOn(pfile);
  ASSERT_EQ(0, earlier.exitCode) << earlier.output;
  std::map<std::string, std::string> const complete = Contents(Cfls());
  fs::path const first = Cfls() / "P1_S0_Nex0.cfl";
  struct stat before;
  ASSERT_EQ(0, ::stat(first.c_str(), &before));

  // On one processor, so that the export is still running when its first file is replaced: one
  // of those that this test may use (a container's cpuset may leave out any of them).
  int const processor = OneAllowedProcessor();
  ASSERT_LE(0, processor);
  fs::path const log = Dir() / "run.log";
  VoTest::BackgroundProcess run({"/usr/bin/taskset", "-c", std::to_string(processor),
                                 VO_EPI_RECON_PROGRAM, "--file", pfile.string()},
                                log);
  auto const replaced = [&]
  {
    struct stat now;
    return ::stat(first.c_str(), &now) == 0 && now.st_ino != before.st_ino;
  };
  ASSERT_TRUE(VoTest::WaitUntil([&] { return replaced() || !run.Running(); }))
      << VoTest::ReadFile(log);
  ASSERT_TRUE(replaced()) << VoTest::ReadFile(log);
  run.Stop(VoTest::LastGuard);
  std::string const output = VoTest::ReadFile(log);
  EXPECT_EQ(SIGTERM, run.Signal()) << output;
  EXPECT_TRUE(Has(output, "Interrupted by SIGTERM: the run was stopped")) << output;
  EXPECT_FALSE(Has(output, Complete)) << output;
  EXPECT_TRUE(EpiAppTest::TemporaryNames(Dir()).empty());
  EXPECT_FALSE(fs::exists(Cfls() / "headerIn.hdr"));
  EXPECT_EQ("", IncompletePairs(Cfls()));
  for (auto const& file : Contents(Cfls()))
  {
    auto const found = complete.find(file.first);
    ASSERT_NE(found, complete.end()) << file.first;
    EXPECT_TRUE(found->second == file.second) << file.first;
  }
}

// SIGINT while the workers estimate a reference scan's slices: every run ends by the signal,
// with no temporary file and no "ref.h5". Each run is signalled as soon as its second slice is
// being submitted, while workers are inside their jobs, and the run leaves while they finish.
TEST_F(EpiReconFaults, SigintDuringTheReferenceScanEndsEveryRunByTheSignal)
{
  VoTest::EpiScanSpec spec;
  spec.referenceScan = true;
  spec.xRes = spec.yRes = 128;
  spec.slices = 12;
  spec.channels = 16;
  fs::path const pfile = VoTest::SyntheticEpiScan(spec).Write(Dir());
  fs::path const log = Dir() / "run.log";
  for (int runs = 0; runs < 20; ++runs)
  {
    SCOPED_TRACE("run " + std::to_string(runs));
    fs::remove(log);
    VoTest::BackgroundProcess run({VO_EPI_RECON_PROGRAM, "--file", pfile.string()}, log);
    ASSERT_TRUE(run.WaitForOutput("Processing Slice 1 : Channel 0")) << VoTest::ReadFile(log);
    run.Stop(VoTest::LastGuard, SIGINT);
    std::string const output = VoTest::ReadFile(log);
    ASSERT_EQ(SIGINT, run.Signal()) << output;
    EXPECT_TRUE(Has(output, "Interrupted by SIGINT: the run was stopped")) << output;
    EXPECT_FALSE(fs::exists(Dir() / "ref.h5"));
    EXPECT_EQ(std::vector<std::string>(), EpiAppTest::TemporaryNames(Dir()));
  }
}

// A failed run whose standard input is a terminal waits for a key; SIGTERM ends the wait, by
// the signal (a run that still waits after the last guard has not seen it).
TEST_F(EpiReconFaults, AFailedRunWaitingAtATerminalEndsBySigterm)
{
  fs::path const empty = Dir() / "P00000.7";
  VoTest::WriteFile(empty, "");
  int const terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  ASSERT_EQ(0, ::grantpt(terminal));
  ASSERT_EQ(0, ::unlockpt(terminal));
  std::string const device = ::ptsname(terminal);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, device.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  std::vector<std::string> arguments = {VO_EPI_RECON_PROGRAM, "--file", empty.string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments)
  {
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  int const spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(0, spawned);

  // What the run writes at the terminal, up to its message.
  std::string output;
  auto const guard = std::chrono::steady_clock::now() + VoTest::LastGuard;
  while (!Has(output, "Runtime Exception! ") && std::chrono::steady_clock::now() < guard)
  {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0)
    {
      char buffer[4096];
      ssize_t const n = ::read(terminal, buffer, sizeof(buffer));
      if (n <= 0)
      {
        break;
      }
      output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  EXPECT_TRUE(Has(output, "Runtime Exception! ")) << output;
  ::kill(child, SIGTERM);
  int status = 0;
  bool const ended = VoTest::WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
  if (!ended)
  {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(terminal);
  EXPECT_TRUE(ended) << "still waiting " << VoTest::LastGuardSeconds
                     << " seconds after SIGTERM: " << output;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << output;
}

}  // namespace
