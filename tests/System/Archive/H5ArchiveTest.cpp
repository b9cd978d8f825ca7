// The HDF5 archive: opening in each mode, the entry store, groups made and removed along
// entry keys, and the file layout as an outside reader (h5py) sees it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Archive/H5Archive.h"
#include "System/Exceptions/ExceptionBase.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ByteBuffer.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"
#include "support/Waiting.h"

namespace
{

using ::testing::HasSubstr;
using VoSystem::Archive;
using VoSystem::H5Archive;
using VoTest::ErrorOf;
using VoTest::ReadFile;
using VoTest::RunPython;
using VoTest::TempDirectory;
using VoTest::WriteFile;
namespace fs = boost::filesystem;

using VoTest::AssertException;
typedef VoSystem::ExceptionBase SystemError;

// Builds a byte string whose byte i is (i * 7 + 3) & 0xff, so an outside reader can compute the
// same pattern: i = 0 gives 3, i = 1 gives 10 and i = 40 gives 283 & 0xff = 27. Because 7 and 256
// share no factor, the pattern repeats only every 256 bytes. A shorter result is always a prefix
// of a longer one, which the size cases below use with substr.
std::string Bytes(unsigned long count)
{
  std::string bytes(count, '\0');
  for (unsigned long i = 0; i < count; ++i)
  {
    bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
  }
  return bytes;
}

// Loads the entry into a ByteBuffer and copies exactly Size() bytes into a string, so zero bytes
// inside binary entries survive and whole entries can be compared. An empty entry gives "".
std::string LoadText(H5Archive& archive, fs::path const& entry)
{
  VoSystem::ByteBuffer buffer;
  archive.Load(entry, buffer);
  return std::string(reinterpret_cast<char const*>(buffer.Data()), buffer.Size());
}

// Each test gets its own TempDirectory, so no archive from one test is seen by another. The
// archive always has the file name archive.h5, and the refusal messages of the bad-open cases are
// matched on that suffix.
class H5ArchiveTest : public ::testing::Test
{
protected:
  fs::path ArchivePath() const { return dir_ / "archive.h5"; }

  TempDirectory dir_;
};

// ---------------------------------------------------------------------------------------
// Layout, checked by h5py

TEST_F(H5ArchiveTest, LayoutSeenByOutsideReader)
{
  std::string const binary = Bytes(1000);
  {
    // The last constructor argument is true wherever the archive is used at once. The tests that
    // pass false call Open themselves before using it.
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    // A Text entry of 3 bytes becomes a fixed-length string dataset with item size 3 and shape
    // (1,), as the script below checks.
    archive.Save("abc", 3, "/Text/abc", Archive::Type::Text);
    // The key names groups that do not exist yet, Data and Deep. They are made along the way, so
    // no attributes and no extra members appear.
    archive.Save(binary.data(), binary.size(), "/Data/Deep/bytes", Archive::Type::Binary);
    // A key without a leading slash lands at the root as "top". Only the first 17 bytes of binary
    // are stored, whatever the type says.
    archive.Save(binary.data(), 17, "top", Archive::Type::DataFile);
    // Closes explicitly, so the file is complete before the compressed archive is written and
    // before h5py reads it.
    archive.Close();
  }
  fs::path const compressedPath = dir_ / "compressed.h5";
  {
    // Deflate level 6: h5py must see gzip with option 6 and a single chunk covering all 1000
    // bytes.
    H5Archive archive(compressedPath, Archive::Mode::Create, 6, true);
    archive.Save(binary.data(), binary.size(), "/bytes", Archive::Type::Binary);
    archive.Save("hello", 5, "/text", Archive::Type::Text);
  }  // the destructor flushes and closes

  // The script stops with exit code 1 and prints which check failed. Its output is attached to the
  // failure below, so a broken layout shows the dtype and shape it found.
  std::string const script = R"PY(
import sys, h5py, numpy as np
plain, compressed = sys.argv[1], sys.argv[2]
def check(condition, what):
    if not condition:
        print("FAILED:", what); sys.exit(1)
with h5py.File(plain, "r") as f:
    a = f.attrs.get_id("H5ArchiveVersion")
    check(a.dtype == np.dtype("uint32") and a.shape == (1,), "version attribute layout %s %s" % (a.dtype, a.shape))
    check(list(f.attrs["H5ArchiveVersion"]) == [1], "version value")
    check(sorted(f.keys()) == ["ArchiveMetaData", "Data", "Text", "top"], "root members %s" % sorted(f.keys()))
    t = f["Text/abc"]
    check(t.dtype.kind == "S" and t.dtype.itemsize == 3 and t.shape == (1,), "text layout %s %s" % (t.dtype, t.shape))
    check(t[0] == b"abc", "text value")
    check(t.chunks is None and t.compression is None, "plain text not chunked")
    b = f["Data/Deep/bytes"]
    check(b.dtype == np.dtype("uint8") and b.shape == (1000,), "bytes layout")
    check(bytes(b[()]) == bytes(((i * 7 + 3) & 0xff) for i in range(1000)), "bytes value")
    check(b.chunks is None and b.compression is None, "plain bytes not chunked")
    check(f["top"].shape == (17,), "top")
    check(len(f["Data"].attrs) == 0 and len(b.attrs) == 0, "no attributes on groups or datasets")
    l = f["ArchiveMetaData/ArchivedFiles.xml"]
    check(l.dtype.kind == "S" and l.shape == (1,), "list layout")
    doc = l[0].decode()
    check("<count>0</count>" in doc and "<item_version>0</item_version>" in doc, "empty list " + doc)
    check(doc.rstrip().endswith("</boost_serialization>"), "complete document")
with h5py.File(compressed, "r") as f:
    b = f["bytes"]
    check(b.chunks == (1000,), "one chunk of the whole extent %s" % (b.chunks,))
    check(b.compression == "gzip" and b.compression_opts == 6, "deflate level 6")
    check(bytes(b[()]) == bytes(((i * 7 + 3) & 0xff) for i in range(1000)), "compressed value")
    t = f["text"]
    check(t.chunks == (1,) and t.compression == "gzip" and t.dtype.itemsize == 5, "compressed text")
    check(f["ArchiveMetaData/ArchivedFiles.xml"].compression == "gzip", "list compressed too")
print("OK")
)PY";
  // The two file paths reach the script as sys.argv[1] and sys.argv[2], in that order.
  VoTest::ProcessResult const result =
      RunPython(script, {ArchivePath().string(), compressedPath.string()});
  EXPECT_EQ(0, result.exitCode) << result.output;
}

// ---------------------------------------------------------------------------------------
// Opening

TEST_F(H5ArchiveTest, CreateOverExistingFileLeavesOnlyVersionAndEmptyList)
{
  {
    // Fills the file with an entry under a group, so the second Create can be shown to truncate
    // it.
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save("old", 3, "/a/b", Archive::Type::Text);
  }
  {
    // Create maps to H5F_ACC_TRUNC (see CreateFlagOfEachMode). Both the dataset and its group are
    // gone, and only the version attribute is written anew.
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    EXPECT_FALSE(archive.HasEntry("/a/b"));
    EXPECT_FALSE(archive.HasEntry("/a"));
    EXPECT_EQ(1u, archive.Version("H5ArchiveVersion"));
  }
  // Opened only after the creating archive has gone, so the file list written on its close can be
  // read.
  H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
  EXPECT_FALSE(archive.HasEntry("/a"));
  EXPECT_TRUE(archive.HasEntry("/ArchiveMetaData/ArchivedFiles.xml"));
  // The creating archive saved nothing, so its file list holds zero items.
  EXPECT_THAT(LoadText(archive, "/ArchiveMetaData/ArchivedFiles.xml"),
              HasSubstr("<count>0</count>"));
  EXPECT_EQ(1u, archive.FormatVersion());
}

TEST_F(H5ArchiveTest, LoadModeReadsAndLeavesTheFileUnchanged)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save("payload", 7, "/x/y", Archive::Type::Binary);
  }
  // Snapshot of the raw file. The comparison at the end proves that a Load-mode archive writes
  // nothing, neither while open nor on close.
  std::string const before = ReadFile(ArchivePath());
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
    // A key without a leading slash finds the same entry as "/x/y".
    EXPECT_EQ("payload", LoadText(archive, "x/y"));
    // A read-only archive refuses writes with the system's exception.
    EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Save("z", 1, "/z", Archive::Type::Binary); }),
                HasSubstr(ArchivePath().string()));
    // After Close, IsOpen reports false. The destructor then has nothing more to do to the file.
    archive.Close();
    EXPECT_FALSE(archive.IsOpen());
  }
  EXPECT_EQ(before, ReadFile(ArchivePath()));
}

TEST_F(H5ArchiveTest, UpdateModeKeepsEntriesAndAddsNew)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save("one", 3, "/e/one", Archive::Type::Text);
  }
  {
    // Update maps to H5F_ACC_RDWR, so /e/one survives and /e/two is added beside it in the
    // existing group.
    H5Archive archive(ArchivePath(), Archive::Mode::Update, 0, true);
    archive.Save("two", 3, "/e/two", Archive::Type::Text);
  }
  // Passing false leaves the archive unopened until Open on the next line.
  H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, false);
  archive.Open();
  EXPECT_EQ("one", LoadText(archive, "/e/one"));
  EXPECT_EQ("two", LoadText(archive, "/e/two"));
}

// Files that cannot be opened as archives, each made by the test itself.
struct BadOpenCase
{
  // Used both as the test-name suffix and by PrintTo.
  char const* name;
  char const* makeWithPython;  // writes sys.argv[1]; empty: a plain text file or none
  char const* plainContent;    // written when no script is given; nullptr: no file at all
  Archive::Mode mode;
  bool assertKind;  // the version check fails (rather than the open)
  // Substring that the caught exception's message must contain.
  char const* messagePart;

  // Lets gtest print a case by its name instead of dumping the struct's bytes.
  friend void PrintTo(BadOpenCase const& c, std::ostream* stream) { *stream << c.name; }
};

class H5ArchiveBadOpenTest : public H5ArchiveTest, public ::testing::WithParamInterface<BadOpenCase>
{
};

TEST_P(H5ArchiveBadOpenTest, RefusedWithTheSystemsException)
{
  BadOpenCase const& c = GetParam();
  // makeWithPython is checked by its first character, so it is never nullptr: each case passes
  // either a script or "".
  if (c.makeWithPython[0] != '\0')
  {
    VoTest::ProcessResult const made = RunPython(c.makeWithPython, {ArchivePath().string()});
    ASSERT_EQ(0, made.exitCode) << made.output;
  }
  else if (c.plainContent != nullptr)
  {
    WriteFile(ArchivePath(), c.plainContent);
  }
  // Holds "" when no file exists, so the final check also proves that a failed open created no
  // file.
  std::string const before = fs::exists(ArchivePath()) ? ReadFile(ArchivePath()) : "";

  // Opening is deferred, so the failure happens inside Open in the try block below.
  H5Archive archive(ArchivePath(), c.mode, 0, false);
  bool assertKind = false;
  std::string message;
  // AssertException is caught before the base type, which separates a failed version check from a
  // failed open. Any other exception escapes and fails the test.
  try
  {
    archive.Open();
  }
  catch (AssertException const& error)
  {
    assertKind = true;
    message = error.what();
  }
  catch (VoSystem::ExceptionBase const& error)
  {
    message = error.what();
  }
  EXPECT_EQ(c.assertKind, assertKind) << message;
  EXPECT_THAT(message, HasSubstr(c.messagePart));
  EXPECT_FALSE(archive.IsOpen());
  // A failed open writes nothing, neither now nor when the archive goes.
  EXPECT_NO_THROW(archive.Close());
  // Compared after Close, so neither the failed Open nor the later close wrote to the path.
  EXPECT_EQ(before, fs::exists(ArchivePath()) ? ReadFile(ArchivePath()) : "");
}

// A valid HDF5 file with no version attribute. The refusal reports version 0, the same value that
// Version returns for a missing attribute.
char const* const NoVersion = "import sys, h5py\nh5py.File(sys.argv[1], 'w').close()\n";
// Stores version 2 as a one-value uint32 array, the layout the archive writes. The value differs
// from the 1 that created archives carry, and it is refused.
char const* const VersionTwo =
    "import sys, h5py, numpy as np\n"
    "with h5py.File(sys.argv[1], 'w') as f: f.attrs['H5ArchiveVersion'] = np.array([2], "
    "'uint32')\n";
// Three values where one is expected. The refusal names the first value, 7.
char const* const ThreeValues =
    "import sys, h5py, numpy as np\n"
    "with h5py.File(sys.argv[1], 'w') as f:\n"
    "    f.attrs['H5ArchiveVersion'] = np.array([7, 1, 1], 'uint32')\n";

// The lambda turns each case's name into the test-name suffix. Every case here leaves the archive
// closed.
INSTANTIATE_TEST_SUITE_P(
    Files, H5ArchiveBadOpenTest,
    ::testing::Values(BadOpenCase{"Missing", "", nullptr, Archive::Mode::Load, false,
                                  "archive.h5 in mode 102: No such file or directory."},
                      BadOpenCase{"MissingUpdate", "", nullptr, Archive::Mode::Update, false,
                                  "archive.h5 in mode 103: No such file or directory."},
                      BadOpenCase{"NotHdf5", "", "plain text, not HDF5", Archive::Mode::Load, false,
                                  "archive.h5"},
                      BadOpenCase{"NoVersion", NoVersion, nullptr, Archive::Mode::Load, true,
                                  "H5ArchiveVersion 0"},
                      BadOpenCase{"NoVersionUpdate", NoVersion, nullptr, Archive::Mode::Update,
                                  true, "H5ArchiveVersion 0"},
                      BadOpenCase{"VersionTwo", VersionTwo, nullptr, Archive::Mode::Load, true,
                                  "H5ArchiveVersion 2"},
                      // More values than the one expected: the first counts, nothing is overrun.
                      BadOpenCase{"ThreeValues", ThreeValues, nullptr, Archive::Mode::Load, true,
                                  "H5ArchiveVersion 7"},
                      BadOpenCase{"UnsetMode", "", nullptr, Archive::Mode::Unset, false,
                                  "Unknown Archive Mode 104"}),
    [](::testing::TestParamInfo<BadOpenCase> const& info) { return std::string(info.param.name); });

// A FIFO or a directory at the archive's path is refused as what it is before the library
// opens the path: the library would wait on a FIFO until someone writes to it.
TEST_F(H5ArchiveTest, SomethingOtherThanARegularFileIsRefusedBeforeTheLibraryOpensIt)
{
  // Both paths end in .h5 and sit where an archive could be. The FIFO is made with mode 0600.
  fs::path const pipe = dir_ / "pipe.h5";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  fs::path const folder = dir_ / "folder.h5";
  fs::create_directory(folder);
  // Four combinations: each of two modes with each of two non-regular paths.
  for (Archive::Mode const mode : {Archive::Mode::Load, Archive::Mode::Update})
  {
    for (fs::path const& path : {pipe, folder})
    {
      SCOPED_TRACE(path.string());
      H5Archive archive(path, mode, 0, false);
      // The expected message is built from the path, the mode's numeric value printed as an
      // unsigned int, and the kind of file found.
      std::string const kind = path == pipe ? "a FIFO" : "a directory";
      VoTest::WithoutHang(path.string(),
                          [&]
                          {
                            EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Open(); }),
                                        HasSubstr(path.string() + " in mode " +
                                                  std::to_string(static_cast<unsigned int>(mode)) +
                                                  ": it is " + kind + ", not a regular file."));
                          });
      // A refused path leaves the archive closed in every combination.
      EXPECT_FALSE(archive.IsOpen());
    }
  }
}

TEST_F(H5ArchiveTest, DefaultConstructedArchiveCannotOpen)
{
  // With no path and no mode, the mode is Unset and both the format version and the compression
  // level read 0.
  H5Archive archive;
  EXPECT_EQ(Archive::Mode::Unset, archive.ArchiveMode());
  EXPECT_EQ(0u, archive.FormatVersion());
  EXPECT_EQ(0u, archive.CompressionLevel());
  // Open refuses the Unset mode with the same message as the bad-open case UnsetMode.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Open(); }), HasSubstr("Unknown Archive Mode 104"));
  EXPECT_FALSE(archive.IsOpen());
  // Looking up an entry in an archive that was never opened throws rather than answering false.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.HasEntry("a"); }), HasSubstr("is not open"));
}

TEST_F(H5ArchiveTest, CreateFlagOfEachMode)
{
  // CreateFlag is static and maps the mode straight to the HDF5 access flag.
  EXPECT_EQ(H5F_ACC_RDONLY, H5Archive::CreateFlag(Archive::Mode::Load));
  EXPECT_EQ(H5F_ACC_RDWR, H5Archive::CreateFlag(Archive::Mode::Update));
  EXPECT_EQ(H5F_ACC_TRUNC, H5Archive::CreateFlag(Archive::Mode::Create));
  // A mode value outside the enumeration is refused, and the message names its raw number, 7.
  EXPECT_THAT(ErrorOf<SystemError>([] { H5Archive::CreateFlag(static_cast<Archive::Mode>(7)); }),
              HasSubstr("Unknown Archive Mode 7"));
}

TEST_F(H5ArchiveTest, ReopeningClosesTheFirstFile)
{
  fs::path const second = dir_ / "second.h5";
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  archive.Save("first", 5, "/f", Archive::Type::Text);
  // Opening a second path on an already-open archive first closes the first file. Later saves go
  // to the second file only.
  archive.Open(second, Archive::Mode::Create, 0);
  archive.Save("second", 6, "/s", Archive::Type::Text);
  archive.Close();

  H5Archive first(ArchivePath(), Archive::Mode::Load, 0, true);
  EXPECT_EQ("first", LoadText(first, "/f"));
  // The first file got its file list even though the archive itself was never closed on it.
  // Switching files therefore wrote the list.
  EXPECT_TRUE(first.HasEntry("/ArchiveMetaData/ArchivedFiles.xml"));
  H5Archive reopened(second, Archive::Mode::Load, 0, true);
  EXPECT_FALSE(reopened.HasEntry("/f"));
  EXPECT_EQ("second", LoadText(reopened, "/s"));
}

// An archive opened for loading knows the file that it opened: its descriptor reads that
// file's bytes whatever its path names later, ChangeSinceOpened says what changed (nothing, the
// path names another file or none, the file itself changed), and opening the path again opens
// that file or fails.
TEST_F(H5ArchiveTest, KnowsTheFileThatItOpened)
{
  fs::path const other = dir_ / "other.h5";
  // Makes two archives whose /name entries hold their own file names, so the two files differ.
  for (fs::path const& path : {ArchivePath(), other})
  {
    H5Archive archive(path, Archive::Mode::Create, 0, true);
    std::string const name = path.filename().string();
    archive.Save(name.data(), name.size(), "/name", Archive::Type::Text);
  }
  // The archive's bytes are kept, so each round can start from an identical fresh file.
  std::string const bytes = ReadFile(ArchivePath());
  struct Change
  {
    char const* what;
    std::function<void()> make;
    std::string said;  // what ChangeSinceOpened says; empty where nothing changed
  };
  // In the rename case, a different file takes the path. Writing the same bytes in place keeps the
  // file but changes its times, which is what the last message reports.
  std::vector<Change> const changes = {
      {"nothing", [] {}, ""},
      {"another file renamed over it",
       [&]
       {
         fs::copy_file(other, dir_ / "next.h5");
         fs::rename(dir_ / "next.h5", ArchivePath());
       },
       "its path names another file now"},
      {"removed", [&] { fs::remove(ArchivePath()); },
       "its path names no file now (No such file or directory)"},
      {"written in place with its bytes", [&] { WriteFile(ArchivePath(), bytes); },
       "its size, modification or change time is not what it was when it was opened"},
  };
  for (Change const& change : changes)
  {
    SCOPED_TRACE(change.what);
    // Removing before writing gives each round a newly made file at the path, whatever the
    // previous round left there.
    fs::remove(ArchivePath());
    WriteFile(ArchivePath(), bytes);
    H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
    // A descriptor of 0 or more means the archive holds the file that it opened.
    ASSERT_LE(0, archive.Descriptor());
    // A change of the change time needs a tick of the file system's clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The change is made only after the sleep, so an in-place write moves the change time away
    // from the one recorded at open.
    change.make();
    EXPECT_EQ(change.said, archive.ChangeSinceOpened());
    // The buffer is one byte longer than the file. pread returning exactly bytes.size() shows that
    // the descriptor still reads the originally opened file to its end, even after a rename over
    // it or its removal.
    std::string read(bytes.size() + 1, '\0');
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
              ::pread(archive.Descriptor(), &read[0], read.size(), 0));
    EXPECT_EQ(bytes, read.substr(0, bytes.size()));
    // When the path names another file, reopening is refused rather than silently opening the
    // other file.
    if (change.said.find("another file") != std::string::npos)
    {
      EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Open(); }),
                  HasSubstr("Failed to open archive " + ArchivePath().string() +
                            " again: its path names another file than the one opened before"));
    }
    else if (change.said.empty())
    {
      // When nothing changed, reopening succeeds and still reports no change. The removed and
      // rewritten cases are not reopened.
      archive.Open();
      EXPECT_EQ("", archive.ChangeSinceOpened());
    }
  }
  // A closed archive reports descriptor -1 and no change, instead of failing.
  H5Archive closed(ArchivePath(), Archive::Mode::Load, 0, true);
  closed.Close();
  EXPECT_EQ(-1, closed.Descriptor());
  EXPECT_EQ("", closed.ChangeSinceOpened());
}

// ---------------------------------------------------------------------------------------
// Entries

TEST_F(H5ArchiveTest, SaveAndLoadEveryForm)
{
  fs::path const source = dir_ / "source.bin";
  std::string const content = Bytes(4096);
  WriteFile(source, content);
  fs::path const emptySource = dir_ / "empty.bin";
  WriteFile(emptySource, "");

  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  // The buffer is sized 5 up front and filled through Data(), so Save reads exactly those 5 bytes.
  VoSystem::ByteBuffer buffer(5);
  std::memcpy(buffer.Data(), "bytes", 5);
  archive.Save(buffer, "/buffer", Archive::Type::Binary);
  // Two missing groups, deep and er, are made for this relative key.
  archive.Save("data", 4, "deep/er/data", Archive::Type::Text);
  archive.Save(source, "/files/source.bin", Archive::Type::DataFile);
  // An empty source file saved as Binary gives an empty entry. Empty bytes without compression are
  // accepted, as the size cases show.
  archive.Save(emptySource, "/files/empty.bin", Archive::Type::Binary);
  // An entry type outside the enumeration is stored as bytes.
  archive.Save("raw", 3, "/odd", static_cast<Archive::Type>(999));

  // Keys are found with or without the leading slash, whichever form they were saved under.
  EXPECT_EQ("bytes", LoadText(archive, "buffer"));
  EXPECT_EQ("data", LoadText(archive, "/deep/er/data"));
  EXPECT_EQ(content, LoadText(archive, "/files/source.bin"));
  EXPECT_EQ("", LoadText(archive, "/files/empty.bin"));
  EXPECT_EQ("raw", LoadText(archive, "/odd"));

  // Into files: missing directories are made, an existing file is replaced.
  fs::path const target = dir_ / "out" / "nested" / "copy.bin";
  // The out and nested directories do not exist yet; loading into the target creates them.
  archive.Load("/files/source.bin", target);
  EXPECT_EQ(content, ReadFile(target));
  // The earlier content is longer than the next entry. The check after the load proves that the
  // target is replaced, not overwritten in place.
  WriteFile(target, "a much longer previous content that must not survive at all");
  archive.Load("/buffer", target);
  EXPECT_EQ("bytes", ReadFile(target));
  // Only copy.bin is left beside the target, so no temporary file remains after a successful load.
  EXPECT_EQ((std::vector<std::string>{"copy.bin"}), VoTest::ListTree(target.parent_path()));
}

TEST_F(H5ArchiveTest, SourceAndTargetFailuresNameTheFile)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  archive.Save("x", 1, "/x", Archive::Type::Binary);
  fs::path const missing = dir_ / "missing.bin";
  // A source that cannot be opened is reported by its path before anything is stored.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Save(missing, "/m", Archive::Type::Binary); }),
              HasSubstr("Failed to open source file " + missing.string() + "."));
  // A directory as the source opens but cannot be read fully, and that failure names it as well.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Save(dir_.Path(), "/d", Archive::Type::Binary); }),
              HasSubstr("Failed to read all data from source file " + dir_.Path().string()));
  // Neither failed save leaves an entry behind.
  EXPECT_FALSE(archive.HasEntry("/m"));
  EXPECT_FALSE(archive.HasEntry("/d"));

  // A target that is a directory cannot be replaced by the entry: the rename fails.
  fs::path const directoryTarget = dir_ / "taken";
  // The directory has content, so the rename of the temporary file onto it fails.
  fs::create_directories(directoryTarget / "inside");
  std::string const error = ErrorOf<SystemError>([&] { archive.Load("/x", directoryTarget); });
  EXPECT_THAT(
      error, HasSubstr("Failed to rename the temporary file " + directoryTarget.string() + ".tmp"));
  EXPECT_THAT(error, HasSubstr(" onto target file " + directoryTarget.string() +
                               " for archive entry /x: Is a directory."));
  // The directory and its content are left exactly as they were.
  EXPECT_EQ((std::vector<std::string>{"inside"}), VoTest::ListTree(directoryTarget));
  // No file named taken.tmp is left anywhere in the tree after the failed rename.
  for (std::string const& name : VoTest::ListTree(dir_.Path()))
  {
    EXPECT_EQ(std::string::npos, name.find("taken.tmp")) << name;
  }
  EXPECT_TRUE(fs::is_directory(directoryTarget / "inside"));
  // A missing entry fails with its key in the message, and no target file is created for it.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Load("/nothing/here", dir_ / "t"); }),
              HasSubstr("/nothing/here"));
  EXPECT_FALSE(fs::exists(dir_ / "t"));
}

TEST_F(H5ArchiveTest, HasEntryWalksGroups)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  // Creates groups a and b with a dataset c inside, the only members besides the archive's own.
  archive.Save("v", 1, "/a/b/c", Archive::Type::Binary);
  struct
  {
    char const* key;
    bool expected;
  } const cases[] = {
      {"/a/b/c", true},  {"a/b/c", true},   {"/a/b", true},      {"/a", true},
      {"/a/b/d", false}, {"/x/y/z", false}, {"/a/b/c/d", false},  // through a dataset
      {"/b", false},
  };
  for (auto const& c : cases)
  {
    SCOPED_TRACE(c.key);
    // The "/x/y/z" lookup above made no group x, which the final check confirms.
    EXPECT_EQ(c.expected, archive.HasEntry(c.key));
  }
  // Looking up never creates anything.
  EXPECT_FALSE(archive.HasEntry("/x"));
}

TEST_F(H5ArchiveTest, ExistingEntryIsNotOverwritten)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  archive.Save("first", 5, "/k/e", Archive::Type::Text);
  // Saving under an existing key is refused, and the message names the key.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Save("second", 6, "/k/e", Archive::Type::Text); }),
              HasSubstr("/k/e already exists"));
  EXPECT_EQ("first", LoadText(archive, "/k/e"));
  // Removing the entry first makes the key free for the new save.
  archive.Remove("/k/e");
  archive.Save("second", 6, "/k/e", Archive::Type::Text);
  EXPECT_EQ("second", LoadText(archive, "/k/e"));
}

// The same 8-byte pattern is saved under different levels, types and sizes. Each case shows
// whether HDF5 accepts the resulting dataset.
TEST_F(H5ArchiveTest, SizesTheLibraryRejects)
{
  struct Case
  {
    char const* name;
    unsigned int level;
    Archive::Type type;
    unsigned long size;
    bool accepted;
  } const cases[] = {
      {"empty text", 0, Archive::Type::Text, 0, false},
      {"empty bytes", 0, Archive::Type::Binary, 0, true},
      {"empty bytes compressed", 6, Archive::Type::Binary, 0, false},
      {"deflate level 10", 10, Archive::Type::Binary, 8, false},
      {"deflate level 9", 9, Archive::Type::Binary, 8, true},
  };
  std::string const data = Bytes(8);
  int index = 0;
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case writes its own file, sizes0.h5 to sizes4.h5, so a refused save cannot affect the
    // next case.
    fs::path const path = dir_ / ("sizes" + std::to_string(index++) + ".h5");
    H5Archive archive(path, Archive::Mode::Create, c.level, true);
    std::string const error =
        ErrorOf<SystemError>([&] { archive.Save(data.data(), c.size, "/g/e", c.type); });
    if (c.accepted)
    {
      EXPECT_EQ("", error);
      // For the empty-bytes case, substr(0, 0) is "", matching the empty entry that was loaded.
      EXPECT_EQ(data.substr(0, c.size), LoadText(archive, "/g/e"));
    }
    else
    {
      EXPECT_THAT(error, HasSubstr("Failed to save entry /g/e in archive " + path.string()));
      // A refused save leaves no entry at the key.
      EXPECT_FALSE(archive.HasEntry("/g/e"));
    }
  }
}

TEST_F(H5ArchiveTest, RemoveTakesEmptyGroupsAlong)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  archive.Save("1", 1, "/a/b/c", Archive::Type::Binary);
  // Removing the only dataset also removes b and then a, because each of them has become empty.
  archive.Remove("/a/b/c");
  EXPECT_FALSE(archive.HasEntry("/a"));

  archive.Save("1", 1, "/a/b/c", Archive::Type::Binary);
  archive.Save("2", 1, "/a/other", Archive::Type::Binary);
  archive.Save("3", 1, "/side/x", Archive::Type::Binary);
  // Only b is removed this time: a still holds other, and side is never touched.
  archive.Remove("a/b/c");
  EXPECT_FALSE(archive.HasEntry("/a/b"));
  EXPECT_TRUE(archive.HasEntry("/a/other"));
  EXPECT_TRUE(archive.HasEntry("/side/x"));

  archive.Save("4", 1, "/rooted", Archive::Type::Binary);
  // A dataset directly under the root has no group above it to remove.
  archive.Remove("/rooted");
  EXPECT_FALSE(archive.HasEntry("/rooted"));
  // Removing a group removes it with its content.
  archive.Remove("/side");
  // Removing the group side removed the dataset x inside it as well.
  EXPECT_FALSE(archive.HasEntry("/side/x"));
}

TEST_F(H5ArchiveTest, RemovingMissingEntryFailsAndCreatesNothing)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  archive.Save("1", 1, "/a/x", Archive::Type::Binary);
  // Removing a key whose groups do not exist fails, and the lookup creates none of them, as the
  // check on /p shows.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Remove("/p/q/r"); }),
              HasSubstr("/p/q/r does not exist"));
  // Removing a missing entry inside an existing group fails and leaves its sibling /a/x alone.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Remove("/a/y"); }),
              HasSubstr("/a/y does not exist"));
  EXPECT_FALSE(archive.HasEntry("/p"));
  EXPECT_TRUE(archive.HasEntry("/a/x"));
}

TEST_F(H5ArchiveTest, MoveKeepsTheBytesAndTidiesGroups)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  archive.Save("moved", 5, "/a/b/entry", Archive::Type::Text);
  archive.Save("stays", 5, "/a/other", Archive::Type::Binary);
  // Move creates the destination groups c and d, and removes b once it has become empty. Group a
  // stays because other is still in it.
  archive.Move("/a/b/entry", "/c/d/renamed");
  EXPECT_EQ("moved", LoadText(archive, "/c/d/renamed"));
  EXPECT_FALSE(archive.HasEntry("/a/b")) << "the group left empty goes";
  EXPECT_TRUE(archive.HasEntry("/a/other"));
  // Moving to a root-level key empties both c and d, so both go.
  archive.Move("c/d/renamed", "top");
  EXPECT_EQ("moved", LoadText(archive, "/top"));
  EXPECT_FALSE(archive.HasEntry("/c"));

  // Refusals change nothing.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Move("/missing", "/x/y"); }),
              HasSubstr("/missing does not exist in archive " + ArchivePath().string()));
  EXPECT_FALSE(archive.HasEntry("/x"));
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Move("/top", "/a/other"); }),
              HasSubstr("/a/other already exists"));
  // Moving the group a into a path below itself is refused.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Move("/a", "/a/inner/a"); }),
              HasSubstr("into itself"));
  EXPECT_EQ("moved", LoadText(archive, "/top"));
  EXPECT_EQ("stays", LoadText(archive, "/a/other"));
  EXPECT_FALSE(archive.HasEntry("/a/inner"));
}

TEST_F(H5ArchiveTest, CompressionLevelForLaterSaves)
{
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    archive.Save("plain", 5, "/plain", Archive::Type::Binary);
    // The new level applies only to later saves. The entry /plain keeps no filter.
    archive.CompressionLevel(4);
    EXPECT_EQ(4u, archive.CompressionLevel());
    archive.Save("packed", 6, "/packed", Archive::Type::Binary);
  }
  VoTest::ProcessResult const result = RunPython(
      "import sys, h5py\n"
      "with h5py.File(sys.argv[1], 'r') as f:\n"
      "    print(f['plain'].compression_opts, f['packed'].compression_opts)\n",
      {ArchivePath().string()});
  // h5py prints None for the dataset without a filter and 4 for the one saved after the level
  // changed.
  EXPECT_EQ("None 4\n", result.output);
}

TEST_F(H5ArchiveTest, VersionAttributesByName)
{
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  // Writes a named uint32 version attribute beside the archive's own.
  archive.Version("Other", 42);
  EXPECT_EQ(42u, archive.Version("Other"));
  EXPECT_EQ(1u, archive.Version("H5ArchiveVersion"));
  // Missing attributes read as 0, and names must match exactly: a prefix of H5ArchiveVersion does
  // not count.
  EXPECT_EQ(0u, archive.Version("Missing"));
  EXPECT_EQ(0u, archive.Version("H5ArchiveVersio"));
  // Setting a version attribute that already exists is refused, and the message names it.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Version("Other", 1); }), HasSubstr("Other"));
}

// Datasets an outside writer may put into an archive: read as stored, or refused when their
// bytes would not be the entry's.
TEST_F(H5ArchiveTest, ForeignDatasetsAreReadAsStoredOrRefused)
{
  // Writes a valid version attribute, then datasets of kinds the archive itself never writes: 2x2
  // little-endian 32-bit ints, variable-length strings and a scalar double.
  std::string const script = R"PY(
import sys, h5py, numpy as np
with h5py.File(sys.argv[1], "w") as f:
    f.attrs["H5ArchiveVersion"] = np.array([1], "uint32")
    f["ints"] = np.array([[1, 2], [3, 4]], "<i4")
    f.create_dataset("vlen", data=["abc", "defg"], dtype=h5py.string_dtype())
    f.create_dataset("scalar", data=np.float64(2.5))
)PY";
  VoTest::ProcessResult const made = RunPython(script, {ArchivePath().string()});
  ASSERT_EQ(0, made.exitCode) << made.output;

  H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
  std::string const ints = LoadText(archive, "/ints");
  // Four 4-byte ints give 16 bytes, returned exactly as stored.
  ASSERT_EQ(16u, ints.size());
  int values[4];
  std::memcpy(values, ints.data(), 16);
  EXPECT_EQ(1, values[0]);
  EXPECT_EQ(4, values[3]);
  // A scalar double is read as its 8 stored bytes.
  EXPECT_EQ(8u, LoadText(archive, "/scalar").size());
  // Variable-length strings would give the library's in-memory form instead of the entry's bytes,
  // so they are refused.
  EXPECT_THAT(ErrorOf<SystemError>([&] { LoadText(archive, "/vlen"); }),
              HasSubstr("holds variable-length data"));
}

// Entries whose bytes lie in another file, which the library would follow by itself: refused,
// naming the archive, the entry and what it refers to; the entry stored in the file itself is
// read.
TEST_F(H5ArchiveTest, EntriesKeptInOtherFilesAreRefused)
{
  // other.h5 holds the target data, and raw.bin holds the 16 bytes that the external-storage
  // dataset points at.
  fs::path const other = dir_.Path() / "other.h5";
  fs::path const raw = dir_.Path() / "raw.bin";
  std::string const script = R"PY(
import sys, h5py, numpy as np
path, other, raw = sys.argv[1:4]
data = np.arange(16, dtype=np.uint8)
with h5py.File(other, "w") as o:
    o["data"] = data
    o["group/inner"] = data
with open(raw, "wb") as r:
    r.write(data.tobytes())
with h5py.File(path, "w") as f:
    f.attrs["H5ArchiveVersion"] = np.array([1], "uint32")
    f["own"] = data
    f.create_dataset("a/external", (16,), np.uint8, external=[(raw, 0, 16)])
    layout = h5py.VirtualLayout(shape=(16,), dtype=np.uint8)
    layout[...] = h5py.VirtualSource(other, "data", shape=(16,))
    f.create_virtual_dataset("a/virtual", layout)
    f["a/linked"] = h5py.ExternalLink(other, "data")
    f["through"] = h5py.ExternalLink(other, "group")
    f["soft"] = h5py.SoftLink("/a/linked")
)PY";
  VoTest::ProcessResult const made =
      RunPython(script, {ArchivePath().string(), other.string(), raw.string()});
  ASSERT_EQ(0, made.exitCode) << made.output;

  H5Archive archive(ArchivePath(), Archive::Mode::Load, 0, true);
  EXPECT_EQ(16u, LoadText(archive, "/own").size());
  // Every refusal message starts with this prefix naming the archive. The rows add the entry and
  // the file that it refers to.
  std::string const file = "HDF5 file [" + ArchivePath().string() + "] ";
  std::string const linked = "] to object [data] of another file [" + other.string() +
                             "] (an external link): only data stored in the file itself is read.";
  struct Row
  {
    char const* entry;
    std::string refusal;
  };
  std::vector<Row> const rows = {
      {"/a/external", file + "keeps dataset [a/external] in another file [" + raw.string() +
                          "]: only data stored in the file itself is read."},
      {"/a/virtual", file + "keeps dataset [a/virtual] as a view of dataset [data] of file [" +
                         other.string() +
                         "] (a virtual dataset): only data stored in the file itself is read."},
      {"/a/linked", file + "links [a/linked" + linked},
      {"/soft", file + "links [a/linked" + linked},
      {"/through/inner", file + "links [through] to object [group] of another file [" +
                             other.string() +
                             "] (an external link): only data stored in the file itself is read."},
  };
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.entry);
    // EndsWith is used because the refusal may be preceded by other text in the message.
    EXPECT_THAT(ErrorOf<SystemError>([&] { LoadText(archive, row.entry); }),
                testing::EndsWith(" " + row.refusal));
  }
}

TEST_F(H5ArchiveTest, ThreadsRealisingOneGroupPathTogether)
{
  // Four threads each make the same ten nested groups. Some group along the path is always found
  // already made by another thread.
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
  std::vector<std::thread> threads;
  std::vector<std::string> errors(4);
  for (int t = 0; t < 4; ++t)
  {
    threads.emplace_back(
        [&archive, &errors, t]
        {
          // Any exception from a thread is kept as text in its own slot, since an exception
          // escaping a std::thread would end the process.
          errors[t] = ErrorOf<SystemError>(
              [&]
              {
                for (int i = 0; i < 10; ++i)
                {
                  archive.RealizeGroup("/shared/level/" + std::to_string(i));
                }
              });
        });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  for (std::string const& error : errors)
  {
    EXPECT_EQ("", error);
  }
  // Group 9 is the last made by every thread, and the lookup finds it.
  EXPECT_TRUE(archive.HasEntry("/shared/level/9"));
}

// Entries saved on some threads while others read and look up: every step holds the
// archive's lock, so each save lands whole and each read sees a whole entry.
TEST_F(H5ArchiveTest, ThreadsSavingAndReadingEntriesTogether)
{
  // Level 1 makes every save chunked and compressed, adding filter work to each locked step.
  H5Archive archive(ArchivePath(), Archive::Mode::Create, 1, true);
  std::string const probe = Bytes(5000);
  archive.Save(probe.data(), probe.size(), "/probe", Archive::Type::Binary);
  std::vector<std::thread> threads;
  std::vector<std::string> errors(4);
  for (int t = 0; t < 4; ++t)
  {
    threads.emplace_back(
        [&, t]
        {
          errors[t] = ErrorOf<SystemError>(
              [&]
              {
                for (int i = 0; i < 50; ++i)
                {
                  // Even threads save and odd threads read. Keys combine t and i, so no two saves
                  // share a key. Sizes differ too: t = 2, i = 3 gives 1032 bytes, so an entry
                  // mixed up with another shows in its length.
                  if (t % 2 == 0)
                  {
                    std::string const bytes = Bytes(1000 + 10 * i + t);
                    archive.Save(bytes.data(), bytes.size(),
                                 "/Acquisition/s" + std::to_string(t) + "_" + std::to_string(i),
                                 Archive::Type::Binary);
                  }
                  else if (LoadText(archive, "/probe") != probe ||
                           archive.HasEntry("/Acquisition/none"))
                  {
                    // Thrown so that ErrorOf records the wrong read in the thread's slot.
                    throw VoSystem::DefaultException(VO_CODE_LOCATION, "read a wrong entry", false);
                  }
                }
              });
        });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  for (std::string const& error : errors)
  {
    EXPECT_EQ("", error);
  }
  // Only threads 0 and 2 saved. Each of their 100 entries is read back whole after the joins.
  for (int t = 0; t < 4; t += 2)
  {
    for (int i = 0; i < 50; ++i)
    {
      EXPECT_EQ(Bytes(1000 + 10 * i + t),
                LoadText(archive, "/Acquisition/s" + std::to_string(t) + "_" + std::to_string(i)));
    }
  }
}

// A list that cannot be written: the explicit close reports it and leaves the archive open;
// the destructor traces it and lets nothing out.
TEST_F(H5ArchiveTest, FailedFlushIsReportedOnCloseAndTracedOnDestruction)
{
  // Records what the archives' shared trace receives inside the block below.
  VoTest::TraceCapture const capture(Archive::CommonTrace()->Buffer());
  {
    H5Archive archive(ArchivePath(), Archive::Mode::Create, 0, true);
    // A dataset where the list's group belongs.
    archive.Save("in the way", 10, "/ArchiveMetaData", Archive::Type::Text);
    // Close throws the failure and leaves the archive open. The destructor therefore tries the
    // flush again at the end of the block.
    EXPECT_THAT(ErrorOf<SystemError>([&] { archive.Close(); }), HasSubstr("ArchiveMetaData"));
    EXPECT_TRUE(archive.IsOpen());
  }
  std::vector<std::string> const bodies = capture.Bodies();
  // Exactly one trace body reports the failed flush: the one from the destructor. The failure from
  // Close reached the caller as an exception instead.
  EXPECT_EQ(1, std::count(bodies.begin(), bodies.end(),
                          "Exception thrown trying to flush " + ArchivePath().string()))
      << ::testing::PrintToString(bodies);
  // The destructor also traces the exception itself, starting "Exception: " and naming
  // ArchiveMetaData, and lets nothing escape the block.
  EXPECT_TRUE(std::any_of(bodies.begin(), bodies.end(),
                          [](std::string const& body) {
                            return body.find("Exception: ") == 0 &&
                                   body.find("ArchiveMetaData") != std::string::npos;
                          }))
      << ::testing::PrintToString(bodies);
}

}  // namespace
