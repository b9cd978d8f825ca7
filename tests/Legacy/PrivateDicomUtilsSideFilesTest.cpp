// The side files of the private modules, read from temporary directories: names, directory
// choice, caching per series and scan, the removal of an earlier exam's files, and the refusal
// of links, files others can write and files of other owners.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/SeriesWriterHeaders.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/TempDirectory.h"
#include "support/TraceCapture.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Legacy::PrivateDicomUtils;

// A user id that is neither this process's nor root's.
constexpr uid_t OtherUser = 65534;

// The mode is set with chmod after writing, so it is exact whatever the umask. A failed chmod ends
// only this helper and marks the test failed.
void WriteFileWithMode(fs::path const& path, std::string const& bytes, mode_t mode = 0644)
{
  {
    std::ofstream out(path.string(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
}

// Turns a byte buffer into a string so expectations compare as text.
std::string Text(std::vector<char> const& bytes)
{
  return std::string(bytes.begin(), bytes.end());
}

// Lists the names directly in the directory, not in its subdirectories, for comparison with
// expected sets.
std::set<std::string> Names(fs::path const& directory)
{
  std::set<std::string> names;
  for (auto const& entry : fs::directory_iterator(directory))
  {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The records the readers take: exam 1234, series 5, scan 1, a series UID.
struct Records
{
  _EXAMDATATYPE exam{};
  _SERIESDATATYPE series{};
  _MRIMAGEDATATYPE image{};

  // These numbers match the side-file names the tests write: exam 1234, series 5 and scan 1 give
  // sysconf.1234-5-1.tmp and Ex1234Ser5Rx.prot. The series UID is not empty, because an empty UID
  // reads no side file.
  Records()
  {
    exam.ex_no = 1234;
    series.se_no = 5;
    series.se_numimages = 30;
    image.scanactno = 1;
    VoTest::SetText(series.series_uid, "uid-1");
  }
};

// --- Refused files ---

// How a side file is put in place; false when this process cannot make that state.
struct Placement
{
  char const* name;
  std::function<bool(fs::path const& file, fs::path const& elsewhere)> place;
  // Whether the readers are expected to accept the file placed this way.
  bool read;
};

std::vector<Placement> Placements()
{
  // Makes a placement that writes "content" with the given mode.
  auto const plain = [](mode_t mode)
  {
    return [mode](fs::path const& file, fs::path const&)
    {
      WriteFileWithMode(file, "content", mode);
      return true;
    };
  };
  return {
      {"a regular file of the user", plain(0644), true},
      {"a file only its owner can read", plain(0400), true},
      {"a symbolic link to a good file",
       [](fs::path const& file, fs::path const& elsewhere)
       {
         // The target lies in another directory, so only the link itself sits where the reader
         // looks.
         WriteFileWithMode(elsewhere / "target", "content");
         fs::create_symlink(elsewhere / "target", file);
         return true;
       },
       false},
      {"a file writable by others", plain(0646), false},
      {"a file writable by the group", plain(0664), false},
      {"a file of another user",
       [](fs::path const& file, fs::path const&)
       {
         WriteFileWithMode(file, "content");
         // Changing the owner needs privilege; without it this placement returns false and the
         // case is skipped.
         return ::chown(file.c_str(), OtherUser, static_cast<gid_t>(-1)) == 0;
       },
       false},
      {"a named pipe",
       [](fs::path const& file, fs::path const&) { return ::mkfifo(file.c_str(), 0600) == 0; },
       false},
      {"a directory",
       [](fs::path const& file, fs::path const&) { return fs::create_directory(file); }, false},
  };
}

TEST(PrivateDicomUtilsSideFilesTest, ReadFileTakesOnlyRegularFilesNobodyElseControls)
{
  for (Placement const& placement : Placements())
  {
    SCOPED_TRACE(placement.name);
    VoTest::TempDirectory const directory;
    VoTest::TempDirectory const elsewhere;
    fs::path const file = directory / "side";
    // Cases this process cannot set up are reported and skipped rather than failed.
    if (!placement.place(file, elsewhere.Path()))
    {
      std::cout << "Cannot make " << placement.name << " here; not checked.\n";
      continue;
    }
    // The buffer starts with bytes, so the check shows a refused read clears it and a good read
    // replaces it.
    std::vector<char> buffer{'o', 'l', 'd'};
    EXPECT_EQ(placement.read, PrivateDicomUtils::ReadFile(buffer, file));
    EXPECT_EQ(placement.read ? "content" : "", Text(buffer));
  }
}

TEST(PrivateDicomUtilsSideFilesTest, ARefusedFileIsTracedWithItsReason)
{
  VoTest::TempDirectory const directory;
  WriteFileWithMode(directory / "side", "content", 0646);
  // The capture gathers what is traced while it lives, so the single refusal message can be
  // inspected.
  VoTest::TraceCapture const capture(PrivateDicomUtils::Trace()->Buffer());
  std::vector<char> buffer;
  EXPECT_FALSE(PrivateDicomUtils::ReadFile(buffer, directory / "side"));
  std::vector<std::string> const bodies = capture.Bodies();
  ASSERT_EQ(1u, bodies.size());
  // Mode 0646 sets the others-write bit, which produces this reason.
  EXPECT_NE(std::string::npos, bodies[0].find("is not read: it is writable by group or others"))
      << bodies[0];
}

TEST(PrivateDicomUtilsSideFilesTest, MissingAndEmptyFilesReadAsNothing)
{
  VoTest::TempDirectory const directory;
  WriteFileWithMode(directory / "empty", "");
  // A missing file and an empty file both return false and leave an empty buffer.
  for (char const* name : {"missing", "empty"})
  {
    SCOPED_TRACE(name);
    std::vector<char> buffer{'x'};
    EXPECT_FALSE(PrivateDicomUtils::ReadFile(buffer, directory / name));
    EXPECT_TRUE(buffer.empty());
  }
}

// Each reader with the name of the file it reads for Records.
struct Reader
{
  char const* name;
  char const* file;
  std::function<std::string(Records const&)> read;
};

// The fMRI reader sets a block length and path of its own, since without a positive length no
// block is read.
std::vector<Reader> const Readers = {
    {"system configuration", "sysconf.1234-5-1.tmp",
     [](Records const& r)
     {
       return PrivateDicomUtils::SystemConfigInfo(r.exam, r.series, r.image);
     }},
    {"protocol", "Ex1234Ser5Rx.prot",
     [](Records const& r)
     {
       return Text(PrivateDicomUtils::ProtocolData(r.exam, r.series));
     }},
    {"fMRI block", "fmri.blk",
     [](Records const& r)
     {
       Records records = r;
       records.image.rxmbloblen = 7;
       VoTest::SetText(records.image.rxmpath, "/usr/g/fmri.blk");
       return Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series));
     }},
};

TEST(PrivateDicomUtilsSideFilesTest, EveryReaderRefusesLinksFilesOthersCanWriteAndOtherOwners)
{
  for (Reader const& reader : Readers)
  {
    for (Placement const& placement : Placements())
    {
      SCOPED_TRACE(std::string(reader.name) + ", " + placement.name);
      VoTest::TempDirectory const directory;
      VoTest::TempDirectory const elsewhere;
      VoTest::SideFileDirectories const sideFiles({directory.Path()});
      // The file is placed under the exact name the reader looks for.
      if (!placement.place(directory / reader.file, elsewhere.Path()))
      {
        continue;
      }
      EXPECT_EQ(placement.read ? "content" : "", reader.read(Records()));
    }
  }
}

int CheckDirectoriesOption()
{
  // Empty entries between and after the colons are dropped, leaving two directories.
  std::vector<char const*> arguments = {"test",
                                        "--VoRecon.Legacy.SideFileDirectories=/site/a::/site/b:"};
  // SetupCommandLine changes process-wide options, so each check runs in a child through
  // EXPECT_EXIT and reports its result as the exit code.
  VoSystem::ProgramOptions().SetupCommandLine(static_cast<int>(arguments.size()), arguments.data());
  return PrivateDicomUtils::SideFileDirectories() ==
                 std::vector<fs::path>{fs::path("/site/a"), fs::path("/site/b")}
             ? 0
             : 1;
}

int CheckDefaultDirectories()
{
  char const* const arguments[] = {"test"};
  // With no option given, the directories default to ./configfiles, then /tmp.
  VoSystem::ProgramOptions().SetupCommandLine(1, arguments);
  return PrivateDicomUtils::SideFileDirectories() ==
                 std::vector<fs::path>{fs::path("./configfiles"), fs::path("/tmp")}
             ? 0
             : 1;
}

TEST(PrivateDicomUtilsSideFilesDeathTest, TheDirectoriesComeFromTheOptionOrTheDefault)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::exit(CheckDirectoriesOption()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(CheckDefaultDirectories()), ::testing::ExitedWithCode(0), "");
}

// --- System configuration ---

TEST(PrivateDicomUtilsSideFilesTest, SystemConfigurationIsReadOncePerSeriesAndScan)
{
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  // Newlines come back as spaces, and the trailing one is dropped.
  WriteFileWithMode(directory / "sysconf.1234-5-1.tmp", "abc\ndef\n");
  // The leading tab and the trailing control byte are dropped.
  WriteFileWithMode(directory / "sysconf.1234-5-2.tmp", "\tscan two\x01");
  Records records;
  EXPECT_EQ("abc def",
            PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image));
  // The next image of the series and scan does not look at the file again.
  fs::remove(directory / "sysconf.1234-5-1.tmp");
  EXPECT_EQ("abc def",
            PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image));
  // A new scan number reads that scan's own file.
  records.image.scanactno = 2;
  EXPECT_EQ("scan two",
            PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image));
  // With no file for scan 3, the text is empty.
  records.image.scanactno = 3;
  EXPECT_EQ("", PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image));
}

TEST(PrivateDicomUtilsSideFilesTest, SeriesAndScanZeroOnTheFirstCallReadNothing)
{
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  WriteFileWithMode(directory / "sysconf.1234-0-0.tmp", "never read");
  Records records;
  // With both numbers zero on the first call, nothing is read even though a file of that name
  // exists.
  records.series.se_no = 0;
  records.image.scanactno = 0;
  EXPECT_EQ("", PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image));
}

TEST(PrivateDicomUtilsSideFilesTest, SideFilesComeFromTheFirstDirectoryThatExists)
{
  VoTest::TempDirectory const first;
  VoTest::TempDirectory const second;
  WriteFileWithMode(first / "sysconf.1234-5-1.tmp", "first");
  WriteFileWithMode(second / "sysconf.1234-5-1.tmp", "second");
  Records const records;
  {
    // The missing directory is skipped, and the second directory is used before the first.
    VoTest::SideFileDirectories const sideFiles({first / "missing", second.Path(), first.Path()});
    EXPECT_EQ("second",
              PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image));
  }
  {
    // The first directory that exists is the one, whether or not it holds the file.
    VoTest::SideFileDirectories const sideFiles({first / "missing", first.Path(), second.Path()});
    fs::remove(first / "sysconf.1234-5-1.tmp");
    EXPECT_EQ("", PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image));
  }
  {
    // When none of the listed directories exists, nothing is read.
    VoTest::SideFileDirectories const sideFiles({first / "a", first / "b"});
    EXPECT_EQ("", PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image));
  }
}

TEST(PrivateDicomUtilsSideFilesTest, ANewExamRemovesExactlyTheEarlierExamsFilesOfThisUser)
{
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  // These names are exam 12 files of the form sysconf.12-A-B.tmp, with A and B integers; negative
  // numbers and zero count.
  std::set<std::string> const removed = {"sysconf.12-1-1.tmp", "sysconf.12--3-4.tmp",
                                         "sysconf.12-5--1.tmp", "sysconf.12-0-0.tmp"};
  // Kept names have text in place of a number, one number too few or too many, a leading zero, a
  // suffix after .tmp, or another exam number.
  std::set<std::string> kept = {
      "sysconf.12-x.tmp", "sysconf.120-1-1.tmp",  "sysconf.12-1-1.tmp.bak", "sysconf.12-01-1.tmp",
      "sysconf.12-1.tmp", "sysconf.12-1-1-1.tmp", "sysconf.0-1-1.tmp",      "sysconf.13-5-1.tmp"};
  for (std::string const& name : removed)
  {
    WriteFileWithMode(directory / name, "old");
  }
  for (std::string const& name : kept)
  {
    WriteFileWithMode(directory / name, "keep");
  }
  // A directory with a matching name is kept.
  fs::create_directory(directory / "sysconf.12-2-2.tmp");
  kept.insert("sysconf.12-2-2.tmp");
  // A matching file of another user is expected to stay only if chown succeeded; otherwise it is
  // removed so the sets stay accurate.
  WriteFileWithMode(directory / "sysconf.12-3-3.tmp", "someone else's");
  if (::chown((directory / "sysconf.12-3-3.tmp").c_str(), OtherUser, static_cast<gid_t>(-1)) == 0)
  {
    kept.insert("sysconf.12-3-3.tmp");
  }
  else
  {
    fs::remove(directory / "sysconf.12-3-3.tmp");
  }
  // A symbolic link with a matching name is kept, as is its target.
  fs::create_symlink(directory / "sysconf.12-x.tmp", directory / "sysconf.12-4-4.tmp");
  kept.insert("sysconf.12-4-4.tmp");

  Records records;
  records.exam.ex_no = 12;
  // The first exam of a run removes nothing: no earlier exam was seen.
  PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image);
  std::set<std::string> all = kept;
  all.insert(removed.begin(), removed.end());
  EXPECT_EQ(all, Names(directory.Path()));

  // Moving from exam 12 to 13 removes exam 12's files.
  records.exam.ex_no = 13;
  // "keep" is the text of sysconf.13-5-1.tmp, the kept file for exam 13, series 5 and scan 1.
  EXPECT_EQ("keep",
            PrivateDicomUtils::SystemConfigInfo(records.exam, records.series, records.image));
  EXPECT_EQ(kept, Names(directory.Path()));
}

// --- Protocol ---

TEST(PrivateDicomUtilsSideFilesTest, ProtocolIsNamedByExamAndTheLow16BitsOfTheSeries)
{
  VoTest::TempDirectory const directory;
  // The zero byte is kept because the protocol is read as bytes.
  WriteFileWithMode(directory / "Ex1234Ser5Rx.prot", std::string("P5\0", 3));
  WriteFileWithMode(directory / "Ex1234Ser-1Rx.prot", "P-1");
  struct Case
  {
    int series;
    std::string bytes;
  };
  // Series 65541 keeps its low 16 bits, 5. 65535 read as a signed 16-bit value is -1. Series 6 has
  // no file and gives nothing.
  for (Case const& c : {Case{5, std::string("P5\0", 3)}, Case{65541, std::string("P5\0", 3)},
                        Case{65535, "P-1"}, Case{6, ""}})
  {
    SCOPED_TRACE(c.series);
    VoTest::SideFileDirectories const sideFiles({directory.Path()});
    Records records;
    records.series.se_no = c.series;
    EXPECT_EQ(c.bytes, Text(PrivateDicomUtils::ProtocolData(records.exam, records.series)));
  }
}

TEST(PrivateDicomUtilsSideFilesTest, AnUnreadableProtocolFallsBackToTheLastDirectory)
{
  VoTest::TempDirectory const first;
  VoTest::TempDirectory const last;
  // The fallback file is named without the .prot extension.
  WriteFileWithMode(last / "Ex1234Ser5Rx", "fallback");
  Records const records;
  {
    SCOPED_TRACE("empty protocol file");
    WriteFileWithMode(first / "Ex1234Ser5Rx.prot", "");
    VoTest::SideFileDirectories const sideFiles({first.Path(), last.Path()});
    // An empty .prot file counts as unreadable, so the last directory's file is read.
    EXPECT_EQ("fallback", Text(PrivateDicomUtils::ProtocolData(records.exam, records.series)));
  }
  {
    SCOPED_TRACE("refused protocol file");
    // Mode 0666 lets others write the file, so it is refused and the fallback is read.
    WriteFileWithMode(first / "Ex1234Ser5Rx.prot", "others can write", 0666);
    VoTest::SideFileDirectories const sideFiles({first.Path(), last.Path()});
    EXPECT_EQ("fallback", Text(PrivateDicomUtils::ProtocolData(records.exam, records.series)));
  }
  {
    SCOPED_TRACE("no protocol file: no fallback");
    fs::remove(first / "Ex1234Ser5Rx.prot");
    VoTest::SideFileDirectories const sideFiles({first.Path(), last.Path()});
    // With no .prot file at all, the fallback is not tried.
    EXPECT_EQ("", Text(PrivateDicomUtils::ProtocolData(records.exam, records.series)));
  }
}

TEST(PrivateDicomUtilsSideFilesTest, ProtocolIsReadOncePerSeriesUid)
{
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  WriteFileWithMode(directory / "Ex1234Ser5Rx.prot", "first");
  Records records;
  EXPECT_EQ("first", Text(PrivateDicomUtils::ProtocolData(records.exam, records.series)));
  // Rewriting the file under the same UID changes nothing; only a new UID makes ProtocolData read
  // it again.
  WriteFileWithMode(directory / "Ex1234Ser5Rx.prot", "second");
  EXPECT_EQ("first", Text(PrivateDicomUtils::ProtocolData(records.exam, records.series)));
  VoTest::SetText(records.series.series_uid, "uid-2");
  EXPECT_EQ("second", Text(PrivateDicomUtils::ProtocolData(records.exam, records.series)));
}

TEST(PrivateDicomUtilsSideFilesTest, AnEmptySeriesUidAtTheStartReadsNoSideFile)
{
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  WriteFileWithMode(directory / "Ex1234Ser5Rx.prot", "protocol");
  WriteFileWithMode(directory / "fmri.blk", "block");
  Records records;
  // An empty series UID before any other read returns nothing from either reader, though both
  // files exist.
  VoTest::SetText(records.series.series_uid, "");
  records.image.rxmbloblen = 5;
  VoTest::SetText(records.image.rxmpath, "fmri.blk");
  EXPECT_EQ("", Text(PrivateDicomUtils::ProtocolData(records.exam, records.series)));
  EXPECT_EQ("", Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series)));
}

// --- fMRI block ---

TEST(PrivateDicomUtilsSideFilesTest, FmriBlockTakesTheRecordsLengthAndOnlyTheFileName)
{
  VoTest::TempDirectory const directory;
  WriteFileWithMode(directory / "short.blk", "ABCD");
  WriteFileWithMode(directory / "long.blk", "0123456789abcdefghij");
  struct Case
  {
    int length;
    char const* path;
    std::string bytes;
  };
  // A file shorter than the length is padded with zero bytes, and a longer one is cut to it.
  // Directory parts of the path are dropped, so ../../long.blk reads long.blk. A last part of ..
  // or nothing, a missing file, or a length of zero or below gives an empty block.
  Case const cases[] = {
      {10, "short.blk", std::string("ABCD\0\0\0\0\0\0", 10)},
      {10, "/usr/g/mrraw/long.blk", "0123456789"},
      {20, "../../long.blk", "0123456789abcdefghij"},
      {4, "long.blk/..", ""},
      {4, "/usr/g/", ""},
      {4, "missing.blk", ""},
      {0, "long.blk", ""},
      {-4, "long.blk", ""},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.length));
    VoTest::SideFileDirectories const sideFiles({directory.Path()});
    Records records;
    records.image.rxmbloblen = c.length;
    VoTest::SetText(records.image.rxmpath, c.path);
    EXPECT_EQ(c.bytes, Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series)));
  }
}

TEST(PrivateDicomUtilsSideFilesTest, FmriBlockLengthIsCapped)
{
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  WriteFileWithMode(directory / "fmri.blk", "ABCD");
  Records records;
  // INT_MAX asks for far more than the file holds. The block is cut to MaxFMRIDataBlockLength and
  // zero-filled past the file's four bytes.
  records.image.rxmbloblen = INT_MAX;
  VoTest::SetText(records.image.rxmpath, "fmri.blk");
  std::vector<char> const block = PrivateDicomUtils::FMRIDataBlock(records.image, records.series);
  ASSERT_EQ(PrivateDicomUtils::MaxFMRIDataBlockLength, block.size());
  EXPECT_EQ("ABCD", std::string(block.begin(), block.begin() + 4));
  EXPECT_EQ(0, block.back());
}

TEST(PrivateDicomUtilsSideFilesTest, FmriBlockIsReadOncePerSeriesAndOnlyForImagesOfTheSeries)
{
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  WriteFileWithMode(directory / "fmri.blk", "first");
  Records records;
  records.image.rxmbloblen = 5;
  VoTest::SetText(records.image.rxmpath, "fmri.blk");

  // An image number past the series' image count is not looked at.
  records.image.im_no = 30;
  // se_numimages is 30, so image numbers 0 to 29 belong to the series.
  EXPECT_EQ("", Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series)));
  records.image.im_no = 29;
  EXPECT_EQ("first", Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series)));
  // Rewriting the file leaves the block unchanged while the series UID stays the same.
  WriteFileWithMode(directory / "fmri.blk", "other");
  EXPECT_EQ("first", Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series)));
  records.image.im_no = 30;
  // Once the block is read, an image past the count still gets it.
  EXPECT_EQ("first", Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series)));
  VoTest::SetText(records.series.series_uid, "uid-2");
  records.image.im_no = 0;
  // A new series UID makes FMRIDataBlock read the file again.
  EXPECT_EQ("other", Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series)));
  // A length of 0 forgets the block.
  records.image.rxmbloblen = 0;
  EXPECT_EQ("", Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series)));
  records.image.rxmbloblen = 5;
  // After the block is forgotten, the same series does not read the file again.
  EXPECT_EQ("", Text(PrivateDicomUtils::FMRIDataBlock(records.image, records.series)));
}

}  // namespace
