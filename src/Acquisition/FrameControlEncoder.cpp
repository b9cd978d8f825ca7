/*
 * Keeps, for each opcode, a rule for how many data frames follow a control packet, and evaluates
 * that rule on a packet. A FrameCount is either a fixed number or a list of offset and byte count
 * pairs whose packet fields are added together. The field-based Set overloads check their input
 * before they replace any member, so a refused call leaves the rule as it was. The encoder builds
 * a rule and inserts it into a map keyed by opcode, where the first rule for an opcode stays.
 */
#include "Acquisition/FrameControlEncoder.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>

#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "System/Serialization/VectorLoad.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

bool IsValid(FrameControlEncoder::ByteCount byteCount)
{
  return byteCount == FrameControlEncoder::ByteCount::One ||
         byteCount == FrameControlEncoder::ByteCount::Two;
}

unsigned int Number(FrameControlEncoder::ByteCount byteCount)
{
  return static_cast<unsigned int>(byteCount);
}

// A field must lie after the opcode and within the packet. A byte count that is not valid is
// refused when the rule counts; its field is placed as one byte.
void CheckOffset(std::uint32_t offset, FrameControlEncoder::ByteCount byteCount)
{
  // With Two, the highest allowed offset is Size - 2, so the field's second byte is the packet's
  // last byte, Size - 1; offset 0 holds the opcode and is always refused.
  std::uint32_t const width = IsValid(byteCount) ? Number(byteCount) : 1;
  if (offset < 1 || offset > BaseControlPacket::Size - width)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Offset %u with ByteCount %u is outside the packet bytes 1 to %u.",
                               offset, Number(byteCount), BaseControlPacket::Size - 1, false);
  }
}

}  // namespace

FrameControlEncoder::FrameCount::FrameCount() : myFixed(true), myFixedCount(0) {}

FrameControlEncoder::FrameCount::FrameCount(FrameCount const& other) = default;

FrameControlEncoder::FrameCount& FrameControlEncoder::FrameCount::operator=(
    FrameCount const& other) = default;

FrameControlEncoder::FrameCount::~FrameCount() {}

void FrameControlEncoder::FrameCount::Set(std::uint32_t count)
{
  myFixed = true;
  myFixedCount = count;
  // A fixed rule keeps no fields, so serializing it writes empty vectors.
  myOffsets.clear();
  myByteCounts.clear();
}

void FrameControlEncoder::FrameCount::Set(std::uint32_t offset, ByteCount byteCount)
{
  // The check runs first, so a refused offset leaves the previous rule intact.
  CheckOffset(offset, byteCount);
  myFixed = false;
  myFixedCount = 0;
  myOffsets.assign(1, offset);
  myByteCounts.assign(1, byteCount);
}

void FrameControlEncoder::FrameCount::Set(std::vector<std::uint32_t> const& offsets,
                                          std::vector<ByteCount> const& byteCounts)
{
  // Every check runs before any member changes. Empty vectors pass and make a counting rule that
  // always yields 0.
  if (offsets.size() != byteCounts.size())
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "offsets and byteCounts vectors must be the same size", false);
  }
  for (ByteCount const byteCount : byteCounts)
  {
    if (!IsValid(byteCount))
    {
      throw AcquisitionException(VO_CODE_LOCATION, "Invalid ByteCount value %u", Number(byteCount),
                                 false);
    }
  }
  for (std::size_t i = 0; i < offsets.size(); ++i)
  {
    CheckOffset(offsets[i], byteCounts[i]);
  }
  myFixed = false;
  myFixedCount = 0;
  myOffsets = offsets;
  myByteCounts = byteCounts;
}

std::uint32_t FrameControlEncoder::FrameCount::Count(BaseControlPacket const& packet) const
{
  if (myFixed)
  {
    return myFixedCount;
  }
  // The checks repeat here because the single-field Set keeps an invalid byte count, and a loaded
  // archive restores the members without going through Set.
  if (myOffsets.size() != myByteCounts.size())
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "offsets and byteCounts vectors must be the same size", false);
  }
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < myOffsets.size(); ++i)
  {
    if (!IsValid(myByteCounts[i]))
    {
      throw AcquisitionException(VO_CODE_LOCATION, "Invalid ByteCount value %u",
                                 Number(myByteCounts[i]), false);
    }
    PacketField const field{"frame count", myOffsets[i], Number(myByteCounts[i])};
    // Field values are added, not joined as bytes: offsets {3, 5} with {One, Two} give the byte at
    // 3 plus the two-byte value at 5 and 6.
    sum += packet.Field(field);
  }
  return sum;
}

template <class Archive>
void FrameControlEncoder::FrameCount::serialize(Archive& archive, unsigned int)
{
  // Reading must follow the same member order as writing, because binary archives store no names.
  archive& boost::serialization::make_nvp("Fixed", myFixed);
  archive& boost::serialization::make_nvp("FixedCount", myFixedCount);
  VoSystem::SerializeVector(archive, "Offsets", myOffsets);
  VoSystem::SerializeVector(archive, "ByteCounts", myByteCounts);
}

FrameControlEncoder::FrameControlEncoder() {}

FrameControlEncoder::~FrameControlEncoder() {}

void FrameControlEncoder::AddFrameOpcode(std::uint8_t opcode, std::uint32_t count)
{
  FrameCount rule;
  // Set may throw before Add is reached, so a refused rule never enters the map.
  rule.Set(count);
  Add(opcode, rule);
}

void FrameControlEncoder::AddFrameOpcode(std::uint8_t opcode, std::uint32_t offset,
                                         ByteCount byteCount)
{
  FrameCount rule;
  rule.Set(offset, byteCount);
  Add(opcode, rule);
}

void FrameControlEncoder::AddFrameOpcode(std::uint8_t opcode,
                                         std::vector<std::uint32_t> const& offsets,
                                         std::vector<ByteCount> const& byteCounts)
{
  FrameCount rule;
  rule.Set(offsets, byteCounts);
  Add(opcode, rule);
}

bool FrameControlEncoder::IsFrameControl(BaseControlPacket const& packet) const
{
  // An opcode counts as a frame control even when its rule is fixed at 0.
  return myRules.count(packet.Opcode()) != 0;
}

std::uint32_t FrameControlEncoder::Count(BaseControlPacket const& packet) const
{
  std::map<std::uint8_t, FrameCount>::const_iterator const rule = myRules.find(packet.Opcode());
  // The 0 returned for a missing rule looks the same as a fixed 0, so only IsFrameControl tells
  // the two cases apart.
  return rule == myRules.end() ? 0 : rule->second.Count(packet);
}

void FrameControlEncoder::Add(std::uint8_t opcode, FrameCount const& rule)
{
  // The first registration of an opcode stays.
  myRules.insert(std::make_pair(opcode, rule));
}

template <class Archive>
void FrameControlEncoder::serialize(Archive& archive, unsigned int)
{
  archive& boost::serialization::make_nvp("FrameCounts", myRules);
}

// serialize is defined only in this file, so these two archive types are the only ones it can be
// used with.
template void FrameControlEncoder::FrameCount::serialize(boost::archive::binary_oarchive&,
                                                         unsigned int);
template void FrameControlEncoder::FrameCount::serialize(VoSystem::BinaryInputArchive&,
                                                         unsigned int);
template void FrameControlEncoder::serialize(boost::archive::binary_oarchive&, unsigned int);
template void FrameControlEncoder::serialize(VoSystem::BinaryInputArchive&, unsigned int);

}  // namespace Acquisition
}  // namespace VoRecon

// Pairs with the export keys in the header and registers both classes under those names for
// serialization through pointers.
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Acquisition::FrameControlEncoder)
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Acquisition::FrameControlEncoder::FrameCount)
