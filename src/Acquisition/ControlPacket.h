// A packet of the scanner's acquisition control stream as the storage keeps it: the 32 packet
// bytes and the sequence number under which the packet was saved. The raw packet is viewed
// through the typed layouts that this system interprets; the layouts are tables of fields read
// by one routine.
#pragma once

#include <cstdint>
#include <iosfwd>

#include <boost/shared_ptr.hpp>

#include "Acquisition/Core/StorageElement.h"

namespace VoRecon
{
namespace Acquisition
{

// The 16-bit value high * 256 + low: packet fields are stored high byte first.
std::uint16_t GetPacketValue(unsigned char high, unsigned char low);

// One field of a packet layout: its first byte, counted from the opcode as byte 0, and its
// width, one byte or two bytes with the high byte first.
struct PacketField
{
  char const* name;
  unsigned int offset;
  unsigned int width;
};

// A typed layout: the opcode it belongs to and the number of bytes it spans.
struct PacketLayout
{
  char const* name;
  std::uint8_t opcode;
  unsigned int length;
};

// The 32 bytes of one packet; byte 0 is the opcode. A view: the bytes belong to the element.
class BaseControlPacket
{
public:
  static constexpr unsigned int Size = 32;

  // A view of the 32 bytes at the address.
  explicit BaseControlPacket(unsigned char const* bytes) : myBytes(bytes) {}

  std::uint8_t Opcode() const { return myBytes[0]; }
  // The byte at the index; an index outside the packet fails.
  std::uint8_t Byte(unsigned int index) const;
  // The field's value; a field outside the packet fails.
  std::uint32_t Field(PacketField const& field) const;
  unsigned char const* Bytes() const { return myBytes; }

  // The same bytes as layout T. Neither the opcode nor the length is checked: the caller tests
  // the opcode first.
  template <class T>
  T As() const
  {
    return T(*this);
  }

private:
  unsigned char const* myBytes;
};

// Opcode 0: moves the acquisition on to the next scan.
class ScanControlPacket
{
public:
  static constexpr PacketLayout Layout{"ScanControlPacket", 0, 4};
  static constexpr PacketField ScanControlBitMask{"scanControlBitMask", 1, 1};

  explicit ScanControlPacket(BaseControlPacket const& packet) : myPacket(packet) {}
  std::uint8_t scanControlBitMask() const;

private:
  BaseControlPacket myPacket;
};

// Opcode 6: announces the frames of one slice.
class HyperFrameControlPacket
{
public:
  static constexpr PacketLayout Layout{"HyperFrameControlPacket", 6, 13};
  static constexpr PacketField SliceNumber{"sliceNumber", 5, 2};
  static constexpr PacketField FrameCount{"frameCount", 11, 2};

  explicit HyperFrameControlPacket(BaseControlPacket const& packet) : myPacket(packet) {}
  // The slice within the acquisition.
  std::uint16_t sliceNumber() const;
  // The number of data frames that follow the packet.
  std::uint16_t frameCount() const;

private:
  BaseControlPacket myPacket;
};

// Opcode 14: the hyperframe packet of diffusion acquisitions, with the same fields.
class DiffusionHyperFrameControlPacket
{
public:
  static constexpr PacketLayout Layout{"DiffusionHyperFrameControlPacket", 14, 18};
  static constexpr PacketField SliceNumber{"sliceNumber", 5, 2};
  static constexpr PacketField FrameCount{"frameCount", 11, 2};

  explicit DiffusionHyperFrameControlPacket(BaseControlPacket const& packet) : myPacket(packet) {}
  std::uint16_t sliceNumber() const;
  std::uint16_t frameCount() const;

private:
  BaseControlPacket myPacket;
};

// The typed element over a stored packet. Payload: the 32 packet bytes, then the sequence
// number as an unsigned 32-bit little-endian value.
class ControlPacket : public DataElement
{
public:
  static constexpr unsigned int PayloadBytes = 36;
  static constexpr unsigned int SequenceNumberOffset = 32;

  ControlPacket();
  // A view over a newly allocated element.
  explicit ControlPacket(boost::shared_ptr<StorageElement> const& element);
  // A view over a stored element: the version must be 1 and the payload hold 36 bytes.
  ControlPacket(boost::shared_ptr<StorageElement> const& element, unsigned int version);
  ~ControlPacket() override;

  std::uint8_t Opcode() const;
  BaseControlPacket Packet() const;
  std::uint32_t SequenceNumber() const;
  void SequenceNumber(std::uint32_t number);

  // A packet over a detached copy of the storage element.
  boost::shared_ptr<ControlPacket> Clone() const;

  // The heading, the opcode and sequence-number lines and, when verbose, packet bytes 1 to 31
  // in hexadecimal.
  std::ostream& Dump(std::ostream& stream, bool verbose) const;

private:
  // The payload, once its stored size is known to hold a packet.
  unsigned char* Payload() const;
};

}  // namespace Acquisition
}  // namespace VoRecon
