// The program under a hostile world, run as a batch script runs it: a second run on the same
// directory, the leftovers of a killed run, a full disk and SIGTERM. Each ends with its message
// and status, and no file under a final name is ever partial.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "System/Utilities/TemporarySiblingFile.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "support/BackgroundProcess.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/TestFiles.h"

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;
using namespace EpiAppTest;
using VoSystem::TemporarySiblingFile;

std::string const Complete = "EPI Recon Complete";

bool Has(std::string const& text, std::string const& part)
{
  return text.find(part) != std::string::npos;
}

// Every regular file below the directory with its bytes, the lock file left out.
std::map<std::string, std::string> Contents(fs::path const& directory)
{
  std::map<std::string, std::string> files;
  for (std::string const& name : VoTest::ListTree(directory))
  {
    fs::path const path = directory / name;
    if (fs::is_regular_file(path) && path.filename() != ".epi-recon.lock")
    {
      files[name] = VoTest::ReadFile(path);
    }
  }
  return files;
}

// The files below the directory whose names are those of the system's temporary files.
std::vector<std::string> Temporaries(fs::path const& directory)
{
  std::vector<std::string> found;
  for (std::string const& name : VoTest::ListTree(directory))
  {
    if (TemporarySiblingFile::IsSiblingName(fs::path(name).filename().string()))
    {
      found.push_back(name);
    }
  }
  return found;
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
  ASSERT_EQ(34u, exported.size());  // 16 averages and "headerIn", two files each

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

// The temporary files a killed run left (names of the system's temporary form, in the input's
// directory, "cfls" and "dicomImages") are removed by the next run; nothing else is touched.
TEST_F(EpiReconFaults, TheLeftoversOfAKilledRunAreRemoved)
{
  fs::path const pfile = VoTest::SyntheticEpiScan(SmallScan()).Write(Dir());
  std::vector<fs::path> const leftovers = {Dir() / "ref.h5.tmp4242_0",
                                           Cfls() / "P1_S0_Nex0.cfl.tmp4242_3",
                                           Dir() / "dicomImages" / "Image_00001.dcm.tmp7_12"};
  std::vector<fs::path> const kept = {Dir() / "notes.tmp", Cfls() / "P1_S0_Nex0.cfl.tmp42_x",
                                      Dir() / "dicomImages" / "Image_00001.dcm"};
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
                          "-t", "tmpfs", "-o", "size=64k", "tmpfs", Cfls().string()},
                         60);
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
       Cfls().string(), VO_EPI_RECON_PROGRAM, pfile.string(), after.string()},
      300);
  ASSERT_EQ(0, result.signal) << result.output;
  EXPECT_EQ(1, result.exitCode) << result.output;
  std::vector<std::string> const lines = Lines(result.output, "Runtime Exception! ");
  ASSERT_EQ(1u, lines.size()) << result.output;
  EXPECT_TRUE(Has(lines.front(), "Cannot write the cfl file [" + Cfls().string() + "/P"))
      << lines.front();
  EXPECT_TRUE(Has(lines.front(), "No space left on device")) << lines.front();
  EXPECT_FALSE(Has(result.output, Complete));
  EXPECT_EQ("", IncompletePairs(after));
  EXPECT_TRUE(Temporaries(after).empty());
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

  // On one processor, so that the export is still running when its first file is replaced.
  fs::path const log = Dir() / "run.log";
  VoTest::BackgroundProcess run(
      {"/usr/bin/taskset", "-c", "0", VO_EPI_RECON_PROGRAM, "--file", pfile.string()}, log);
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;)
  {
    struct stat now;
    if (::stat(first.c_str(), &now) == 0 && now.st_ino != before.st_ino)
    {
      break;
    }
    ASSERT_TRUE(run.Running()) << VoTest::ReadFile(log);
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.Stop(std::chrono::seconds(60));
  std::string const output = VoTest::ReadFile(log);
  EXPECT_EQ(SIGTERM, run.Signal()) << output;
  EXPECT_TRUE(Has(output, "Interrupted by SIGTERM: the run was stopped")) << output;
  EXPECT_FALSE(Has(output, Complete)) << output;
  EXPECT_TRUE(Temporaries(Dir()).empty());
  EXPECT_FALSE(fs::exists(Cfls() / "headerIn.hdr"));
  EXPECT_EQ("", IncompletePairs(Cfls()));
  for (auto const& file : Contents(Cfls()))
  {
    auto const found = complete.find(file.first);
    ASSERT_NE(found, complete.end()) << file.first;
    EXPECT_TRUE(found->second == file.second) << file.first;
  }
}

}  // namespace
