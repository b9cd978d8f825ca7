/*
 * Implements a block's segment list and life cycle: every segment access runs under the block's
 * mutex, and the storage is reached only through a weak pointer that must still be alive for
 * naming and for Path. Finish and Close walk the segments under the lock and call the overridable
 * hook after releasing it; the destructor runs Close. Clone builds a new block for another storage
 * and hands it clones of the segments.
 */
#include "Acquisition/Core/StorageBlock.h"

#include <boost/make_shared.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/CloseOrTrace.h"
#include "Acquisition/Core/Storage.h"
#include "Acquisition/Core/StorageSegment.h"
#include "Acquisition/Core/Trace.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

using VoSystem::TraceLevel;

// Turns the weak owner into a shared one or throws, naming the block in the message; the result
// keeps the storage alive only while the caller holds it.
boost::shared_ptr<Storage> ExistingStorage(boost::weak_ptr<Storage> const& storage,
                                           std::string const& block)
{
  boost::shared_ptr<Storage> const owner = storage.lock();
  if (!owner)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Block %s has no storage.", block, false);
  }
  return owner;
}

}  // namespace

StorageBlock::StorageBlock()
    : myHandle(0), myName("Block"), mySegmentSize(0), myTrace(Trace::Storage())
{
}

StorageBlock::StorageBlock(boost::weak_ptr<Storage> const& storage, std::uint32_t const& handle,
                           std::string const& name, std::uint64_t segmentSize,
                           boost::shared_ptr<VoSystem::Trace> const& trace)
    : myStorage(storage), myHandle(handle), myName(name), mySegmentSize(segmentSize), myTrace(trace)
{
}

// The storage is looked up before its name is known, so a missing storage is reported under a bare
// name: for handle 2 the message says "_Block2"; with a storage named "Run" the block is named
// "Run_Block2".
StorageBlock::StorageBlock(boost::weak_ptr<Storage> const& storage, std::uint32_t const& handle,
                           std::uint64_t segmentSize,
                           boost::shared_ptr<VoSystem::Trace> const& trace)
    : StorageBlock(storage, handle,
                   BuildName(ExistingStorage(storage, BuildName("", handle))->Name(), handle),
                   segmentSize, trace)
{
}

// Segments are not copied here and the mutex is a fresh one; Clone adds the cloned segments
// afterwards.
StorageBlock::StorageBlock(boost::weak_ptr<Storage> const& storage, StorageBlock const& other)
    : myStorage(storage),
      myHandle(other.myHandle),
      myName(other.myName),
      mySegmentSize(other.mySegmentSize),
      myTrace(other.myTrace)
{
}

StorageBlock::~StorageBlock()
{
  // Close dispatches OnClosed, but inside a destructor that call reaches only StorageBlock's own
  // empty hook, since any derived part is already destroyed.
  CloseOrTrace([this] { Close(); }, myName, TraceBuffer(), VO_CODE_LOCATION);
}

std::string StorageBlock::BuildName(std::string const& storageName, std::uint32_t const& handle)
{
  return storageName + "_Block" + std::to_string(handle);
}

boost::filesystem::path const& StorageBlock::Path() const
{
  return ExistingStorage(myStorage, myName)->Path();
}

void StorageBlock::AddSegment(boost::shared_ptr<StorageSegment> const& segment)
{
  boost::mutex::scoped_lock lock(myMutex);
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Adding %s to %s", segment->Name(),
                      myName);
  // There is no duplicate check: a segment's position is simply its order of arrival.
  mySegments.push_back(segment);
}

boost::shared_ptr<StorageSegment> StorageBlock::Segment(std::uint32_t const& position) const
{
  boost::mutex::scoped_lock lock(myMutex);
  // Example: with 3 segments, positions 0 to 2 are valid and 3 throws.
  if (position >= mySegments.size())
  {
    throw AcquisitionException(VO_CODE_LOCATION, "SegmentHandle %s is invalid; segment count %u.",
                               position, static_cast<std::uint64_t>(mySegments.size()), false);
  }
  return mySegments[position];
}

bool StorageBlock::HasSegment(std::uint32_t const& position) const
{
  boost::mutex::scoped_lock lock(myMutex);
  return position < mySegments.size();
}

std::uint32_t StorageBlock::SegmentCount() const
{
  boost::mutex::scoped_lock lock(myMutex);
  return static_cast<std::uint32_t>(mySegments.size());
}

StorageBlock::Segments StorageBlock::AllSegments() const
{
  boost::mutex::scoped_lock lock(myMutex);
  return mySegments;
}

std::uint64_t StorageBlock::ElementCount() const
{
  boost::mutex::scoped_lock lock(myMutex);
  std::uint64_t count = 0;
  for (boost::shared_ptr<StorageSegment> const& segment : mySegments)
  {
    // Empty slots count as zero elements.
    if (segment)
    {
      count += segment->ElementCount();
    }
  }
  return count;
}

std::uint64_t StorageBlock::LockedSegmentCount() const
{
  boost::mutex::scoped_lock lock(myMutex);
  std::uint64_t count = 0;
  for (boost::shared_ptr<StorageSegment> const& segment : mySegments)
  {
    // A segment counts only when it has a resource and that resource reports itself locked.
    if (segment && segment->Resource() && segment->Resource()->IsLocked())
    {
      ++count;
    }
  }
  return count;
}

void StorageBlock::RemoveSegments()
{
  boost::mutex::scoped_lock lock(myMutex);
  for (boost::shared_ptr<StorageSegment> const& segment : mySegments)
  {
    if (segment)
    {
      segment->Remove();
    }
  }
  // The list is emptied after every present segment is removed, so SegmentCount is 0 afterwards.
  mySegments.clear();
}

void StorageBlock::Finish()
{
  {
    boost::mutex::scoped_lock lock(myMutex);
    for (boost::shared_ptr<StorageSegment> const& segment : mySegments)
    {
      if (segment)
      {
        segment->Finish();
      }
    }
  }
  // The hook runs after the lock is released, so an override may call back into the block's
  // locking methods without deadlocking on the non-recursive mutex.
  OnFinished();
}

void StorageBlock::Close()
{
  {
    boost::mutex::scoped_lock lock(myMutex);
    for (boost::shared_ptr<StorageSegment> const& segment : mySegments)
    {
      if (segment)
      {
        segment->Close();
      }
    }
  }
  OnClosed();
}

boost::shared_ptr<StorageBlock> StorageBlock::Clone(boost::weak_ptr<Storage> const& storage) const
{
  boost::shared_ptr<StorageBlock> const copy = boost::make_shared<StorageBlock>(storage, *this);
  for (boost::shared_ptr<StorageSegment> const& segment : mySegments)
  {
    if (segment)
    {
      // Each segment clone is given the new block as its owner; empty slots are dropped, so
      // positions in the copy shift where the original has gaps.
      copy->AddSegment(segment->Clone(copy));
    }
  }
  return copy;
}

void StorageBlock::OnFinished() {}

void StorageBlock::OnClosed() {}

}  // namespace Acquisition
}  // namespace VoRecon
