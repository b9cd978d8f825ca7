// An archive that changes while a run reads it: a sync tool renames the next archive over the
// input's name, or copies another over it with its times. Each pass takes its bytes from the
// file that it has open and compares the export folder's record with that file, not with what
// the path names later: a pass whose path names another file before it ends is refused, and an
// image pass reads the archive again wherever the file system's change time is not the
// kernel's own (on exFAT through FUSE, `cp -p` keeps every part of a file's stamp).
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Utilities/FileDigest.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/ExportRecord.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

#ifndef VO_SWAP_AT_RUN_STEPS
#error \
    "VO_SWAP_AT_RUN_STEPS names the object preloaded into the program; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;

// The program on the archive with the object preloaded that renames files at steps of the run,
// as the assignments say ("VO_SWAP_AT_LOCK=FROM|TO", ...).
VoTest::ProcessResult RunReplacing(fs::path const& archive, std::vector<std::string> const& swaps)
{
  std::vector<std::string> command = {"/usr/bin/env",
                                      std::string("LD_PRELOAD=") + VO_SWAP_AT_RUN_STEPS};
  command.insert(command.end(), swaps.begin(), swaps.end());
  command.insert(command.end(), {VO_EPI_RECON_PROGRAM, "--file", archive.string()});
  return VoTest::RunProgram(command);
}

// "NAME=FROM|TO".
std::string Swap(std::string const& name, fs::path const& from, fs::path const& to)
{
  return name + "=" + from.string() + "|" + to.string();
}

// Another scan of the same exam and series, without a series UID either: another geometry.
VoTest::ScanArchiveSpec ObliqueSpec()
{
  VoTest::ScanArchiveSpec spec;
  spec.obliqueDegrees = 33.3f;
  return spec;
}

class EpiArchiveChanges : public EpiAppTest::EpiAppFixture
{
protected:
  // Both passes of the archive in its folder; the image pass's output.
  static VoTest::ProcessResult BothPassesOf(VoTest::SyntheticScanArchive const& scan,
                                            fs::path const& archive)
  {
    VoTest::ProcessResult const maps = EpiAppTest::RunEpiReconOn(archive);
    EXPECT_EQ(0, maps.exitCode) << maps.output;
    scan.RunScript("res", {(archive.parent_path() / "cfls" / "res").string()});
    return EpiAppTest::RunEpiReconOn(archive);
  }
};

// The first pass records the digest of the file whose maps it writes; a pass whose path names
// another file once the run has the archive open is refused before it writes anything.
TEST_F(EpiArchiveChanges, TheFirstPassRecordsTheFileWhoseMapsItWrites)
{
  VoTest::SyntheticScanArchive const first{VoTest::ScanArchiveSpec()};
  VoTest::SyntheticScanArchive const other(ObliqueSpec());
  fs::path const clean = Dir() / "clean";
  fs::create_directories(clean);
  fs::path const cleanArchive = first.Write(clean);
  ASSERT_EQ(0, EpiAppTest::RunEpiReconOn(cleanArchive).exitCode);
  boost::optional<VoSystem::FileDigest> const recorded =
      VoRecon::Epi::RecordedExportInput(clean / "cfls").content;
  ASSERT_TRUE(recorded);
  EXPECT_EQ(VoTest::XxhsumDigest(cleanArchive), recorded->Hex());
  fs::path const staging = Dir() / "staging";
  fs::create_directories(staging);
  fs::path const otherArchive = other.Write(staging);

  // Replaced once the run has it open, and left so.
  {
    fs::path const folder = Dir() / "replaced";
    fs::create_directories(folder);
    fs::path const archive = folder / cleanArchive.filename();
    fs::copy_file(cleanArchive, archive);
    fs::copy_file(otherArchive, folder / "next.h5");
    std::map<std::string, std::string> expected = EpiAppTest::FolderContents(folder);
    expected[archive.filename().string()] = expected["next.h5"];
    expected.erase("next.h5");
    expected[".epi-recon.lock"] = "";
    VoTest::ProcessResult const refused =
        RunReplacing(archive, {Swap("VO_SWAP_AT_LOCK", folder / "next.h5", archive)});
    EXPECT_EQ(1, refused.exitCode) << refused.output;
    EXPECT_THAT(EpiAppTest::LastLine(refused.output),
                testing::HasSubstr("ScanArchive [" + archive.string() +
                                   "] changed while this run read it: its path names another "
                                   "file now. Run it again once the file stays as it is."));
    EXPECT_EQ(expected, EpiAppTest::FolderContents(folder));
  }
}

// The image pass: it takes the export folder's results only for the file that it has open, which
// its path names still: an archive renamed over the input after the run opened it, or the first
// scan's archive renamed back over another one that the run opened (before or after the run
// looks at its path), is refused before anything is written, the first series byte for byte as
// it was.
TEST_F(EpiArchiveChanges, TheImagePassTakesTheResultsOfTheFileItHasOpen)
{
  VoTest::SyntheticScanArchive const first{VoTest::ScanArchiveSpec()};
  fs::path const original = Dir() / "original";
  fs::create_directories(original);
  fs::path const written = first.Write(original);
  // Another acquisition of the same scan: its side files are the first one's, so that nothing
  // but the record tells them apart.
  fs::path const otherArchive = Dir() / "other.h5";
  fs::copy_file(written, otherArchive);
  EpiAppTest::FlipOneAcquisitionByte(otherArchive);
  VoTest::ProcessResult const images = BothPassesOf(first, written);
  ASSERT_EQ(0, images.exitCode) << images.output;

  std::string const changed = "] changed while this run read it: its path names another file now.";
  std::string const differs =
      "series 5 too, but its file differs from the one that the first "
      "pass read (XXH3-128 digest ";
  struct Row
  {
    char const* what;
    bool otherOpened;  // the other archive under the input's name when the run starts
    char const* step;  // when the other file is renamed over the input
    std::string refusal;
  };
  std::vector<Row> const rows = {
      {"the other archive renamed over the first once the run has it open", false,
       "VO_SWAP_AT_LOCK", changed},
      {"the first archive renamed back over the other one that the run opened", true,
       "VO_SWAP_AT_LOCK", changed},
      {"the first archive renamed back over the other one as the run reads the record", true,
       "VO_SWAP_AT_RECORD", differs},
  };
  for (std::size_t n = 0; n < rows.size(); ++n)
  {
    Row const& row = rows[n];
    SCOPED_TRACE(row.what);
    fs::path const folder = Dir() / ("case" + std::to_string(n));
    fs::copy(original, folder, fs::copy_options::recursive);
    fs::path const archive = folder / written.filename();
    fs::path const spare = folder / "spare.h5";
    if (row.otherOpened)
    {
      fs::rename(archive, spare);
      fs::copy_file(otherArchive, archive);
    }
    else
    {
      fs::copy_file(otherArchive, spare);
    }
    std::map<std::string, std::string> const cfls = EpiAppTest::FolderContents(folder / "cfls");
    std::map<std::string, std::string> const series =
        EpiAppTest::FolderContents(folder / "dicomImages");
    VoTest::ProcessResult const refused = RunReplacing(archive, {Swap(row.step, spare, archive)});
    EXPECT_EQ(1, refused.exitCode) << refused.output;
    EXPECT_FALSE(fs::exists(spare)) << "the file was not renamed";
    EXPECT_THAT(EpiAppTest::LastLine(refused.output), testing::HasSubstr(row.refusal));
    EXPECT_EQ(cfls, EpiAppTest::FolderContents(folder / "cfls"));
    EXPECT_EQ(series, EpiAppTest::FolderContents(folder / "dicomImages"));
  }
}

// An exFAT file system of its own on a loop device, mounted through Debian's exfat-fuse, for one
// test: only as root, where loop devices, FUSE and the tools are there (else Unavailable() says
// why); unmounted and its device detached at the end.
class ExfatMount
{
public:
  explicit ExfatMount(fs::path const& folder)
      : myImage(folder / "exfat.img"), myPoint(folder / "mnt"), myLog(folder / "mount.log")
  {
    for (char const* tool : {"/sbin/mkfs.exfat", "/sbin/mount.exfat-fuse", "/sbin/losetup"})
    {
      if (!fs::exists(tool))
      {
        myUnavailable = std::string(tool) + " is not installed";
        return;
      }
    }
    if (::geteuid() != 0 || !fs::exists("/dev/fuse"))
    {
      myUnavailable = "mounting a file system needs root and /dev/fuse";
      return;
    }
    fs::create_directories(myPoint);
    VoTest::WriteFile(myImage, "");
    fs::resize_file(myImage, 64 << 20);
    if (!Ran({"/sbin/mkfs.exfat", myImage.string()}))
    {
      return;
    }
    VoTest::ProcessResult const loop =
        VoTest::RunProgram({"/sbin/losetup", "--find", "--show", myImage.string()});
    if (loop.exitCode != 0)
    {
      myUnavailable = "losetup: " + loop.output;
      return;
    }
    myDevice = loop.output.substr(0, loop.output.find('\n'));
    // The file system's process stays behind: its output goes to a file, not to the pipe that
    // the test reads to its end.
    VoTest::ProcessResult const mounted = VoTest::RunProgram(
        {"/bin/sh", "-c", "exec /sbin/mount.exfat-fuse \"$1\" \"$2\" > \"$3\" 2>&1", "sh", myDevice,
         myPoint.string(), myLog.string()});
    myMounted = mounted.exitCode == 0;
    if (!myMounted)
    {
      myUnavailable = "mount.exfat-fuse: " + VoTest::ReadFile(myLog);
    }
  }

  ~ExfatMount()
  {
    if (myMounted)
    {
      VoTest::RunProgram({"/bin/umount", myPoint.string()});
    }
    if (!myDevice.empty())
    {
      VoTest::RunProgram({"/sbin/losetup", "--detach", myDevice});
    }
  }

  ExfatMount(ExfatMount const&) = delete;
  ExfatMount& operator=(ExfatMount const&) = delete;

  std::string const& Unavailable() const { return myUnavailable; }
  fs::path const& Point() const { return myPoint; }

private:
  bool Ran(std::vector<std::string> const& command)
  {
    VoTest::ProcessResult const result = VoTest::RunProgram(command);
    if (result.exitCode != 0)
    {
      myUnavailable = command.front() + ": " + result.output;
    }
    return result.exitCode == 0;
  }

  fs::path myImage;
  fs::path myPoint;
  fs::path myLog;
  std::string myDevice;
  bool myMounted = false;
  std::string myUnavailable;
};

// On exFAT through FUSE the change time is the modification time: an archive of the same size
// copied over the first with `cp -p` and the first one's times keeps device, inode, size,
// modification and change time. The image pass reads the file again there and refuses it, the
// first series byte for byte as it was.
TEST_F(EpiArchiveChanges, OnExfatTheStampSparesNoRead)
{
  ExfatMount const mount(Dir());
  if (!mount.Unavailable().empty())
  {
    GTEST_SKIP() << "no exFAT file system to test on: " << mount.Unavailable();
  }
  VoTest::SyntheticScanArchive const first{VoTest::ScanArchiveSpec()};
  fs::path const firstArchive = first.Write(Dir());
  fs::path const otherArchive = Dir() / "other.h5";
  fs::copy_file(firstArchive, otherArchive);
  EpiAppTest::FlipOneAcquisitionByte(otherArchive);
  // Both written within one step of exFAT's clock: the same modification time.
  for (fs::path const& file : {firstArchive, otherArchive})
  {
    fs::last_write_time(file, 1577836800);
  }
  auto const copy = [](fs::path const& from, fs::path const& to)
  {
    ASSERT_EQ(0, VoTest::RunProgram({"/bin/cp", "-p", from.string(), to.string()}).exitCode);
  };
  fs::path const archive = mount.Point() / firstArchive.filename();
  copy(firstArchive, archive);
  VoTest::ProcessResult const images = BothPassesOf(first, archive);
  ASSERT_EQ(0, images.exitCode) << images.output;
  ASSERT_TRUE(VoRecon::Epi::RecordedExportInput(mount.Point() / "cfls").content->Stamp())
      << "the first pass kept no stamp: the test shows nothing";

  boost::optional<VoSystem::FileStamp> const before = VoSystem::FileStamp::OfPath(archive);
  std::map<std::string, std::string> const cfls =
      EpiAppTest::FolderContents(mount.Point() / "cfls");
  std::map<std::string, std::string> const series =
      EpiAppTest::FolderContents(mount.Point() / "dicomImages");
  copy(otherArchive, archive);
  boost::optional<VoSystem::FileStamp> const after = VoSystem::FileStamp::OfPath(archive);
  ASSERT_TRUE(before && after && *before == *after)
      << "cp -p changed the stamp here: the test shows nothing";

  VoTest::ProcessResult const refused = EpiAppTest::RunEpiReconOn(archive);
  EXPECT_EQ(1, refused.exitCode) << refused.output;
  EXPECT_THAT(EpiAppTest::LastLine(refused.output),
              testing::HasSubstr("series 5 too, but its file differs from the one that the "
                                 "first pass read (XXH3-128 digest " +
                                 VoTest::XxhsumDigest(otherArchive) + ", not " +
                                 VoTest::XxhsumDigest(firstArchive) + ")."));
  EXPECT_EQ(cfls, EpiAppTest::FolderContents(mount.Point() / "cfls"));
  EXPECT_EQ(series, EpiAppTest::FolderContents(mount.Point() / "dicomImages"));
}

}  // namespace
