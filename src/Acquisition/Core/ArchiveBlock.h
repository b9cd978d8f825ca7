// A block of an archive storage: reads the block's elements segment after segment from the
// segment entries of the archive, or writes new elements into server segments, starting a
// new segment whenever the current one is full. A block serves either reading or writing:
// its cursor is the read position and the handle of the next new segment at once.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/weak_ptr.hpp>

#include "Acquisition/Core/StorageBlock.h"
#include "Common/AcquisitionStorage.h"

namespace VoRecon
{
namespace Acquisition
{

class ServerSegment;
class StorageElement;
class StorageSegmentLock;

class ArchiveBlock : public StorageBlock
{
public:
  // A block with the loaded block's handle, name and segment size, holding one archive
  // segment per loaded segment.
  static boost::shared_ptr<ArchiveBlock> Create(
      boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive,
      boost::weak_ptr<Storage> const& storage, boost::shared_ptr<StorageBlock> const& loaded,
      boost::shared_ptr<VoSystem::Trace> const& trace);

  ArchiveBlock(boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive,
               boost::weak_ptr<Storage> const& storage, std::uint32_t handle,
               std::string const& name, std::uint64_t segmentSize,
               boost::shared_ptr<VoSystem::Trace> const& trace);
  ArchiveBlock();
  ~ArchiveBlock() override;

  // Opens and appends one archive segment per loaded segment, in order. An empty entry in the
  // list fails.
  void Initialize(std::vector<boost::shared_ptr<StorageSegment>> const& loaded);

  // The next stored element, or empty. The read position moves on by at most one segment per
  // call; a block without segments fails.
  boost::shared_ptr<StorageElement> OpenElement(int version);
  // Whether the segment at the read position, or the one after it, has an element left.
  bool IsElementAvailable() const;

  // A new element of that payload in the current segment. When there is none, or it has no
  // room left, a new server segment (handle: the cursor) is opened first and appended, and
  // only then is the full one finished, so that a failed open leaves the block as it was.
  // A payload larger than a segment can hold, and a block that holds stored segments, are
  // refused.
  boost::shared_ptr<StorageElement> AllocateElement(std::uint64_t payloadSize);
  // Waits for the background steps of the block's server segments; rethrows the first
  // failure of one of them.
  void WaitForSegments() const;
  // Whether every server segment of the block has been closed (and so saved).
  bool AllSegmentsClosed() const;

  // The lock that keeps the last loaded segment entry in memory; replaces the previous one.
  void HeldLock(boost::shared_ptr<StorageSegmentLock> const& lock);
  // Removes every segment entry from the archive.
  void Remove();

  // The index of the segment being read.
  std::uint32_t Cursor() const { return myCursor; }

protected:
  // Drops the held lock.
  void OnFinished() override;

private:
  // Appends a new server segment at the cursor, opened.
  boost::shared_ptr<ServerSegment> NewSegment();

  std::uint32_t myCursor;
  boost::shared_ptr<ServerSegment> myCurrentSegment;
  boost::shared_ptr<StorageSegmentLock> myHeldLock;
  boost::weak_ptr<VoRecon::AcquisitionArchive> myArchive;
};

}  // namespace Acquisition
}  // namespace VoRecon
