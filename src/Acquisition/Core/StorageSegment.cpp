/*
 * Keeps a segment's counts of attachments and buffer holds, runs its open, lock, release and close
 * steps, and implements the lock handle that elements use. An element gets a StorageSegmentLock
 * from CreateStorageSegmentLock, which counts one attachment and, when asked, one hold through
 * LockBuffer. The lock's Buffer takes a hold lazily, Flush gives it back, and its destructor gives
 * back the hold and the attachment. Every count change runs under the recursive mutex. Release and
 * Finish end in DoneCheck, which calls Done, and so Close, once the segment is finished and
 * nothing is attached or held. The base hooks create no resource, so LockBuffer on a plain segment
 * fails in ExistingResource.
 */
#include "Acquisition/Core/StorageSegment.h"

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/CloseOrTrace.h"
#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/Trace.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

using VoSystem::TraceLevel;

char const* TrueFalse(bool value)
{
  return value ? "true" : "false";
}

// Turns the weak block pointer into an owner or throws. The constructors call it in their
// initializer lists, so no segment is built for an expired block.
boost::shared_ptr<StorageBlock> ExistingBlock(boost::weak_ptr<StorageBlock> const& block)
{
  boost::shared_ptr<StorageBlock> const owner = block.lock();
  if (!owner)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "A segment needs a block that exists.", false);
  }
  return owner;
}

}  // namespace

StorageResource::StorageResource(boost::filesystem::path const& path, std::uint64_t size)
    : myPath(path), mySize(size)
{
}

StorageResource::~StorageResource() {}

StorageSegmentLock::StorageSegmentLock(boost::shared_ptr<StorageSegment> const& segment,
                                       std::uint32_t offset, unsigned char* buffer)
    : mySegment(segment), myOffset(offset), myBuffer(buffer)
{
}

StorageSegmentLock::~StorageSegmentLock()
{
  try
  {
    // Passes lock true only while this lock holds a buffer, so a lock that never took a hold, or
    // was flushed, gives back only its attachment. A Release that throws on a zero count is
    // swallowed here.
    mySegment->Release(myBuffer != nullptr, true);
  }
  catch (...)
  {
    // A lock goes with the element that held it; the segment traces its own failures.
  }
}

unsigned char* StorageSegmentLock::Buffer()
{
  // Taken when the lock was made without a hold or after Flush. The hold is counted once and then
  // cached until Flush or destruction.
  if (myBuffer == nullptr)
  {
    myBuffer = mySegment->LockBuffer(myOffset);
  }
  return myBuffer;
}

unsigned char const* StorageSegmentLock::Buffer() const
{
  // myBuffer is mutable, so even const access takes and counts a hold.
  if (myBuffer == nullptr)
  {
    myBuffer = mySegment->LockBuffer(myOffset);
  }
  return myBuffer;
}

bool StorageSegmentLock::IsLocked() const
{
  boost::shared_ptr<StorageResource> const& resource = mySegment->Resource();
  // The resource is empty before Open and on a base segment; that case reports false.
  return resource && resource->IsLocked();
}

void StorageSegmentLock::Flush()
{
  if (myBuffer != nullptr)
  {
    // Gives back only the hold; the attachment stays until the lock is destroyed.
    mySegment->Release(true, false);
    // Cleared after Release so the destructor does not give the same hold back again.
    myBuffer = nullptr;
  }
}

// numeric_cast throws boost::numeric::positive_overflow when size or element count is above 32
// bits. ExistingBlock throws when the block has expired.
StorageSegment::StorageSegment(boost::weak_ptr<StorageBlock> const& block,
                               std::uint32_t segmentHandle, std::string const& name,
                               boost::filesystem::path const& path, std::uint64_t size,
                               std::uint64_t elementCount,
                               boost::shared_ptr<VoSystem::Trace> const& trace)
    : myBlock(block),
      myBlockHandle(ExistingBlock(block)->Handle()),
      mySegmentHandle(segmentHandle),
      myName(name),
      myPath(path),
      mySize(boost::numeric_cast<std::uint32_t>(size)),
      myElementCount(boost::numeric_cast<std::uint32_t>(elementCount)),
      myOpened(false),
      myFinished(false),
      myClosed(false),
      myAttachCount(0),
      myLockCount(0),
      myTrace(trace)
{
}

// The weak block pointer is locked three times: twice here and once in the delegated constructor.
StorageSegment::StorageSegment(boost::weak_ptr<StorageBlock> const& block,
                               std::uint32_t segmentHandle, std::uint64_t size,
                               std::uint64_t elementCount,
                               boost::shared_ptr<VoSystem::Trace> const& trace)
    : StorageSegment(block, segmentHandle, BuildName(*ExistingBlock(block), segmentHandle),
                     BuildPath(*ExistingBlock(block), segmentHandle), size, elementCount, trace)
{
}

// Copies only the stored fields. The resource, counts and flags start empty, and the new object
// has its own mutex.
StorageSegment::StorageSegment(boost::weak_ptr<StorageBlock> const& block,
                               StorageSegment const& other)
    : myBlock(block),
      myBlockHandle(other.myBlockHandle),
      mySegmentHandle(other.mySegmentHandle),
      myName(other.myName),
      myPath(other.myPath),
      mySize(other.mySize),
      myElementCount(other.myElementCount),
      myOpened(false),
      myFinished(false),
      myClosed(false),
      myAttachCount(0),
      myLockCount(0),
      myTrace(other.myTrace)
{
}

StorageSegment::StorageSegment()
    : myBlockHandle(0),
      mySegmentHandle(0),
      myName("Segment"),
      mySize(0),
      myElementCount(0),
      myOpened(false),
      myFinished(false),
      myClosed(false),
      myAttachCount(0),
      myLockCount(0),
      myTrace(Trace::Storage())
{
}

StorageSegment::~StorageSegment()
{
  // Inside this destructor the virtual hooks resolve to the base versions, so the only resource
  // step that runs is myResource->Close.
  CloseOrTrace([this] { Close(); }, myName, TraceBuffer(), VO_CODE_LOCATION);
}

std::string StorageSegment::BuildName(StorageBlock const& block, std::uint32_t segmentHandle)
{
  // For example, block "Scan" with handle 3 gives "Scan_Segment3".
  return block.Name() + "_Segment" + std::to_string(segmentHandle);
}

boost::filesystem::path StorageSegment::BuildPath(StorageBlock const& block,
                                                  std::uint32_t segmentHandle)
{
  return block.Path() / BuildName(block, segmentHandle);
}

boost::shared_ptr<StorageSegment> StorageSegment::Clone(
    boost::weak_ptr<StorageBlock> const& block) const
{
  return boost::make_shared<StorageSegment>(block, *this);
}

std::uint64_t StorageSegment::AttachCount() const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  return myAttachCount;
}

std::uint64_t StorageSegment::LockCount() const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  return myLockCount;
}

bool StorageSegment::IsOpened() const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  return myOpened;
}

bool StorageSegment::IsFinished() const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  return myFinished;
}

bool StorageSegment::IsClosed() const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  return myClosed;
}

void StorageSegment::Path(boost::filesystem::path const& path)
{
  // Runs without the mutex; the trace shows the new path before it is stored.
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Setting path for %s to %s.", myName,
                      path);
  myPath = path;
}

void StorageSegment::Open()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  if (myClosed)
  {
    TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                        "Skipping open of %s, this segment was already closed.", myName);
    return;
  }
  // Opening happens only once. On a base segment OpenResource returns nothing, yet the segment
  // still counts as opened.
  if (!myOpened)
  {
    TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Opening %s, %u bytes.", myName,
                        mySize);
    myResource = OpenResource();
    myOpened = true;
  }
}

unsigned char* StorageSegment::LockBuffer(std::uint32_t offset)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  if (IsDone())
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Cannot LockBuffer for Segment %s that is done.",
                               myName, false);
  }
  // Counted before locking so the trace shows the new count. Every call counts one hold, even when
  // the resource is already locked.
  ++myLockCount;
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                      "Exposing buffer for %s at %u, lock count %u", myName, offset, myLockCount);
  try
  {
    if (!ExistingResource().IsLocked())
    {
      LockResource();
    }
    // Catches a LockResource that returned without locking.
    if (!ExistingResource().IsLocked())
    {
      throw AcquisitionException(VO_CODE_LOCATION, "Segment %s could not be locked.", myName,
                                 false);
    }
  }
  catch (...)
  {
    // A failed lock leaves the counts as they were.
    --myLockCount;
    throw;
  }
  // The offset is not checked against the segment size.
  return ExistingResource().Buffer() + offset;
}

boost::shared_ptr<StorageSegmentLock> StorageSegment::CreateStorageSegmentLock(std::uint32_t offset,
                                                                               bool lock)
{
  boost::recursive_mutex::scoped_lock guard(myMutex);
  if (IsDone())
  {
    throw AcquisitionException(
        VO_CODE_LOCATION,
        "Logic Error: Cannot create StorageSegmentLock for Segment %s that is done.", myName,
        false);
  }
  // Requires that a shared_ptr owns the segment. It is taken before LockBuffer so that it cannot
  // fail after a hold is counted.
  boost::shared_ptr<StorageSegment> const self = shared_from_this();
  // If LockBuffer throws, the attachment is not counted either.
  unsigned char* const buffer = lock ? LockBuffer(offset) : nullptr;
  ++myAttachCount;
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                      "Create StorageSegmentLock for %s at %u, lock %s, lock count %u, attach "
                      "count %u",
                      myName, offset, TrueFalse(lock), myLockCount, myAttachCount);
  return boost::make_shared<StorageSegmentLock>(self, offset, buffer);
}

void StorageSegment::Release(bool lock, bool attach)
{
  boost::recursive_mutex::scoped_lock guard(myMutex);
  // A release without its hold or attachment would wrap the count around.
  if ((lock && myLockCount == 0) || (attach && myAttachCount == 0))
  {
    // Both counts are checked before either changes, so a refused release leaves them as they
    // were.
    throw AcquisitionException(
        VO_CODE_LOCATION,
        "Logic Error: Release for Segment %s without a hold or attachment, lock %s, attach %s.",
        myName, TrueFalse(lock), TrueFalse(attach), false);
  }
  // Prints the counts as they will be after this release.
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                      "Release counts for %s, lock %s, lock count %u, attach %s, attach count %u",
                      myName, TrueFalse(lock), lock ? myLockCount - 1 : myLockCount,
                      TrueFalse(attach), attach ? myAttachCount - 1 : myAttachCount);
  if (lock)
  {
    --myLockCount;
    if (myLockCount == 0)
    {
      // Example: lock count 1 and attach count 1 on a finished segment. Release(true, true)
      // releases the resource, drops both counts to 0, and DoneCheck then closes the segment.
      ReleaseResource();
    }
  }
  if (attach)
  {
    --myAttachCount;
  }
  DoneCheck();
}

void StorageSegment::Finish()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  if (!myFinished)
  {
    TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Finishing %s", myName);
    myFinished = true;
    // A finished segment with nothing attached or held closes at once.
    DoneCheck();
  }
}

void StorageSegment::Close()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  if (myClosed)
  {
    return;
  }
  if (myOpened)
  {
    TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Closing %s", myName);
    // Outstanding attachments and holds are only traced; the resource is closed regardless.
    if (myAttachCount != 0)
    {
      TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                          "Closing %s with %u elements still attached.", myName, myAttachCount);
    }
    if (myLockCount != 0)
    {
      TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                          "Closing %s with %u locks outstanding.", myName, myLockCount);
    }
    CloseResource();
  }
  else
  {
    TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                        "Skipping close of %s, this segment was never opened.", myName);
  }
  // Set even when the segment was never opened, so a later Open is skipped.
  myClosed = true;
}

void StorageSegment::Remove()
{
  // Runs without the mutex and does nothing when there is no resource.
  RemoveResource();
}

void StorageSegment::Done()
{
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "%s is done, calling close.", myName);
  Close();
}

boost::shared_ptr<StorageResource> StorageSegment::OpenResource()
{
  return boost::shared_ptr<StorageResource>();
}

void StorageSegment::LockResource()
{
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Locking %s", myName);
  // Throws when no resource exists, which is always the case on a base segment.
  ExistingResource().Lock();
}

void StorageSegment::ReleaseResource()
{
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Releasing %s", myName);
  // Tolerates a missing resource, for example a segment that was never opened.
  if (myResource)
  {
    myResource->Release();
  }
}

void StorageSegment::CloseResource()
{
  if (myResource)
  {
    myResource->Close();
  }
}

void StorageSegment::RemoveResource()
{
  if (myResource)
  {
    myResource->Remove();
  }
}

std::uint32_t StorageSegment::AddElement()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // Widened to 64 bits before adding, so 4294967295 + 1 reaches numeric_cast and throws instead of
  // wrapping to 0. The count is unchanged on failure.
  myElementCount = boost::numeric_cast<std::uint32_t>(std::uint64_t(myElementCount) + 1);
  return myElementCount;
}

StorageResource& StorageSegment::ExistingResource() const
{
  if (!myResource)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Segment %s has no resource.", myName, false);
  }
  return *myResource;
}

bool StorageSegment::IsDone() const
{
  // Callers already hold the mutex.
  return myFinished && myAttachCount == 0 && myLockCount == 0;
}

void StorageSegment::DoneCheck()
{
  boost::recursive_mutex::scoped_lock inner(myMutex);
  bool const done = IsDone();
  // Releases only this level of the recursive mutex. Release and Finish still hold their own
  // guard, so Done runs with the mutex held.
  inner.unlock();
  if (done)
  {
    Done();
  }
}

}  // namespace Acquisition
}  // namespace VoRecon
