// Memory-mapped segment files: creating (exclusive, reserved, 0600) and attaching, mapping,
// flushing with its record, and the failures that must be reported: an existing file or link,
// a wrong size, a replaced file, failing syncs and a file that cannot grow (full disk).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/FailingSyncs.h"
#include "Acquisition/Core/PerformanceMonitor.h"
#include "Acquisition/Core/SharedResource.h"
#include "support/ChildScenario.h"
#include "support/TempDirectory.h"

namespace
{

namespace fs = boost::filesystem;

using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::PerformanceMonitor;
using VoRecon::Acquisition::SharedResource;
using VoTest::FailingSyncs;
using VoTest::MessageOf;

// Short names for the resource's create and access modes.
typedef SharedResource::CreateMode CreateMode;
typedef SharedResource::AccessMode AccessMode;

std::string Contents(fs::path const& file)
{
  std::ifstream stream(file.string(), std::ios::binary);
  // Reads the whole file in binary mode, so zero bytes are kept in the string.
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteContents(fs::path const& file, std::string const& text)
{
  std::ofstream(file.string(), std::ios::binary) << text;
}

// The monitor is one per process. Tests therefore compare this count before and after a step,
// never its absolute value.
std::uint32_t FlushRecords()
{
  return PerformanceMonitor::Instance()->FDSize();
}

class SharedResourceTest : public testing::Test
{
protected:
  fs::path File(std::string const& name = "segment") const { return myDirectory / name; }

  VoTest::TempDirectory myDirectory;
};

TEST_F(SharedResourceTest, CreateMakesAReservedZeroFileOfTheSizeReadableByItsOwnerOnly)
{
  {
    // The final true makes the resource remove its file when destroyed, as checked after the
    // scope. A false, as in the later test, leaves the file in place.
    SharedResource resource(File(), 10000, CreateMode::Create, AccessMode::ReadWrite, true);
    EXPECT_FALSE(fs::exists(File()));  // nothing before Open
    resource.Open();
    struct stat status;
    ASSERT_EQ(0, stat(File().c_str(), &status));
    EXPECT_EQ(10000, status.st_size);
    // The 07777 mask keeps only the permission bits and drops the file-type bits.
    EXPECT_EQ(0600u, status.st_mode & 07777u);
    // st_blocks counts 512-byte units. The product shows the space actually allocated on disk, not
    // just the logical size.
    EXPECT_GE(status.st_blocks * 512, 10000) << "the blocks are reserved, not sparse";
    EXPECT_EQ(std::string(10000, '\0'), Contents(File()));
    resource.Close();
    EXPECT_TRUE(fs::exists(File()));
  }
  EXPECT_FALSE(fs::exists(File())) << "removed with the resource";
}

TEST_F(SharedResourceTest, CreateRefusesAnythingAtThePathAndLeavesItAsItWas)
{
  // The link case points at this file; it and taken1 are checked unchanged at the end.
  WriteContents(File("target"), "keep me");
  struct Case
  {
    char const* what;
    std::function<void(fs::path const&)> make;
  };
  Case const cases[] = {
      {"a file",
       [&](fs::path const& at)
       {
         WriteContents(at, "keep me");
       }},
      {"a link to a file",
       [&](fs::path const& at)
       {
         fs::create_symlink(File("target"), at);
       }},
      {"a dangling link",
       [&](fs::path const& at)
       {
         fs::create_symlink(File("missing"), at);
       }},
  };
  int index = 0;
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // ++index names the paths taken1 to taken3, so the plain-file case is taken1, which is read
    // back after the loop.
    fs::path const at = File("taken" + std::to_string(++index));
    c.make(at);
    {
      SharedResource resource(at, 64, CreateMode::Create, AccessMode::ReadWrite, true);
      EXPECT_EQ("Acquisition Error:  Error creating SharedResource " + at.string() +
                    ", file already exists.",
                MessageOf<AcquisitionException>([&] { resource.Open(); }));
      EXPECT_FALSE(resource.IsOpened());
    }
    // fs::exists follows links and is false for a dangling one, so is_symlink covers that case.
    EXPECT_TRUE(fs::is_symlink(at) || fs::exists(at)) << "not removed by a resource that failed";
  }
  EXPECT_EQ("keep me", Contents(File("taken1")));
  EXPECT_EQ("keep me", Contents(File("target")));
}

TEST_F(SharedResourceTest, AttachNeedsTheFileWithExactlyTheSizeAndNoLink)
{
  std::string const path = File().string();
  SharedResource missing(File(), 100, CreateMode::Attach, AccessMode::ReadWrite, false);
  EXPECT_EQ("Acquisition Error:  Error attaching SharedResource " + path + ", file does not exist.",
            MessageOf<AcquisitionException>([&] { missing.Open(); }));

  // The file is one byte short of the expected 100.
  WriteContents(File(), std::string(99, 'x'));
  SharedResource shorter(File(), 100, CreateMode::Attach, AccessMode::ReadWrite, false);
  EXPECT_EQ("Acquisition Error:  Error attaching SharedResource " + path +
                ", file size is 99, expected size is 100.",
            MessageOf<AcquisitionException>([&] { shorter.Open(); }));
  EXPECT_FALSE(shorter.IsOpened());

  // Attach succeeds only when the size matches exactly. Byte 98 is the last of the 99 bytes.
  SharedResource exact(File(), 99, CreateMode::Attach, AccessMode::ReadOnly, false);
  exact.Open();
  exact.Lock();
  EXPECT_EQ('x', exact.Buffer()[98]);
  exact.Close();

  fs::create_symlink(File(), File("link"));
  SharedResource link(File("link"), 99, CreateMode::Attach, AccessMode::ReadWrite, false);
  // Attaching through a symbolic link is refused with error 40 instead of following it.
  EXPECT_EQ("Acquisition Error:  Error opening shared file " + File("link").string() +
                ": Too many levels of symbolic links (40).",
            MessageOf<AcquisitionException>([&] { link.Open(); }));

  // Create together with ReadOnly is refused before any file is made.
  SharedResource readOnly(File("new"), 8, CreateMode::Create, AccessMode::ReadOnly, true);
  EXPECT_EQ("Acquisition Error:  Error opening shared file " + File("new").string() +
                ", a read-only file is never created.",
            MessageOf<AcquisitionException>([&] { readOnly.Open(); }));
  EXPECT_FALSE(fs::exists(File("new")));
}

TEST_F(SharedResourceTest, TwoLocksMapOnceAndTheReleaseFlushesOnceWithOneRecord)
{
  SharedResource resource(File(), 5000, CreateMode::Create, AccessMode::ReadWrite, true);
  resource.Open();
  // Buffer is null after Open until Lock maps the file.
  EXPECT_EQ(nullptr, resource.Buffer());
  resource.Lock();
  unsigned char* const first = resource.Buffer();
  resource.Lock();
  // A second Lock reuses the first mapping.
  EXPECT_EQ(first, resource.Buffer());
  ASSERT_NE(nullptr, first);
  first[0] = 'a';
  first[4999] = 'z';

  std::uint32_t const before = FlushRecords();
  // One Release after two Locks unlocks the resource, writes both bytes to the file and adds
  // exactly one flush record.
  resource.Release();
  EXPECT_EQ(before + 1, FlushRecords());
  EXPECT_EQ(5000u, PerformanceMonitor::Instance()->GetLastFlushData().memorySize);
  EXPECT_EQ(AccessMode::ReadWrite, PerformanceMonitor::Instance()->GetLastFlushData().accessMode);
  EXPECT_EQ(nullptr, resource.Buffer());
  EXPECT_FALSE(resource.IsLocked());
  std::string const written = Contents(File());
  EXPECT_EQ('a', written[0]);
  EXPECT_EQ('z', written[4999]);

  // A flush that is not due reports nothing; the next lock period reports again.
  resource.Flush();
  EXPECT_EQ(before + 1, FlushRecords());
  resource.Lock();
  resource.Flush();
  resource.Flush();
  // Two flushes within the same lock period add one record between them.
  EXPECT_EQ(before + 2, FlushRecords());
}

TEST_F(SharedResourceTest, BytesInMemoryOfAMappingWhosePagesWereAllTouchedIsTheSizeInWholePages)
{
  std::uint64_t const page = static_cast<std::uint64_t>(getpagesize());
  // The size is 3 pages plus 10 bytes. With every byte written, 4 whole pages are resident; for a
  // 4096-byte page that is 16384.
  SharedResource resource(File(), 3 * page + 10, CreateMode::Create, AccessMode::ReadWrite, true);
  resource.Open();
  resource.Lock();
  for (std::uint64_t i = 0; i < 3 * page + 10; ++i)
  {
    resource.Buffer()[i] = static_cast<unsigned char>(i);
  }
  EXPECT_EQ(4 * page, resource.BytesInMemory());
}

TEST_F(SharedResourceTest, DestroyingALockedDirtyResourceRemovesItsFileWithoutARecord)
{
  std::uint32_t const before = FlushRecords();
  {
    SharedResource resource(File(), 100, CreateMode::Create, AccessMode::ReadWrite, true);
    resource.Open();
    resource.Lock();
    resource.Buffer()[0] = 1;
    // The resource is destroyed while locked and dirty; its file is then gone and no flush record
    // was added.
    EXPECT_TRUE(resource.IsDirty());
  }
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_EQ(before, FlushRecords());
}

// A removed resource that lives on (held by a worker) leaves alone the file that the next
// storage of the same name makes at its path.
TEST_F(SharedResourceTest, AResourceRemovedEarlierLeavesTheNextFileAtItsPathAlone)
{
  {
    SharedResource resource(File(), 64, CreateMode::Create, AccessMode::ReadWrite, true);
    resource.Open();
    resource.Lock();
    // Remove unlinks the file while the resource is still locked and alive.
    resource.Remove();
    EXPECT_FALSE(fs::exists(File()));
    // A second resource creates a new file at the same path. When the first is destroyed at the
    // end of the scope, that file is left alone.
    SharedResource next(File(), 64, CreateMode::Create, AccessMode::ReadWrite, false);
    next.Open();
    next.Close();
  }
  EXPECT_TRUE(fs::exists(File()));
}

TEST_F(SharedResourceTest, AFailedSyncIsReportedAndTheFlushStaysDueUntilItSucceeds)
{
  struct Case
  {
    FailingSyncs::Call call;
    int code;
    std::string message;
  };
  Case const cases[] = {
      {FailingSyncs::Call::Msync, EIO, "msync failed: Input/output error (5)."},
      {FailingSyncs::Call::Fsync, ENOSPC, "fsync failed: No space left on device (28)."},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.message);
    SharedResource resource(File(), 100, CreateMode::Create, AccessMode::ReadWrite, true);
    resource.Open();
    resource.Lock();
    std::uint32_t const before = FlushRecords();
    {
      // Only the Close inside this scope sees the failing call, so the second Close below
      // succeeds.
      FailingSyncs const failing(c.call, c.code);
      EXPECT_EQ(
          "Acquisition Error:  Error flushing SharedResource " + File().string() + ", " + c.message,
          MessageOf<AcquisitionException>([&] { resource.Close(); }));
    }
    // A failed flush changes no state: the resource stays dirty, locked and opened, and no record
    // is added.
    EXPECT_TRUE(resource.IsDirty());
    EXPECT_TRUE(resource.IsLocked());
    EXPECT_TRUE(resource.IsOpened());
    EXPECT_EQ(before, FlushRecords());
    resource.Close();
    EXPECT_FALSE(resource.IsOpened());
    EXPECT_EQ(before + 1, FlushRecords());
  }
}

TEST_F(SharedResourceTest, AFileReplacedAfterTheOpenIsNotMapped)
{
  SharedResource resource(File(), 64, CreateMode::Create, AccessMode::ReadWrite, true);
  resource.Open();
  WriteContents(File("other"), std::string(64, 'o'));
  // The rename puts a different file at the same path.
  fs::rename(File("other"), File());
  EXPECT_EQ("Acquisition Error:  Error locking SharedResource " + File().string() +
                ", the file is no longer the one that was opened.",
            MessageOf<AcquisitionException>([&] { resource.Lock(); }));
  // The mismatch is detected at Lock, and nothing is mapped.
  EXPECT_FALSE(resource.IsLocked());
}

// A file that cannot grow to the segment's size fails at Open, and nothing is left behind.
TEST(SharedResourceFullDisk, ACreateBeyondTheFileSizeLimitFailsAndLeavesNoFile)
{
  VoTest::ChildScenario const child("VO_SHARED_RESOURCE_TEST_DIRECTORY");
  fs::path const file = child.Path() / "segment";
  EXPECT_EXIT(
      VoTest::ChildScenario::Run(
          [&]
          {
            // 1 << 20 is 1048576 bytes, far above the 64 * 1024 passed to Run. Setting the file's
            // size fails with "File too large", and no file remains.
            SharedResource resource(file, 1 << 20, CreateMode::Create, AccessMode::ReadWrite, true);
            std::string const message = MessageOf<AcquisitionException>([&] { resource.Open(); });
            std::fprintf(stderr, "[%s] exists %d\n", message.c_str(), fs::exists(file) ? 1 : 0);
          },
          64 * 1024),
      testing::ExitedWithCode(0),
      "\\[Acquisition Error:  Error creating SharedResource .*/segment, setting its size "
      "to 1048576 bytes failed: File too large \\(27\\)\\.\\] exists 0");
}

}  // namespace
