// An archive that changes while a run reads it: a sync tool renames the next archive over the
// input's name, or copies another over it with its times. Each pass takes its bytes from the
// file that it has open and compares the export folder's record with that file, not with what
// the path names later: a pass whose path names another file before it ends is refused, and an
// image pass reads the archive again wherever the file system's change time is not the
// kernel's own (on exFAT through FUSE, `cp -p` keeps every part of a file's stamp).
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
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

// "NAME=FROM|TO".
std::string Swap(std::string const& name, fs::path const& from, fs::path const& to)
{
  return EpiAppTest::StepAssignment(name, from.string(), to.string());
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
// another file once the run has the archive open is refused before it writes its record: before
// it restores the archive's side files where the change comes before them, and with the side
// files that it restored from the file that it has open where the change comes after them.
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
  // The side files of the first archive, as its clean pass restored them.
  std::map<std::string, std::string> sideFiles = EpiAppTest::FolderContents(clean);
  for (std::string const& name : {cleanArchive.filename().string(), std::string(".epi-recon.lock")})
  {
    sideFiles.erase(name);
  }
  for (auto file = sideFiles.begin(); file != sideFiles.end();)
  {
    file = file->first.compare(0, 5, "cfls/") == 0 ? sideFiles.erase(file) : std::next(file);
  }
  ASSERT_FALSE(sideFiles.empty());

  struct Row
  {
    char const* what;
    char const* step;
    bool sideFilesRestored;
  };
  std::vector<Row> const rows = {
      {"replaced once the run has it open", "VO_SWAP_AT_LOCK", false},
      {"replaced before the pass restores its side files", "VO_SWAP_AT_EXPORT_FOLDER", false},
      {"replaced once the maps are computed", "VO_SWAP_AT_MAPS", true},
  };
  for (std::size_t n = 0; n < rows.size(); ++n)
  {
    Row const& row = rows[n];
    SCOPED_TRACE(row.what);
    fs::path const folder = Dir() / ("replaced" + std::to_string(n));
    fs::create_directories(folder);
    fs::path const archive = folder / cleanArchive.filename();
    fs::copy_file(cleanArchive, archive);
    fs::copy_file(otherArchive, folder / "next.h5");
    std::map<std::string, std::string> expected = EpiAppTest::FolderContents(folder);
    expected[archive.filename().string()] = expected["next.h5"];
    expected.erase("next.h5");
    expected[".epi-recon.lock"] = "";
    if (row.sideFilesRestored)
    {
      expected.insert(sideFiles.begin(), sideFiles.end());
    }
    VoTest::ProcessResult const refused =
        EpiAppTest::RunEpiReconPreloaded(archive, {Swap(row.step, folder / "next.h5", archive)});
    EXPECT_EQ(1, refused.exitCode) << refused.output;
    EXPECT_THAT(EpiAppTest::LastLine(refused.output),
                testing::HasSubstr("ScanArchive [" + archive.string() +
                                   "] changed while this run read it: its path names another "
                                   "file now. Run it again once the file stays as it is."));
    EXPECT_EQ(expected, EpiAppTest::FolderContents(folder));
    EXPECT_EQ(std::vector<std::string>(), EpiAppTest::TemporaryNames(folder));
  }
}

// An archive cut short while the first pass restores its side files (as `cp` over it does: it
// truncates, then writes) reads as zeros past its new end: no side file is put in place from
// bytes read after the change, those put in place before it are taken back, and the last line
// says that the archive changed. With the whole archive back, the pass completes.
TEST_F(EpiArchiveChanges, AnArchiveCutWhileItsSideFilesAreRestoredLeavesNoneOfThem)
{
  VoTest::ScanArchiveSpec spec;
  spec.acquiredXRes = 24;  // "vrgf.dat" too: three side files
  VoTest::SyntheticScanArchive const scan(spec);
  fs::path const staging = Dir() / "staging";
  fs::create_directories(staging);
  fs::path const whole = scan.Write(staging);
  fs::path const folder = Dir() / "cut";
  fs::create_directories(folder);
  fs::path const archive = folder / whole.filename();
  fs::copy_file(whole, archive);
  std::map<std::string, std::string> expected = EpiAppTest::FolderContents(folder);
  fs::path const log = Dir() / "calls.log";
  std::string const half = std::to_string(fs::file_size(whole) / 2);

  VoTest::ProcessResult const refused = EpiAppTest::RunEpiReconPreloaded(
      archive, {EpiAppTest::StepAssignment("VO_CUT_AT_RESTORE", archive.string(), half),
                "VO_CALL_LOG=" + log.string()});
  EXPECT_EQ(1, refused.exitCode) << refused.output;
  EXPECT_THAT(EpiAppTest::LastLine(refused.output),
              testing::HasSubstr("ScanArchive [" + archive.string() +
                                 "] changed while this run read it: its size, modification or "
                                 "change time is not what it was when it was opened."));
  expected[archive.filename().string()] = VoTest::ReadFile(archive);
  expected[".epi-recon.lock"] = "";
  EXPECT_EQ(expected, EpiAppTest::FolderContents(folder));
  EXPECT_FALSE(fs::exists(folder / "cfls"));
  // The file whose rename met the cut was read before it; no other was put in place.
  std::ifstream calls(log.string());
  std::vector<std::string> renames;
  for (std::string line; std::getline(calls, line);)
  {
    if (line.compare(0, 7, "rename ") == 0)
    {
      renames.push_back(line);
    }
  }
  EXPECT_EQ(1u, renames.size()) << testing::PrintToString(renames);

  fs::copy_file(whole, archive, fs::copy_options::overwrite_existing);
  VoTest::ProcessResult const again = EpiAppTest::RunEpiReconOn(archive);
  EXPECT_EQ(0, again.exitCode) << again.output;
  EXPECT_TRUE(fs::exists(folder / "vrgf.dat"));
}

// The image pass: it takes the export folder's results only for the file that it has open, which
// its path names still: an archive renamed over the input after the run opened it, or the first
// scan's archive renamed back over another one that the run opened (before or after the run
// looks at its path), is refused before anything is written, the first series byte for byte as
// it was. A change once the images are being written (of the file that the run has open) fails
// the pass when they are done.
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
  struct Row
  {
    char const* what;
    bool otherOpened;  // the other archive under the input's name when the run starts
    char const* step;  // when the other file is renamed over the input
    std::string refusal;
    bool imagesWritten;  // of the file that the run has open, before the change is seen
  };
  std::vector<Row> const rows = {
      {"the other archive renamed over the first once the run has it open", false,
       "VO_SWAP_AT_LOCK", changed, false},
      {"the first archive renamed back over the other one that the run opened", true,
       "VO_SWAP_AT_LOCK", changed, false},
      // The record is refused, as it is not that of the file that the run has open; the change
      // of the path is what the last line says.
      {"the first archive renamed back over the other one as the run reads the record", true,
       "VO_SWAP_AT_RECORD", changed, false},
      {"the other archive renamed over the first as the run writes its first image", false,
       "VO_SWAP_AT_IMAGES", changed, true},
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
    VoTest::ProcessResult const refused =
        EpiAppTest::RunEpiReconPreloaded(archive, {Swap(row.step, spare, archive)});
    EXPECT_EQ(1, refused.exitCode) << refused.output;
    EXPECT_FALSE(fs::exists(spare)) << "the file was not renamed";
    EXPECT_THAT(EpiAppTest::LastLine(refused.output), testing::HasSubstr(row.refusal));
    EXPECT_EQ(cfls, EpiAppTest::FolderContents(folder / "cfls"));
    std::map<std::string, std::string> const after =
        EpiAppTest::FolderContents(folder / "dicomImages");
    if (row.imagesWritten)
    {
      // Written again, each with new UIDs: the same names.
      auto const names = [](std::map<std::string, std::string> const& files)
      {
        std::vector<std::string> keys;
        for (auto const& file : files)
        {
          keys.push_back(file.first);
        }
        return keys;
      };
      EXPECT_NE(series, after);
      EXPECT_EQ(names(series), names(after));
    }
    else
    {
      EXPECT_TRUE(series == after) << "the first series changed";
    }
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
