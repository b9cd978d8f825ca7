// One realtime change of scan parameters from the scanner of this generation: a snapshot
// number and a copy of one realtime scan-parameter packet.
#pragma once

#include <cstdint>

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>

#include "Control/RealtimeUpdate.h"
#include "Legacy/RealtimePacket.h"
#include "System/Utilities/ByteBuffer.h"

namespace VoRecon
{
namespace Legacy
{

class RvRealtimeUpdate : public VoRecon::Control::RealtimeUpdate
{
public:
  // Snapshot 0, no packet.
  RvRealtimeUpdate();
  // Keeps its own copy of the packet.
  RvRealtimeUpdate(std::uint32_t snapshotID, _RSP_RECN_STRUCTURE const& packet);
  ~RvRealtimeUpdate() override;

  // The packet, null when there is none.
  _RSP_RECN_STRUCTURE const* Packet() const { return myPacket; }
  VoSystem::ByteBuffer const& PacketBytes() const { return myPacketBytes; }

  // A packet of archive version 0 (568 bytes) widened to the current 576 bytes, the last 8
  // zero; other versions are left as they are. A version-0 packet of fewer than 568 bytes is
  // refused with the legacy exception.
  static void UpgradeRSPPacket(VoSystem::ByteBuffer& bytes, std::uint64_t version);

  // "Base", then "RvStruct". A loaded packet that is neither empty nor 576 bytes long (after
  // widening) is refused. Compiled in LegacyArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  friend class boost::serialization::access;

  VoSystem::ByteBuffer myPacketBytes;
  _RSP_RECN_STRUCTURE const* myPacket;
};

}  // namespace Legacy
}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::Legacy::RvRealtimeUpdate, 1)
BOOST_CLASS_EXPORT_KEY2(VoRecon::Legacy::RvRealtimeUpdate, "VoRecon::Legacy::RvRealtimeUpdate")
