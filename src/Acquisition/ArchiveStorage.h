// The acquisition storage of one scan kept inside an archive: reads the stream back in stored
// order (control packets, data frames and acquisition updates, each in a block of its own)
// and pairs every control packet with the frames that follow it as one frame control.
//
// It also writes such a stream: new packets and frames are allocated in server segments,
// filled from the writer's adapters, and saved segment by segment into the archive; when the
// storage finishes, the storage description is saved last, once every segment of the
// stream is in the archive, and never after a segment failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "Acquisition/Core/Storage.h"
#include "Common/AcquisitionStorage.h"
#include "Common/DownloadData.h"

namespace VoRecon
{
namespace Acquisition
{

class ArchiveBlock;
class ControlAdapter;
class ControlPacket;
class FrameAdapter;
class Frame;
class FrameControl;
class FrameControlEncoder;
class SerializedUpdate;

class ArchiveStorage : public Storage
{
public:
  // The storage described by the archive's storage metadata document, with one archive block
  // per stored block. Nothing is read from the segment entries yet.
  static boost::shared_ptr<ArchiveStorage> Create(
      boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive);

  // A storage that writes a new stream into the archive, with version 1 everywhere and the
  // default entry point: one empty block per handle, named after the storage, whose segments
  // hold the given numbers of bytes (in handle order). The segment files are made in the
  // directory, which must exist; each goes once its bytes are in the archive.
  static boost::shared_ptr<ArchiveStorage> CreateWriter(
      boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive, std::string const& name,
      boost::filesystem::path const& directory, std::vector<std::uint64_t> const& segmentSizes);

  ArchiveStorage(boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive,
                 std::string const& name, unsigned int storageElementVersion,
                 unsigned int controlVersion, unsigned int frameVersion,
                 unsigned int acquisitionUpdateVersion, EntryPoints const& entryPoints);
  // No archive and no encoder.
  ArchiveStorage();
  // Closes a storage that is still open, so that what was written reaches the archive with
  // its description; failures are traced, never thrown.
  ~ArchiveStorage() override;

  // Puts one archive block per present loaded block into the slot of its handle.
  void Initialize(std::vector<boost::shared_ptr<StorageBlock>> const& loaded);

  // The element counts that the document records for the blocks, not the number still unread.
  std::uint64_t AvailableControlCount() const;
  std::uint64_t AvailableFrameCount() const;
  std::uint64_t AvailableAcquisitionUpdateCount() const;

  // The next element of a stream, or empty when its block has none further.
  boost::shared_ptr<ControlPacket> NextControl();
  boost::shared_ptr<Frame> NextFrame();
  boost::shared_ptr<SerializedUpdate> NextAcquisitionUpdate();
  // What the matching Next returns, without consuming it.
  boost::shared_ptr<ControlPacket> PeekControl();
  boost::shared_ptr<Frame> PeekFrame();
  boost::shared_ptr<SerializedUpdate> PeekAcquisitionUpdate();

  // The next control packet with the frames that its opcode announces; empty at the end of the
  // control stream. An entry stays empty when the frame stream ends early.
  boost::shared_ptr<FrameControl> NextFrameControl();

  // The frame counts per opcode: DefaultEncoder is the one every archive storage uses.
  static boost::shared_ptr<FrameControlEncoder> DefaultEncoder();
  static boost::shared_ptr<FrameControlEncoder> FastCineEncoder();
  static boost::shared_ptr<FrameControlEncoder> Cine3DEncoder();

  FrameControlEncoder const& Encoder() const;
  boost::shared_ptr<VoRecon::AcquisitionArchive> const& Archive() const { return myArchive; }

  // Writing. A new control element of 36 payload bytes in block 0; does not count as written.
  boost::shared_ptr<ControlPacket> AllocateControl() const;
  // A new frame element in block 1, initialized with the layout values. Counts, sizes and
  // frame numbers above 4294967295 fail with the positive-overflow error, a sample type
  // other than 1 and 2 with "Unknown acquisition sample type: %u" (nothing is allocated).
  boost::shared_ptr<Frame> AllocateFrame(std::uint64_t channels, DataSampleType type,
                                         std::uint64_t samples, std::uint64_t frameNumber);
  // A new packet filled from the adapter: its sequence number, then the packet bytes. A copy
  // that fails throws "Failed to copy control!"; the element stays allocated.
  boost::shared_ptr<ControlPacket> SaveControl(ControlAdapter& adapter);
  // A new frame filled from the adapter: layout, header values, channel footers, then the
  // samples. A copy that fails throws "Failed to copy frame data."; the element stays
  // allocated.
  boost::shared_ptr<Frame> SaveFrame(FrameAdapter& adapter);
  // Remove every segment of block 0 or 1.
  void RemoveControls() const;
  void RemoveFrames() const;
  // Whether a frame or a saved packet was written.
  bool IsWritten() const { return myWritten; }

protected:
  // A written storage saves its description once every written segment is closed and saved:
  // at the finish, or, when elements were still held then, at the close.
  void OnFinished() override;
  void OnClosed() override;

private:
  // The archive block of a handle; a document without it fails.
  ArchiveBlock& ReadBlock(std::uint32_t handle) const;
  // Waits for the written segments and, once they are all closed, saves the description.
  void SaveDescription();
  // One algorithm on three blocks: the look-ahead slot, else the block's next element as E.
  template <class E>
  boost::shared_ptr<E> NextElement(std::uint32_t handle, unsigned int version,
                                   boost::shared_ptr<E>& slot);
  template <class E>
  boost::shared_ptr<E> PeekElement(std::uint32_t handle, unsigned int version,
                                   boost::shared_ptr<E>& slot);

  boost::shared_ptr<VoRecon::AcquisitionArchive> myArchive;
  boost::shared_ptr<ControlPacket> myPeekedControl;
  boost::shared_ptr<Frame> myPeekedFrame;
  boost::shared_ptr<SerializedUpdate> myPeekedUpdate;
  boost::shared_ptr<FrameControlEncoder> myEncoder;
  bool myWritten;
  // The finish found elements still held: the close saves the description.
  bool myDescriptionPending;
  // A written segment or the description failed: the description is never saved.
  bool myWriteFailed;
};

}  // namespace Acquisition
}  // namespace VoRecon
