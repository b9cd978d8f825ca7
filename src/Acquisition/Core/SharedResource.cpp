/*
 * Manages one segment file that is either created exclusively at the resource size with its blocks
 * reserved, or attached to when it already has exactly that size. The file is mapped through a
 * second descriptor of its own, opened by path. Open, Lock, Release, Close and Remove each check
 * their flag and do nothing when there is nothing to do. Release flushes before it unmaps, Close
 * releases first, and Remove closes first, so the calls can come in any order after Open. The
 * destructor runs the same steps but only traces failures, and it deletes the file only when this
 * object reached it.
 */
#include "Acquisition/Core/SharedResource.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/interprocess/detail/os_file_functions.hpp>
#include <boost/interprocess/exceptions.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/PerformanceMonitor.h"
#include "Acquisition/Core/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/HighresTime.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

using VoSystem::TraceLevel;

// The flush and the destructor read these pointers at each call, so ReplaceSyncCalls takes effect
// on the next sync from any thread; each pointer is swapped atomically on its own, not the two
// together.
std::atomic<int (*)(void*, std::size_t, int)> theMsync(&::msync);
std::atomic<int (*)(int)> theFsync(&::fsync);

std::string ErrorText(int code)
{
  return std::error_code(code, std::generic_category()).message();
}

// Modes print as their enum numbers, so an Attach resource shows 1002 in a message.
unsigned int Number(SharedResourceCreateMode mode)
{
  return static_cast<unsigned int>(mode);
}

unsigned int Number(SharedResourceAccessMode mode)
{
  return static_cast<unsigned int>(mode);
}

// Failures that the destructor swallows.
VoSystem::TraceBuffer& FailureTrace()
{
  return Trace::ServerStorage()->Buffer();
}

void TraceFailure(VoSystem::CodeLocation const& location, char const* step,
                  boost::filesystem::path const& path, int code)
{
  FailureTrace().Trace(TraceLevel::Error, location, "%s of SharedResource %s failed: %s", step,
                       path, ErrorText(code));
}

// Closes a descriptor on a path that is failing already: the first failure is the one to
// report, a failing close is traced.
void CloseAfterFailure(int descriptor, boost::filesystem::path const& path)
{
  if (::close(descriptor) != 0)
  {
    TraceFailure(VO_CODE_LOCATION, "Closing", path, errno);
  }
}

// Compares device and inode; a failing fstat on either descriptor counts as a different file, so
// Lock refuses rather than mapping an unchecked file.
bool SameFile(int first, int second)
{
  struct stat a;
  struct stat b;
  return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

// The mapping's own descriptor of the file, in the form the mapping library maps.
class SharedResource::FileMapping
{
public:
  // A failed open throws from the constructor, so the destructor never runs on a descriptor of -1.
  FileMapping(boost::filesystem::path const& path, AccessMode access)
      : myPath(path),
        myDescriptor(::open(path.c_str(), (access == AccessMode::ReadWrite ? O_RDWR : O_RDONLY) |
                                              O_NOFOLLOW | O_CLOEXEC))
  {
    if (myDescriptor == -1)
    {
      int const code = errno;
      throw AcquisitionException(
          VO_CODE_LOCATION, "Error locking SharedResource %s, opening the file failed: %s (%d).",
          path.string(), ErrorText(code), code, false);
    }
  }

  FileMapping(FileMapping const&) = delete;
  FileMapping& operator=(FileMapping const&) = delete;

  // Only a mapping that was never used goes without Close: when the lock fails.
  ~FileMapping()
  {
    if (myDescriptor != -1)
    {
      CloseAfterFailure(myDescriptor, myPath);
    }
  }

  // Closes the descriptor; the call's result.
  int Close()
  {
    // The member is cleared before the call, so the destructor never closes this number a second
    // time, whatever close returns.
    int const descriptor = myDescriptor;
    myDescriptor = -1;
    return ::close(descriptor);
  }

  int Descriptor() const { return myDescriptor; }

  // mapped_region accepts any object that offers this member, which lets Lock pass a FileMapping
  // to it directly.
  boost::interprocess::mapping_handle_t get_mapping_handle() const
  {
    return boost::interprocess::ipcdetail::mapping_handle_from_file_handle(myDescriptor);
  }

private:
  boost::filesystem::path myPath;
  int myDescriptor;
};

SharedResource::SharedResource(boost::filesystem::path const& path, std::uint64_t size,
                               CreateMode createMode, AccessMode accessMode,
                               bool removeOnDestruction)
    : StorageResource(path, size),
      myDescriptor(InvalidHandle()),
      myCreateMode(createMode),
      myAccessMode(accessMode),
      myRemoveOnDestruction(removeOnDestruction),
      myOpened(false),
      myLocked(false),
      myDirty(false),
      myReachedFile(false),
      myMonitor(PerformanceMonitor::Instance())
{
}

SharedResource::~SharedResource()
{
  // Syncs while the mapping and descriptors still exist, then unmaps, then closes, then removes;
  // reversing this would sync through closed descriptors. MS_ASYNC only schedules the write, so
  // destruction does not wait for the disk.
  if (myDirty)
  {
    if (myRegion && myRegion->get_address() != nullptr && myRegion->get_size() != 0 &&
        theMsync.load()(myRegion->get_address(), myRegion->get_size(), MS_ASYNC) != 0)
    {
      TraceFailure(VO_CODE_LOCATION, "msync", Path(), errno);
    }
    int const descriptor = SyncDescriptor();
    if (descriptor != InvalidHandle() && FlushSharedFile(descriptor) != 0)
    {
      TraceFailure(VO_CODE_LOCATION, "fsync", Path(), errno);
    }
    myDirty = false;
  }
  if (myLocked)
  {
    if (Unmap() != 0)
    {
      TraceFailure(VO_CODE_LOCATION, "Closing the mapping", Path(), errno);
    }
    myLocked = false;
  }
  if (myOpened)
  {
    if (CloseSharedFile(myDescriptor) != 0)
    {
      TraceFailure(VO_CODE_LOCATION, "Closing", Path(), errno);
    }
    myDescriptor = InvalidHandle();
    myOpened = false;
  }
  // myReachedFile is false when neither Open nor Lock got to the file and after a successful
  // Remove, so a file of the same name made later by someone else is left alone.
  if (myRemoveOnDestruction && myReachedFile)
  {
    boost::system::error_code error;
    boost::filesystem::remove(Path(), error);
    if (error)
    {
      TraceFailure(VO_CODE_LOCATION, "Removing", Path(), error.value());
    }
  }
  myMonitor.reset();
}

void SharedResource::Open()
{
  if (myOpened)
  {
    return;
  }
  struct stat status;
  // lstat does not follow a link, so a symbolic link at the path counts as existing: Create
  // refuses it, and Attach goes on to OpenSharedFile, whose O_NOFOLLOW makes the open fail.
  bool const exists = ::lstat(Path().c_str(), &status) == 0;
  switch (myCreateMode)
  {
    case CreateMode::Create:
    {
      if (exists)
      {
        throw AcquisitionException(VO_CODE_LOCATION,
                                   "Error creating SharedResource %s, file already exists.",
                                   Path().string(), false);
      }
      // O_EXCL still refuses a file that appears between the lstat and this open.
      int const descriptor = OpenSharedFile(Path(), myCreateMode, myAccessMode);
      // A file made here is not left behind half-made.
      auto const undo = [&](char const* step, int code)
      {
        // Every call of undo ends in its throw, so Open stops at the first failed step, with the
        // descriptor closed before the name is unlinked.
        CloseAfterFailure(descriptor, Path());
        if (::unlink(Path().c_str()) != 0)
        {
          TraceFailure(VO_CODE_LOCATION, "Removing", Path(), errno);
        }
        throw AcquisitionException(VO_CODE_LOCATION,
                                   "Error creating SharedResource %s, %s %u bytes failed: %s (%d).",
                                   Path().string(), step, Size(), ErrorText(code), code, false);
      };
      // posix_fallocate returns its error number instead of setting errno, which is why that
      // failure passes reserved and not errno to undo.
      if (TruncateSharedFile(descriptor, Size()) != 0)
      {
        undo("setting its size to", errno);
      }
      // A zero-size file gets its length set but no blocks reserved.
      if (Size() > 0)
      {
        int const reserved = ::posix_fallocate(descriptor, 0, static_cast<off_t>(Size()));
        if (reserved != 0)
        {
          undo("reserving", reserved);
        }
      }
      myDescriptor = descriptor;
      break;
    }
    case CreateMode::Attach:
    {
      if (!exists)
      {
        throw AcquisitionException(VO_CODE_LOCATION,
                                   "Error attaching SharedResource %s, file does not exist.",
                                   Path().string(), false);
      }
      int const descriptor = OpenSharedFile(Path(), myCreateMode, myAccessMode);
      std::uint64_t fileSize = 0;
      // A failing fstat throws; the descriptor is closed before the rethrow so it does not leak.
      try
      {
        fileSize = SharedFileSize(descriptor);
      }
      catch (...)
      {
        CloseAfterFailure(descriptor, Path());
        throw;
      }
      // Attach wants the exact size: a file of 8192 bytes for a 4096-byte resource is refused
      // here, though Lock alone would map its first 4096 bytes.
      if (fileSize != Size())
      {
        CloseAfterFailure(descriptor, Path());
        throw AcquisitionException(
            VO_CODE_LOCATION,
            "Error attaching SharedResource %s, file size is %u, expected size is %u.",
            Path().string(), fileSize, Size(), false);
      }
      myDescriptor = descriptor;
      break;
    }
    default:
      throw AcquisitionException(VO_CODE_LOCATION,
                                 "Error opening SharedResource %s, unexpected create mode %u.",
                                 Path().string(), Number(myCreateMode), false);
  }
  // Both flags are set only after every check has passed, so a throw anywhere above leaves the
  // resource unopened.
  myOpened = true;
  myReachedFile = true;
}

void SharedResource::Lock()
{
  if (myLocked)
  {
    return;
  }
  boost::interprocess::mode_t mode = boost::interprocess::read_only;
  switch (myAccessMode)
  {
    case AccessMode::ReadWrite:
      mode = boost::interprocess::read_write;
      break;
    case AccessMode::ReadOnly:
      mode = boost::interprocess::read_only;
      break;
    default:
      throw AcquisitionException(VO_CODE_LOCATION,
                                 "Error locking SharedResource %s, unexpected access mode %u.",
                                 Path().string(), Number(myAccessMode), false);
  }
  // Held by unique_ptr so that a throw from the checks below closes this descriptor through the
  // mapping's destructor.
  std::unique_ptr<FileMapping> mapping(new FileMapping(Path(), myAccessMode));
  // Detects a file replaced at the path between Open and Lock. Without Open there is nothing to
  // compare, and whatever file is at the path gets mapped.
  if (myOpened && !SameFile(myDescriptor, mapping->Descriptor()))
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Error locking SharedResource %s, the file is no longer the one "
                               "that was opened.",
                               Path().string(), false);
  }
  // Pages beyond the end of the file would fault when touched.
  std::uint64_t const fileSize = SharedFileSize(mapping->Descriptor());
  // A larger file is accepted and only its first Size() bytes are mapped; a shorter one would
  // leave mapped pages past its end.
  if (fileSize < Size())
  {
    throw AcquisitionException(
        VO_CODE_LOCATION, "Error locking SharedResource %s, file size is %u, expected size is %u.",
        Path().string(), fileSize, Size(), false);
  }
  std::unique_ptr<boost::interprocess::mapped_region> region;
  // A zero-size resource gets no region: it still becomes locked and dirty, but Buffer returns
  // null.
  if (Size() > 0)
  {
    try
    {
      region.reset(new boost::interprocess::mapped_region(*mapping, mode, 0,
                                                          static_cast<std::size_t>(Size())));
    }
    catch (boost::interprocess::interprocess_exception const& error)
    {
      throw AcquisitionException(VO_CODE_LOCATION,
                                 "Error locking SharedResource %s, mapping %u bytes failed: %s",
                                 Path().string(), Size(), std::string(error.what()), false);
    }
  }
  // The earlier mapping objects, if any, go now.
  myRegion = std::move(region);
  myMapping = std::move(mapping);
  myLocked = true;
  // Set on every lock, written or not, so the next Flush or the destructor always syncs once.
  myDirty = true;
  myReachedFile = true;
}

void SharedResource::Flush()
{
  if (!myDirty)
  {
    return;
  }
  // Taken before the sync steps so the record describes the mapping as it was before syncing.
  std::uint64_t const memorySize = myRegion ? myRegion->get_size() : 0;
  std::uint64_t const bytesInMemory = BytesInMemory();

  unsigned long const msyncStart = VoSystem::HighresTime::Ticks();
  // MS_SYNC waits until the pages are written. On either failure the throw comes before myDirty is
  // cleared, so a later Flush retries both steps.
  if (myRegion && myRegion->get_address() != nullptr && myRegion->get_size() != 0 &&
      theMsync.load()(myRegion->get_address(), myRegion->get_size(), MS_SYNC) != 0)
  {
    int const code = errno;
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Error flushing SharedResource %s, msync failed: %s (%d).",
                               Path().string(), ErrorText(code), code, false);
  }
  boost::posix_time::time_duration const msyncDuration =
      VoSystem::HighresTime::TicksToDuration(VoSystem::HighresTime::Ticks() - msyncStart);

  unsigned long const fsyncStart = VoSystem::HighresTime::Ticks();
  // After Open this is the descriptor of Open; a resource locked without Open syncs through the
  // mapping's descriptor; with neither, fsync is skipped.
  int const descriptor = SyncDescriptor();
  if (descriptor != InvalidHandle() && FlushSharedFile(descriptor) != 0)
  {
    int const code = errno;
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Error flushing SharedResource %s, fsync failed: %s (%d).",
                               Path().string(), ErrorText(code), code, false);
  }
  boost::posix_time::time_duration const fsyncDuration =
      VoSystem::HighresTime::TicksToDuration(VoSystem::HighresTime::Ticks() - fsyncStart);

  myDirty = false;
  myMonitor->AddFlushData(
      FlushData(memorySize, bytesInMemory, msyncDuration, fsyncDuration, myAccessMode), false);
}

void SharedResource::Release()
{
  if (!myLocked)
  {
    return;
  }
  // A throwing Flush leaves the mapping in place and the resource still locked.
  Flush();
  int const closed = Unmap();
  // errno is read at once so later calls cannot change it; it is only used when the close failed.
  int const code = errno;
  myLocked = false;
  if (closed != 0)
  {
    throw AcquisitionException(
        VO_CODE_LOCATION,
        "Error releasing SharedResource %s, closing the mapping's file failed: %s (%d).",
        Path().string(), ErrorText(code), code, false);
  }
}

void SharedResource::Close()
{
  if (!myOpened)
  {
    return;
  }
  // A throw from Release leaves the descriptor of Open open and myOpened true.
  Release();
  int const closed = CloseSharedFile(myDescriptor);
  int const code = errno;
  // The descriptor is gone whatever close reports.
  myDescriptor = InvalidHandle();
  myOpened = false;
  if (closed != 0)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Error closing SharedResource %s: %s (%d).",
                               Path().string(), ErrorText(code), code, false);
  }
}

void SharedResource::Remove()
{
  // A throw from Close leaves the file in place and myReachedFile unchanged.
  Close();
  boost::system::error_code error;
  // The error_code overload returns false for a path that does not exist, so removing a file
  // already gone succeeds.
  boost::filesystem::remove(Path(), error);
  if (error)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Error removing SharedResource %s: %s (%d).",
                               Path().string(), error.message(), error.value(), false);
  }
  // The file is gone: the destructor must not remove whatever is made at the path afterwards
  // (the next scan's segment of the same name).
  myReachedFile = false;
}

unsigned char const* SharedResource::Buffer() const
{
  return myLocked && myRegion ? static_cast<unsigned char const*>(myRegion->get_address())
                              : nullptr;
}

unsigned char* SharedResource::Buffer()
{
  return myLocked && myRegion ? static_cast<unsigned char*>(myRegion->get_address()) : nullptr;
}

// mincore fills one byte per page and a nonzero byte counts as resident. With 4096-byte pages, a
// 10000-byte region needs 3 entries; if 2 are resident the result is 8192.
std::uint64_t SharedResource::BytesInMemory() const
{
  if (!myRegion || myRegion->get_size() == 0)
  {
    return 0;
  }
  std::uint64_t const page = static_cast<std::uint64_t>(::getpagesize());
  std::uint64_t const size = myRegion->get_size();
  std::vector<unsigned char> resident(static_cast<std::size_t>((size + page - 1) / page), 0);
  // A failure leaves the vector zero: nothing counts as resident.
  ::mincore(myRegion->get_address(), static_cast<std::size_t>(size), resident.data());
  std::uint64_t pages = 0;
  for (unsigned char const flag : resident)
  {
    pages += flag != 0 ? 1 : 0;
  }
  return pages * page;
}

int SharedResource::InvalidHandle()
{
  return -1;
}

int SharedResource::OpenSharedFile(boost::filesystem::path const& path, CreateMode createMode,
                                   AccessMode accessMode)
{
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; O_CLOEXEC
  // keeps the descriptor out of executed programs.
  int flags = O_NOFOLLOW | O_CLOEXEC;
  switch (accessMode)
  {
    case AccessMode::ReadWrite:
      flags |= O_RDWR;
      break;
    case AccessMode::ReadOnly:
      flags |= O_RDONLY;
      break;
    default:
      throw AcquisitionException(VO_CODE_LOCATION,
                                 "Error opening shared file %s, unexpected access mode %u.",
                                 path.string(), Number(accessMode), false);
  }
  switch (createMode)
  {
    case CreateMode::Create:
      // Open sizes a created file through this descriptor with ftruncate, which needs it open for
      // writing.
      if (accessMode == AccessMode::ReadOnly)
      {
        throw AcquisitionException(VO_CODE_LOCATION,
                                   "Error opening shared file %s, a read-only file is never "
                                   "created.",
                                   path.string(), false);
      }
      flags |= O_CREAT | O_EXCL;
      break;
    case CreateMode::Attach:
      break;
    default:
      throw AcquisitionException(VO_CODE_LOCATION,
                                 "Error opening shared file %s, unexpected create mode %u.",
                                 path.string(), Number(createMode), false);
  }
  // The 0600 mode applies only when O_CREAT makes the file, and the process umask can narrow it
  // further.
  int const descriptor = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
  if (descriptor == -1)
  {
    int const code = errno;
    throw AcquisitionException(VO_CODE_LOCATION, "Error opening shared file %s: %s (%d).",
                               path.string(), ErrorText(code), code, false);
  }
  return descriptor;
}

int SharedResource::CloseSharedFile(int descriptor)
{
  return ::close(descriptor);
}

int SharedResource::FlushSharedFile(int descriptor)
{
  return theFsync.load()(descriptor);
}

int SharedResource::TruncateSharedFile(int descriptor, std::uint64_t size)
{
  return ::ftruncate(descriptor, static_cast<off_t>(size));
}

std::uint64_t SharedResource::SharedFileSize(int descriptor)
{
  struct stat status;
  if (::fstat(descriptor, &status) != 0)
  {
    int const code = errno;
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Error reading the size of a shared file: %s (%d).", ErrorText(code),
                               code, false);
  }
  return static_cast<std::uint64_t>(status.st_size);
}

int SharedResource::LockMemory(void const* address, std::size_t length)
{
  return ::mlock(address, length);
}

int SharedResource::UnlockMemory(void const* address, std::size_t length)
{
  return ::munlock(address, length);
}

// Returns the pair in use before the swap so a test can put it back afterwards.
SharedResource::SyncCalls SharedResource::ReplaceSyncCalls(SyncCalls const& calls)
{
  SyncCalls previous;
  previous.msync = theMsync.exchange(calls.msync);
  previous.fsync = theFsync.exchange(calls.fsync);
  return previous;
}

SharedResource::SyncCalls SharedResource::SystemSyncCalls()
{
  return SyncCalls{&::msync, &::fsync};
}

int SharedResource::SyncDescriptor() const
{
  if (myOpened)
  {
    return myDescriptor;
  }
  return myMapping ? myMapping->Descriptor() : InvalidHandle();
}

// The region is unmapped before the descriptor it came from is closed. Returns 0 when there is no
// mapping, so an unlocked resource reports no failure.
int SharedResource::Unmap()
{
  myRegion.reset();
  if (!myMapping)
  {
    return 0;
  }
  std::unique_ptr<FileMapping> mapping = std::move(myMapping);
  return mapping->Close();
}

}  // namespace Acquisition
}  // namespace VoRecon
