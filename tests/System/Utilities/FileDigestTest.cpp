// The digest of a file: every byte read, whatever its size against the blocks it is read in and
// the processors it is read on, with the digits that xxHash's own tool prints; one byte changed
// anywhere changes it; the file's stamp kept only where it stands for the bytes read, and a file
// known unchanged only by a stamp equal in every part on a file system whose change time the
// kernel keeps.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Utilities/DescriptorIo.h"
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

// The processors that the calling thread may run on, narrowed to the first `count` of them for
// one scope.
class ProcessorsOfThisThread
{
public:
  explicit ProcessorsOfThisThread(int count)
  {
    CPU_ZERO(&myOriginal);
    EXPECT_EQ(0, ::sched_getaffinity(0, sizeof(myOriginal), &myOriginal));
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    {
      if (CPU_ISSET(cpu, &myOriginal))
      {
        CPU_SET(cpu, &narrowed);
        ++taken;
      }
    }
    EXPECT_EQ(0, ::sched_setaffinity(0, sizeof(narrowed), &narrowed));
  }
  ~ProcessorsOfThisThread() { ::sched_setaffinity(0, sizeof(myOriginal), &myOriginal); }
  ProcessorsOfThisThread(ProcessorsOfThisThread const&) = delete;
  ProcessorsOfThisThread& operator=(ProcessorsOfThisThread const&) = delete;

private:
  cpu_set_t myOriginal;
};

// The digest of the open file with the given read-ahead threads.
std::string DigestWithReaders(fs::path const& file, int readers)
{
  int const descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_LE(0, descriptor);
  VoSystem::ScopedDescriptor const open(descriptor);
  return FileDigest::OfDescriptor(descriptor, file, FileDigest::SettledNanoseconds, readers).Hex();
}

// Every byte, read by the caller alone and by one or two threads ahead of it, whatever the
// file's size against the pieces and blocks it is read in.
TEST(FileDigest, IsXxh3Of128BitsOverEveryByte)
{
  VoTest::TempDirectory const folder("vo-digest-");
  // The blocks in which the threads read, and the ring of 16 of them that they fill ahead of
  // the digest: a file of more than two rings reuses every place twice. The caller alone reads
  // pieces of half a block.
  std::size_t const block = std::size_t(1) << 20;
  for (std::size_t const size : {std::size_t(0), std::size_t(1), std::size_t(255), block / 2,
                                 block - 1, block, block + 1, 3 * block + 17, 2 * 16 * block + 5})
  {
    fs::path const file = folder / ("file" + std::to_string(size));
    std::string const bytes = PatternBytes(size);
    VoTest::WriteFile(file, bytes);
    std::string const digest = VoTest::XxhsumDigest(file);
    EXPECT_TRUE(FileDigest::IsHex(digest)) << digest;
    EXPECT_EQ(digest, FileDigest::OfFile(file).Hex()) << size << " bytes";
    for (int const readers : {0, 1, 2})
    {
      EXPECT_EQ(digest, DigestWithReaders(file, readers))
          << size << " bytes, " << readers << " readers";
    }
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

// Threads read ahead only where the calling thread has processors for two beside its own.
TEST(FileDigest, ReadsAheadOnlyBesideTheCallersProcessor)
{
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof(all), &all));
  for (int const processors : {1, 2, 3})
  {
    if (processors > CPU_COUNT(&all))
    {
      continue;
    }
    SCOPED_TRACE(processors);
    ProcessorsOfThisThread const narrowed(processors);
    EXPECT_EQ(processors < 3 ? 0u : 2u, FileDigest::ReadAheadThreads());
  }
}

// The digest of an open file is of every byte from the first, wherever the descriptor stands,
// and leaves it there: the descriptor may be another reader's (the archive library's).
TEST(FileDigest, OfADescriptorReadsFromTheStartAndLeavesItsPosition)
{
  VoTest::TempDirectory const folder("vo-digest-");
  fs::path const file = folder / "file";
  VoTest::WriteFile(file, PatternBytes((std::size_t(3) << 20) + 7));
  std::string const digest = VoTest::XxhsumDigest(file);
  int const descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, descriptor);
  VoSystem::ScopedDescriptor const open(descriptor);
  for (int const readers : {0, 2})
  {
    SCOPED_TRACE(readers);
    ASSERT_EQ(12345, ::lseek(descriptor, 12345, SEEK_SET));
    EXPECT_EQ(
        digest,
        FileDigest::OfDescriptor(descriptor, file, FileDigest::SettledNanoseconds, readers).Hex());
    EXPECT_EQ(12345, ::lseek(descriptor, 0, SEEK_CUR));
  }
  int const directory = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_LE(0, directory);
  VoSystem::ScopedDescriptor const openDirectory(directory);
  std::string const refused = VoTest::MessageOf<VoSystem::FileAccessException>(
      [&] { FileDigest::OfDescriptor(directory, folder.Path()); });
  EXPECT_THAT(refused, testing::HasSubstr(folder.Path().string() +
                                          ". File Cannot Be Read. It is a directory, not a "
                                          "regular file"));
}

// The stamp is kept where the file last changed `settled` before the read began, never for a
// file changed since; the stamp of the open file is the one kept.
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
  // Known unchanged by the open file's stamp where the folder's file system keeps the change
  // time, else read again.
  int const descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, descriptor);
  VoSystem::ScopedDescriptor const open(descriptor);
  struct statfs system;
  ASSERT_EQ(0, ::fstatfs(descriptor, &system));
  EXPECT_EQ(VoSystem::KernelKeepsChangeTime(static_cast<long>(system.f_type)),
            settled.IsUnchanged(descriptor));
  EXPECT_FALSE(FileDigest(settled.Hex(), boost::none).IsUnchanged(descriptor));
}

// Where the kernel keeps the change time, a file is known unchanged only where every part of its
// stamp is the recorded one: a copy, a file rewritten in place under its old modification time
// and a grown file are read again.
TEST(FileDigest, KnowsAFileUnchangedOnlyByItsWholeStamp)
{
  FileStamp now;
  now.device = 2049;
  now.inode = 1234567;
  now.size = 100;
  now.modified = 1700000000123456789;
  now.changed = 1700000001987654321;
  long const ext4 = 0xEF53;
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
  EXPECT_TRUE(FileDigest("0", now).IsUnchanged(now, ext4));
  for (Part const& part : parts)
  {
    SCOPED_TRACE(part.what);
    FileStamp recorded = now;
    part.change(recorded);
    EXPECT_FALSE(FileDigest("0", recorded).IsUnchanged(now, ext4));
  }
}

// A stamp spares the read only on the local file systems whose change time the kernel keeps
// itself: on the others (FUSE, whose exfat-fuse and sshfs report the modification time as the
// change time; the FAT family and exFAT, which keep none on disk; NTFS; network file systems)
// and on any file system unknown, an equal stamp says nothing and the file is read again.
TEST(FileDigest, TrustsAStampOnlyWhereTheKernelKeepsTheChangeTime)
{
  struct FileSystem
  {
    char const* name;
    long type;  // as statfs gives it
    bool trusted;
  };
  std::vector<FileSystem> const systems = {
      {"ext2, ext3 and ext4", 0xEF53, true},
      {"XFS", 0x58465342, true},
      {"Btrfs", 0x9123683E, true},
      {"tmpfs", 0x01021994, true},
      {"FUSE (exfat-fuse, sshfs, ntfs-3g)", 0x65735546, false},
      {"FAT and VFAT", 0x4d44, false},
      {"exFAT", 0x2011BAB0, false},
      {"NTFS (ntfs3)", 0x7366746e, false},
      {"NTFS (ntfs)", 0x5346544e, false},
      {"CIFS", static_cast<long>(0xFF534D42), false},
      {"SMB2", static_cast<long>(0xFE534D42), false},
      {"NFS", 0x6969, false},
      {"overlay", 0x794c7630, false},
      {"unknown", 0x12345678, false},
  };
  FileStamp now;
  now.device = 42;
  now.inode = 7;
  now.size = 100;
  now.modified = now.changed = 1577836800000000000;
  for (FileSystem const& system : systems)
  {
    SCOPED_TRACE(system.name);
    EXPECT_EQ(system.trusted, VoSystem::KernelKeepsChangeTime(system.type));
    EXPECT_EQ(system.trusted, FileDigest("0", now).IsUnchanged(now, system.type));
    EXPECT_FALSE(FileDigest("0", boost::none).IsUnchanged(now, system.type));
  }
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
