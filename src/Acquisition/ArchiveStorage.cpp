#include "Acquisition/ArchiveStorage.h"

#include <boost/make_shared.hpp>

#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/ArchiveBlock.h"
#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/StorageElement.h"
#include "Acquisition/Core/Trace.h"
#include "Acquisition/Frame.h"
#include "Acquisition/FrameControl.h"
#include "Acquisition/FrameControlEncoder.h"
#include "Acquisition/SerializedUpdate.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

typedef FrameControlEncoder::ByteCount ByteCount;

// One rule of an encoder table: a fixed count, or fields summed.
struct EncoderRow
{
  std::uint8_t opcode;
  bool fixed;
  std::uint32_t count;
  std::vector<std::uint32_t> offsets;
  std::vector<ByteCount> byteCounts;
};

// Registers the rows in order: each as a fixed count, one field or several fields.
boost::shared_ptr<FrameControlEncoder> BuildEncoder(std::vector<EncoderRow> const& rows)
{
  boost::shared_ptr<FrameControlEncoder> const encoder = boost::make_shared<FrameControlEncoder>();
  for (EncoderRow const& row : rows)
  {
    if (row.fixed)
    {
      encoder->AddFrameOpcode(row.opcode, row.count);
    }
    else if (row.offsets.size() == 1)
    {
      encoder->AddFrameOpcode(row.opcode, row.offsets.front(), row.byteCounts.front());
    }
    else
    {
      encoder->AddFrameOpcode(row.opcode, row.offsets, row.byteCounts);
    }
  }
  return encoder;
}

// Opcode 1 carries one frame; the hyperframe packets (6 and 14) their frame count.
std::vector<EncoderRow> const& CommonRows()
{
  static std::vector<EncoderRow> const rows = {
      {1, true, 1, {}, {}},
      {6, false, 0, {11}, {ByteCount::Two}},
      {14, false, 0, {11}, {ByteCount::Two}},
  };
  return rows;
}

std::vector<EncoderRow> WithRow(std::vector<EncoderRow> rows, EncoderRow const& row)
{
  rows.push_back(row);
  return rows;
}

char const* BlockName(std::uint32_t handle)
{
  switch (handle)
  {
    case Storage::ControlBlockHandle:
      return "control packets";
    case Storage::FrameBlockHandle:
      return "data frames";
    default:
      return "acquisition updates";
  }
}

}  // namespace

boost::shared_ptr<ArchiveStorage> ArchiveStorage::Create(
    boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive)
{
  if (!archive)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "ScanArchive is NULL", false);
  }
  boost::shared_ptr<VoRecon::AcquisitionStorage> const loaded = archive->LoadAcquisitionStorage();
  Storage const* const description = dynamic_cast<Storage const*>(loaded.get());
  if (description == nullptr)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "The storage metadata of the archive holds no acquisition storage.",
                               false);
  }
  boost::shared_ptr<ArchiveStorage> const storage = boost::make_shared<ArchiveStorage>(
      archive, description->Name(), description->StorageElementVersion(),
      description->ControlVersion(), description->FrameVersion(),
      description->AcquisitionUpdateVersion(), description->EntryPointLists());
  storage->Initialize(description->Blocks());
  return storage;
}

ArchiveStorage::ArchiveStorage(boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive,
                               std::string const& name, unsigned int storageElementVersion,
                               unsigned int controlVersion, unsigned int frameVersion,
                               unsigned int acquisitionUpdateVersion,
                               EntryPoints const& entryPoints)
    : Storage(name, storageElementVersion, controlVersion, frameVersion, acquisitionUpdateVersion,
              entryPoints, Trace::ArchiveStorage()),
      myArchive(archive),
      myEncoder(DefaultEncoder())
{
}

ArchiveStorage::ArchiveStorage() {}

ArchiveStorage::~ArchiveStorage() {}

void ArchiveStorage::Initialize(std::vector<boost::shared_ptr<StorageBlock>> const& loaded)
{
  for (boost::shared_ptr<StorageBlock> const& block : loaded)
  {
    if (!block)
    {
      continue;
    }
    boost::weak_ptr<Storage> const self = shared_from_this();
    Block(block->Handle(), ArchiveBlock::Create(myArchive, self, block, TraceHandle()));
  }
}

std::uint64_t ArchiveStorage::AvailableControlCount() const
{
  return ReadBlock(ControlBlockHandle).ElementCount();
}

std::uint64_t ArchiveStorage::AvailableFrameCount() const
{
  return ReadBlock(FrameBlockHandle).ElementCount();
}

std::uint64_t ArchiveStorage::AvailableAcquisitionUpdateCount() const
{
  return ReadBlock(AcquisitionUpdateBlockHandle).ElementCount();
}

boost::shared_ptr<ControlPacket> ArchiveStorage::NextControl()
{
  return NextElement(ControlBlockHandle, ControlVersion(), myPeekedControl);
}

boost::shared_ptr<Frame> ArchiveStorage::NextFrame()
{
  return NextElement(FrameBlockHandle, FrameVersion(), myPeekedFrame);
}

boost::shared_ptr<SerializedUpdate> ArchiveStorage::NextAcquisitionUpdate()
{
  return NextElement(AcquisitionUpdateBlockHandle, AcquisitionUpdateVersion(), myPeekedUpdate);
}

boost::shared_ptr<ControlPacket> ArchiveStorage::PeekControl()
{
  return PeekElement(ControlBlockHandle, ControlVersion(), myPeekedControl);
}

boost::shared_ptr<Frame> ArchiveStorage::PeekFrame()
{
  return PeekElement(FrameBlockHandle, FrameVersion(), myPeekedFrame);
}

boost::shared_ptr<SerializedUpdate> ArchiveStorage::PeekAcquisitionUpdate()
{
  return PeekElement(AcquisitionUpdateBlockHandle, AcquisitionUpdateVersion(), myPeekedUpdate);
}

boost::shared_ptr<FrameControl> ArchiveStorage::NextFrameControl()
{
  boost::shared_ptr<ControlPacket> const control = NextControl();
  if (!control)
  {
    return boost::shared_ptr<FrameControl>();
  }
  std::uint32_t const count = Encoder().Count(control->Packet());
  if (count == 0)
  {
    return boost::make_shared<FrameControl>(control);
  }
  if (count == 1)
  {
    return boost::make_shared<FrameControl>(control, NextFrame());
  }
  FrameControl::Frames frames;
  for (std::uint32_t i = 0; i < count; ++i)
  {
    frames.push_back(NextFrame());
  }
  return boost::make_shared<FrameControl>(control, frames);
}

boost::shared_ptr<FrameControlEncoder> ArchiveStorage::DefaultEncoder()
{
  return BuildEncoder(
      WithRow(CommonRows(), {3,
                             false,
                             0,
                             {5, 6, 7, 8},
                             {ByteCount::One, ByteCount::One, ByteCount::One, ByteCount::One}}));
}

boost::shared_ptr<FrameControlEncoder> ArchiveStorage::FastCineEncoder()
{
  return BuildEncoder(WithRow(CommonRows(), {3, false, 0, {5}, {ByteCount::Two}}));
}

boost::shared_ptr<FrameControlEncoder> ArchiveStorage::Cine3DEncoder()
{
  return BuildEncoder(CommonRows());
}

FrameControlEncoder const& ArchiveStorage::Encoder() const
{
  if (!myEncoder)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Archive storage %s has no frame-control encoder.",
                               Name(), false);
  }
  return *myEncoder;
}

ArchiveBlock& ArchiveStorage::ReadBlock(std::uint32_t handle) const
{
  boost::shared_ptr<StorageBlock> const& block = Block(handle);
  if (!block)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Acquisition storage %s holds no block %u of %s.",
                               Name(), handle, BlockName(handle), false);
  }
  return block->As<ArchiveBlock>();
}

template <class E>
boost::shared_ptr<E> ArchiveStorage::NextElement(std::uint32_t handle, unsigned int version,
                                                 boost::shared_ptr<E>& slot)
{
  if (slot)
  {
    boost::shared_ptr<E> element;
    element.swap(slot);
    return element;
  }
  boost::shared_ptr<StorageElement> const element =
      ReadBlock(handle).OpenElement(static_cast<int>(StorageElementVersion()));
  if (!element)
  {
    return boost::shared_ptr<E>();
  }
  return boost::make_shared<E>(element, version);
}

template <class E>
boost::shared_ptr<E> ArchiveStorage::PeekElement(std::uint32_t handle, unsigned int version,
                                                 boost::shared_ptr<E>& slot)
{
  if (!slot)
  {
    slot = NextElement(handle, version, slot);
  }
  return slot;
}

}  // namespace Acquisition
}  // namespace VoRecon
