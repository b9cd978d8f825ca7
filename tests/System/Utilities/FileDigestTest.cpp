// The digest of a file: every byte read, whatever its size against the blocks it is read in,
// with the digits that xxHash's own tool prints; one byte changed anywhere changes it; the
// file's stamp kept only where it stands for the bytes read, and a file known unchanged only by
// a stamp equal in every part.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Utilities/FileAccessException.h"
#include "System/Utilities/FileDigest.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using VoSystem::FileDigest;
using VoSystem::FileStamp;

// Bytes that repeat no block of the digest: a position changed anywhere is seen.
std::string PatternBytes(std::size_t size)
{
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes)
  {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The digest as `xxhsum -H2` prints it (quiet: without its progress line).
std::string OutsideDigest(fs::path const& file)
{
  VoTest::ProcessResult const result =
      VoTest::RunProgram({"/usr/bin/xxhsum", "-q", "-H2", file.string()});
  EXPECT_EQ(0, result.exitCode) << result.output;
  return result.output.substr(0, result.output.find(' '));
}

TEST(FileDigest, IsXxh3Of128BitsOverEveryByte)
{
  VoTest::TempDirectory const folder("vo-digest-");
  // The blocks in which it is read, and the ring of 16 of them that the reading threads fill
  // ahead of the digest: a file of more than two rings reuses every place twice.
  std::size_t const block = std::size_t(1) << 20;
  for (std::size_t const size : {std::size_t(0), std::size_t(1), std::size_t(255), block - 1, block,
                                 block + 1, 3 * block + 17, 2 * 16 * block + 5})
  {
    SCOPED_TRACE(size);
    fs::path const file = folder / ("file" + std::to_string(size));
    std::string const bytes = PatternBytes(size);
    VoTest::WriteFile(file, bytes);
    std::string const digest = FileDigest::OfFile(file).Hex();
    EXPECT_TRUE(FileDigest::IsHex(digest)) << digest;
    EXPECT_EQ(OutsideDigest(file), digest);
    // One byte changed, at the start, at a block's edge or at the end, changes the digest.
    for (std::size_t const at : {std::size_t(0), block - 1, block, size - 1})
    {
      if (at >= size)
      {
        continue;
      }
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ 1);
      VoTest::WriteFile(folder / "changed", changed);
      EXPECT_NE(digest, FileDigest::OfFile(folder / "changed").Hex()) << "byte " << at;
    }
  }
}

// The stamp is kept where the file last changed `settled` before the read began, never for a
// file changed since; the current stamp through a link is the file's.
TEST(FileDigest, KeepsTheStampOfASettledFileOnly)
{
  VoTest::TempDirectory const folder("vo-digest-");
  fs::path const file = folder / "file";
  VoTest::WriteFile(file, PatternBytes(1000));
  fs::create_symlink("file", folder / "link");
  // Changed less than a year before the read: no stamp; changed before a year from now: kept.
  std::int64_t const year = 365LL * 24 * 3600 * 1000000000LL;
  EXPECT_FALSE(FileDigest::OfFile(file, year).Stamp());
  FileDigest const settled = FileDigest::OfFile(folder / "link", -year);
  ASSERT_TRUE(settled.Stamp());
  boost::optional<FileStamp> const now = FileStamp::OfPath(file);
  ASSERT_TRUE(now);
  EXPECT_TRUE(*now == *settled.Stamp());
  struct stat status;
  ASSERT_EQ(0, ::stat(file.c_str(), &status));
  EXPECT_EQ(static_cast<std::uint64_t>(status.st_ino), settled.Stamp()->inode);
  EXPECT_EQ(1000u, settled.Stamp()->size);
  EXPECT_TRUE(settled.IsUnchanged(folder / "link"));
  EXPECT_FALSE(FileDigest(settled.Hex(), boost::none).IsUnchanged(file));
}

// A file is known unchanged only where every part of its stamp is the recorded one: a copy, a
// file rewritten in place under its old modification time and a grown file are read again.
TEST(FileDigest, KnowsAFileUnchangedOnlyByItsWholeStamp)
{
  VoTest::TempDirectory const folder("vo-digest-");
  fs::path const file = folder / "file";
  VoTest::WriteFile(file, PatternBytes(100));
  boost::optional<FileStamp> const now = FileStamp::OfPath(file);
  ASSERT_TRUE(now);
  struct Part
  {
    char const* what;
    std::function<void(FileStamp&)> change;
  };
  std::vector<Part> const parts = {
      {"device",
       [](FileStamp& s)
       {
         ++s.device;
       }},
      {"inode",
       [](FileStamp& s)
       {
         ++s.inode;
       }},
      {"size",
       [](FileStamp& s)
       {
         ++s.size;
       }},
      {"modification time",
       [](FileStamp& s)
       {
         ++s.modified;
       }},
      {"change time",
       [](FileStamp& s)
       {
         ++s.changed;
       }},
  };
  EXPECT_TRUE(FileDigest("0", now).IsUnchanged(file));
  for (Part const& part : parts)
  {
    SCOPED_TRACE(part.what);
    FileStamp recorded = *now;
    part.change(recorded);
    EXPECT_FALSE(FileDigest("0", recorded).IsUnchanged(file));
  }
  EXPECT_FALSE(FileDigest("0", now).IsUnchanged(folder / "gone"));
}

// What is not a readable regular file is refused naming it, before anything is read.
TEST(FileDigest, RefusesWhatIsNotARegularFile)
{
  VoTest::TempDirectory const folder("vo-digest-");
  ASSERT_EQ(0, ::mkfifo((folder / "fifo").c_str(), 0600));
  std::string const gone = VoTest::MessageOf<VoSystem::FileAccessException>(
      [&] { FileDigest::OfFile(folder / "gone"); });
  EXPECT_THAT(gone, testing::HasSubstr((folder / "gone").string() + ". File Does Not Exist"));
  std::string const fifo = VoTest::MessageOf<VoSystem::FileAccessException>(
      [&] { FileDigest::OfFile(folder / "fifo"); });
  EXPECT_THAT(fifo, testing::HasSubstr((folder / "fifo").string() +
                                       ". File Cannot Be Read. It is a FIFO, not a regular file"));
  std::string const directory =
      VoTest::MessageOf<VoSystem::FileAccessException>([&] { FileDigest::OfFile(folder.Path()); });
  EXPECT_THAT(directory, testing::HasSubstr("It is a directory, not a regular file"));
}

}  // namespace
