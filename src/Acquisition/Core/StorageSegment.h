// One fixed-size piece of a block's byte space, the resource that backs its bytes, and the
// locks through which elements reach those bytes. The segment counts the locks attached to it
// and the holds on its buffer: the first hold locks the resource, the last one releases it,
// and once the segment is finished and nothing is attached or held it is done and closes.
// What happens to the resource is decided by the hooks that the reading and writing segments
// override.
#pragma once

#include <cstdint>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "System/Trace/Trace.h"
#include "System/Utilities/SafeCast.h"
#include "System/Serialization/PendingLoads.h"

namespace VoRecon
{
namespace Acquisition
{

class StorageBlock;
class StorageSegment;

// The bytes behind a segment: after Lock, Buffer is the address of byte 0 until Release.
class StorageResource : private boost::noncopyable
{
public:
  StorageResource(boost::filesystem::path const& path, std::uint64_t size);
  virtual ~StorageResource();

  virtual void Open() = 0;
  virtual void Lock() = 0;
  virtual void Flush() = 0;
  virtual void Release() = 0;
  virtual void Close() = 0;
  virtual void Remove() = 0;
  virtual bool IsLocked() const = 0;
  virtual unsigned char const* Buffer() const = 0;
  virtual unsigned char* Buffer() = 0;

  boost::filesystem::path const& Path() const { return myPath; }
  std::uint64_t Size() const { return mySize; }

private:
  boost::filesystem::path myPath;
  std::uint64_t mySize;
};

// One element's handle on its segment's bytes at an offset. It always counts as one
// attachment of the segment; once it has a buffer it also owns one hold on the buffer.
class StorageSegmentLock : private boost::noncopyable
{
public:
  // buffer is empty for a lock made without a hold.
  StorageSegmentLock(boost::shared_ptr<StorageSegment> const& segment, std::uint32_t offset,
                     unsigned char* buffer);
  // Gives back the hold (when there is one) and the attachment; errors are swallowed.
  ~StorageSegmentLock();

  // The address of the segment's byte at the offset; the first call of a lock without a hold
  // takes one.
  unsigned char* Buffer();
  unsigned char const* Buffer() const;
  // Whether the segment's resource is locked (false without a resource).
  bool IsLocked() const;
  // Gives the hold back; the next Buffer takes a new one.
  void Flush();

  boost::shared_ptr<StorageSegment> const& Segment() const { return mySegment; }
  std::uint32_t Offset() const { return myOffset; }

private:
  boost::shared_ptr<StorageSegment> mySegment;
  std::uint32_t myOffset;
  mutable unsigned char* myBuffer;
};

class StorageSegment : public VoSystem::SafeCast,
                       public boost::enable_shared_from_this<StorageSegment>,
                       private boost::noncopyable
{
public:
  // A segment of the block, which must exist (its handle is copied). Size and element count
  // above 4294967295 fail with the checked conversion's positive-overflow error.
  StorageSegment(boost::weak_ptr<StorageBlock> const& block, std::uint32_t segmentHandle,
                 std::string const& name, boost::filesystem::path const& path, std::uint64_t size,
                 std::uint64_t elementCount, boost::shared_ptr<VoSystem::Trace> const& trace);
  // The same, named by BuildName and placed by BuildPath.
  StorageSegment(boost::weak_ptr<StorageBlock> const& block, std::uint32_t segmentHandle,
                 std::uint64_t size, std::uint64_t elementCount,
                 boost::shared_ptr<VoSystem::Trace> const& trace);
  // The stored fields of other, owned by the new block; nothing opened or counted.
  StorageSegment(boost::weak_ptr<StorageBlock> const& block, StorageSegment const& other);
  // "Segment", everything zero or empty, the trace "Storage": filled when a document is read.
  StorageSegment();
  // Closes the segment; errors are traced, never thrown.
  ~StorageSegment() override;

  // The block's name, "_Segment", the handle in decimal.
  static std::string BuildName(StorageBlock const& block, std::uint32_t segmentHandle);
  // The block's directory joined with BuildName.
  static boost::filesystem::path BuildPath(StorageBlock const& block, std::uint32_t segmentHandle);

  // A copy of the stored fields for another block (constructor 3) in a new shared pointer.
  boost::shared_ptr<StorageSegment> Clone(boost::weak_ptr<StorageBlock> const& block) const;

  boost::weak_ptr<StorageBlock> const& Block() const { return myBlock; }
  std::uint32_t BlockHandle() const { return myBlockHandle; }
  std::uint32_t SegmentHandle() const { return mySegmentHandle; }
  std::string const& Name() const { return myName; }
  boost::filesystem::path const& Path() const { return myPath; }
  std::uint32_t Size() const { return mySize; }
  std::uint32_t ElementCount() const { return myElementCount; }
  boost::shared_ptr<StorageResource> const& Resource() const { return myResource; }
  std::uint64_t AttachCount() const;
  std::uint64_t LockCount() const;
  bool IsOpened() const;
  bool IsFinished() const;
  bool IsClosed() const;
  boost::shared_ptr<VoSystem::Trace> const& TraceHandle() const { return myTrace; }

  // Replaces the path.
  void Path(boost::filesystem::path const& path);

  // Creates the resource once; a closed segment is never opened again.
  void Open();
  // The address of the byte at the offset, counting one hold; the first hold locks the
  // resource. Refused on a done segment.
  unsigned char* LockBuffer(std::uint32_t offset);
  // A new lock at the offset, counting one attachment and, with lock true, one hold.
  // Refused on a done segment.
  boost::shared_ptr<StorageSegmentLock> CreateStorageSegmentLock(std::uint32_t offset, bool lock);
  // Gives back one hold and/or one attachment; the last hold releases the resource.
  void Release(bool lock, bool attach);
  // No element is added any more.
  void Finish();
  // Closes the resource once.
  void Close();
  // Deletes the resource's backing.
  void Remove();

  // Called once when the segment becomes done: traces and closes.
  virtual void Done();

protected:
  // The hooks that decide what happens to the resource. The base makes none.
  virtual boost::shared_ptr<StorageResource> OpenResource();
  virtual void LockResource();
  virtual void ReleaseResource();
  virtual void CloseResource();
  virtual void RemoveResource();

  boost::recursive_mutex& Mutex() const { return myMutex; }
  // Counts one more element (the writing side); the new count. A count beyond 32 bits fails.
  std::uint32_t AddElement();
  VoSystem::TraceBuffer& TraceBuffer() const { return myTrace->Buffer(); }
  // The resource, which must exist.
  StorageResource& ExistingResource() const;

private:
  friend class boost::serialization::access;
  // "Block", "BlockHandle", "SegmentHandle", "Name", "Path", "Size", "ElementCount";
  // compiled in StorageArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

  // Finished, with no attachment and no hold.
  bool IsDone() const;
  // Calls Done when the segment has just become done.
  void DoneCheck();

  boost::weak_ptr<StorageBlock> myBlock;
  std::uint32_t myBlockHandle;
  std::uint32_t mySegmentHandle;
  std::string myName;
  boost::filesystem::path myPath;
  std::uint32_t mySize;
  std::uint32_t myElementCount;
  boost::shared_ptr<StorageResource> myResource;
  bool myOpened;
  bool myFinished;
  bool myClosed;
  std::uint64_t myAttachCount;
  std::uint64_t myLockCount;
  boost::shared_ptr<VoSystem::Trace> myTrace;
  mutable boost::recursive_mutex myMutex;
};

// Read through pointers from the storage metadata document.
VO_OWN_LOAD_ENDS_ON_FAILURE(StorageSegment)

}  // namespace Acquisition
}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::Acquisition::StorageSegment, 0)
BOOST_CLASS_EXPORT_KEY2(VoRecon::Acquisition::StorageSegment,
                        "VoRecon::Acquisition::StorageSegment")
