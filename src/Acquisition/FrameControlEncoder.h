// The rule, per opcode, of how many data frames follow a control packet: a fixed number, or
// the sum of one or more packet fields of one or two bytes (two bytes high byte first).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>

namespace VoRecon
{
namespace Acquisition
{

class BaseControlPacket;

class FrameControlEncoder
{
public:
  enum class ByteCount : std::int32_t
  {
    One = 1,  // one byte
    Two = 2   // two bytes, the byte at the offset the high one
  };

  // One opcode's rule. A new rule is fixed with the count 0.
  class FrameCount
  {
  public:
    FrameCount();
    FrameCount(FrameCount const& other);
    FrameCount& operator=(FrameCount const& other);
    virtual ~FrameCount();

    // A fixed rule.
    void Set(std::uint32_t count);
    // A counting rule over one field; the byte count is checked only when counting.
    void Set(std::uint32_t offset, ByteCount byteCount);
    // A counting rule over several fields: the vectors must have the same length and hold
    // byte counts of 1 or 2 only.
    void Set(std::vector<std::uint32_t> const& offsets, std::vector<ByteCount> const& byteCounts);

    // The number of frames that the packet announces.
    std::uint32_t Count(BaseControlPacket const& packet) const;

    bool IsFixed() const { return myFixed; }
    std::uint32_t FixedCount() const { return myFixedCount; }
    std::vector<std::uint32_t> const& Offsets() const { return myOffsets; }
    std::vector<ByteCount> const& ByteCounts() const { return myByteCounts; }

    // Fixed flag, fixed count, offsets, byte counts; compiled for the binary archives.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

  private:
    bool myFixed;
    std::uint32_t myFixedCount;
    std::vector<std::uint32_t> myOffsets;
    std::vector<ByteCount> myByteCounts;
  };

  FrameControlEncoder();
  virtual ~FrameControlEncoder();

  // Each registers a rule for an opcode that has none yet; a second registration of an opcode
  // changes nothing. Offsets count from the opcode as byte 0 and must leave the field within
  // the 32 packet bytes, after the opcode; a refused rule changes nothing.
  void AddFrameOpcode(std::uint8_t opcode, std::uint32_t count);
  void AddFrameOpcode(std::uint8_t opcode, std::uint32_t offset, ByteCount byteCount);
  void AddFrameOpcode(std::uint8_t opcode, std::vector<std::uint32_t> const& offsets,
                      std::vector<ByteCount> const& byteCounts);

  // Whether the packet's opcode has a rule.
  bool IsFrameControl(BaseControlPacket const& packet) const;
  // The frames that the packet announces; 0 for an opcode without a rule.
  std::uint32_t Count(BaseControlPacket const& packet) const;

  std::map<std::uint8_t, FrameCount> const& Rules() const { return myRules; }

  // The rule map; compiled for the binary archives.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  void Add(std::uint8_t opcode, FrameCount const& rule);

  std::map<std::uint8_t, FrameCount> myRules;
};

}  // namespace Acquisition
}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::Acquisition::FrameControlEncoder, 0)
BOOST_CLASS_VERSION(VoRecon::Acquisition::FrameControlEncoder::FrameCount, 0)
BOOST_CLASS_EXPORT_KEY2(VoRecon::Acquisition::FrameControlEncoder,
                        "VoRecon::Acquisition::FrameControlEncoder")
BOOST_CLASS_EXPORT_KEY2(VoRecon::Acquisition::FrameControlEncoder::FrameCount,
                        "VoRecon::Acquisition::FrameControlEncoder::FrameCount")
