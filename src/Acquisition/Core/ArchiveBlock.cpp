/*
 * Implements the two modes of an archive block. For reading, Create builds the block from a loaded
 * description, Initialize turns each loaded segment into an opened archive segment, and
 * OpenElement drains them in order, with myCursor as the index of the segment being read. For
 * writing, AllocateElement places elements into server segments made by NewSegment, which takes
 * myCursor as the new segment's handle and advances it. WaitForSegments and AllSegmentsClosed let
 * the storage learn when the written segments are done, before it saves its description.
 */
#include "Acquisition/Core/ArchiveBlock.h"

#include <boost/make_shared.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/ArchiveSegment.h"
#include "Acquisition/Core/ServerSegment.h"
#include "Acquisition/Core/StorageElement.h"
#include "Acquisition/Core/StorageSegment.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

boost::shared_ptr<ArchiveBlock> ArchiveBlock::Create(
    boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive,
    boost::weak_ptr<Storage> const& storage, boost::shared_ptr<StorageBlock> const& loaded,
    boost::shared_ptr<VoSystem::Trace> const& trace)
{
  boost::shared_ptr<ArchiveBlock> const block = boost::make_shared<ArchiveBlock>(
      archive, storage, loaded->Handle(), loaded->Name(), loaded->SegmentSize(), trace);
  // Segments are added only after make_shared has run, because Initialize calls shared_from_this,
  // which needs a shared_ptr that already owns the block.
  block->Initialize(loaded->AllSegments());
  return block;
}

ArchiveBlock::ArchiveBlock(boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive,
                           boost::weak_ptr<Storage> const& storage, std::uint32_t handle,
                           std::string const& name, std::uint64_t segmentSize,
                           boost::shared_ptr<VoSystem::Trace> const& trace)
    : StorageBlock(storage, handle, name, segmentSize, trace), myCursor(0), myArchive(archive)
{
}

ArchiveBlock::ArchiveBlock() : myCursor(0) {}

ArchiveBlock::~ArchiveBlock() {}

void ArchiveBlock::Initialize(std::vector<boost::shared_ptr<StorageSegment>> const& loaded)
{
  // A list's positions are taken as segment handles, in order. An empty list leaves the block
  // without segments.
  for (std::size_t position = 0; position < loaded.size(); ++position)
  {
    boost::shared_ptr<StorageSegment> const& segment = loaded[position];
    if (!segment)
    {
      // Segment positions are segment handles: a gap cannot be skipped.
      throw AcquisitionException(VO_CODE_LOCATION, "Block %s lists no segment at position %u.",
                                 Name(), static_cast<std::uint64_t>(position), false);
    }
    boost::weak_ptr<StorageBlock> const self = shared_from_this();
    boost::shared_ptr<ArchiveSegment> const added = boost::make_shared<ArchiveSegment>(
        myArchive, self, segment->SegmentHandle(), segment->Name(), segment->Path(),
        segment->Size(), segment->ElementCount(), TraceHandle());
    // Each segment is opened before it is appended. An Open that throws leaves the earlier
    // segments in the block and this one out.
    added->Open();
    AddSegment(added);
  }
}

boost::shared_ptr<StorageElement> ArchiveBlock::OpenElement(int version)
{
  unsigned int const storedVersion = static_cast<unsigned int>(version);
  boost::shared_ptr<StorageSegment> const current = Segment(myCursor);
  if (current->As<ArchiveSegment>().IsElementAvailable())
  {
    return current->As<ArchiveSegment>().OpenElement(storedVersion);
  }
  // The cursor moves at most one segment per call. With segments 0 and 1 both exhausted and
  // segment 2 holding elements, the first call moves the cursor to 1 and returns empty. The second
  // call moves it to 2 and returns an element, so an empty result does not mean the block is done.
  if (HasSegment(myCursor + 1))
  {
    ++myCursor;
    boost::shared_ptr<StorageSegment> const next = Segment(myCursor);
    if (next->As<ArchiveSegment>().IsElementAvailable())
    {
      return next->As<ArchiveSegment>().OpenElement(storedVersion);
    }
  }
  return boost::shared_ptr<StorageElement>();
}

bool ArchiveBlock::IsElementAvailable() const
{
  // Unlike OpenElement, this checks for a segment first, so a block without segments yields false
  // instead of failing. It never moves the cursor.
  if (!HasSegment(myCursor))
  {
    return false;
  }
  boost::shared_ptr<StorageSegment> const current = Segment(myCursor);
  if (current->As<ArchiveSegment>().IsElementAvailable())
  {
    return true;
  }
  if (!HasSegment(myCursor + 1))
  {
    return false;
  }
  boost::shared_ptr<StorageSegment> const next = Segment(myCursor + 1);
  return next->As<ArchiveSegment>().IsElementAvailable();
}

boost::shared_ptr<StorageElement> ArchiveBlock::AllocateElement(std::uint64_t payloadSize)
{
  std::uint64_t const elementSize = StorageElement::NewElementSize(payloadSize);
  // The whole element, header included, must fit in one segment, since no new segment could ever
  // hold a larger one.
  if (elementSize > SegmentSize())
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Block %s cannot hold an element of %u payload bytes: an element "
                               "takes %u bytes, a segment holds %u.",
                               Name(), payloadSize, elementSize, SegmentSize(), false);
  }
  if (!myCurrentSegment)
  {
    // No current segment means nothing has been written yet. A block that already has segments,
    // such as loaded ones, cannot start writing, because the cursor would clash with their
    // handles.
    if (SegmentCount() != 0)
    {
      throw AcquisitionException(
          VO_CODE_LOCATION, "Block %s holds stored segments; it cannot be written.", Name(), false);
    }
    myCurrentSegment = NewSegment();
  }
  else if (!myCurrentSegment->IsSpaceAvailable(payloadSize))
  {
    // The full segment is held here so that it can be finished after the new one opens. The trace
    // names the next segment with the cursor that NewSegment is about to use as its handle.
    boost::shared_ptr<ServerSegment> const full = myCurrentSegment;
    TraceBuffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                        "%s: Cycling to next segment, Current %s, Next %s", Name(), full->Name(),
                        StorageSegment::BuildName(*this, myCursor));
    myCurrentSegment = NewSegment();
    full->Finish();
  }
  return myCurrentSegment->AllocateElement(payloadSize);
}

boost::shared_ptr<ServerSegment> ArchiveBlock::NewSegment()
{
  boost::weak_ptr<StorageBlock> const self = shared_from_this();
  boost::shared_ptr<ServerSegment> const segment =
      boost::make_shared<ServerSegment>(self, myCursor, SegmentSize(), 0, myArchive, TraceHandle());
  segment->Open();
  // The cursor advances only after Open succeeds, so a failed Open leaves the handle free for the
  // next attempt, and the segment is not appended.
  ++myCursor;
  AddSegment(segment);
  TraceBuffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "%s: Created new Segment %s",
                      Name(), segment->Name());
  return segment;
}

void ArchiveBlock::WaitForSegments() const
{
  for (boost::shared_ptr<StorageSegment> const& segment : AllSegments())
  {
    // Only server segments are waited for; loaded archive segments are skipped.
    if (ServerSegment* const written = dynamic_cast<ServerSegment*>(segment.get()))
    {
      written->Wait();
    }
  }
}

bool ArchiveBlock::AllSegmentsClosed() const
{
  for (boost::shared_ptr<StorageSegment> const& segment : AllSegments())
  {
    ServerSegment const* const written = dynamic_cast<ServerSegment const*>(segment.get());
    // Loaded archive segments are not counted, so a block that only reads always reports true.
    if (written != nullptr && !written->IsServerClosed())
    {
      return false;
    }
  }
  return true;
}

void ArchiveBlock::HeldLock(boost::shared_ptr<StorageSegmentLock> const& lock)
{
  // The previous lock goes after the new one is in place.
  boost::shared_ptr<StorageSegmentLock> const previous = myHeldLock;
  myHeldLock = lock;
}

void ArchiveBlock::Remove()
{
  RemoveSegments();
}

void ArchiveBlock::OnFinished()
{
  myHeldLock.reset();
}

}  // namespace Acquisition
}  // namespace VoRecon
