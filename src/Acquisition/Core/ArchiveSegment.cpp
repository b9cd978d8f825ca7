/*
 * Reads an archived segment back one element at a time, keeping a read offset and an
 * opened-element count under a recursive mutex. OpenElement takes a segment lock at the current
 * offset and reads the element's size from that lock's buffer. It checks the header and the
 * element against the loaded entry size, then builds the element and moves the offset past it. The
 * resource is an ArchiveResource over the segment's path and size. Locking it also gives the
 * owning block a lock on offset 0.
 */
#include "Acquisition/Core/ArchiveSegment.h"

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/ArchiveBlock.h"
#include "Acquisition/Core/ArchiveResource.h"
#include "Acquisition/Core/StorageElement.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

ArchiveSegment::ArchiveSegment(boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive,
                               boost::weak_ptr<StorageBlock> const& block,
                               std::uint32_t segmentHandle, std::string const& name,
                               boost::filesystem::path const& path, std::uint64_t size,
                               std::uint64_t elementCount,
                               boost::shared_ptr<VoSystem::Trace> const& trace)
    : StorageSegment(block, segmentHandle, name, path, size, elementCount, trace),
      myReadOffset(0),
      myOpenedCount(0),
      myArchive(archive)
{
}

ArchiveSegment::ArchiveSegment() : myReadOffset(0), myOpenedCount(0) {}

ArchiveSegment::~ArchiveSegment() {}

boost::shared_ptr<StorageElement> ArchiveSegment::OpenElement(unsigned int version)
{
  boost::recursive_mutex::scoped_lock lock(myReadMutex);
  StorageElement::CheckVersion(version);
  // numeric_cast throws when the offset no longer fits 32 bits, before any state has changed.
  std::uint32_t const offset = boost::numeric_cast<std::uint32_t>(myReadOffset);
  boost::shared_ptr<StorageSegmentLock> const elementLock = CreateStorageSegmentLock(offset, true);

  // Every size read from the entry is checked against the entry before it is used.
  ArchiveResource const* const resource = dynamic_cast<ArchiveResource const*>(&ExistingResource());
  // dynamic_cast yields null when the segment's resource is some other kind of StorageResource.
  if (resource == nullptr)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Segment %s is not backed by an archive entry.",
                               Name(), false);
  }
  std::uint64_t const entryBytes = resource->LoadedSize();
  // The sum is taken in 64 bits so it cannot wrap: offset 4294967290 plus a 10-byte header gives
  // 4294967300, not 4.
  if (offset + std::uint64_t(StorageElement::HeaderSize) > entryBytes)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Acquisition segment %s ends at byte %u, before the header of its "
                               "element %u at offset %u (the storage records %u elements).",
                               Name(), entryBytes, myOpenedCount, offset, ElementCount(), false);
  }
  std::uint32_t const size = StorageElement::ExistingElementSize(elementLock->Buffer(), version);
  // A size below the header would leave the offset behind the header's end; a size of 0 would
  // never move it, and every call would open the same element again.
  if (size < StorageElement::HeaderSize)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Element %u at offset %u of acquisition segment %s has size %u, "
                               "less than its 8-byte header.",
                               myOpenedCount, offset, Name(), size, false);
  }
  // With an entry of 100 bytes, an element of 8 bytes at offset 96 ends at 104 and is rejected.
  if (offset + std::uint64_t(size) > entryBytes)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Element %u at offset %u of acquisition segment %s has size %u, "
                               "past the segment's end at byte %u.",
                               myOpenedCount, offset, Name(), size, entryBytes, false);
  }

  boost::shared_ptr<StorageElement> const element = boost::make_shared<StorageElement>(
      size, StorageBufferLocation(BlockHandle(), SegmentHandle(), offset), elementLock);
  // The next element starts where this one ends: an element of 24 bytes at offset 0 moves the
  // offset to 24.
  myReadOffset += size;
  ++myOpenedCount;
  return element;
}

bool ArchiveSegment::IsElementAvailable() const
{
  boost::recursive_mutex::scoped_lock lock(myReadMutex);
  // Only the count is compared; the bytes left in the entry are not consulted.
  return myOpenedCount < ElementCount();
}

std::uint64_t ArchiveSegment::ReadOffset() const
{
  boost::recursive_mutex::scoped_lock lock(myReadMutex);
  return myReadOffset;
}

std::uint64_t ArchiveSegment::OpenedCount() const
{
  boost::recursive_mutex::scoped_lock lock(myReadMutex);
  return myOpenedCount;
}

boost::shared_ptr<StorageResource> ArchiveSegment::OpenResource()
{
  boost::shared_ptr<StorageResource> const resource =
      boost::make_shared<ArchiveResource>(Path(), Size(), myArchive);
  resource->Open();
  return resource;
}

void ArchiveSegment::LockResource()
{
  ExistingResource().Lock();
  // When the block is already gone, the entry is locked but no block holds a segment lock.
  boost::shared_ptr<StorageBlock> const block = Block().lock();
  if (block)
  {
    block->As<ArchiveBlock>().HeldLock(CreateStorageSegmentLock(0, true));
  }
}

void ArchiveSegment::CloseResource()
{
  ExistingResource().Close();
}

}  // namespace Acquisition
}  // namespace VoRecon
