// The EPI acquisition group: shots, multi-phase and realtime flags, extra frames, the phase
// size without them, the view order and the reference views by the ky traversal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Epi/EpiControlSourceTestSupport.h"

namespace
{

using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::DataOf;
using VoTest::EpiScan;
using VoTest::EpiSource;
using VoTest::ErrorOf;
using VoTest::Has;
using VoTest::Is;
using VoTest::P;
using VoTest::RunEpiCases;
using VoTest::RunRefusedEpiCases;
using VoTest::SyntheticPfile;
// The view order the ky traversal gives: rdb_hdr_kydir 0 maps to TopDown and 2 to BottomUp, as the
// cases below expect.
typedef EpiSource::ViewOrder ViewOrder;
typedef EpiSource::MultiPhaseOrdering Ordering;

// Each case applies header fields to a scan and expects what the group stores. The phase size
// comes out as the yres less one and less both extra frame counts, so the worked example gives 130
// - 1 - 0 - 1 = 128. A single repetition is not multi-phase, ten repetitions without diffusion
// are, and ten repetitions of a diffusion scan are not.
TEST(EpiAcquisitionGroup, Parameters)
{
  RunEpiCases({
      {"worked example: 130 views, one extra frame at the bottom",
       {{"rdb_hdr_da_yres", 130}, {"rdb_hdr_extra_frames_top", 0}, {"rdb_hdr_extra_frames_bot", 1}},
       {Is("AcquiredYRes", 128), Is("ExtraFramesTop", 0u), Is("ExtraFramesBottom", 1u)}},
      {"top-down: the reference views are the top frames",
       {{"rdb_hdr_kydir", 0}, {"rdb_hdr_extra_frames_top", 2}, {"rdb_hdr_extra_frames_bot", 0}},
       {Is("ViewOrder", ViewOrder::TopDown), Is("NumberOfReferenceViews", 2),
        Is("AcquiredYRes", 66 - 2 - 1)}},
      {"bottom-up: the reference views are the bottom frames",
       {{"rdb_hdr_kydir", 2}, {"rdb_hdr_extra_frames_top", 2}, {"rdb_hdr_extra_frames_bot", 3}},
       {Is("ViewOrder", ViewOrder::BottomUp), Is("NumberOfReferenceViews", 3),
        Is("AcquiredYRes", 66 - 2 - 1 - 3)}},
      {"shots sign-extended, one repetition, realtime bit",
       {{"rdb_hdr_ileaves", 4}, {"rdb_hdr_exec_ctrl", 1 << 10}},
       {Is("NumberOfShots", 4u), Is("IsMultiPhaseEpi", false), Is("IsRealtimeEpi", true),
        Is("MultiPhaseOrdering", Ordering::Sequential)}},
      {"ten repetitions without diffusion: multi-phase, interleaved",
       {{"rdb_hdr_reps", 10}, {"rdb_hdr_multiphase_type", 1}, {"rdb_hdr_nslices", 20}},
       {Is("IsMultiPhaseEpi", true), Is("MultiPhaseOrdering", Ordering::Interleaved),
        Is("IsRealtimeEpi", false)}},
      {"ten repetitions of a diffusion scan are not multi-phase",
       {{"rdb_hdr_reps", 10},
        {"rdb_hdr_data_collect_type1", 1 << 21},
        {"rdb_hdr_nslices", 20},
        {"rdb_hdr_numdifdirs", 9},
        {"rdb_hdr_numbvals", 1}},
       {Is("IsMultiPhaseEpi", false)}},
      {"other phase orderings are sequential",
       {{"rdb_hdr_multiphase_type", 2}},
       {Is("MultiPhaseOrdering", Ordering::Sequential)}},
  });
}

TEST(EpiAcquisitionGroup, UnsupportedTraversalsAndNegativeFrames)
{
  std::string const traversal =
      "Unsupported kspace traversal. Expected rdb_hdr_kydir to be 0 (TopDown) or 2 (BottomUp)";
  // Only kydir 0 and 2 pass. The frame counts are read as unsigned 32-bit values, so -1 is refused
  // by the range check rather than wrapped to a large count.
  RunRefusedEpiCases({
      {"kydir 1", {{"rdb_hdr_kydir", 1}}, traversal},
      {"kydir 3", {{"rdb_hdr_kydir", 3}}, traversal},
      {"kydir -1", {{"rdb_hdr_kydir", -1}}, traversal},
      {"negative top frames",
       {{"rdb_hdr_extra_frames_top", -1}},
       "Raw header has bad format: rdb_hdr_extra_frames_top is -1, outside 0 to 4294967295."},
      {"negative bottom frames",
       {{"rdb_hdr_extra_frames_bot", -1}},
       "Raw header has bad format: rdb_hdr_extra_frames_bot is -1, outside 0 to 4294967295."},
  });
}

// The group run on its own shows how far it got before refusing.
TEST(EpiAcquisitionGroup, StopsWhereTheHeaderIsRefused)
{
  // Each case records what the group should have left in the control when it throws: whether the
  // view order was added, and the phase size the control holds.
  struct Case
  {
    char const* what;
    int kydir;
    int bottom;
    bool viewOrder;
    int acquiredYRes;
  };
  Case const cases[] = {
      {"kydir 1: the view order is added, then refused", 1, 0, true, 66 - 1 - 1},
      {"kydir 3: refused without a view order", 3, 0, false, 66 - 1 - 1},
      {"negative bottom frames: refused before the phase size changes", 0, -1, false, 65},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh scan for each case, so one case's kydir and bottom frames do not carry into the
    // next.
    SyntheticPfile scan = EpiScan();
    scan.Set("rdb_hdr_rec.rdb_hdr_kydir", c.kydir)
        .Set("rdb_hdr_rec.rdb_hdr_extra_frames_bot", c.bottom);
    // The seeded values show which fields the group reached before it threw. The negative-frames
    // case keeps 65, and both kydir cases hold their newly computed 64.
    ControlPointer const control =
        ControlWith({P("AcquiredYRes", 65), P("NumberOfReferenceViews", 0)});
    EpiSource const source(DataOf(scan));
    // Only a nonempty message counts as a refusal. The checks that follow then read the partial
    // state the group left behind.
    EXPECT_NE("", ErrorOf([&] { source.AddEpiAcquisitionParams(*control, *DataOf(scan)); }));
    EXPECT_EQ(c.viewOrder, Has(*control, "ViewOrder"));
    EXPECT_EQ(c.acquiredYRes, control->ValueStrict<int>("AcquiredYRes"));
    // The reference views are stored in no case, yet the realtime flag is present in all three
    // cases, although the control was seeded without it. So the group sets it before any of the
    // checks that refuse.
    EXPECT_EQ(0, control->ValueStrict<int>("NumberOfReferenceViews"));
    EXPECT_TRUE(Has(*control, "IsRealtimeEpi"));
  }
}

}  // namespace
