// The frame-count rules per opcode: fixed counts, summed fields, refused rules and offsets,
// and the binary archive form.
#include <cstdint>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/FrameControlEncoder.h"

namespace
{

using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::BaseControlPacket;
using VoRecon::Acquisition::FrameControlEncoder;
typedef FrameControlEncoder::ByteCount ByteCount;

// A packet of the opcode with the given bytes at their positions.
struct TestPacket
{
  // VoTest::Packet gives the packet as ints; assigning them to unsigned char keeps the low 8 bits
  // of each.
  TestPacket(int opcode, std::vector<std::pair<int, int>> const& bytes)
  {
    std::vector<int> const values = VoTest::Packet(opcode, bytes);
    this->bytes.assign(values.begin(), values.end());
  }
  BaseControlPacket Packet() const { return BaseControlPacket(bytes.data()); }
  std::vector<unsigned char> bytes;
};

TEST(FrameControlEncoder, RulesCountFixedNumbersAndFieldSums)
{
  FrameControlEncoder encoder;
  // Opcode 6 with byte 11 = 1 and byte 12 = 4, used both before and after opcode 6 gets a rule.
  TestPacket const six(6, {{11, 1}, {12, 4}});
  // With no rules yet, opcode 6 is not a frame control and counts 0.
  EXPECT_FALSE(encoder.IsFrameControl(six.Packet()));
  EXPECT_EQ(0u, encoder.Count(six.Packet()));

  // This is a fixed count of 1 for opcode 1.
  encoder.AddFrameOpcode(1, 1u);
  encoder.AddFrameOpcode(1, 2u);  // the first rule stays
  // One two-byte field at offset 11, read with the lower offset as the high byte: byte 11 = 1 and
  // byte 12 = 4 give 1 × 256 + 4 = 260.
  encoder.AddFrameOpcode(6, 11, ByteCount::Two);
  // Four one-byte fields whose values are summed: bytes 1, 2, 3 and 4 give 10.
  encoder.AddFrameOpcode(3, {5, 6, 7, 8},
                         {ByteCount::One, ByteCount::One, ByteCount::One, ByteCount::One});
  // Empty offset and byte-count lists still make a rule: opcode 9 becomes a frame control but
  // counts 0 even with bytes set.
  encoder.AddFrameOpcode(9, std::vector<std::uint32_t>(), std::vector<ByteCount>());
  EXPECT_EQ(1u, encoder.Count(TestPacket(1, {}).Packet()));
  EXPECT_EQ(260u, encoder.Count(six.Packet()));
  EXPECT_EQ(10u, encoder.Count(TestPacket(3, {{5, 1}, {6, 2}, {7, 3}, {8, 4}}).Packet()));
  EXPECT_TRUE(encoder.IsFrameControl(TestPacket(9, {}).Packet()));
  EXPECT_EQ(0u, encoder.Count(TestPacket(9, {{11, 1}, {12, 4}}).Packet()));
  // Bytes that another opcode's rule would read count nothing without a rule of its own.
  EXPECT_EQ(0u, encoder.Count(TestPacket(14, {{11, 1}, {12, 4}}).Packet()));
}

// Each refused call below throws and leaves encoder without a rule.
TEST(FrameControlEncoder, RefusedRulesChangeNothing)
{
  FrameControlEncoder encoder;
  // Offsets and byte counts are paired by position, so lists of different lengths are refused.
  EXPECT_EQ("Acquisition Error:  offsets and byteCounts vectors must be the same size",
            VoTest::MessageOf<AcquisitionException>(
                [&] {
                  encoder.AddFrameOpcode(3, {5, 6}, {ByteCount::One});
                }));
  EXPECT_EQ("Acquisition Error:  Invalid ByteCount value 3",
            VoTest::MessageOf<AcquisitionException>(
                [&] {
                  // A ByteCount outside its enumerators is refused when it comes in the list form.
                  encoder.AddFrameOpcode(3, {5, 6}, {ByteCount::One, static_cast<ByteCount>(3)});
                }));
  // Fields must lie after the opcode and within the 32 packet bytes.
  struct Row
  {
    std::uint32_t offset;
    ByteCount count;
    bool accepted;
  };
  // Byte 0 holds the opcode, so offset 0 is refused, and a field must end by byte 31. One byte at
  // 31 fits, two bytes at 30 cover bytes 30 and 31, and two bytes at 31 would reach byte 32.
  Row const rows[] = {{0, ByteCount::One, false},   {1, ByteCount::One, true},
                      {31, ByteCount::One, true},   {32, ByteCount::One, false},
                      {30, ByteCount::Two, true},   {31, ByteCount::Two, false},
                      {1000, ByteCount::Two, false}};
  for (Row const& row : rows)
  {
    SCOPED_TRACE(testing::Message() << row.offset << " " << static_cast<int>(row.count));
    // Each row gets a fresh encoder, so an accepted rule shows as exactly one rule.
    FrameControlEncoder rules;
    std::string const error = VoTest::MessageOf<AcquisitionException>(
        [&] { rules.AddFrameOpcode(6, row.offset, row.count); });
    // The row counts as accepted when the message is empty.
    EXPECT_EQ(row.accepted, error.empty()) << error;
    EXPECT_EQ(row.accepted ? 1u : 0u, rules.Rules().size());
  }
  EXPECT_EQ("Acquisition Error:  Offset 31 with ByteCount 2 is outside the packet bytes 1 to 31.",
            VoTest::MessageOf<AcquisitionException>(
                [&] {
                  // The first field is valid, but the second reaches past byte 31.
                  encoder.AddFrameOpcode(6, {5, 31}, {ByteCount::One, ByteCount::Two});
                }));
  // The three refused calls left no rule, not even one for the valid first field.
  EXPECT_TRUE(encoder.Rules().empty());
}

TEST(FrameControlEncoder, AnInvalidByteCountOfASingleFieldFailsWhenCounting)
{
  FrameControlEncoder encoder;
  // The single-field form takes the invalid byte count here, and it is found only when Count reads
  // the field.
  encoder.AddFrameOpcode(6, 11, static_cast<ByteCount>(3));
  TestPacket const packet(6, {});
  // The rule exists, so the opcode is a frame control before any count is taken.
  EXPECT_TRUE(encoder.IsFrameControl(packet.Packet()));
  EXPECT_EQ("Acquisition Error:  Invalid ByteCount value 3",
            VoTest::MessageOf<AcquisitionException>([&] { encoder.Count(packet.Packet()); }));
}

TEST(FrameControlEncoder, RoundTripsThroughTheBinaryArchive)
{
  // Saved through boost's shared_ptr serialization, so loading makes a new encoder in loaded.
  boost::shared_ptr<FrameControlEncoder> encoder = boost::make_shared<FrameControlEncoder>();
  encoder->AddFrameOpcode(1, 1u);
  encoder->AddFrameOpcode(6, 11, ByteCount::Two);
  encoder->AddFrameOpcode(3, {5, 6}, {ByteCount::One, ByteCount::Two});
  std::ostringstream stream;
  {
    // The scope ends the archive before the stream's bytes are read out.
    boost::archive::binary_oarchive archive(stream);
    archive << encoder;
  }
  boost::shared_ptr<FrameControlEncoder> loaded;
  std::istringstream input(stream.str());
  {
    // The same bytes are loaded with the project's binary input archive rather than boost's
    // binary_iarchive.
    VoSystem::BinaryInputArchive archive(input);
    archive >> loaded;
  }
  ASSERT_TRUE(loaded);
  // There is one rule for each of opcodes 1, 6 and 3.
  ASSERT_EQ(3u, loaded->Rules().size());
  // Rules() is looked up by opcode, and the list-form rule keeps its offsets and byte counts
  // through the archive.
  FrameControlEncoder::FrameCount const& three = loaded->Rules().at(3);
  EXPECT_FALSE(three.IsFixed());
  EXPECT_EQ((std::vector<std::uint32_t>{5, 6}), three.Offsets());
  EXPECT_EQ((std::vector<ByteCount>{ByteCount::One, ByteCount::Two}), three.ByteCounts());
  EXPECT_EQ(1u, loaded->Count(TestPacket(1, {}).Packet()));
  // Byte 5 (one byte) is 7, and bytes 6 and 7 (two bytes, high first) are 1 and 2, so the count is
  // 7 + 0x0102 = 265.
  EXPECT_EQ(0x0102u + 7, loaded->Count(TestPacket(3, {{5, 7}, {6, 1}, {7, 2}}).Packet()));
}

}  // namespace
