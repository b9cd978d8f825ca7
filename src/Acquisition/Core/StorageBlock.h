// One block of an acquisition storage: the ordered segments that hold one kind of element
// (control packets, data frames or acquisition updates, by the block's handle). It passes
// finish, close and remove on to its segments and counts the elements they hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "System/Trace/Trace.h"
#include "System/Utilities/SafeCast.h"
#include "System/Serialization/PendingLoads.h"

namespace VoRecon
{
namespace Acquisition
{

class Storage;
class StorageSegment;

class StorageBlock : public VoSystem::SafeCast,
                     public boost::enable_shared_from_this<StorageBlock>,
                     private boost::noncopyable
{
public:
  typedef std::vector<boost::shared_ptr<StorageSegment>> Segments;

  // "Block", handle 0, segment size 0, no storage and no segments, the trace "Storage": filled
  // when a document is read.
  StorageBlock();
  StorageBlock(boost::weak_ptr<Storage> const& storage, std::uint32_t const& handle,
               std::string const& name, std::uint64_t segmentSize,
               boost::shared_ptr<VoSystem::Trace> const& trace);
  // Named by BuildName from the owning storage's name; the storage must be alive.
  StorageBlock(boost::weak_ptr<Storage> const& storage, std::uint32_t const& handle,
               std::uint64_t segmentSize, boost::shared_ptr<VoSystem::Trace> const& trace);
  // Handle, name, segment size and trace of other, for the storage; no segments.
  StorageBlock(boost::weak_ptr<Storage> const& storage, StorageBlock const& other);
  // Closes the block; errors are traced, never thrown.
  ~StorageBlock() override;

  // The storage name, "_Block", the handle in decimal.
  static std::string BuildName(std::string const& storageName, std::uint32_t const& handle);

  // The owning storage's directory; the storage must be alive.
  boost::filesystem::path const& Path() const;

  void AddSegment(boost::shared_ptr<StorageSegment> const& segment);
  // The segment at the position; a position not below the count fails.
  boost::shared_ptr<StorageSegment> Segment(std::uint32_t const& position) const;
  bool HasSegment(std::uint32_t const& position) const;
  std::uint32_t SegmentCount() const;
  // A copy of the segment list.
  Segments AllSegments() const;
  // The elements that the segments hold.
  std::uint64_t ElementCount() const;
  // The segments whose resource is locked.
  std::uint64_t LockedSegmentCount() const;
  // Removes every segment's resource and empties the list.
  void RemoveSegments();
  // Finishes every segment, then calls OnFinished.
  void Finish();
  // Closes every segment, then calls OnClosed.
  void Close();
  // A copy of the block and of all its segments for the storage.
  boost::shared_ptr<StorageBlock> Clone(boost::weak_ptr<Storage> const& storage) const;

  boost::weak_ptr<Storage> const& OwningStorage() const { return myStorage; }
  std::uint32_t Handle() const { return myHandle; }
  std::string const& Name() const { return myName; }
  std::uint64_t SegmentSize() const { return mySegmentSize; }
  boost::shared_ptr<VoSystem::Trace> const& TraceHandle() const { return myTrace; }

protected:
  virtual void OnFinished();
  virtual void OnClosed();

  VoSystem::TraceBuffer& TraceBuffer() const { return myTrace->Buffer(); }

private:
  friend class boost::serialization::access;
  // "Storage", "BlockHandle", "Name", "SegmentSize", "Segments"; compiled in
  // StorageArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

  boost::weak_ptr<Storage> myStorage;
  std::uint32_t myHandle;
  std::string myName;
  std::uint64_t mySegmentSize;
  Segments mySegments;
  mutable boost::mutex myMutex;
  boost::shared_ptr<VoSystem::Trace> myTrace;
};

// Read through pointers from the storage metadata document.
VO_OWN_LOAD_ENDS_ON_FAILURE(StorageBlock)

}  // namespace Acquisition
}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::Acquisition::StorageBlock, 0)
BOOST_CLASS_EXPORT_KEY2(VoRecon::Acquisition::StorageBlock, "VoRecon::Acquisition::StorageBlock")
