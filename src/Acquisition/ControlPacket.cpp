/*
 * Gives typed access to stored control packets. ControlPacket checks that an element's payload
 * holds the 36 bytes of a packet plus its sequence number, and BaseControlPacket is a view of the
 * first 32 of those bytes. The typed layouts read their fields through BaseControlPacket::Field,
 * which checks each field's range. Every ControlPacket accessor goes through Payload, so a short
 * payload fails on first use instead of being read past its end.
 */
#include "Acquisition/ControlPacket.h"

#include <iomanip>
#include <ostream>

#include <boost/make_shared.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/ByteOrder.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

std::uint16_t GetPacketValue(unsigned char high, unsigned char low)
{
  // The sum is formed in unsigned arithmetic before narrowing, and the largest result, 255 * 256 +
  // 255 = 65535, still fits; high 0x01 and low 0x2C give 256 + 44 = 300.
  return static_cast<std::uint16_t>(high * 256u + low);
}

std::uint8_t BaseControlPacket::Byte(unsigned int index) const
{
  // Valid indices are 0 to 31. Index 32 fails even though the payload continues there with the
  // sequence number.
  if (index >= Size)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Packet byte %u is outside the %u bytes of a control packet.", index,
                               Size, false);
  }
  return myBytes[index];
}

std::uint32_t BaseControlPacket::Field(PacketField const& field) const
{
  // Only one- and two-byte fields that end within the packet pass. SliceNumber, at offset 5 with
  // width 2, spans bytes 5 and 6 and passes; offset 31 with width 2 would end at byte 33 and fail.
  if (field.width < 1 || field.width > 2 || field.offset + field.width > Size)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Packet field %s of %u bytes at byte %u is outside the %u bytes of "
                               "a control packet.",
                               field.name, field.width, field.offset, Size, false);
  }
  return ReadBigEndianField(myBytes + field.offset, field.width);
}

std::uint8_t ScanControlPacket::scanControlBitMask() const
{
  // The field is one byte wide, so narrowing to 8 bits loses nothing; the two-byte fields below
  // fit their 16-bit results the same way.
  return static_cast<std::uint8_t>(myPacket.Field(ScanControlBitMask));
}

std::uint16_t HyperFrameControlPacket::sliceNumber() const
{
  return static_cast<std::uint16_t>(myPacket.Field(SliceNumber));
}

std::uint16_t HyperFrameControlPacket::frameCount() const
{
  return static_cast<std::uint16_t>(myPacket.Field(FrameCount));
}

std::uint16_t DiffusionHyperFrameControlPacket::sliceNumber() const
{
  return static_cast<std::uint16_t>(myPacket.Field(SliceNumber));
}

std::uint16_t DiffusionHyperFrameControlPacket::frameCount() const
{
  return static_cast<std::uint16_t>(myPacket.Field(FrameCount));
}

ControlPacket::ControlPacket() {}

ControlPacket::ControlPacket(boost::shared_ptr<StorageElement> const& element)
    : DataElement(element)
{
}

ControlPacket::ControlPacket(boost::shared_ptr<StorageElement> const& element, unsigned int version)
    : DataElement(element)
{
  // The version is checked before the payload size, so an element of another version fails with
  // the version error first.
  StorageElement::CheckVersion(version);
  // Called only for its check, so that a stored element too short to hold a packet fails at
  // construction rather than at the first read.
  Payload();
}

ControlPacket::~ControlPacket() {}

std::uint8_t ControlPacket::Opcode() const
{
  return Payload()[0];
}

BaseControlPacket ControlPacket::Packet() const
{
  return BaseControlPacket(Payload());
}

std::uint32_t ControlPacket::SequenceNumber() const
{
  // The sequence number is little-endian at payload bytes 32 to 35, unlike the packet fields,
  // which are stored high byte first.
  return ReadLittleEndian<std::uint32_t>(Payload() + SequenceNumberOffset);
}

void ControlPacket::SequenceNumber(std::uint32_t number)
{
  WriteLittleEndian(Payload() + SequenceNumberOffset, number);
}

boost::shared_ptr<ControlPacket> ControlPacket::Clone() const
{
  // A packet without an element clones to a packet without one, instead of failing.
  boost::shared_ptr<StorageElement> const element =
      Element() ? Element()->Clone() : boost::shared_ptr<StorageElement>();
  return boost::make_shared<ControlPacket>(element);
}

std::ostream& ControlPacket::Dump(std::ostream& stream, bool verbose) const
{
  unsigned char const* const payload = Payload();
  stream << "================ Control ================" << std::endl;
  stream << " Opcode = " << static_cast<unsigned int>(payload[0]) << std::endl;
  stream << " Sequence Number = " << SequenceNumber() << std::endl;
  if (verbose)
  {
    // The stream's flags, fill and width are saved and restored, so that the hex output does not
    // change how the caller's later output is formatted.
    std::ios_base::fmtflags const flags = stream.flags();
    char const fill = stream.fill();
    std::streamsize const width = stream.width();
    // Starts at 1 because the opcode in byte 0 is already printed in decimal. Each byte prints as
    // two hex digits: 10 becomes 0a, and 255 becomes ff.
    for (unsigned int i = 1; i < BaseControlPacket::Size; ++i)
    {
      stream << std::hex << std::setw(2) << std::setfill('0')
             << static_cast<unsigned int>(payload[i]);
    }
    stream.flags(flags);
    stream.fill(fill);
    stream.width(width);
    stream << std::endl;
  }
  return stream;
}

unsigned char* ControlPacket::Payload() const
{
  std::uint32_t const size = PayloadSize();
  // A payload of 35 bytes or fewer fails. A larger one is accepted, and only its first 36 bytes
  // are ever used.
  if (size < PayloadBytes)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Control packet %s has a payload of %u bytes; a control packet "
                               "needs %u.",
                               Element()->Location().AsString(), size, PayloadBytes, false);
  }
  return Buffer();
}

}  // namespace Acquisition
}  // namespace VoRecon
