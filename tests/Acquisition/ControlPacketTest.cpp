// Control packets over element bytes: packet values, the typed layouts, the sequence number and
// the dump.
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/MemoryStore.h"

namespace
{

using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::BaseControlPacket;
using VoRecon::Acquisition::ControlPacket;
using VoRecon::Acquisition::DiffusionHyperFrameControlPacket;
using VoRecon::Acquisition::GetPacketValue;
using VoRecon::Acquisition::HyperFrameControlPacket;
using VoRecon::Acquisition::ScanControlPacket;

// One control element at offset 0: size 44, then the packet bytes and the sequence number.
std::vector<unsigned char> ControlElement(std::vector<unsigned char> packet, std::uint32_t sequence)
{
  // The element is 44 bytes: the size 44 in the first four bytes (little-endian), four zero bytes
  // that finish the 8-byte header, the 32 packet bytes at offsets 8 to 39, then the sequence
  // number at offsets 40 to 43.
  std::vector<unsigned char> bytes = VoTest::LittleEndian32(44);
  bytes.resize(8, 0);
  // A short packet is padded with zeros to the full 32 bytes, so {6} becomes opcode 6 followed by
  // 31 zero bytes.
  packet.resize(32, 0);
  bytes.insert(bytes.end(), packet.begin(), packet.end());
  std::vector<unsigned char> const number = VoTest::LittleEndian32(sequence);
  bytes.insert(bytes.end(), number.begin(), number.end());
  return bytes;
}

TEST(ControlPacket, PacketValuesAreHighByteFirst)
{
  // The first argument is the high byte: 0x01 * 256 + 0x02 = 258.
  EXPECT_EQ(258, GetPacketValue(0x01, 0x02));
  EXPECT_EQ(65535, GetPacketValue(0xFF, 0xFF));
}

TEST(ControlPacket, TypedLayoutsReadTheirFieldsFromThePacketBytes)
{
  // Byte 0 is the opcode, byte 1 the scan control bit mask, bytes 5 and 6 the slice number (0 *
  // 256 + 3 = 3) and bytes 11 and 12 the frame count (0 * 256 + 2 = 2).
  std::vector<unsigned char> bytes(32, 0);
  bytes[0] = 6;
  bytes[1] = 0x81;
  bytes[5] = 0;
  bytes[6] = 3;
  bytes[11] = 0;
  bytes[12] = 2;
  BaseControlPacket const packet(bytes.data());
  EXPECT_EQ(6, packet.Opcode());
  EXPECT_EQ(3, packet.As<HyperFrameControlPacket>().sliceNumber());
  EXPECT_EQ(2, packet.As<HyperFrameControlPacket>().frameCount());
  // The diffusion layout reads its slice number from the same bytes 5 and 6.
  EXPECT_EQ(3, packet.As<DiffusionHyperFrameControlPacket>().sliceNumber());
  EXPECT_EQ(0x81, packet.As<ScanControlPacket>().scanControlBitMask());
  // The packet is expected to read the vector's bytes as they are now, so changing them after
  // construction changes the result: 0x12 * 256 + 0x34 = 0x1234.
  bytes[5] = 0x12;
  bytes[6] = 0x34;
  EXPECT_EQ(0x1234, packet.As<HyperFrameControlPacket>().sliceNumber());
  EXPECT_EQ(13u, HyperFrameControlPacket::Layout.length);
  EXPECT_EQ(18u, DiffusionHyperFrameControlPacket::Layout.length);
  // Valid byte indices run from 0 to 31, so index 32 is refused with an exception.
  EXPECT_EQ("Acquisition Error:  Packet byte 32 is outside the 32 bytes of a control packet.",
            VoTest::MessageOf<AcquisitionException>([&] { packet.Byte(32); }));
}

TEST(ControlPacket, ReadsTheOpcodeAndTheLittleEndianSequenceNumberAndDumpsThem)
{
  std::vector<unsigned char> packet(32, 0);
  packet[0] = 6;
  packet[1] = 10;
  // The last packet byte is set so that the verbose dump shows where the packet ends.
  packet[31] = 0xAB;
  VoTest::MemoryStore store(ControlElement(packet, 7));
  ControlPacket const control(store.OpenElement(0, 44), 1);
  EXPECT_EQ(6, control.Opcode());
  EXPECT_EQ(7u, control.SequenceNumber());

  std::ostringstream brief;
  control.Dump(brief, false);
  EXPECT_EQ("================ Control ================\n Opcode = 6\n Sequence Number = 7\n",
            brief.str());

  std::ostringstream verbose;
  control.Dump(verbose, true);
  // The verbose line gives bytes 1 to 31 as two lowercase hex digits each, with no separators:
  // "0a" for byte 1, 58 zeros for bytes 2 to 30, and "ab" for byte 31, which makes 62 characters.
  std::string const bytesLine = "0a" + std::string(58, '0') + "ab";
  EXPECT_EQ("================ Control ================\n Opcode = 6\n Sequence Number = 7\n" +
                bytesLine + "\n",
            verbose.str());
  EXPECT_EQ(62u, bytesLine.size());
  // The stream's own settings come back.
  verbose.str("");
  // After the dump, the stream prints decimal again with space fill, so no hex or zero-fill
  // setting is left on it.
  verbose << std::setw(5) << 255 << ' ' << 1.5;
  EXPECT_EQ("  255 1.5", verbose.str());
}

TEST(ControlPacket, ShortPayloadsWrongVersionsAndDetachedCopiesAreRefused)
{
  // A 28-byte element: 20 payload bytes.
  std::vector<unsigned char> bytes = ControlElement({6}, 1);
  // With a size of 28, the payload after the 8-byte header is 20 bytes, short of the 32 packet
  // bytes plus the 4-byte sequence number.
  bytes[0] = 28;
  VoTest::MemoryStore store(bytes);
  EXPECT_EQ(
      "Acquisition Error:  Control packet Block0Segment0Buffer0 has a payload of 20 bytes; a "
      "control packet needs 36.",
      VoTest::MessageOf<AcquisitionException>([&] { ControlPacket(store.OpenElement(0, 28), 1); }));
  // With the same short element, version 2 gives the version error instead of the payload error.
  EXPECT_EQ(
      "Acquisition Error:  Version support is not implemented for this class.",
      VoTest::MessageOf<AcquisitionException>([&] { ControlPacket(store.OpenElement(0, 28), 2); }));

  VoTest::MemoryStore whole(ControlElement({6}, 1));
  ControlPacket const control(whole.OpenElement(0, 44), 1);
  // The clone is not attached to any segment lock, so reading from it throws until a lock is
  // attached.
  boost::shared_ptr<ControlPacket> const copy = control.Clone();
  EXPECT_EQ(
      "Acquisition Error:  Error accessing storage element buffer, not attached to underlying "
      "resource.",
      VoTest::MessageOf<AcquisitionException>([&] { copy->Opcode(); }));
  // Attaching a reading lock at offset 0 makes the clone see the same bytes as the original.
  copy->Element()->Attach(whole.segment->CreateStorageSegmentLock(0, true));
  EXPECT_EQ(6, copy->Opcode());
}

}  // namespace
