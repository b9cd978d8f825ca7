// A segment of the side that writes an acquisition while it runs. Its bytes live in a
// memory-mapped file that is created when the segment opens and stays mapped until it closes;
// elements are allocated one after the other from offset 0. Once finished and free, the
// segment is closed on the process-wide worker "SegmentClose": its bytes are saved as one
// entry of the archive, and its file is closed and removed. Opens can run on the worker
// "SegmentOpen". Clients attached to the file keep it until the last of them detaches.
//
// Locks: the segment lock, then the server lock, on every path. Background steps complete
// their pending unit on every path and keep the first failure, which Wait rethrows.
#pragma once

#include <cstdint>
#include <exception>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "Acquisition/Core/StorageSegment.h"
#include "Common/AcquisitionStorage.h"
#include "System/Threading/CountingCondition.h"

namespace VoSystem
{
namespace Services
{
class ActiveWorker;
}
}  // namespace VoSystem

namespace VoRecon
{
namespace Acquisition
{

class StorageElement;

class ServerSegment : public StorageSegment
{
public:
  // Named and placed after the block and handle, without elements.
  ServerSegment(boost::weak_ptr<StorageBlock> const& block, std::uint32_t segmentHandle,
                std::uint64_t size, std::uint64_t clientCount,
                boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive,
                boost::shared_ptr<VoSystem::Trace> const& trace);
  ServerSegment();
  // Closes a segment that is still open in the foreground (saving its bytes); failures are
  // traced, never thrown.
  ~ServerSegment() override;

  // The process-wide workers "SegmentOpen" and "SegmentClose", made on first use.
  static boost::shared_ptr<VoSystem::Services::ActiveWorker> const& OpenWorker();
  static boost::shared_ptr<VoSystem::Services::ActiveWorker> const& CloseWorker();

  // Queues the open on "SegmentOpen"; an opened segment is left alone. When the worker
  // cannot be had (no implementation of the services is bound), the segment opens at once.
  void AsyncOpen();
  // Blocks until every queued background open and close has finished, then rethrows the
  // first failure of one of them (again at every call).
  void Wait();
  // The same with a time limit: false when steps are still outstanding after it.
  bool Wait(boost::posix_time::time_duration const& timeout);

  void AttachClient();
  // The last client to detach after the close removes the file. A detach without an attach
  // fails.
  void DetachClient();

  // Whether an element of that payload still fits.
  bool IsSpaceAvailable(std::uint64_t payloadSize) const;
  // A new element at the next free offset, opening the segment first if needed. Refused on a
  // finished segment and for an element that does not fit.
  boost::shared_ptr<StorageElement> AllocateElement(std::uint64_t payloadSize);

  // Queues the close on "SegmentClose" when the segment is open and not closed yet; without
  // the worker the close runs at once, its failure kept for Wait.
  void Done() override;

  std::uint64_t Used() const;
  std::uint64_t ClientCount() const;
  // Whether the server close (save, close, removal) has run through.
  bool IsServerClosed() const;

protected:
  // Creates the file (exclusive, reserved, 0600) and maps it.
  boost::shared_ptr<StorageResource> OpenResource() override;
  // Nothing: the mapping stays while the segment is open.
  void ReleaseResource() override;
  // The server close, removing the file, unless it has run already.
  void CloseResource() override;
  // Under the segment's locks: the background close may be using the resource.
  void RemoveResource() override;

private:
  void AsyncOpenWorker();
  void AsyncCloseWorker();
  // Saves the bytes (once), closes the resource and removes the file when forced, when the
  // segment holds no element or when no client is attached.
  void CloseInternal(bool forcedRemoval);
  // Keeps the failure being handled, when it is the first.
  void RecordFailure();
  boost::shared_ptr<ServerSegment> Self();

  bool myBackgroundOpen;
  std::uint64_t myUsed;
  std::uint64_t myClientCount;
  bool myServerClosed;
  bool mySaved;
  boost::weak_ptr<VoRecon::AcquisitionArchive> myArchive;
  VoSystem::CountingCondition myPending;
  std::exception_ptr myFailure;
  mutable boost::recursive_mutex myServerMutex;
};

}  // namespace Acquisition
}  // namespace VoRecon
