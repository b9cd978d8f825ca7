// The acquisition storage: everything one acquisition produced, kept in three blocks (control
// packets, data frames, acquisition updates), with the storage's name, directory, the layout
// versions of its elements and the named entry points of the acquisition. It owns the
// finish-then-close life cycle of its blocks and is the object that the storage metadata
// document describes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/AcquisitionStorage.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/SafeCast.h"
#include "System/Serialization/PendingLoads.h"

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Acquisition
{

class PerformanceMonitor;
class StorageBlock;

class Storage : public VoSystem::SafeCast,
                public VoRecon::AcquisitionStorage,
                public boost::enable_shared_from_this<Storage>
{
public:
  // The entry-point names and, in the same order, one parameter update per name.
  typedef std::pair<std::vector<std::string>,
                    std::vector<boost::shared_ptr<VoRecon::Control::ProcessingControl>>>
      EntryPoints;

  static constexpr std::uint32_t ControlBlockHandle = 0;
  static constexpr std::uint32_t FrameBlockHandle = 1;
  static constexpr std::uint32_t AcquisitionUpdateBlockHandle = 2;
  static constexpr std::uint64_t BlockCollectionSize = 3;

  // How the directory constructor treats its directory.
  enum class Mode : unsigned int
  {
    Create = 1001,  // make a new directory, deleted when the storage goes
    Open = 1002     // use an existing one
  };

  // "Storage", versions 1, not open, three empty slots, the trace "Storage": the storage that
  // a document fills.
  Storage();
  // A storage of a directory, named after its last component; open.
  Storage(boost::filesystem::path const& path, Mode const& mode,
          boost::shared_ptr<VoSystem::Trace> const& trace);
  // A storage with these values and no directory; open. The updates are shared, not copied.
  Storage(std::string const& name, unsigned int storageElementVersion, unsigned int controlVersion,
          unsigned int frameVersion, unsigned int acquisitionUpdateVersion,
          EntryPoints const& entryPoints, boost::shared_ptr<VoSystem::Trace> const& trace);
  // Name, path, versions, entry points and trace of other; as many empty slots as other has;
  // not open.
  Storage(Storage const& other);
  Storage& operator=(Storage const&) = delete;
  // Closes the storage, releases the blocks and deletes a directory made in Create mode;
  // failures are traced, never thrown.
  ~Storage() override;

  // The block in the slot of the handle (an empty pointer for an empty slot). A handle above 2
  // fails.
  boost::shared_ptr<StorageBlock> const& Block(std::uint32_t const& handle) const;
  // Puts a present block into the empty slot of the handle. A handle above 2, an occupied
  // slot and an empty block fail.
  void Block(std::uint32_t const& handle, boost::shared_ptr<StorageBlock> const& block);
  // The block slots in handle order.
  std::vector<boost::shared_ptr<StorageBlock>> const& Blocks() const { return myBlocks; }

  // The capacity in bytes: segments times segment size, over the present blocks.
  std::uint64_t Size() const;
  // Finishes the blocks, then OnFinished; once.
  void Finish();
  // Finishes, closes the blocks, writes the monitor's summary, then OnClosed; once, and only
  // for an open storage.
  void Close();
  // An independent copy with copies of the blocks and segments; never open.
  boost::shared_ptr<Storage> Clone() const;

  std::string const& Name() const { return myName; }
  boost::filesystem::path const& Path() const { return myPath; }
  unsigned int StorageElementVersion() const { return myStorageElementVersion; }
  unsigned int ControlVersion() const { return myControlVersion; }
  unsigned int FrameVersion() const { return myFrameVersion; }
  unsigned int AcquisitionUpdateVersion() const { return myAcquisitionUpdateVersion; }
  EntryPoints const& EntryPointLists() const { return myEntryPoints; }
  bool IsOpen() const { return myOpen; }
  bool IsFinished() const { return myFinished; }
  boost::shared_ptr<VoSystem::Trace> const& TraceHandle() const { return myTrace; }

protected:
  virtual void OnFinished();
  virtual void OnClosed();

  VoSystem::TraceBuffer& TraceBuffer() const { return myTrace->Buffer(); }
  // Replaces the directory (a writing storage places its segment files there).
  void Path(boost::filesystem::path const& path) { myPath = path; }

private:
  friend class boost::serialization::access;
  // The storage metadata document's storage level; compiled in StorageArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);
  // The entry-point defaults, applied after each list's place when writing and reading.
  void DefaultEntryPointNames();
  void DefaultEntryPointUpdates();

  EntryPoints myEntryPoints;
  boost::filesystem::path myPath;
  std::string myName;
  unsigned int myStorageElementVersion;
  unsigned int myControlVersion;
  unsigned int myFrameVersion;
  unsigned int myAcquisitionUpdateVersion;
  bool myOpen;
  bool myFinished;
  bool myRemoveOnDestruction;
  std::vector<boost::shared_ptr<StorageBlock>> myBlocks;
  boost::shared_ptr<VoSystem::Trace> myTrace;
  boost::shared_ptr<PerformanceMonitor> myMonitor;
};

// Read through pointers from the storage metadata document.
VO_OWN_LOAD_ENDS_ON_FAILURE(Storage)

namespace Detail
{
// Defined with the archive forms of the storage classes: a program that makes a storage
// links their export registrations through it.
bool StorageArchiveFormsLinked();
}  // namespace Detail

}  // namespace Acquisition
}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::Acquisition::Storage, 2)
BOOST_CLASS_EXPORT_KEY2(VoRecon::Acquisition::Storage, "VoRecon::Acquisition::Storage")
