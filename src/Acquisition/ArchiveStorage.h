// The acquisition storage of one scan kept inside an archive: reads the stream back in stored
// order (control packets, data frames and acquisition updates, each in a block of its own)
// and pairs every control packet with the frames that follow it as one frame control.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Acquisition/Core/Storage.h"
#include "Common/AcquisitionStorage.h"

namespace VoRecon
{
namespace Acquisition
{

class ArchiveBlock;
class ControlPacket;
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

  ArchiveStorage(boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive,
                 std::string const& name, unsigned int storageElementVersion,
                 unsigned int controlVersion, unsigned int frameVersion,
                 unsigned int acquisitionUpdateVersion, EntryPoints const& entryPoints);
  // No archive and no encoder.
  ArchiveStorage();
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

private:
  // The archive block of a handle; a document without it fails.
  ArchiveBlock& ReadBlock(std::uint32_t handle) const;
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
};

}  // namespace Acquisition
}  // namespace VoRecon
