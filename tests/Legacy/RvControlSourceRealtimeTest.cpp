// Realtime updates of a built control: the packet kept for the next delta test, the auto-NEX
// count of every update, and the scale and slice plane of updates that change something.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/SliceInfoTable.h"
#include "Control/RealtimeUpdate.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "Legacy/RvRealtimeUpdate.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using VoRecon::SliceInfoTable;
using VoRecon::Legacy::RvControlSource;
using VoRecon::Legacy::RvRealtimeUpdate;
using VoTest::BadCastException;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::Control;
using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::DataOf;
using VoTest::ErrorOf;
using VoTest::Has;
using VoTest::MessageOf;
using VoTest::P;
using VoTest::ReconException;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;

// A packet of the given auto-NEX count and divisor whose plane is the square of side 200 mm
// at height z, rotated by `degrees`, with the transpose code 0.
_RSP_RECN_STRUCTURE Packet(int nexCount = 2, float divisor = 2.0f, float z = 10.0f,
                           int degrees = 90)
{
  // The packet is zeroed first so that fields and padding not set below are equal from one call to
  // the next; the byte compare of the stored copy and the delta test both depend on that.
  _RSP_RECN_STRUCTURE packet;
  std::memset(static_cast<void*>(&packet), 0, sizeof(packet));
  packet.auto_nex_count = nexCount;
  packet.rational_scaling_divisor = divisor;
  packet.rotation_degrees = degrees;
  packet.transpose_code = 0;
  // Upper left (-100, 100), upper right (100, 100) and lower left (-100, -100) span a square of
  // side 200 mm, all at height z.
  float const corners[3][3] = {{-100.0f, 100.0f, z}, {100.0f, 100.0f, z}, {-100.0f, -100.0f, z}};
  std::memcpy(packet.upper_left, corners[0], sizeof(packet.upper_left));
  std::memcpy(packet.upper_right, corners[1], sizeof(packet.upper_right));
  std::memcpy(packet.lower_left, corners[2], sizeof(packet.lower_left));
  // FirstUpdateOfABuiltControl expects update.Counter() to read 77 after the update, so this word
  // is what the counter reports.
  packet.closing_word = 77;
  return packet;
}

// The packet with all nine corner coordinates 0: no plane.
_RSP_RECN_STRUCTURE WithoutPlane(_RSP_RECN_STRUCTURE packet)
{
  // Zeroing all three corners is the case that NexCountDivisorAndPlane expects to leave the
  // SliceTable param untouched.
  std::memset(packet.upper_left, 0, sizeof(packet.upper_left));
  std::memset(packet.upper_right, 0, sizeof(packet.upper_right));
  std::memset(packet.lower_left, 0, sizeof(packet.lower_left));
  return packet;
}

// What an update reads and replaces, as a build leaves it.
ControlPointer BuiltControl(int slices = 4, int acquisitions = 1)
{
  // The values an update reads: auto-NEX 1, initial and current scale 0.5, the slice and
  // acquisition counts that size the new table, and an empty SliceInfoTable that an update may
  // replace.
  return ControlWith({P("ReconAutoNexingCount", 1), P("InitialRationalScalingFactor", 0.5f),
                      P("RationalScalingFactor", 0.5f), P("NumSlices", slices),
                      P("NumAcquisitions", acquisitions), P("SliceTable", SliceInfoTable())});
}

void Update(RvControlSource const& source, Control& control, RvRealtimeUpdate& update)
{
  // The call goes through a ControlSource reference, so the update is dispatched the way a caller
  // that holds only the base interface would dispatch it.
  VoRecon::Control::ControlSource const& base = source;
  base.UpdateProcessingControl(control, update);
}

TEST(RealtimeUpdate, FirstUpdateOfABuiltControl)
{
  SyntheticPfile const scan = BaseScan();
  RvControlSource const source(DataOf(scan));
  // Build supplies the full parameter set, unlike BuiltControl, so this case checks an update
  // applied to a real build.
  ControlPointer const control = Build(scan);
  float const initial = control->ValueStrict<float>("InitialRationalScalingFactor");
  RvRealtimeUpdate update(7, Packet(4, 2.0f, 10.0f, 180));
  // The capture is created just before the update, so the snapshot message below comes from this
  // call.
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  Update(source, *control, update);

  EXPECT_THAT(trace.Bodies(), ::testing::Contains("Updating ProcessingControl for snapshot 7."));
  EXPECT_EQ(77, update.Counter());
  EXPECT_EQ(static_cast<unsigned short>(4),
            control->ValueStrict<unsigned short>("ReconAutoNexingCount"));
  EXPECT_TRUE(control->ValueStrict<bool>("HasDeltas"));
  // The divisor is 2, so the new scale is half the initial one, and the initial factor itself is
  // left as it was.
  EXPECT_FLOAT_EQ(initial / 2.0f, control->ValueStrict<float>("RationalScalingFactor"));
  EXPECT_FLOAT_EQ(initial, control->ValueStrict<float>("InitialRationalScalingFactor"));
  std::vector<char> const& stored = control->ValueStrict<std::vector<char>>("OriginalRSPStruct");
  _RSP_RECN_STRUCTURE const packet = Packet(4, 2.0f, 10.0f, 180);
  // The whole 576-byte packet is stored byte for byte, so the next update can compare against it.
  ASSERT_EQ(576u, stored.size());
  EXPECT_EQ(0, std::memcmp(stored.data(), &packet, 576));

  // Two slices of one acquisition, both in the packet's plane.
  SliceInfoTable const& table = control->ValueStrict<SliceInfoTable>("SliceTable");
  // Two slices in acquisition 0 share geometric slice 0, the single plane given by the packet.
  ASSERT_EQ(2u, table.SliceCount(0));
  for (unsigned int s = 0; s < 2; ++s)
  {
    EXPECT_EQ(0u, table.GeometricSliceNumber(0, s));
    // 180 degrees maps to Rotate180, whose raw value is 2.
    EXPECT_EQ(VoRecon::Rotation::Rotate180, table.SliceOrientation(0, s).RotationType());
    EXPECT_EQ(2, table.SliceOrientation(0, s).RawRotate());
    EXPECT_EQ(VoRecon::Transpose::Code0, table.SliceOrientation(0, s).TransposeType());
    EXPECT_TRUE(table.SliceShifts(0, s) ==
                VoRecon::Point3D(0.0f, 0.0f, 0.0f, VoRecon::Point3D::Units::Millimeters));
    // With no shift and a frequency axis scale of 1, only the packet's plane and rotation reach
    // the table.
    EXPECT_FLOAT_EQ(1.0f, table.FrequencyAxisScale(0, s));
  }
  float const ul[3] = {-100.0f, 100.0f, 10.0f};
  float const ur[3] = {100.0f, 100.0f, 10.0f};
  float const ll[3] = {-100.0f, -100.0f, 10.0f};
  EXPECT_TRUE(table.SliceCorners(0, 1) ==
              VoRecon::SliceCorners(ul, ur, ll, VoRecon::Point3D::Units::Millimeters));
}

TEST(RealtimeUpdate, AnUpdateWithoutDeltasChangesTheNexCountOnly)
{
  RvControlSource const source(DataOf(BaseScan()));
  ControlPointer const control = BuiltControl();
  // The first update stores Packet(3), which becomes the previous packet that the second update is
  // compared with.
  RvRealtimeUpdate first(1, Packet(3));
  Update(source, *control, first);
  float const scale = control->ValueStrict<float>("RationalScalingFactor");
  auto const table = control->Get("SliceTable");

  // Only the prologue, the word at 216 and the closing word differ.
  _RSP_RECN_STRUCTURE packet = Packet(3);
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(&packet);
  // The six bytes are the bounds of the three ranges that DeltaTestIgnoresThreeRanges shows are
  // ignored: 0 to 15, 216 to 219 and 572 to 575.
  for (int b : {0, 15, 216, 219, 572, 575})
  {
    bytes[b] = 0x5a;
  }
  // The divisor is written after the byte edits so that it matches the first packet's value, 2.
  packet.rational_scaling_divisor = 2.0f;
  // The count is reset to an int 1 so the assertion below shows that an update without deltas
  // still writes the packet's count of 3.
  control->Erase("ReconAutoNexingCount");
  control->Add(boost::make_shared<VoRecon::Control::Param>("ReconAutoNexingCount", 1));
  RvRealtimeUpdate second(2, packet);
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  Update(source, *control, second);
  EXPECT_THAT(trace.Bodies(),
              ::testing::Contains(
                  "Skipping RTIA update for snapshot 2. There aren't any deltas versus previous."));
  EXPECT_FALSE(control->ValueStrict<bool>("HasDeltas"));
  EXPECT_EQ(66, control->Get("HasDeltas")->Type());
  // Without deltas the scale keeps the value from the first update rather than being divided a
  // second time.
  EXPECT_FLOAT_EQ(scale, control->ValueStrict<float>("RationalScalingFactor"));
  // The SliceTable param is compared by pointer, so this checks that it was not replaced at all.
  EXPECT_EQ(table, control->Get("SliceTable"));
  EXPECT_EQ(static_cast<unsigned short>(3),
            control->ValueStrict<unsigned short>("ReconAutoNexingCount"));
  // The newest packet is the next update's previous one.
  std::vector<char> const& stored = control->ValueStrict<std::vector<char>>("OriginalRSPStruct");
  // Byte 216 lies in an ignored range, yet the stored copy holds the new 0x5a, so the latest
  // packet is always kept.
  EXPECT_EQ(0x5a, static_cast<unsigned char>(stored[216]));
}

TEST(RealtimeUpdate, NexCountDivisorAndPlane)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    char const* what;
    _RSP_RECN_STRUCTURE packet;
    int slices;
    int acquisitions;
    unsigned short nexCount;
    float scale;      // NaN: not a number expected
    int tableSlices;  // -1: the table is not replaced
    VoRecon::Rotation rotation;
  };
  Case const cases[] = {
      {"count 0 counts as 1, divisor 0 keeps the scale", Packet(0, 0.0f), 4, 1, 1, 0.5f, 4,
       VoRecon::Rotation::Rotate90},
      {"12 slices in 3 acquisitions", Packet(4, 2.0f), 12, 3, 4, 0.25f, 4,
       VoRecon::Rotation::Rotate90},
      {"2 slices in 3 acquisitions: an empty table", Packet(4, 2.0f), 2, 3, 4, 0.25f, 0,
       VoRecon::Rotation::Rotate90},
      {"no acquisitions: the plane stays", Packet(4, 2.0f), 2, 0, 4, 0.25f, -1,
       VoRecon::Rotation::Rotate90},
      {"no corners: the plane stays", WithoutPlane(Packet(4, 4.0f, 0.0f, 270)), 4, 1, 4, 0.125f, -1,
       VoRecon::Rotation::Rotate90},
      {"45 degrees is no rotation", Packet(4, 2.0f, 10.0f, 45), 1, 1, 4, 0.25f, 1,
       VoRecon::Rotation::Rotate0},
      {"270 degrees", Packet(4, 2.0f, 10.0f, 270), 1, 1, 4, 0.25f, 1, VoRecon::Rotation::Rotate270},
      {"a divisor that is not a number", Packet(4, nan), 1, 1, 4, nan, 1,
       VoRecon::Rotation::Rotate90},
  };
  RvControlSource const source(DataOf(BaseScan()));
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    ControlPointer const control = BuiltControl(c.slices, c.acquisitions);
    auto const table = control->Get("SliceTable");
    RvRealtimeUpdate update(3, c.packet);
    Update(source, *control, update);
    EXPECT_EQ(c.nexCount, control->ValueStrict<unsigned short>("ReconAutoNexingCount"));
    float const scale = control->ValueStrict<float>("RationalScalingFactor");
    if (std::isnan(c.scale))
    {
      EXPECT_TRUE(std::isnan(scale));
    }
    else
    {
      EXPECT_FLOAT_EQ(c.scale, scale);
    }
    if (c.tableSlices < 0)
    {
      // Same pointer means the table param was left in place.
      EXPECT_EQ(table, control->Get("SliceTable"));
      continue;
    }
    SliceInfoTable const& replaced = control->ValueStrict<SliceInfoTable>("SliceTable");
    EXPECT_EQ(static_cast<unsigned int>(c.tableSlices), replaced.SliceCount());
    if (c.tableSlices > 0)
    {
      // Every slice of the new table shares the packet's one plane, so one geometric location is
      // expected.
      EXPECT_EQ(1u, replaced.GeometricSliceLocations());
      EXPECT_EQ(c.rotation, replaced.SliceOrientation(0).RotationType());
    }
  }
}

TEST(RealtimeUpdate, RefusedUpdates)
{
  RvControlSource const source(DataOf(BaseScan()));
  VoRecon::Control::ControlSource const& base = source;

  // Another kind of update: nothing changes.
  ControlPointer const control = BuiltControl();
  VoRecon::Control::RealtimeUpdate plain(5);
  // An update that is not an RvRealtimeUpdate fails its cast before anything is stored.
  EXPECT_THAT(ErrorOf<BadCastException>([&] { base.UpdateProcessingControl(*control, plain); }),
              HasSubstr("Failed to cast"));
  EXPECT_FALSE(Has(*control, "OriginalRSPStruct"));

  // An auto-NEX count out of range fails after the packet is kept.
  for (int count : {-1, 70000})
  {
    SCOPED_TRACE(count);
    ControlPointer const target = BuiltControl();
    RvRealtimeUpdate update(6, Packet(count));
    EXPECT_THAT(ErrorOf([&] { base.UpdateProcessingControl(*target, update); }),
                HasSubstr(count < 0 ? "negative overflow" : "positive overflow"));
    // The failure comes after the packet is stored and HasDeltas is set, while the old int count
    // of 1 survives.
    EXPECT_TRUE(Has(*target, "OriginalRSPStruct"));
    EXPECT_TRUE(target->ValueStrict<bool>("HasDeltas"));
    EXPECT_EQ(1, target->ValueStrict<int>("ReconAutoNexingCount"));
  }

  // An update without a packet, and a previous packet of another size.
  RvRealtimeUpdate empty;
  EXPECT_THAT(MessageOf<ReconException>([&] { base.UpdateProcessingControl(*control, empty); }),
              HasSubstr("The realtime update of snapshot 0 carries no realtime packet."));
  ControlPointer const shortPacket = BuiltControl();
  // A stored previous packet of 568 bytes cannot be compared with a 576-byte packet, so the update
  // is refused.
  shortPacket->Add(
      boost::make_shared<VoRecon::Control::Param>("OriginalRSPStruct", std::vector<char>(568)));
  RvRealtimeUpdate update(8, Packet());
  EXPECT_THAT(
      MessageOf<ReconException>([&] { base.UpdateProcessingControl(*shortPacket, update); }),
      HasSubstr("OriginalRSPStruct holds 568 bytes, a realtime packet has 576"));
}

TEST(RealtimeUpdate, DeltaTestIgnoresThreeRanges)
{
  RvControlSource const source(DataOf(BaseScan()));
  // An empty control is enough here: the delta test is called directly, without a stored packet.
  ControlPointer const control = Control::Create();
  _RSP_RECN_STRUCTURE const previous = Packet();
  struct Case
  {
    int byte;
    bool delta;
  };
  Case const cases[] = {{0, false},   {15, false},  {16, true},  {215, true},
                        {216, false}, {219, false}, {220, true}, {340, true},
                        {571, true},  {572, false}, {575, false}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.byte);
    _RSP_RECN_STRUCTURE current = previous;
    // Flipping the lowest bit of one byte at a time checks each edge of the ignored ranges 0 to
    // 15, 216 to 219 and 572 to 575, together with bytes just outside them.
    reinterpret_cast<unsigned char*>(&current)[c.byte] ^= 0x01;
    EXPECT_EQ(c.delta, source.RspValuesHaveDelta(*control, current, previous));
  }
  // Identical packets never count as a delta.
  EXPECT_FALSE(source.RspValuesHaveDelta(*control, previous, previous));
}

// The refinement slot runs last, after the base updates.
class RefiningSource : public RvControlSource
{
public:
  using RvControlSource::RvControlSource;
  void RefineUpdatedProcessingControl(ProcessingControl& control,
                                      RvRealtimeUpdate const& update) const override
  {
    // The snapshot is recorded so the test can see that this hook received the same update.
    CreateAndAddParam(control, "RefinedSnapshot", update.SnapshotID());
    // The scale is read when this hook runs; seeing 0.25 rather than 0.5 shows the base update has
    // already divided it.
    CreateAndAddParam(control, "RefinedScale", control.ValueStrict<float>("RationalScalingFactor"));
  }
};

TEST(RealtimeUpdate, RefinementRunsLast)
{
  RefiningSource const source(DataOf(BaseScan()));
  ControlPointer const control = BuiltControl();
  RvRealtimeUpdate update(9, Packet());
  Update(source, *control, update);
  EXPECT_EQ(9u, control->ValueStrict<unsigned int>("RefinedSnapshot"));
  // 0.25 is the built 0.5 divided by Packet's default divisor of 2.
  EXPECT_FLOAT_EQ(0.25f, control->ValueStrict<float>("RefinedScale"));
}

}  // namespace
