// The resource behind a segment of the writing side: a file of exactly the segment's size,
// created (or attached to), mapped into memory while the segment is locked and written
// through the mapping. Every flush pushes the mapped pages to the file synchronously and then
// forces the file to disk; both steps are timed and reported, with the bytes of the mapping
// that were resident, to the performance monitor.
//
// The file is created exclusively, without following a symbolic link, with permissions 0600,
// and its blocks are reserved at once: a file whose blocks could not be had fails here, not
// later as a bus error inside the mapping. Every result of the file calls is checked; a failure
// throws the acquisition exception with the call's error code (in the destructor it is traced
// in "ServerStorage" at level 5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <boost/filesystem/path.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/shared_ptr.hpp>

#include "Acquisition/Core/SharedResourceModes.h"
#include "Acquisition/Core/StorageSegment.h"

namespace VoRecon
{
namespace Acquisition
{

class PerformanceMonitor;

class SharedResource : public StorageResource
{
public:
  typedef SharedResourceCreateMode CreateMode;
  typedef SharedResourceAccessMode AccessMode;

  // The two sync calls of a flush. Tests replace them to see a failing sync reported.
  struct SyncCalls
  {
    int (*msync)(void* address, std::size_t length, int flags);
    int (*fsync)(int descriptor);
  };

  // Touches no file.
  SharedResource(boost::filesystem::path const& path, std::uint64_t size, CreateMode createMode,
                 AccessMode accessMode, bool removeOnDestruction);
  // Syncs (asynchronously), unmaps, closes and, when asked to, deletes a file that this
  // resource opened or mapped. Failures are traced, never thrown.
  ~SharedResource() override;

  // Create: the file must not exist; it is made at the resource size with its blocks
  // reserved (and removed again when that fails). Attach: the file must exist with exactly
  // the resource size. Nothing when opened already.
  void Open() override;
  // Maps bytes 0 to size-1 of the file through a descriptor of its own, opened without
  // following a symbolic link; after Open it must be the file opened. Makes the resource
  // dirty. Nothing when locked already.
  void Lock() override;
  // When dirty: msync of the whole mapping, then fsync, both timed, and one flush record.
  // A failed step keeps the resource dirty.
  void Flush() override;
  // Flushes, unmaps and closes the mapping's descriptor.
  void Release() override;
  // Releases and closes the descriptor of Open.
  void Close() override;
  // Closes and deletes the file; a missing file is no error.
  void Remove() override;
  bool IsLocked() const override { return myLocked; }
  // The first mapped byte while locked, else null.
  unsigned char const* Buffer() const override;
  unsigned char* Buffer() override;

  // The bytes of the mapping resident in memory, a multiple of the page size. Locked only.
  std::uint64_t BytesInMemory() const;

  bool IsOpened() const { return myOpened; }
  bool IsDirty() const { return myDirty; }
  CreateMode Creation() const { return myCreateMode; }
  AccessMode Access() const { return myAccessMode; }

  // Thin wrappers over one call each.
  static int InvalidHandle();
  // open() with 0600, no link following and close-on-exec: read-write or read-only, with
  // exclusive create in mode Create. A read-only file is never created. Fails with the
  // call's error code.
  static int OpenSharedFile(boost::filesystem::path const& path, CreateMode createMode,
                            AccessMode accessMode);
  static int CloseSharedFile(int descriptor);
  // fsync() through the sync calls in use.
  static int FlushSharedFile(int descriptor);
  static int TruncateSharedFile(int descriptor, std::uint64_t size);
  // fstat(); a failure throws.
  static std::uint64_t SharedFileSize(int descriptor);
  static int LockMemory(void const* address, std::size_t length);
  static int UnlockMemory(void const* address, std::size_t length);

  // The sync calls in use (the system's unless replaced); returns the previous ones.
  static SyncCalls ReplaceSyncCalls(SyncCalls const& calls);
  static SyncCalls SystemSyncCalls();

private:
  class FileMapping;

  // The descriptor that a flush syncs: the one of Open, else the mapping's.
  int SyncDescriptor() const;
  // Unmaps and closes the mapping's descriptor; the close's result.
  int Unmap();

  std::unique_ptr<FileMapping> myMapping;
  std::unique_ptr<boost::interprocess::mapped_region> myRegion;
  int myDescriptor;
  CreateMode myCreateMode;
  AccessMode myAccessMode;
  bool myRemoveOnDestruction;
  bool myOpened;
  bool myLocked;
  bool myDirty;
  // Open or Lock reached the file: only then may the destructor delete it.
  bool myReachedFile;
  boost::shared_ptr<PerformanceMonitor> myMonitor;
};

}  // namespace Acquisition
}  // namespace VoRecon
