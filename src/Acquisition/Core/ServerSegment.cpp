/*
 * A segment that the server writes: elements are allocated back to back in a newly created
 * read-write shared resource. Opening and closing can be queued to two process-wide workers.
 * myPending is posted before each queued step, and the step completes it on every exit. A step
 * that fails records the first failure, which each Wait rethrows. Closing saves the bytes into the
 * enabled archive when there are elements, closes the resource, then removes it or leaves removal
 * to the last DetachClient. Methods take the segment mutex before myServerMutex.
 */
#include "Acquisition/Core/ServerSegment.h"

#include <atomic>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/CloseOrTrace.h"
#include "Acquisition/Core/SharedResource.h"
#include "Acquisition/Core/StorageBufferLocation.h"
#include "Acquisition/Core/StorageElement.h"
#include "System/Exceptions/ExceptionBase.h"
#include "System/Services/ActiveWorker.h"
#include "System/Services/BoundInterface.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/TimeTracker.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

using VoSystem::TraceLevel;
using VoSystem::Services::ActiveObjectThread;
using VoSystem::Services::ActiveWorker;

// Recursive, because Open and Close reach OpenResource and CloseResource while this thread already
// holds both locks.
typedef boost::recursive_mutex::scoped_lock Guard;

// A process-wide worker, made once and never destroyed: a step may still be running on it
// while the process ends.
boost::shared_ptr<ActiveWorker> const& Worker(boost::shared_ptr<ActiveWorker>& handle,
                                              std::atomic<bool>& hint, char const* name)
{
  return VoSystem::CreateSingletonOnce(handle, hint,
                                       [name]
                                       {
                                         return VoSystem::Services::MakeBound<ActiveWorker>(
                                             std::string(name), ActiveObjectThread::Normal);
                                       });
}

// A timing probe: its entering line now, its exiting line with the time when the step ends.
class Probe
{
public:
  Probe(VoSystem::CodeLocation const& location, char const* name,
        boost::shared_ptr<VoSystem::Trace> const& trace)
      : myTracker(location, name, TraceLevel::Info, trace, VoSystem::TimeTracker::Mode::Scoped)
  {
  }

private:
  VoSystem::TimeTracker myTracker;
};

// The text of the failure being handled.
std::string CurrentError()
{
  try
  {
    // Rethrows the exception being handled, so this must be called only inside a catch block.
    throw;
  }
  catch (std::exception const& error)
  {
    return error.what();
  }
  catch (...)
  {
    return "an unknown error";
  }
}

// Completes a background step's unit on every path out of it.
class Completion
{
public:
  explicit Completion(VoSystem::CountingCondition& pending) : myPending(pending) {}
  ~Completion()
  {
    try
    {
      myPending.Complete(1);
    }
    catch (...)
    {
      // A unit of one cannot overflow the count.
    }
  }

private:
  VoSystem::CountingCondition& myPending;
};

}  // namespace

ServerSegment::ServerSegment(boost::weak_ptr<StorageBlock> const& block,
                             std::uint32_t segmentHandle, std::uint64_t size,
                             std::uint64_t clientCount,
                             boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive,
                             boost::shared_ptr<VoSystem::Trace> const& trace)
    : StorageSegment(block, segmentHandle, size, 0, trace),
      myBackgroundOpen(false),
      myUsed(0),
      myClientCount(clientCount),
      myServerClosed(false),
      mySaved(false),
      myArchive(archive),
      myPending(0)
{
}

ServerSegment::ServerSegment()
    : myBackgroundOpen(false),
      myUsed(0),
      myClientCount(0),
      myServerClosed(false),
      mySaved(false),
      myPending(0)
{
}

ServerSegment::~ServerSegment()
{
  // While this destructor runs, Close still reaches this class's CloseResource: the bytes
  // of a segment that was never closed are saved rather than lost.
  CloseOrTrace([this] { Close(); }, Name(), TraceBuffer(), VO_CODE_LOCATION);
}

boost::shared_ptr<ActiveWorker> const& ServerSegment::OpenWorker()
{
  // The handle lives on the heap and is never freed, so no static destructor runs on it at process
  // exit.
  static boost::shared_ptr<ActiveWorker>& handle = *new boost::shared_ptr<ActiveWorker>;
  static std::atomic<bool> hint(VoSystem::StaticMutex::AtomicInitValue());
  return Worker(handle, hint, "SegmentOpen");
}

boost::shared_ptr<ActiveWorker> const& ServerSegment::CloseWorker()
{
  static boost::shared_ptr<ActiveWorker>& handle = *new boost::shared_ptr<ActiveWorker>;
  static std::atomic<bool> hint(VoSystem::StaticMutex::AtomicInitValue());
  return Worker(handle, hint, "SegmentClose");
}

boost::shared_ptr<ServerSegment> ServerSegment::Self()
{
  // shared_from_this requires that a shared_ptr already owns this segment.
  return boost::static_pointer_cast<ServerSegment>(shared_from_this());
}

void ServerSegment::AsyncOpen()
{
  Guard segmentLock(Mutex());
  Guard serverLock(myServerMutex);
  // An opened segment queues nothing, so a later Wait has no open to wait for.
  if (IsOpened())
  {
    return;
  }
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                      "Queue create of %s to background thread.", Name());
  // The unit is posted before the step is queued, so a Wait started right after this call waits
  // even if the worker has not begun.
  myPending.Post(1);
  try
  {
    OpenWorker()->Run(Self(), &ServerSegment::AsyncOpenWorker);
  }
  catch (...)
  {
    // Without a worker the open runs here; its own failure reaches the caller.
    myPending.Complete(1);
    TraceBuffer().Trace(TraceLevel::Error, VO_CODE_LOCATION,
                        "Cannot queue the open of %s (%s); opening it on this thread.", Name(),
                        CurrentError());
    // Here a failure of Open reaches the caller and is not recorded for Wait.
    Open();
  }
}

void ServerSegment::AsyncOpenWorker()
{
  Completion const completion(myPending);
  try
  {
    Guard segmentLock(Mutex());
    Guard serverLock(myServerMutex);
    if (!IsOpened())
    {
      // myBackgroundOpen only selects the trace text in OpenResource; it is cleared on both the
      // success and the failure path.
      myBackgroundOpen = true;
      try
      {
        Open();
      }
      catch (...)
      {
        myBackgroundOpen = false;
        throw;
      }
      myBackgroundOpen = false;
    }
  }
  catch (...)
  {
    // A worker has no caller to throw to, so the failure is kept for Wait.
    RecordFailure();
  }
}

void ServerSegment::Wait()
{
  // myFailure is never cleared, so every Wait after a failed step rethrows it.
  myPending.PendAll();
  Guard serverLock(myServerMutex);
  if (myFailure)
  {
    std::rethrow_exception(myFailure);
  }
}

bool ServerSegment::Wait(boost::posix_time::time_duration const& timeout)
{
  // A timeout returns false without looking at a recorded failure.
  if (!myPending.PendAll(timeout).first)
  {
    return false;
  }
  Guard serverLock(myServerMutex);
  if (myFailure)
  {
    std::rethrow_exception(myFailure);
  }
  return true;
}

void ServerSegment::AttachClient()
{
  Guard serverLock(myServerMutex);
  ++myClientCount;
}

void ServerSegment::DetachClient()
{
  Guard segmentLock(Mutex());
  Guard serverLock(myServerMutex);
  if (myClientCount == 0)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Logic Error: DetachClient for Segment %s without a client.", Name(),
                               false);
  }
  --myClientCount;
  // The last client to detach after the server's close removes the file that CloseInternal kept
  // for the clients.
  if (myClientCount == 0 && myServerClosed)
  {
    TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Removing %s", Name());
    ExistingResource().Remove();
  }
}

bool ServerSegment::IsSpaceAvailable(std::uint64_t payloadSize) const
{
  Guard serverLock(myServerMutex);
  // With size 1000 and 900 bytes used, an element of 120 bytes needs 1020 and does not fit.
  return Size() >= myUsed + StorageElement::NewElementSize(payloadSize);
}

boost::shared_ptr<StorageElement> ServerSegment::AllocateElement(std::uint64_t payloadSize)
{
  Guard segmentLock(Mutex());
  Guard serverLock(myServerMutex);
  if (IsFinished())
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Cannot allocate an element in Segment %s, which is finished.",
                               Name(), false);
  }
  // An open queued on the worker cannot run while this thread holds the segment: open here.
  Open();
  // Open can return without the segment being opened, so the state is checked again.
  if (!IsOpened())
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Cannot allocate an element in Segment %s, which is closed.", Name(),
                               false);
  }
  std::uint64_t const elementSize = StorageElement::NewElementSize(payloadSize);
  if (myUsed + elementSize > Size())
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Segment %s has no room for an element of %u bytes at offset %u; "
                               "its size is %u.",
                               Name(), elementSize, myUsed, Size(), false);
  }
  // numeric_cast throws before AddElement, so an offset past 32 bits leaves the element count
  // unchanged.
  std::uint32_t const offset = boost::numeric_cast<std::uint32_t>(myUsed);
  // From here ElementCount includes this element, which CloseInternal reads to decide whether to
  // save and remove.
  std::uint32_t const count = AddElement();
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                      "AllocateElement from %s, offset %u, size %u, count %u", Name(), myUsed,
                      elementSize, count);
  // Elements of 64 and 32 bytes land at offsets 0 and 64 and leave 96 bytes used.
  myUsed += elementSize;
  StorageBufferLocation const location(BlockHandle(), SegmentHandle(), offset);
  boost::shared_ptr<StorageSegmentLock> const lock = CreateStorageSegmentLock(offset, false);
  return boost::make_shared<StorageElement>(elementSize, location, lock);
}

void ServerSegment::Done()
{
  Guard segmentLock(Mutex());
  Guard serverLock(myServerMutex);
  // A segment that is not opened or already closed has nothing to close.
  if (!IsOpened() || myServerClosed)
  {
    return;
  }
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                      "%s is done, queue close to background thread.", Name());
  myPending.Post(1);
  try
  {
    CloseWorker()->Run(Self(), &ServerSegment::AsyncCloseWorker);
    return;
  }
  catch (...)
  {
    TraceBuffer().Trace(TraceLevel::Error, VO_CODE_LOCATION,
                        "Cannot queue the close of %s (%s); closing it on this thread.", Name(),
                        CurrentError());
  }
  // Without a worker the close runs here, as the worker would run it: Done is reached from
  // the release of an element on any thread, which cannot take an error, so the waiter gets
  // a failure.
  AsyncCloseWorker();
}

void ServerSegment::AsyncCloseWorker()
{
  Completion const completion(myPending);
  try
  {
    Guard segmentLock(Mutex());
    Guard serverLock(myServerMutex);
    // A close already run by CloseResource turns this step into a no-op.
    if (!myServerClosed)
    {
      TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Closing %s on background thread.",
                          Name());
      Probe const probe(VO_CODE_LOCATION, "Background Close", TraceHandle());
      // false keeps the file when there are elements and clients, so the clients can still read
      // it.
      CloseInternal(false);
    }
  }
  catch (...)
  {
    RecordFailure();
  }
}

std::uint64_t ServerSegment::Used() const
{
  Guard serverLock(myServerMutex);
  return myUsed;
}

std::uint64_t ServerSegment::ClientCount() const
{
  Guard serverLock(myServerMutex);
  return myClientCount;
}

bool ServerSegment::IsServerClosed() const
{
  Guard serverLock(myServerMutex);
  return myServerClosed;
}

boost::shared_ptr<StorageResource> ServerSegment::OpenResource()
{
  TraceBuffer().Trace(
      TraceLevel::Info, VO_CODE_LOCATION,
      myBackgroundOpen ? "Opening %s on background thread." : "Opening %s on forground thread.",
      Name());
  Probe const probe(VO_CODE_LOCATION, myBackgroundOpen ? "Background Open" : "Forground Open",
                    TraceHandle());
  // The resource is opened and then locked before it is returned, so the segment receives it ready
  // for writing.
  boost::shared_ptr<SharedResource> const resource =
      boost::make_shared<SharedResource>(Path(), Size(), SharedResource::CreateMode::Create,
                                         SharedResource::AccessMode::ReadWrite, true);
  resource->Open();
  resource->Lock();
  return resource;
}

void ServerSegment::ReleaseResource() {}

void ServerSegment::CloseResource()
{
  Guard segmentLock(Mutex());
  Guard serverLock(myServerMutex);
  if (!myServerClosed)
  {
    TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Closing %s on forground thread.",
                        Name());
    Probe const probe(VO_CODE_LOCATION, "Forground Close", TraceHandle());
    // true removes the file after any save, whatever the client count.
    CloseInternal(true);
  }
}

void ServerSegment::RemoveResource()
{
  Guard segmentLock(Mutex());
  Guard serverLock(myServerMutex);
  // Both locks are taken in the usual order before the base removal runs.
  StorageSegment::RemoveResource();
}

void ServerSegment::CloseInternal(bool forcedRemoval)
{
  Guard segmentLock(Mutex());
  Guard serverLock(myServerMutex);
  if (myServerClosed)
  {
    return;
  }
  StorageResource& resource = ExistingResource();
  std::uint32_t const elements = ElementCount();
  // mySaved keeps a retried close from saving the same bytes twice after a save that succeeded.
  if (!mySaved && elements != 0)
  {
    boost::shared_ptr<VoRecon::AcquisitionArchive> const archive = myArchive.lock();
    // When the archive is gone or disabled, nothing is saved and the close goes on.
    if (archive && archive->IsEnabled())
    {
      TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Saving %s into archive.", Name());
      {
        Probe const probe(VO_CODE_LOCATION, "Archive Resouce", TraceHandle());
        archive->SaveAcquisitionSegment(
            resource.Buffer(), boost::numeric_cast<unsigned long>(resource.Size()), Name());
      }
      // The archive does not throw: a save that failed has switched it off.
      if (!archive->IsEnabled())
      {
        // Throwing here leaves the resource open and myServerClosed false, so a later close can
        // try again.
        throw AcquisitionException(VO_CODE_LOCATION,
                                   "Segment %s could not be saved into the archive, which is "
                                   "now disabled; its %u elements are lost.",
                                   Name(), elements, false);
      }
      mySaved = true;
    }
  }
  {
    Probe const probe(VO_CODE_LOCATION, "Close Resouce", TraceHandle());
    resource.Close();
  }
  // For example, 3 elements and 2 clients closed on the worker keep the file; with 0 elements, or
  // with 0 clients, it is removed.
  if (forcedRemoval || elements == 0 || myClientCount == 0)
  {
    TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Removing %s", Name());
    resource.Remove();
  }
  // Set only after the resource has closed, so any throw above lets a later close run again.
  myServerClosed = true;
}

void ServerSegment::RecordFailure()
{
  // The text is taken first, while the failure is still being handled and before the lock is
  // taken.
  std::string const error = CurrentError();
  TraceBuffer().Trace(TraceLevel::Error, VO_CODE_LOCATION, "Background step of %s failed: %s",
                      Name(), error);
  Guard serverLock(myServerMutex);
  // Only the first failure is kept; later ones are traced and then dropped.
  if (!myFailure)
  {
    myFailure = std::current_exception();
  }
}

}  // namespace Acquisition
}  // namespace VoRecon
