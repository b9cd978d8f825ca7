/*
 * Keeps an acquisition's blocks in a table of slots indexed by block handle, each handle checked
 * against the fixed collection size. A storage built from a path creates or requires its
 * directory, and one made in Create mode removes that directory tree on destruction after its
 * blocks are gone. Close finishes first, so every block is finished before any block is closed,
 * and each of the two steps runs only once when it succeeds. Clone builds an unopened copy and
 * gives it a clone of each block at the same handle.
 */
#include "Acquisition/Core/Storage.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/CloseOrTrace.h"
#include "Acquisition/Core/PerformanceMonitor.h"
#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/Trace.h"
#include "Control/ProcessingControl.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

using VoSystem::TraceLevel;

// Handles run from 0 to BlockCollectionSize - 1; CheckHandle refuses anything larger.
std::uint32_t const LastBlockHandle = Storage::BlockCollectionSize - 1;

bool const theArchiveFormsAreLinked = Detail::StorageArchiveFormsLinked();

void CheckHandle(std::uint32_t handle)
{
  if (handle > LastBlockHandle)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Invalid block handle %u, max block handle is %u.",
                               handle, LastBlockHandle, false);
  }
}

}  // namespace

// Not open, so the destructor's Close does nothing, and with no path there is nothing to remove.
Storage::Storage()
    : myName("Storage"),
      myStorageElementVersion(1),
      myControlVersion(1),
      myFrameVersion(1),
      myAcquisitionUpdateVersion(1),
      myOpen(false),
      myFinished(false),
      myRemoveOnDestruction(false),
      myBlocks(BlockCollectionSize),
      myTrace(Trace::Storage()),
      myMonitor(PerformanceMonitor::Instance())
{
}

// Only Create mode marks the directory for removal; a throw from this constructor skips the
// destructor, so a failed Create removes nothing.
Storage::Storage(boost::filesystem::path const& path, Mode const& mode,
                 boost::shared_ptr<VoSystem::Trace> const& trace)
    : myPath(path),
      myName(path.filename().string()),
      myStorageElementVersion(1),
      myControlVersion(1),
      myFrameVersion(1),
      myAcquisitionUpdateVersion(1),
      myOpen(true),
      myFinished(false),
      myRemoveOnDestruction(mode == Mode::Create),
      myBlocks(BlockCollectionSize),
      myTrace(trace),
      myMonitor(PerformanceMonitor::Instance())
{
  unsigned int const modeNumber = static_cast<unsigned int>(mode);
  switch (mode)
  {
    case Mode::Create:
      // symlink_status does not follow links, so a dangling symbolic link at the path still counts
      // as existing and is refused.
      if (boost::filesystem::exists(boost::filesystem::symlink_status(path)))
      {
        throw AcquisitionException(VO_CODE_LOCATION,
                                   "Cannot create Storage at %s, directory already exists.", path,
                                   false);
      }
      // Also creates missing parent directories, and throws when that fails.
      boost::filesystem::create_directories(path);
      break;
    case Mode::Open:
      if (!boost::filesystem::exists(boost::filesystem::symlink_status(path)))
      {
        throw AcquisitionException(
            VO_CODE_LOCATION, "Cannot open Storage at %s, directory does not exist.", path, false);
      }
      break;
    default:
      throw AcquisitionException(VO_CODE_LOCATION, "Unknown mode %u for Storage %s.", modeNumber,
                                 path, false);
  }
  TraceBuffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "Created Storage %s, Mode %u", myName,
                      modeNumber);
}

Storage::Storage(std::string const& name, unsigned int storageElementVersion,
                 unsigned int controlVersion, unsigned int frameVersion,
                 unsigned int acquisitionUpdateVersion, EntryPoints const& entryPoints,
                 boost::shared_ptr<VoSystem::Trace> const& trace)
    : myEntryPoints(entryPoints),
      myName(name),
      myStorageElementVersion(storageElementVersion),
      myControlVersion(controlVersion),
      myFrameVersion(frameVersion),
      myAcquisitionUpdateVersion(acquisitionUpdateVersion),
      myOpen(true),
      myFinished(false),
      myRemoveOnDestruction(false),
      myBlocks(BlockCollectionSize),
      myTrace(trace),
      myMonitor(PerformanceMonitor::Instance())
{
  TraceBuffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "Created Storage %s", myName);
}

// Starts a fresh, unopened storage with the same number of empty slots and no directory removal,
// so its destructor neither closes blocks nor deletes the original's directory; Clone fills in the
// slots.
Storage::Storage(Storage const& other)
    : VoSystem::SafeCast(),
      VoRecon::AcquisitionStorage(),
      boost::enable_shared_from_this<Storage>(),
      myEntryPoints(other.myEntryPoints),
      myPath(other.myPath),
      myName(other.myName),
      myStorageElementVersion(other.myStorageElementVersion),
      myControlVersion(other.myControlVersion),
      myFrameVersion(other.myFrameVersion),
      myAcquisitionUpdateVersion(other.myAcquisitionUpdateVersion),
      myOpen(false),
      myFinished(false),
      myRemoveOnDestruction(false),
      myBlocks(other.myBlocks.size()),
      myTrace(other.myTrace),
      myMonitor(PerformanceMonitor::Instance())
{
}

Storage::~Storage()
{
  // Blocks are finished and closed before the slots are cleared and the directory is removed.
  CloseOrTrace([this] { Close(); }, myName, TraceBuffer(), VO_CODE_LOCATION);

  // The blocks and their segments go before the directory does.
  myBlocks.clear();

  if (myRemoveOnDestruction)
  {
    try
    {
      TraceBuffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "Removing Storage %s", myName);
      boost::filesystem::remove_all(myPath);
    }
    catch (std::exception const& error)
    {
      TraceBuffer().Trace(TraceLevel::Error, VO_CODE_LOCATION,
                          "Exception thrown trying to remove %s", myPath);
      TraceBuffer().Trace(TraceLevel::Error, VO_CODE_LOCATION, "Exception: %s",
                          std::string(error.what()));
    }
    catch (...)
    {
      TraceBuffer().Trace(TraceLevel::Error, VO_CODE_LOCATION,
                          "Exception thrown trying to remove %s", myPath);
    }
  }
}

boost::shared_ptr<StorageBlock> const& Storage::Block(std::uint32_t const& handle) const
{
  // A reference is returned, so an empty slot is answered with a static empty pointer instead of a
  // temporary.
  static boost::shared_ptr<StorageBlock> const none;
  CheckHandle(handle);
  // A document may hold fewer slots than handles.
  return handle < myBlocks.size() ? myBlocks[handle] : none;
}

void Storage::Block(std::uint32_t const& handle, boost::shared_ptr<StorageBlock> const& block)
{
  CheckHandle(handle);
  if (!block)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Invalid block handle %u, block is NULL.", handle,
                               false);
  }
  // Each slot takes one block; a second block at the same handle is refused rather than replacing
  // the first.
  if (handle < myBlocks.size() && myBlocks[handle])
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Invalid block handle %u, the slot already holds %s.", handle,
                               myBlocks[handle]->Name(), false);
  }
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Adding %s to %s.", block->Name(),
                      myName);
  if (handle >= myBlocks.size())
  {
    // A shorter table grows to the full collection size, enough for any handle that passed
    // CheckHandle.
    myBlocks.resize(BlockCollectionSize);
  }
  myBlocks[handle] = block;
}

std::uint64_t Storage::Size() const
{
  std::uint64_t size = 0;
  for (boost::shared_ptr<StorageBlock> const& block : myBlocks)
  {
    if (block)
    {
      // The segment count is widened to 64 bits before the product, so a large block does not wrap
      // a narrower multiplication.
      size += static_cast<std::uint64_t>(block->SegmentCount()) * block->SegmentSize();
    }
  }
  return size;
}

void Storage::Finish()
{
  if (myFinished)
  {
    return;
  }
  TraceBuffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "Finish Storage %s", myName);
  for (boost::shared_ptr<StorageBlock> const& block : myBlocks)
  {
    if (block)
    {
      block->Finish();
    }
  }
  OnFinished();
  // Set only after every block and OnFinished have returned, so a throw lets a later call finish
  // all blocks again.
  myFinished = true;
}

void Storage::Close()
{
  if (!myOpen)
  {
    return;
  }
  Finish();
  TraceBuffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "Close Storage %s", myName);
  for (boost::shared_ptr<StorageBlock> const& block : myBlocks)
  {
    if (block)
    {
      block->Close();
    }
  }
  myMonitor->LogLastScanSummary();
  OnClosed();
  // Cleared last: a throw from Finish or from a block's Close leaves the storage open, and the
  // next Close repeats the whole sequence.
  myOpen = false;
}

boost::shared_ptr<Storage> Storage::Clone() const
{
  boost::shared_ptr<Storage> const copy = boost::make_shared<Storage>(*this);
  for (boost::shared_ptr<StorageBlock> const& block : myBlocks)
  {
    if (block)
    {
      // Each block is cloned with the copy as its owner and placed at its own handle.
      copy->Block(block->Handle(), block->Clone(copy));
    }
  }
  return copy;
}

void Storage::OnFinished() {}

void Storage::OnClosed() {}

void Storage::DefaultEntryPointNames()
{
  if (myEntryPoints.first.empty())
  {
    myEntryPoints.first.push_back("scan");
  }
}

void Storage::DefaultEntryPointUpdates()
{
  if (myEntryPoints.second.empty())
  {
    boost::shared_ptr<VoRecon::Control::ProcessingControl> const empty =
        VoRecon::Control::ProcessingControl::Create();
    // Every entry point gets the same control object, one per name; call after
    // DefaultEntryPointNames, since with no names the list stays empty, while an empty list of
    // names becomes "scan" with one update.
    myEntryPoints.second.assign(myEntryPoints.first.size(), empty);
  }
}

}  // namespace Acquisition
}  // namespace VoRecon
