// A segment read from an archive entry: it hands out its stored elements one after another,
// the first of them loading the whole entry.
#pragma once

#include <cstdint>

#include <boost/thread/recursive_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "Acquisition/Core/StorageSegment.h"
#include "Common/AcquisitionStorage.h"

namespace VoRecon
{
namespace Acquisition
{

class StorageElement;

class ArchiveSegment : public StorageSegment
{
public:
  ArchiveSegment(boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive,
                 boost::weak_ptr<StorageBlock> const& block, std::uint32_t segmentHandle,
                 std::string const& name, boost::filesystem::path const& path, std::uint64_t size,
                 std::uint64_t elementCount, boost::shared_ptr<VoSystem::Trace> const& trace);
  ArchiveSegment();
  ~ArchiveSegment() override;

  // The element at the read position. Its header must lie within the entry, its stored size
  // must be at least the header's and the element must end within the entry; on a failure
  // the read position and the opened count are unchanged.
  boost::shared_ptr<StorageElement> OpenElement(unsigned int version);
  // Whether fewer elements were opened than the segment holds.
  bool IsElementAvailable() const;

  std::uint64_t ReadOffset() const;
  std::uint64_t OpenedCount() const;

protected:
  boost::shared_ptr<StorageResource> OpenResource() override;
  // Loads the entry, then has the block hold a lock on this segment, which keeps the entry in
  // memory until the next segment is loaded or the block finishes.
  void LockResource() override;
  void CloseResource() override;

private:
  std::uint64_t myReadOffset;
  std::uint64_t myOpenedCount;
  boost::weak_ptr<VoRecon::AcquisitionArchive> myArchive;
  mutable boost::recursive_mutex myReadMutex;
};

}  // namespace Acquisition
}  // namespace VoRecon
