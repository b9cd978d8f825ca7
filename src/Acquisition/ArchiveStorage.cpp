/*
 * An acquisition storage backed by an archive: Create rebuilds one from the storage description
 * the archive holds, wrapping each stored block as an ArchiveBlock, and CreateWriter builds an
 * empty one with one ArchiveBlock per block handle in a segment directory. Readers pull control
 * packets, frames and updates in order through NextElement; PeekElement keeps one looked-ahead
 * element per kind, which the next Next call hands back first. NextFrameControl pairs a control
 * with as many frames as the encoder counts in its packet. Writers fill elements through
 * SaveControl and SaveFrame, which set myWritten. OnFinished and OnClosed then save the
 * description into the archive once every block's segments are closed, and myWriteFailed stops any
 * save after one has failed.
 */
#include "Acquisition/ArchiveStorage.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/ArchiveBlock.h"
#include "Acquisition/Core/CloseOrTrace.h"
#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/StorageElement.h"
#include "Acquisition/Core/Trace.h"
#include "Acquisition/Frame.h"
#include "Acquisition/FrameControl.h"
#include "Acquisition/FrameControlEncoder.h"
#include "Acquisition/SerializedUpdate.h"
#include "Acquisition/StorageAdapters.h"
#include "Common/ReconException.h"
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
  // Used only when fixed is set.
  std::uint32_t count;
  // Used when fixed is not set; each offset is paired with the byte count at the same index in
  // byteCounts.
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
      // A row with one offset uses the single-field overload and any other non-fixed row the
      // vector overload.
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
  // Built once; WithRow takes a copy, so adding an encoder's own row never changes these shared
  // rows.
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

using VoSystem::TraceLevel;

// The footer flags of a frame adapter, bit 0 to bit 6 of a channel's flag byte.
typedef bool (FrameAdapter::*FooterFlag)(std::uint64_t);
// The array index is the bit number: AdcOver sets bit 0 and R2Over bit 5. Seven entries mean bit 7
// is never set from the adapter.
FooterFlag const FooterFlags[] = {
    &FrameAdapter::AdcOver,     &FrameAdapter::FooterFlag1, &FrameAdapter::FooterFlag2,
    &FrameAdapter::FooterFlag3, &FrameAdapter::FooterFlag4, &FrameAdapter::R2Over,
    &FrameAdapter::FooterFlag6,
};

// Bytes of one complex sample of a frame being written.
std::uint32_t SampleSize(DataSampleType type)
{
  switch (type)
  {
    case DataSampleType::Sample16:
      return 4;
    case DataSampleType::Sample32:
      return 8;
  }
  throw ReconException(VO_CODE_LOCATION, "Unknown acquisition sample type: %u",
                       static_cast<std::uint32_t>(type), false);
}

// This is used only in ReadBlock's error text; any handle other than the control and frame handles
// is reported as updates.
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

// Throws if the archive is null or if what it loads is not a Storage, which includes an empty
// result. The versions and entry points are taken from that description.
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
  // This must follow make_shared, because Initialize calls shared_from_this, which needs a
  // shared_ptr that already owns the object.
  storage->Initialize(description->Blocks());
  return storage;
}

// Requires exactly BlockCollectionSize segment sizes and an existing directory. Every version is 1
// and the entry points are empty. Each handle from 0 to BlockCollectionSize-1 gets an ArchiveBlock
// named from the storage name and the handle.
boost::shared_ptr<ArchiveStorage> ArchiveStorage::CreateWriter(
    boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive, std::string const& name,
    boost::filesystem::path const& directory, std::vector<std::uint64_t> const& segmentSizes)
{
  if (!archive)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "ScanArchive is NULL", false);
  }
  if (segmentSizes.size() != BlockCollectionSize)
  {
    throw AcquisitionException(
        VO_CODE_LOCATION, "Storage %s needs one segment size per block (%u); %u were given.", name,
        BlockCollectionSize, static_cast<std::uint64_t>(segmentSizes.size()), false);
  }
  boost::system::error_code error;
  // The error_code overload makes a failed status check count as "not a directory" instead of
  // throwing a filesystem error.
  if (!boost::filesystem::is_directory(directory, error))
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Storage %s cannot place its segment files in %s: it is not a "
                               "directory.",
                               name, directory.string(), false);
  }
  boost::shared_ptr<ArchiveStorage> const storage =
      boost::make_shared<ArchiveStorage>(archive, name, 1, 1, 1, 1, EntryPoints());
  storage->Path(directory);
  // The blocks get a weak reference, so they do not keep the storage alive.
  boost::weak_ptr<Storage> const self = storage;
  for (std::uint32_t handle = 0; handle < BlockCollectionSize; ++handle)
  {
    storage->Block(handle, boost::make_shared<ArchiveBlock>(
                               archive, self, handle, StorageBlock::BuildName(name, handle),
                               segmentSizes[handle], storage->TraceHandle()));
  }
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
      myEncoder(DefaultEncoder()),
      myWritten(false),
      myDescriptionPending(false),
      myWriteFailed(false)
{
}

// Leaves the archive and encoder empty: Encoder() then throws, and SaveDescription throws if
// anything was written.
ArchiveStorage::ArchiveStorage()
    : myWritten(false), myDescriptionPending(false), myWriteFailed(false)
{
}

ArchiveStorage::~ArchiveStorage()
{
  // The look-ahead elements go first, as they would before the storage part closes.
  myPeekedControl.reset();
  myPeekedFrame.reset();
  myPeekedUpdate.reset();
  // Closed here, while this class's hooks still run: a written storage that nobody finished
  // saves its description instead of losing it.
  CloseOrTrace([this] { Close(); }, Name(), TraceBuffer(), VO_CODE_LOCATION);
}

// Null entries are skipped; every other block is wrapped and registered under its own handle.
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

// The counts come from the block's ElementCount; a missing block throws from ReadBlock.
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

// If a Peek call left an element in the look-ahead slot, that element is returned first.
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

// Returns null once the controls run out. The encoder reads the frame count from the packet: 0
// gives the control alone, 1 one frame, and N gives N frames in read order. A frame block that
// runs out gives null frames, which are passed on as they are.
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

// Opcode 3 sums four one-byte fields at offsets 5 to 8, so bytes 1, 0, 2, 1 mean 1+0+2+1 = 4
// frames.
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
  // Here opcode 3 reads its count from a single two-byte field at offset 5.
  return BuildEncoder(WithRow(CommonRows(), {3, false, 0, {5}, {ByteCount::Two}}));
}

boost::shared_ptr<FrameControlEncoder> ArchiveStorage::Cine3DEncoder()
{
  // Only opcodes 1, 6 and 14 get rules; opcode 3 gets none.
  return BuildEncoder(CommonRows());
}

// Only a storage built by the default constructor has no encoder.
FrameControlEncoder const& ArchiveStorage::Encoder() const
{
  if (!myEncoder)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Archive storage %s has no frame-control encoder.",
                               Name(), false);
  }
  return *myEncoder;
}

boost::shared_ptr<ControlPacket> ArchiveStorage::AllocateControl() const
{
  return boost::make_shared<ControlPacket>(
      ReadBlock(ControlBlockHandle).AllocateElement(ControlPacket::PayloadBytes));
}

// myWritten is set before the casts. A channel, sample or frame count above the uint32 range makes
// numeric_cast throw before anything is allocated.
boost::shared_ptr<Frame> ArchiveStorage::AllocateFrame(std::uint64_t channels, DataSampleType type,
                                                       std::uint64_t samples,
                                                       std::uint64_t frameNumber)
{
  myWritten = true;
  std::uint32_t const channelCount = boost::numeric_cast<std::uint32_t>(channels);
  std::uint32_t const sampleCount = boost::numeric_cast<std::uint32_t>(samples);
  std::uint32_t const number = boost::numeric_cast<std::uint32_t>(frameNumber);
  // An unknown sample type is refused before anything is allocated.
  SampleSize(type);
  std::uint64_t const payload = Frame::PayloadBytes(channelCount, type, sampleCount);
  boost::shared_ptr<Frame> const frame =
      boost::make_shared<Frame>(ReadBlock(FrameBlockHandle).AllocateElement(payload));
  frame->Initialize(channelCount, type, sampleCount, number);
  return frame;
}

// The adapter's bytes fill the element after its header, up to ElementSize - HeaderSize. If the
// copy fails, the call throws after the element has already been allocated.
boost::shared_ptr<ControlPacket> ArchiveStorage::SaveControl(ControlAdapter& adapter)
{
  myWritten = true;
  boost::shared_ptr<ControlPacket> const control = AllocateControl();
  control->SequenceNumber(adapter.SequenceNumber());
  StorageElement& element = *control->Element();
  if (!adapter.CopyControl(element.Buffer(), element.ElementSize() - StorageElement::HeaderSize))
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Failed to copy control!", false);
  }
  StorageBufferLocation const& location = element.Location();
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                      "Saved Control %u located at Block %u, Segment %u, Buffer %u",
                      control->SequenceNumber(), location.BlockHandle(), location.SegmentHandle(),
                      location.BufferHandle());
  return control;
}

// Fields are set first, then each channel's footer, and then the channel data.
boost::shared_ptr<Frame> ArchiveStorage::SaveFrame(FrameAdapter& adapter)
{
  myWritten = true;
  boost::shared_ptr<Frame> const frame = AllocateFrame(
      adapter.ChannelCount(), adapter.SampleType(), adapter.SampleCount(), adapter.FrameNumber());
  frame->Field(Frame::RouteIndex, adapter.RouteIndex());
  frame->Field(Frame::FilterIndex, adapter.FilterIndex());
  frame->Field(Frame::HubIndex, adapter.HubIndex());
  frame->Field(Frame::CenterFrequency, adapter.CenterFrequency());
  frame->Field(Frame::TransmitAttenIHw, adapter.TransmitAttenIHw());
  frame->Field(Frame::TransmitAttenQHw, adapter.TransmitAttenQHw());
  frame->Field(Frame::R1Index, adapter.R1Index());
  frame->Field(Frame::TnsEvent, adapter.TnsEvent());
  for (std::uint64_t channel = 0; channel < adapter.ChannelCount(); ++channel)
  {
    // Each footer is read, changed and written back for its own channel.
    Frame::Footer footer = frame->ChannelFooter(channel);
    footer.adcMean = adapter.AdcMean(channel);
    footer.adcPeak = adapter.AdcPeak(channel);
    // Bit 7 keeps its value.
    std::uint8_t flags = footer.flags & 0x80;
    for (std::size_t bit = 0; bit < sizeof FooterFlags / sizeof FooterFlags[0]; ++bit)
    {
      // For example, with AdcOver and R2Over true and bit 7 already set, flags becomes
      // 0x80|0x01|0x20 = 0xA1.
      flags |= static_cast<std::uint8_t>(((adapter.*FooterFlags[bit])(channel) ? 1 : 0) << bit);
    }
    footer.flags = flags;
    frame->ChannelFooter(channel, footer);
  }
  std::vector<unsigned char*> buffers;
  frame->ChannelBuffers(buffers);
  // Computed in 64 bits; e.g. 256 samples of Sample16 give 256×4 = 1024 bytes per channel.
  std::uint64_t const bytesPerChannel =
      std::uint64_t(frame->SampleCount()) * SampleSize(frame->SampleType());
  if (!adapter.CopyChannels(buffers, bytesPerChannel))
  {
    throw AcquisitionException(VO_CODE_LOCATION, "Failed to copy frame data.", false);
  }
  StorageBufferLocation const& location = frame->Element()->Location();
  TraceBuffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                      "Saved Frame %u located at Block %u, Segment %u, Buffer %u",
                      frame->FrameNumber(), location.BlockHandle(), location.SegmentHandle(),
                      location.BufferHandle());
  return frame;
}

void ArchiveStorage::RemoveControls() const
{
  ReadBlock(ControlBlockHandle).Remove();
}

void ArchiveStorage::RemoveFrames() const
{
  ReadBlock(FrameBlockHandle).Remove();
}

// Saves only if something was written and no earlier save failed.
void ArchiveStorage::OnFinished()
{
  if (myWritten && !myWriteFailed)
  {
    SaveDescription();
  }
}

// Completes a save that SaveDescription put off because segments were still open.
void ArchiveStorage::OnClosed()
{
  if (myDescriptionPending && !myWriteFailed)
  {
    SaveDescription();
  }
}

// Blocks that are not ArchiveBlocks are left out. Any exception sets myWriteFailed and is
// rethrown, so OnFinished and OnClosed never try to save again.
void ArchiveStorage::SaveDescription()
{
  try
  {
    std::vector<ArchiveBlock const*> blocks;
    for (boost::shared_ptr<StorageBlock> const& block : Blocks())
    {
      if (ArchiveBlock const* const written = dynamic_cast<ArchiveBlock const*>(block.get()))
      {
        // All blocks are waited on before any is checked for open segments.
        written->WaitForSegments();
        blocks.push_back(written);
      }
    }
    for (ArchiveBlock const* block : blocks)
    {
      if (!block->AllSegmentsClosed())
      {
        // A segment whose elements are still held is saved when the storage closes; the
        // description follows it.
        myDescriptionPending = true;
        TraceBuffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION,
                            "Storage %s saves its description when it closes: %s still has "
                            "elements in use.",
                            Name(), block->Name());
        return;
      }
    }
    myDescriptionPending = false;
    if (!myArchive)
    {
      throw AcquisitionException(
          VO_CODE_LOCATION, "Storage %s has no archive to save its description in.", Name(), false);
    }
    // A disabled archive ends the save quietly: the pending flag is already cleared and no failure
    // is recorded.
    if (!myArchive->IsEnabled())
    {
      return;
    }
    myArchive->SaveAcquisitionStorage(Clone(), true);
    // The archive does not throw: a save that failed has switched it off.
    if (!myArchive->IsEnabled())
    {
      throw AcquisitionException(VO_CODE_LOCATION,
                                 "The description of storage %s could not be saved into the "
                                 "archive, which is now disabled.",
                                 Name(), false);
    }
  }
  catch (...)
  {
    myWriteFailed = true;
    throw;
  }
}

// Throws, naming the block kind, when no block is registered under the handle; otherwise the block
// is returned as an ArchiveBlock.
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

// A filled slot is handed out through swap, which also empties it. Otherwise the next element is
// opened with the storage element version and wrapped with the kind's own version; the end of the
// block gives null.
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

// The slot is filled only once, so repeated Peek calls return the same element. At the end of the
// block the slot stays null, and each Peek tries to open an element again.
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
