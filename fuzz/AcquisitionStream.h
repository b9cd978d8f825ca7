// The reading of an acquisition stream that the harnesses of scan archives share: the stream
// opened through the archive storage as the ScanArchive road opens it, its control packets
// walked, then its frame controls gathered with their frames, and its acquisition updates.
// Every element read is taken apart through the accessors that the reconstruction uses.
#pragma once

#include <cstdint>
#include <sstream>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Acquisition/ArchiveStorage.h"
#include "Acquisition/ControlPacket.h"
#include "Acquisition/Frame.h"
#include "Acquisition/FrameControl.h"
#include "Acquisition/FrameControlEncoder.h"
#include "Acquisition/SerializedUpdate.h"
#include "Common/AcquisitionStorage.h"
#include "FuzzSupport.h"

namespace VoFuzz
{

namespace Detail
{

using namespace VoRecon::Acquisition;

inline void ReadPacket(ControlPacket const& control, FrameControlEncoder const& encoder)
{
  BaseControlPacket const packet = control.Packet();
  control.SequenceNumber();
  switch (control.Opcode())
  {
    case ScanControlPacket::Layout.opcode:
      packet.As<ScanControlPacket>().scanControlBitMask();
      packet.Byte(1);
      break;
    case HyperFrameControlPacket::Layout.opcode:
      packet.As<HyperFrameControlPacket>().sliceNumber();
      packet.As<HyperFrameControlPacket>().frameCount();
      VoRecon::Acquisition::GetPacketValue(packet.Byte(5), packet.Byte(6));
      break;
    case DiffusionHyperFrameControlPacket::Layout.opcode:
      packet.As<DiffusionHyperFrameControlPacket>().sliceNumber();
      packet.As<DiffusionHyperFrameControlPacket>().frameCount();
      break;
    default:
      break;
  }
  encoder.IsFrameControl(packet);
  encoder.Count(packet);
  std::ostringstream dump;
  control.Dump(dump, true);
}

inline void ReadFrame(Frame const& frame)
{
  frame.IsMetaDataValid();
  for (FrameField const& field :
       {Frame::RouteIndex, Frame::FilterIndex, Frame::HubIndex, Frame::CenterFrequency,
        Frame::TransmitAttenIHw, Frame::TransmitAttenQHw, Frame::R1Index, Frame::TnsEvent})
  {
    frame.Field(field);
  }
  frame.SampleType();
  frame.FrameNumber();
  std::vector<unsigned char const*> buffers;
  frame.ChannelBuffers(buffers);
  for (std::uint32_t c = 0; c < buffers.size(); ++c)
  {
    frame.ChannelBuffer(c);
    frame.ChannelFooter(c);
  }
  frame.Data();
  frame.DebugCheck();
  std::ostringstream dump;
  frame.Dump(dump, true, true);
}

}  // namespace Detail

// The control packets, as the walk over them reads them: as many as the storage records.
inline void ReadControls(boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive)
{
  using namespace VoRecon::Acquisition;
  boost::shared_ptr<ArchiveStorage> const storage = ArchiveStorage::Create(archive);
  std::uint64_t const count = storage->AvailableControlCount();
  storage->AvailableFrameCount();
  storage->AvailableAcquisitionUpdateCount();
  for (std::uint64_t n = 0; n < count; ++n)
  {
    boost::shared_ptr<ControlPacket> const packet = storage->NextControl();
    if (!packet)
    {
      return;
    }
    Detail::ReadPacket(*packet, storage->Encoder());
  }
}

// Every control packet with its frames, each frame control's samples gathered into one array
// and each frame read on its own (a frame control that cannot give its array is refused, and
// the walk goes on).
inline void ReadFrameControls(boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive)
{
  using namespace VoRecon::Acquisition;
  boost::shared_ptr<ArchiveStorage> const storage = ArchiveStorage::Create(archive);
  std::uint64_t const count = storage->AvailableControlCount();
  for (std::uint64_t n = 0; n < count; ++n)
  {
    boost::shared_ptr<FrameControl> const frameControl = storage->NextFrameControl();
    if (!frameControl)
    {
      return;
    }
    frameControl->Control().Opcode();
    Refusable([&] { frameControl->Data(); });
    for (boost::shared_ptr<Frame> const& frame : frameControl->FrameList())
    {
      if (frame)
      {
        Refusable([&] { Detail::ReadFrame(*frame); });
      }
    }
  }
}

// The acquisition updates and the maps they hold.
inline void ReadUpdates(boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive)
{
  using namespace VoRecon::Acquisition;
  boost::shared_ptr<ArchiveStorage> const storage = ArchiveStorage::Create(archive);
  std::uint64_t const count = storage->AvailableAcquisitionUpdateCount();
  for (std::uint64_t n = 0; n < count; ++n)
  {
    boost::shared_ptr<SerializedUpdate> const update = storage->NextAcquisitionUpdate();
    if (!update)
    {
      return;
    }
    std::ostringstream dump;
    update->Dump(dump);
    Refusable([&] { update->Deserialize(); });
  }
}

// The three readings, each refusable on its own.
inline void ReadAcquisitionStream(boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive)
{
  Refusable([&] { ReadControls(archive); });
  Refusable([&] { ReadFrameControls(archive); });
  Refusable([&] { ReadUpdates(archive); });
}

}  // namespace VoFuzz
