/*
 * Holds realtime updates that keep their own copy of one realtime scan-parameter packet, and
 * widens packets of archive version 0 to the current size. Packet() points into the bytes of
 * myPacketBytes, so the pointer and the buffer have to be set together.
 */
#include "Legacy/RvRealtimeUpdate.h"

#include <cstring>

#include "Legacy/LegacyException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

constexpr unsigned long CurrentPacketBytes = sizeof(_RSP_RECN_STRUCTURE);
constexpr unsigned long Version0PacketBytes = 568;

}  // namespace

RvRealtimeUpdate::RvRealtimeUpdate() : RealtimeUpdate(), myPacketBytes(), myPacket(nullptr) {}

RvRealtimeUpdate::RvRealtimeUpdate(std::uint32_t snapshotID, _RSP_RECN_STRUCTURE const& packet)
    : RealtimeUpdate(snapshotID), myPacketBytes(CurrentPacketBytes), myPacket(nullptr)
{
  std::memcpy(myPacketBytes.Data(), &packet, CurrentPacketBytes);
  myPacket = reinterpret_cast<_RSP_RECN_STRUCTURE const*>(myPacketBytes.Data());
}

RvRealtimeUpdate::~RvRealtimeUpdate() {}

void RvRealtimeUpdate::UpgradeRSPPacket(VoSystem::ByteBuffer& bytes, std::uint64_t version)
{
  // Versions other than 0 already carry the current packet layout.
  if (version != 0)
  {
    return;
  }
  if (bytes.Size() < Version0PacketBytes)
  {
    throw LegacyException(VO_CODE_LOCATION,
                          "Realtime packet of archive version 0 has %u bytes, expected %u.",
                          bytes.Size(), Version0PacketBytes, false);
  }
  // The version-0 bytes fill the front of a buffer of the current size, and that buffer then
  // replaces the caller's.
  VoSystem::ByteBuffer widened(CurrentPacketBytes);
  std::memcpy(widened.Data(), bytes.Data(), Version0PacketBytes);
  bytes = widened;
}

}  // namespace Legacy
}  // namespace VoRecon
