// The archived-file list of a disk archive (over the HDF5 archive): recording files,
// the stored list document, restoring files below their keys' directories (and refusing
// records that would write anywhere else, or replace a file of other content), the failures
// of writing restored files, and renaming an exam's files.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Archive/ArchiveRegistry.h"
#include "System/Archive/H5Archive.h"
#include "System/Exceptions/ExceptionBase.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ByteBuffer.h"
#include "System/Utilities/PathRegistry.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/ResourceLimits.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using VoSystem::Archive;
using VoSystem::DiskArchive;
using VoSystem::H5Archive;
using VoTest::ErrorOf;
using VoTest::ListTree;
using VoTest::ReadFile;
using VoTest::RunPython;
using VoTest::TempDirectory;
using VoTest::WriteFile;
namespace fs = boost::filesystem;

using VoTest::AssertException;
typedef VoSystem::ExceptionBase SystemError;
typedef std::vector<std::string> Names;

template <typename Statement>
std::string AssertErrorOf(Statement&& statement)
{
  try
  {
    statement();
  }
  catch (AssertException const& error)
  {
    return error.what();
  }
  catch (VoSystem::ExceptionBase const& error)
  {
    return std::string("not an assertion: ") + error.what();
  }
  return "";
}

void SetKey(std::string const& key, fs::path const& directory)
{
  VoSystem::PathRegistry::Instance().Set(key, directory, VoSystem::SetPathOption::NoCheck);
}

char const* const KeyA = "VoTest.Archive.RestoreA";
char const* const KeyB = "VoTest.Archive.RestoreB";
char const* const NeverRegistered = "VoTest.Archive.NeverRegistered";

// Writes archives with hand-made archived-file lists, as a foreign or hostile writer could.
// Each argument is "archive path|key|restore path|entry|content" for one record; all
// records of one archive path go into one list, in the order given.
char const* const CraftArchives = R"PY(
import sys, h5py, numpy as np
from xml.sax.saxutils import escape
archives = {}
for argument in sys.argv[1:]:
    path, key, name, entry, content = argument.split("|")
    archives.setdefault(path, []).append((key, name, entry, content))
for path, records in archives.items():
    items = []
    for i, (key, name, entry, content) in enumerate(records):
        first = i == 0
        items.append(
            ('\t<item class_id="1" tracking_level="0" version="0">\n' if first else "\t<item>\n") +
            "\t\t<PathKey>%s</PathKey>\n" % escape(key) +
            ('\t\t<FileName class_id="2" tracking_level="0" version="0">\n' if first else "\t\t<FileName>\n") +
            "\t\t\t<Path>%s</Path>\n\t\t</FileName>\n" % escape(name) +
            "\t\t<ArchiveEntry>\n\t\t\t<Path>%s</Path>\n\t\t</ArchiveEntry>\n\t</item>\n" % escape(entry))
    doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>\n<!DOCTYPE boost_serialization>\n'
           '<boost_serialization signature="serialization::archive" version="18">\n'
           '<object class_id="0" tracking_level="0" version="0">\n'
           "\t<count>%d</count>\n\t<item_version>0</item_version>\n" % len(records) +
           "".join(items) + "</object>\n</boost_serialization>\n").encode()
    with h5py.File(path, "w") as f:
        f.attrs["H5ArchiveVersion"] = np.array([1], "uint32")
        f.create_dataset("ArchiveMetaData/ArchivedFiles.xml", data=np.array([doc], "S%d" % len(doc)))
        for key, name, entry, content in records:
            f.create_dataset(entry, data=np.frombuffer(content.encode(), "uint8"))
)PY";

class DiskArchiveTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetKey(KeyA, restoreA_);
    SetKey(KeyB, restoreB_);
  }

  fs::path ArchivePath() const { return dir_ / "archive.h5"; }

  // A source file with the given content.
  fs::path Source(std::string const& name, std::string const& content) const
  {
    fs::path const path = dir_ / "sources" / name;
    WriteFile(path, content);
    return path;
  }

  TempDirectory dir_;
  fs::path const restoreA_ = dir_ / "restoreA";
  fs::path const restoreB_ = dir_ / "restoreB";
  fs::path const outside_ = dir_ / "outside";
};

// ---------------------------------------------------------------------------------------
// Recording

TEST_F(DiskArchiveTest, SaveRecordsEachEntryOnce)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  archive.Save(Source("x.dat", "first"), "/tmp/x.dat", KeyA, "sub/file", Archive::Type::DataFile);
  // The same entry key again, with another key, path and source: quietly ignored.
  archive.Save(Source("y.dat", "second"), "/tmp/x.dat", KeyB, "other", Archive::Type::Binary);

  ASSERT_EQ(1u, archive.ArchivedFiles().size());
  DiskArchive::ArchivedFileInfo const& record = *archive.ArchivedFiles().begin();
  EXPECT_EQ(KeyA, record.PathKey());
  EXPECT_EQ(fs::path("sub/file"), record.FileName());
  EXPECT_EQ(fs::path("tmp/x.dat"), record.ArchiveEntry());
  VoSystem::ByteBuffer buffer;
  archive.Load("/tmp/x.dat", buffer);
  EXPECT_EQ("first", std::string(reinterpret_cast<char const*>(buffer.Data()), buffer.Size()));
}

TEST_F(DiskArchiveTest, RootedRestorePathIsRefused)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  fs::path const source = Source("s", "bytes");
  EXPECT_THAT(
      AssertErrorOf([&] { archive.Save(source, "/e1", KeyA, "/abs/file", Archive::Type::Binary); }),
      HasSubstr("Restore path must be relative, cannot have a root."));
  EXPECT_TRUE(archive.ArchivedFiles().empty());
  EXPECT_FALSE(archive.HasEntry("/e1"));
  EXPECT_EQ("", ErrorOf<SystemError>(
                    [&] { archive.Save(source, "/e2", KeyA, "sub/file", Archive::Type::Binary); }));
  EXPECT_EQ(1u, archive.ArchivedFiles().size());
}

TEST_F(DiskArchiveTest, FileThatCannotBeStoredIsNotRecorded)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  EXPECT_THAT(ErrorOf<SystemError>(
                  [&] { archive.Save(dir_ / "missing", "/m", KeyA, "m", Archive::Type::Binary); }),
              HasSubstr("Failed to open source file"));
  EXPECT_TRUE(archive.ArchivedFiles().empty());
  // A later source for the same entry is taken.
  archive.Save(Source("m", "late"), "/m", KeyA, "m", Archive::Type::Binary);
  EXPECT_EQ(1u, archive.ArchivedFiles().size());
}

TEST_F(DiskArchiveTest, TrimPathRemovesOnlyTheRoot)
{
  struct
  {
    char const* path;
    char const* trimmed;
  } const cases[] = {{"/tmp/x.dat", "tmp/x.dat"},
                     {"tmp/x.dat", "tmp/x.dat"},
                     {"/", ""},
                     {"//net/share/f", "share/f"},
                     {"", ""},
                     {"a", "a"}};
  for (auto const& c : cases)
  {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs::path(c.trimmed), DiskArchive::TrimPath(c.path));
  }
}

// ---------------------------------------------------------------------------------------
// The stored list

TEST_F(DiskArchiveTest, ListDocumentSeenByOutsideReader)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save(Source("c", "C"), "/zeta/c", KeyB, "win\\dir\\c", Archive::Type::Binary);
    archive.Save(Source("a", "A"), "/alpha/a", KeyA, "a", Archive::Type::Text);
    archive.Save(Source("b", "B"), "beta", KeyA, "x/b", Archive::Type::DataFile);
  }
  std::string const script = R"PY(
import sys, h5py, xml.etree.ElementTree as ET
with h5py.File(sys.argv[1], "r") as f:
    doc = f["ArchiveMetaData/ArchivedFiles.xml"][0].decode()
root = ET.fromstring(doc.split("\n", 2)[2])  # past the declaration and the doctype
obj = root.find("object")
items = [(i.find("PathKey").text, i.find("FileName/Path").text, i.find("ArchiveEntry/Path").text)
         for i in obj.findall("item")]
print(obj.find("count").text, obj.find("item_version").text)
for item in items:
    print("|".join(item))
)PY";
  VoTest::ProcessResult const result = RunPython(script, {ArchivePath().string()});
  ASSERT_EQ(0, result.exitCode) << result.output;
  // Ascending entry keys; backslashes written as forward slashes.
  EXPECT_EQ(std::string("3 0\n") + KeyA + "|a|alpha/a\n" + KeyA + "|x/b|beta\n" + KeyB +
                "|win/dir/c|zeta/c\n",
            result.output);
}

TEST_F(DiskArchiveTest, UpdateModeKeepsTheStoredListOnlyWhenLoaded)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save(Source("a", "A"), "/a", KeyA, "a", Archive::Type::Binary);
  }
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Update, 0, true);
    archive.LoadArchivedFileSet();
    archive.Save(Source("b", "B"), "/b", KeyA, "b", Archive::Type::Binary);
  }
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
    archive.LoadArchivedFileSet();
    EXPECT_EQ(2u, archive.ArchivedFiles().size());
  }
  {
    // Without loading, the list written on close holds only what this object recorded.
    H5Archive archive(ArchivePath(), Archive::Mode::Update, 0, true);
    archive.Save(Source("c", "C"), "/c", KeyA, "c", Archive::Type::Binary);
  }
  H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
  archive.LoadArchivedFileSet();
  ASSERT_EQ(1u, archive.ArchivedFiles().size());
  EXPECT_EQ(fs::path("c"), archive.ArchivedFiles().begin()->ArchiveEntry());
}

// ---------------------------------------------------------------------------------------
// Restoring

TEST_F(DiskArchiveTest, RestoreFilesWritesBelowEachKeysDirectory)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 6, true);
    archive.Save(Source("calib.h5", "calibration"), Source("calib.h5", "calibration"), KeyA,
                 "Exam1/Series2/calib.h5", Archive::Type::Binary);
    archive.Save(Source("vrgf.dat", "kernel"), "/side/vrgf.dat", KeyB, "vrgf.dat",
                 Archive::Type::DataFile);
    archive.Save(Source("text", "text file"), "/side/text", KeyB, "./t/text", Archive::Type::Text);
  }
  // The directories on the reading machine differ from those on the writing one.
  fs::path const otherA = dir_ / "elsewhere" / "A";
  SetKey(KeyA, otherA);
  WriteFile(restoreB_ / "vrgf.dat", "an older and longer kernel file");

  H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
  archive.RestoreFiles();
  EXPECT_EQ("calibration", ReadFile(otherA / "Exam1" / "Series2" / "calib.h5"));
  EXPECT_EQ("kernel", ReadFile(restoreB_ / "vrgf.dat"));
  EXPECT_EQ("text file", ReadFile(restoreB_ / "t" / "text"));
  EXPECT_EQ((Names{"Exam1", "Exam1/Series2", "Exam1/Series2/calib.h5"}), ListTree(otherA));
  EXPECT_EQ((Names{"t", "t/text", "vrgf.dat"}), ListTree(restoreB_));

  // One file to a target of the caller's choice.
  fs::path const target = dir_ / "chosen" / "kernel.copy";
  archive.Load(KeyB, "vrgf.dat", target);
  EXPECT_EQ("kernel", ReadFile(target));
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Load(KeyB, "nothing.dat", target); }),
              HasSubstr(std::string("Failed to find entry with key ") + KeyB +
                        ", restore path nothing.dat"));
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Load(KeyA, "vrgf.dat", target); }),
              HasSubstr("Failed to find entry"));
}

// A key set to the directory of a bare file name ("", or "." for "./name") is the working
// directory: the files are restored there, and their folders below it are made.
TEST_F(DiskArchiveTest, AKeyOfTheWorkingDirectoryRestoresThere)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 6, true);
    archive.Save(Source("vrgf.dat", "kernel"), "/side/vrgf.dat", KeyA, "vrgf.dat",
                 Archive::Type::DataFile);
    archive.Save(Source("calib.h5", "calibration"), "/side/calib.h5", KeyA, "4711/calib.h5",
                 Archive::Type::Binary);
  }
  fs::path const before = fs::current_path();
  for (char const* key : {"", "."})
  {
    SCOPED_TRACE(std::string("key directory [") + key + "]");
    fs::path const working = dir_ / (std::string("working") + (*key == '\0' ? "Empty" : "Dot"));
    fs::create_directories(working);
    fs::current_path(working);
    SetKey(KeyA, key);
    H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
    std::string const error = ErrorOf<SystemError>(
        [&] { archive.RestoreFiles(DiskArchive::ExistingTargets::KeepIdentical); });
    std::string const loadError = ErrorOf<SystemError>(
        [&] { archive.Load(KeyA, "vrgf.dat", fs::path(key) / "kernel.copy"); });
    fs::current_path(before);
    EXPECT_EQ("", error);
    EXPECT_EQ("", loadError);
    EXPECT_EQ("kernel", ReadFile(working / "vrgf.dat"));
    EXPECT_EQ("calibration", ReadFile(working / "4711" / "calib.h5"));
    EXPECT_EQ("kernel", ReadFile(working / "kernel.copy"));
  }
}

TEST_F(DiskArchiveTest, RestoringNeedsLoadMode)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save(Source("a", "A"), "/a", KeyA, "a", Archive::Type::Binary);
    EXPECT_THAT(AssertErrorOf([&] { archive.RestoreFiles(); }),
                HasSubstr("Can only be called for Load Archive."));
  }
  H5Archive archive(ArchivePath(), Archive::Mode::Update, 0, true);
  EXPECT_THAT(AssertErrorOf([&] { archive.RestoreFiles(); }),
              HasSubstr("Can only be called for Load Archive."));
  EXPECT_THAT(AssertErrorOf([&] { archive.Load(KeyA, "a", dir_ / "t"); }),
              HasSubstr("Can only be called for Load Archive."));
  EXPECT_EQ(Names{}, ListTree(restoreA_));
  EXPECT_FALSE(fs::exists(dir_ / "t"));
}

TEST_F(DiskArchiveTest, EmptyListRestoresNothingAndMissingListFails)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  }
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
    EXPECT_EQ("", ErrorOf<SystemError>([&] { archive.RestoreFiles(); }));
  }
  fs::path const noList = dir_ / "nolist.h5";
  VoTest::ProcessResult const made = RunPython(
      "import sys, h5py, numpy as np\n"
      "with h5py.File(sys.argv[1], 'w') as f: f.attrs['H5ArchiveVersion'] = np.array([1], "
      "'uint32')\n",
      {noList.string()});
  ASSERT_EQ(0, made.exitCode) << made.output;
  H5Archive archive(noList, Archive::Mode::Load, 0, true);
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.RestoreFiles(); }),
              HasSubstr("ArchivedFiles.xml"));
  EXPECT_TRUE(archive.ArchivedFiles().empty());
}

// Archives whose lists would write outside the keys' directories, made by an outside
// writer. Nothing at all may be written, inside the directories or outside them.
TEST_F(DiskArchiveTest, HostileRestorePathsAreRefused)
{
  struct Case
  {
    char const* name;
    std::vector<std::string> records;  // key|restore path|entry|content
    char const* messagePart;
  };
  std::string const a = KeyA;
  std::string const escapeTarget = (outside_ / "escape.txt").string();
  std::vector<Case> const cases = {
      {"parent", {a + "|../escape.txt|e/1|evil"}, "contains a \"..\" element"},
      {"nested parent", {a + "|sub/../../escape.txt|e/1|evil"}, "contains a \"..\" element"},
      {"deep parent", {a + "|x/y/../../../outside/escape.txt|e/1|evil"}, "\"..\""},
      {"absolute", {a + "|" + escapeTarget + "|e/1|evil"}, "is not relative"},
      {"root name", {a + "|//host/escape.txt|e/1|evil"}, "is not relative"},
      {"empty", {a + "||e/1|evil"}, "is empty"},
      {"directory", {a + "|.|e/1|evil"}, "does not name a file"},
      {"unknown key",
       {std::string(NeverRegistered) + "|escape.txt|e/1|evil"},
       "the path key is unknown"},
      // A good record first in list order does not get written either.
      {"good then bad", {a + "|good.txt|a/1|fine", a + "|../escape.txt|z/1|evil"}, "\"..\""},
  };
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    for (std::string const& record : cases[i].records)
    {
      arguments.push_back((dir_ / ("hostile" + std::to_string(i) + ".h5")).string() + "|" + record);
    }
  }
  VoTest::ProcessResult const made = RunPython(CraftArchives, arguments);
  ASSERT_EQ(0, made.exitCode) << made.output;
  fs::create_directories(outside_);
  fs::path const workingDirectory = fs::current_path();
  Names const workingBefore = ListTree(workingDirectory);

  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    Case const& c = cases[i];
    SCOPED_TRACE(c.name);
    fs::path const path = dir_ / ("hostile" + std::to_string(i) + ".h5");
    H5Archive archive(path, Archive::Mode::Load, 0, true);
    std::string const error = ErrorOf<SystemError>([&] { archive.RestoreFiles(); });
    EXPECT_THAT(error, HasSubstr("Refused to restore archived file"));
    EXPECT_THAT(error, HasSubstr(c.messagePart));
    EXPECT_THAT(error, HasSubstr(path.string()));
    EXPECT_EQ(Names{}, ListTree(restoreA_));
    EXPECT_EQ(Names{}, ListTree(outside_));
    EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
  }
  EXPECT_EQ(workingBefore, ListTree(workingDirectory));
}

// Links at or above the target, made after the archive was written.
TEST_F(DiskArchiveTest, SymbolicLinksCannotCarryRestoredFilesOutside)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save(Source("l", "evil"), "/e/link", KeyA, "link.txt", Archive::Type::Binary);
  }
  fs::path const otherArchive = dir_ / "through.h5";
  {
    H5Archive archive(otherArchive, Archive::Mode::Create, 0, true);
    archive.Save(Source("t", "evil"), "/e/through", KeyB, "sub/deeper/x.txt",
                 Archive::Type::Binary);
  }
  fs::create_directories(outside_);
  fs::create_directories(restoreA_);
  fs::create_directories(restoreB_);
  WriteFile(outside_ / "victim.txt", "untouched");
  fs::create_symlink(outside_ / "victim.txt", restoreA_ / "link.txt");
  fs::create_symlink(outside_, restoreB_ / "sub");

  {
    H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
    EXPECT_THAT(ErrorOf<SystemError>([&] { archive.RestoreFiles(); }),
                HasSubstr("the target is a symbolic link"));
    EXPECT_THAT(
        ErrorOf<SystemError>([&] { archive.Load(KeyA, "link.txt", restoreA_ / "link.txt"); }),
        HasSubstr("the target is a symbolic link"));
  }
  {
    H5Archive archive(otherArchive, Archive::Mode::Load, 0, true);
    EXPECT_THAT(ErrorOf<SystemError>([&] { archive.RestoreFiles(); }),
                HasSubstr("leads outside the directory of its key"));
  }
  EXPECT_EQ("untouched", ReadFile(outside_ / "victim.txt"));
  EXPECT_EQ(Names{"victim.txt"}, ListTree(outside_));
  EXPECT_TRUE(fs::is_symlink(restoreA_ / "link.txt"));
  EXPECT_EQ(Names{"link.txt"}, ListTree(restoreA_));
}

TEST_F(DiskArchiveTest, LinkThatStaysInsideIsFollowed)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save(Source("x", "fine"), "/e/x", KeyA, "alias/x.txt", Archive::Type::Binary);
  }
  fs::create_directories(restoreA_ / "real");
  fs::create_symlink(restoreA_ / "real", restoreA_ / "alias");
  H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
  archive.RestoreFiles();
  EXPECT_EQ("fine", ReadFile(restoreA_ / "real" / "x.txt"));
}

// ---------------------------------------------------------------------------------------
// Existing files at the targets

// The inode and modification time of a file: a file written again through a temporary file
// and a rename has another inode, and a time of now.
std::pair<ino_t, std::time_t> RestoredFileIdentity(fs::path const& file)
{
  struct stat status;
  if (::stat(file.c_str(), &status) != 0)
  {
    return std::make_pair(ino_t(0), std::time_t(0));
  }
  return std::make_pair(status.st_ino, status.st_mtime);
}

// A file that would be replaced by other bytes (or that is not a file at all) stops the whole
// restore before anything is written: the files before it in list order, the one after it
// and their directories are not made, and no temporary file is left.
TEST_F(DiskArchiveTest, ExistingFilesThatDifferAreRefusedBeforeAnythingIsWritten)
{
  std::string const kernel = "the archive's kernel";
  std::string const calibration(200000, 'c');  // more than one piece of the comparison
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save(Source("first", "first"), "/a/first", KeyA, "first.dat", Archive::Type::Binary);
    archive.Save(Source("vrgf.dat", kernel), "/b/vrgf.dat", KeyB, "vrgf.dat",
                 Archive::Type::DataFile);
    archive.Save(Source("calib", calibration), "/c/calib", KeyB, "Exam1/calib.h5",
                 Archive::Type::Binary);
    archive.Save(Source("last", "last"), "/d/last", KeyA, "sub/last.dat", Archive::Type::Binary);
  }
  std::string lastByteChanged = calibration;
  lastByteChanged.back() = 'x';
  struct Case
  {
    char const* name;
    char const* existing;  // below restoreB_
    bool directory;
    std::string content;
    char const* entry;
  };
  Case const cases[] = {
      {"a longer file", "vrgf.dat", false, "the Pfile's kernel, longer than the archive's",
       "b/vrgf.dat"},
      {"a file of the same length", "vrgf.dat", false, "THE ARCHIVE'S KERNEL", "b/vrgf.dat"},
      {"an empty file", "vrgf.dat", false, "", "b/vrgf.dat"},
      {"a large file with another last byte", "Exam1/calib.h5", false, lastByteChanged, "c/calib"},
      {"a directory", "vrgf.dat", true, "", "b/vrgf.dat"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    fs::remove_all(restoreA_);
    fs::remove_all(restoreB_);
    fs::path const existing = restoreB_ / c.existing;
    if (c.directory)
    {
      WriteFile(existing / "inside", c.content);
    }
    else
    {
      WriteFile(existing, c.content);
    }
    Names const before = ListTree(restoreB_);

    H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
    std::string const error = ErrorOf<SystemError>(
        [&] { archive.RestoreFiles(DiskArchive::ExistingTargets::KeepIdentical); });
    EXPECT_THAT(error, HasSubstr(std::string("Refused to restore archived file ") + c.existing +
                                 " (key " + KeyB + ", entry " + c.entry + ") of archive " +
                                 ArchivePath().string() + ": "));
    EXPECT_THAT(error, HasSubstr(c.directory ? "the existing " + existing.string() +
                                                   " is not a regular file."
                                             : "the archive's copy differs from the existing "
                                               "file " +
                                                   existing.string() + ", which is kept."));
    EXPECT_EQ(c.content, ReadFile(c.directory ? existing / "inside" : existing));
    EXPECT_EQ(before, ListTree(restoreB_));
    EXPECT_EQ(Names{}, ListTree(restoreA_));
  }
}

// A file that already holds the archive's bytes is not written again: one that the user put
// there, and those of an earlier restore (a second run restores the same files again).
TEST_F(DiskArchiveTest, IdenticalExistingFilesAreLeftAsTheyAre)
{
  std::string const calibration(200000, 'c');
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save(Source("vrgf.dat", "kernel"), "/b/vrgf.dat", KeyB, "vrgf.dat",
                 Archive::Type::DataFile);
    archive.Save(Source("gw_coils.dat", "GRADWARPTYPE 3\n"), "/b/gw_coils.dat", KeyB,
                 "gw_coils.dat", Archive::Type::Text);
    archive.Save(Source("calib", calibration), "/c/calib", KeyA, "Exam1/calib.h5",
                 Archive::Type::Binary);
    archive.Save(Source("new", "new"), "/d/new", KeyA, "new.dat", Archive::Type::Binary);
  }
  std::time_t const longAgo = 1000000000;
  fs::path const users = restoreB_ / "vrgf.dat";
  WriteFile(users, "kernel");
  fs::last_write_time(users, longAgo);
  std::pair<ino_t, std::time_t> const usersIdentity = RestoredFileIdentity(users);
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
    archive.RestoreFiles(DiskArchive::ExistingTargets::KeepIdentical);
  }
  EXPECT_EQ(usersIdentity, RestoredFileIdentity(users));
  EXPECT_EQ("kernel", ReadFile(users));
  EXPECT_EQ("GRADWARPTYPE 3\n", ReadFile(restoreB_ / "gw_coils.dat"));
  EXPECT_EQ(calibration, ReadFile(restoreA_ / "Exam1" / "calib.h5"));
  EXPECT_EQ("new", ReadFile(restoreA_ / "new.dat"));

  // Again, with one file gone: only that one is written.
  fs::remove(restoreA_ / "new.dat");
  std::vector<fs::path> const restored = {users, restoreB_ / "gw_coils.dat",
                                          restoreA_ / "Exam1" / "calib.h5"};
  std::vector<std::pair<ino_t, std::time_t>> identities;
  for (fs::path const& file : restored)
  {
    fs::last_write_time(file, longAgo);
    identities.push_back(RestoredFileIdentity(file));
  }
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
    archive.RestoreFiles(DiskArchive::ExistingTargets::KeepIdentical);
  }
  for (std::size_t i = 0; i < restored.size(); ++i)
  {
    EXPECT_EQ(identities[i], RestoredFileIdentity(restored[i])) << restored[i];
  }
  EXPECT_EQ("new", ReadFile(restoreA_ / "new.dat"));
  EXPECT_EQ((Names{"gw_coils.dat", "vrgf.dat"}), ListTree(restoreB_));
  EXPECT_EQ((Names{"Exam1", "Exam1/calib.h5", "new.dat"}), ListTree(restoreA_));
}

// ---------------------------------------------------------------------------------------
// Failures of writing a restored file

char const* const RestoreFailureDirectoryVariable = "VO_DISK_ARCHIVE_RESTORE_FAILURE_DIRECTORY";

// In a child: the process as user and group 65534 without supplementary groups, when it runs
// as root (whom a read-only directory would not stop); otherwise as it is.
void RestoreAsAnotherUser()
{
  if (::geteuid() != 0)
  {
    return;
  }
  uid_t const nobody = 65534;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
      ::setresuid(nobody, nobody, nobody) != 0)
  {
    throw std::runtime_error("cannot run as user 65534");
  }
}

// Each case restores one archived file in a child process of its own (a file-size limit, a
// user without root's rights), where the restore fails; the parent then finds the directory as
// it was.
class DiskArchiveRestoreFailureTest : public VoTest::ChildScenarioTest
{
protected:
  DiskArchiveRestoreFailureTest()
      : ChildScenarioTest("restorefailure", RestoreFailureDirectoryVariable)
  {
  }

  // An archive with one file of 64 KiB under the entry "side/x.dat", restored below KeyB's
  // directory at the restore path.
  fs::path WriteRestoreArchive(std::string const& name, fs::path const& restorePath) const
  {
    fs::path const path = Tmp() / (name + ".h5");
    fs::path const source = Tmp() / "source.dat";
    WriteFile(source, std::string(65536, 'k'));
    H5Archive archive(path, Archive::Mode::Create, 0, true);
    archive.Save(source, "/side/x.dat", KeyB, restorePath, Archive::Type::Binary);
    return path;
  }
};

TEST_F(DiskArchiveRestoreFailureTest, EachFailureNamesTheStepAndTheSystemsReason)
{
  // The other user reads the archives and walks down to the directories.
  fs::permissions(Tmp(), fs::perms(0755));
  struct Case
  {
    char const* name;
    char const* restorePath;
    std::function<void(fs::path const&)> prepare;  // given the directory of KeyB
    std::function<void()> inChild;
    DiskArchive::ExistingTargets existing;
    std::vector<std::string> message;  // parts, with "@" for the directory of KeyB
    Names after;
  };
  DiskArchive::ExistingTargets const replace = DiskArchive::ExistingTargets::Replace;
  auto const former = [](fs::path const& directory)
  {
    WriteFile(directory / "x.dat", "former");
  };
  auto const readOnly = [](fs::path const& directory)
  {
    fs::permissions(directory, fs::perms(0555));
  };
  auto const nothing = [] {
  };
  std::vector<Case> const cases = {
      {"a disk that takes no more bytes (a file-size limit)",
       "x.dat",
       former,
       [] { VoTest::LimitFileSize(4096); },
       replace,
       {"Failed to write all data to target file @/x.dat from archive entry side/x.dat "
        "(temporary file @/x.dat.tmp",
        "): File too large."},
       {"x.dat"}},
      {"a directory that the user may not write",
       "x.dat",
       [&](fs::path const& directory)
       {
         former(directory);
         readOnly(directory);
       },
       RestoreAsAnotherUser,
       replace,
       {"Failed to create a temporary file beside target file @/x.dat for archive entry "
        "side/x.dat: Permission denied."},
       {"x.dat"}},
      {"a directory that the user may not make",
       "new/x.dat",
       readOnly,
       RestoreAsAnotherUser,
       replace,
       {"Failed to create directory @/new for target file @/new/x.dat of archive entry "
        "side/x.dat: Permission denied."},
       {}},
      {"a file where a directory belongs",
       "new/x.dat",
       [](fs::path const& directory) { WriteFile(directory / "new", "a file"); },
       nothing,
       replace,
       {"Failed to create directory @/new for target file @/new/x.dat of archive entry "
        "side/x.dat: File exists."},
       {"new"}},
      {"a directory at the target's name",
       "x.dat",
       [](fs::path const& directory) { WriteFile(directory / "x.dat" / "inside", "inside"); },
       nothing,
       replace,
       {"Failed to rename the temporary file @/x.dat.tmp",
        " onto target file @/x.dat for archive entry side/x.dat: Is a directory."},
       {"x.dat", "x.dat/inside"}},
      // Nothing is written where the existing file cannot be compared.
      {"an existing file that the user may not read",
       "x.dat",
       [&](fs::path const& directory)
       {
         former(directory);
         fs::permissions(directory / "x.dat", fs::perms(0));
       },
       RestoreAsAnotherUser,
       DiskArchive::ExistingTargets::KeepIdentical,
       {std::string("Refused to restore archived file x.dat (key ") + KeyB +
            ", entry side/x.dat) of archive ",
        ": the existing file @/x.dat cannot be read to compare it with the archive's copy: "
        "Permission denied."},
       {"x.dat"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    Case const& c = cases[i];
    SCOPED_TRACE(c.name);
    fs::path const directory = Tmp() / ("restore" + std::to_string(i));
    std::string const name = "archive" + std::to_string(i);
    // A child runs the test again up to its own case: what the parent made stays as it is.
    if (!fs::exists(directory))
    {
      WriteRestoreArchive(name, c.restorePath);
      fs::create_directories(directory);
      c.prepare(directory);
    }
    std::vector<::testing::Matcher<std::string const&>> parts;
    for (std::string part : c.message)
    {
      for (std::size_t at = part.find('@'); at != std::string::npos; at = part.find('@'))
      {
        part.replace(at, 1, directory.string());
      }
      parts.push_back(HasSubstr(part));
    }
    EXPECT_EXIT(VoTest::RunInChild({},
                                   [&]
                                   {
                                     SetKey(KeyB, directory);
                                     c.inChild();
                                     H5Archive archive(Tmp() / (name + ".h5"), Archive::Mode::Load,
                                                       0, true);
                                     archive.RestoreFiles(c.existing);
                                   }),
                ::testing::ExitedWithCode(1), ::testing::AllOfArray(parts));
    fs::permissions(directory, fs::perms(0755));
    if (fs::is_regular_file(directory / "x.dat"))
    {
      fs::permissions(directory / "x.dat", fs::perms(0644));
    }
    EXPECT_EQ(c.after, ListTree(directory));
    if (fs::is_regular_file(directory / "x.dat"))
    {
      EXPECT_EQ("former", ReadFile(directory / "x.dat"));
    }
  }
}

// A file system that is full: the system's reason is "No space left on device". A small file
// system is mounted over the directory in a mount namespace of the child, which looks at what
// the failure left there before the namespace goes.
TEST_F(DiskArchiveRestoreFailureTest, AFullFileSystemGivesNoSpaceLeftOnDevice)
{
  fs::path const directory = Tmp() / "small";
  fs::create_directories(directory);
  VoTest::ProcessResult const probe =
      VoTest::RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/mount",
                          "-t", "tmpfs", "-o", "size=16k", "tmpfs", directory.string()});
  if (probe.exitCode != 0)
  {
    GTEST_SKIP() << "a file system cannot be mounted in a mount namespace here: " << probe.output;
  }
  fs::path const archivePath = Tmp() / "small.h5";
  if (!fs::exists(archivePath))
  {
    fs::path const made = WriteRestoreArchive("small", "x.dat");
    ASSERT_EQ(archivePath, made);
  }
  EXPECT_EXIT(
      VoTest::RunInChild({},
                         [&]
                         {
                           if (::unshare(CLONE_NEWNS) != 0 ||
                               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                               ::mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=16k") != 0)
                           {
                             throw std::runtime_error("cannot mount the small file system");
                           }
                           WriteFile(directory / "x.dat", "former");
                           SetKey(KeyB, directory);
                           H5Archive archive(archivePath, Archive::Mode::Load, 0, true);
                           try
                           {
                             archive.RestoreFiles();
                           }
                           catch (VoSystem::ExceptionBase const&)
                           {
                             if (ListTree(directory) != Names{"x.dat"} ||
                                 ReadFile(directory / "x.dat") != "former")
                             {
                               throw std::runtime_error("the failed restore changed the directory");
                             }
                             throw;
                           }
                         }),
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(
          HasSubstr("Failed to write all data to target file " + (directory / "x.dat").string() +
                    " from archive entry side/x.dat (temporary file "),
          HasSubstr("): No space left on device.\n")));
}

// ---------------------------------------------------------------------------------------
// Anonymizing

TEST_F(DiskArchiveTest, AnonymizeRenamesTheExamLevel)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save(Source("calib.h5", "calib"), "/data/Exam123/calib.h5", KeyA, "Exam123/calib.h5",
                 Archive::Type::Binary);
    archive.Save(Source("f", "plain"), "f", KeyA, "f", Archive::Type::Binary);
    archive.Save(Source("o", "other"), "/data/Exam123/other", KeyB, "Exam123/other",
                 Archive::Type::Binary);
  }
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Update, 0, true);
    archive.AnonymizeArchivedFileSet(456, KeyA);
    std::vector<std::string> records;
    for (DiskArchive::ArchivedFileInfo const& record : archive.ArchivedFiles())
    {
      records.push_back(record.PathKey() + "|" + record.FileName().string() + "|" +
                        record.ArchiveEntry().string());
    }
    EXPECT_EQ((Names{std::string(KeyA) + "|456/f|456/f",
                     std::string(KeyA) + "|456/calib.h5|data/456/calib.h5",
                     std::string(KeyB) + "|Exam123/other|data/Exam123/other"}),
              records);
    EXPECT_FALSE(archive.HasEntry("/data/Exam123/calib.h5"));
    EXPECT_TRUE(archive.HasEntry("/data/Exam123/other"));
    EXPECT_FALSE(archive.HasEntry("/f"));
  }
  {
    // The same number again changes nothing and says so for each record of the key.
    H5Archive archive(ArchivePath(), Archive::Mode::Update, 0, true);
    VoTest::TraceCapture const capture(Archive::CommonTrace()->Buffer());
    archive.AnonymizeArchivedFileSet(456, KeyA);
    std::vector<std::string> const bodies = capture.Bodies();
    EXPECT_EQ(1, std::count(bodies.begin(), bodies.end(),
                            "No need to update the path of ArchivedFile: data/456/calib.h5"));
    EXPECT_EQ(1, std::count(bodies.begin(), bodies.end(),
                            "No need to update the path of ArchivedFile: 456/f"));
  }
  // The renamed list was written and restores under the new names.
  H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
  archive.RestoreFiles();
  EXPECT_EQ("calib", ReadFile(restoreA_ / "456" / "calib.h5"));
  EXPECT_EQ("plain", ReadFile(restoreA_ / "456" / "f"));
  EXPECT_EQ("other", ReadFile(restoreB_ / "Exam123" / "other"));
}

// Side files offered through the registry land in the registered archive's list.
TEST_F(DiskArchiveTest, OffersThroughTheRegistryAreRecorded)
{
  {
    boost::shared_ptr<H5Archive> const archive =
        boost::make_shared<H5Archive>(ArchivePath(), Archive::Mode::Create, 0, true);
    VoSystem::ArchiveRegistry::Instance().Register(archive);
    fs::path const source = Source("vrgf.dat", "kernel");
    VoSystem::ArchiveRegistry::Instance().Save(source, source, KeyB, "vrgf.dat",
                                               Archive::Type::DataFile);
    VoSystem::ArchiveRegistry::Instance().Unregister();
  }
  H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
  archive.RestoreFiles();
  EXPECT_EQ("kernel", ReadFile(restoreB_ / "vrgf.dat"));
}

}  // namespace
