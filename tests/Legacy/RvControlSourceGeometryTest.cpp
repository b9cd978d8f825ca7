// The slice geometry table: numbering with kissoffs and overlaps, phases, orientations of
// both data generations, the shift and scale checks; the projection translation and the image
// count.

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/EchoHandling.h"
#include "Common/SliceInfoTable.h"
#include "Legacy/ControlSourceTestSupport.h"

namespace
{

using VoRecon::Point3D;
using VoRecon::SliceInfoTable;
using VoRecon::Legacy::RvControlSource;
using VoTest::Apply;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::DataOf;
using VoTest::ExpectRefused;
using VoTest::MessageOf;
using VoTest::P;
using VoTest::PfileLayout;
using VoTest::ReconException;
using VoTest::Setting;
using VoTest::SyntheticPfile;
// The slice table the worker reads: each acquisition index maps to a sequence of pairs, and Passes
// fills the first member with a running slice number and the second with the position inside the
// pass.
typedef RvControlSource::RvSliceTable SliceMap;

// One acquisition per pass of `count` consecutive entries, slice numbers from 0.
SliceMap Passes(unsigned int passes, unsigned int count)
{
  // Passes(2, 3) yields pass 0 as {0,0},{1,1},{2,2} and pass 1 as {3,0},{4,1},{5,2}, so each pass
  // covers the next `count` entries of the header's slice table.
  SliceMap map;
  for (unsigned int p = 0; p < passes; ++p)
  {
    for (unsigned int s = 0; s < count; ++s)
    {
      map[p].push_back({p * count + s, s});
    }
  }
  return map;
}

// Checks both the translated enums and the raw header codes they came from, so a translation that
// maps the right enum but drops the raw value still fails.
void ExpectOrientation(VoRecon::SliceOrientation const& orientation, VoRecon::Rotation rotation,
                       VoRecon::Transpose transpose, int rawRotate, int rawTranspose)
{
  EXPECT_EQ(rotation, orientation.RotationType());
  EXPECT_EQ(transpose, orientation.TransposeType());
  EXPECT_EQ(rawRotate, orientation.RawRotate());
  EXPECT_EQ(rawTranspose, orientation.RawTranspose());
}

// Calls the table worker directly on an empty table instead of going through Build, so tests can
// choose kissoffs, overlaps and phases that a synthetic header would not otherwise produce.
SliceInfoTable GeometryFilled(SyntheticPfile const& scan, SliceMap const& map,
                              unsigned int kissoffs, unsigned int overlaps, unsigned int phases)
{
  SliceInfoTable table;
  RvControlSource().PopulateSliceTableWorker(table, map, *DataOf(scan), kissoffs, overlaps, phases);
  return table;
}

// Only these two layout fields are changed; everything else keeps the PfileLayout defaults that
// BaseScan uses.
PfileLayout GeometryLayout(int acquisitions, int slicesPerPass)
{
  PfileLayout layout;
  layout.acquisitions = acquisitions;
  layout.slicesPerPass = slicesPerPass;
  return layout;
}

// Build reads each slice's rotate, transpose, shifts and scales from the header's acquisition
// table; the second entry's codes 2 and -1 must come out as Rotate180 and CodeMinus1 with the raw
// codes kept.
TEST(SliceGeometry, NumberingWithoutKissoffs)
{
  SyntheticPfile scan = BaseScan();
  _RDB_SLICE_INFO_ENTRY& second = scan.Header().rdb_hdr_data_acq_tab[1];
  second.rotate = 2;
  second.transpose = -1;
  second.freq_loc_shift = 1.5f;
  second.phase_loc_shift = -2.5f;
  second.fov_phase_scale = 1.25f;
  second.fov_freq_scale = 1.25f;
  second.slthick_scale = 1.25f;
  // The first entry gets the same 1.25 scales as the second because the shift and scale check
  // refuses a scale other than 1 that does not repeat, which would stop the build.
  scan.Header().rdb_hdr_data_acq_tab[0].fov_phase_scale = 1.25f;
  scan.Header().rdb_hdr_data_acq_tab[0].fov_freq_scale = 1.25f;
  scan.Header().rdb_hdr_data_acq_tab[0].slthick_scale = 1.25f;
  ControlPointer const control = Build(scan);
  SliceInfoTable const& table = control->ValueStrict<SliceInfoTable>("SliceTable");
  ASSERT_EQ(1u, table.AcquisitionCount());
  ASSERT_EQ(2u, table.SliceCount(0));
  EXPECT_EQ(0u, table.GeometricSliceNumber(0, 0));
  EXPECT_EQ(1u, table.GeometricSliceNumber(0, 1));
  float const ul[3] = {-120.0f, 120.0f, 5.0f};
  float const ur[3] = {120.0f, 120.0f, 5.0f};
  float const ll[3] = {-120.0f, -120.0f, 5.0f};
  EXPECT_EQ(VoRecon::SliceCorners(ul, ur, ll, Point3D::Units::Millimeters),
            table.SliceCorners(0, 1));
  ExpectOrientation(table.SliceOrientation(0, 1), VoRecon::Rotation::Rotate180,
                    VoRecon::Transpose::CodeMinus1, 2, -1);
  // The frequency shift lands on x and the phase shift on y; z stays 0.
  EXPECT_EQ(Point3D(1.5f, -2.5f, 0.0f, Point3D::Units::Millimeters), table.SliceShifts(0, 1));
  EXPECT_EQ(1.25f, table.PhaseAxisScale(0, 1));
}

// With one kissoff, each pass of 10 keeps 10 - 2 × 1 = 8 slices, and two overlapping slices are
// shared between passes.
TEST(SliceGeometry, KissoffsAndOverlapsOfTwoPasses)
{
  SyntheticPfile const scan = BaseScan(GeometryLayout(2, 10));
  SliceInfoTable const table = GeometryFilled(scan, Passes(2, 10), 1, 2, 1);
  table.Validate();
  ASSERT_EQ(2u, table.AcquisitionCount());
  // 8 + 8 - 2 overlaps = 14 distinct locations.
  EXPECT_EQ(14u, table.GeometricSliceLocations());
  for (unsigned int s = 0; s < 8; ++s)
  {
    EXPECT_EQ(s, table.GeometricSliceNumber(0, s)) << s;
    // The second pass starts at geometric number 8 - 2 = 6, so its first two kept slices share
    // locations 6 and 7 with the end of the first pass.
    EXPECT_EQ(s + 6, table.GeometricSliceNumber(1, s)) << s;
  }
  // Entry 11 is the first kept slice of the second pass.
  EXPECT_EQ(scan.Header().rdb_hdr_data_acq_tab[11].gw_point1[2],
            table.SliceCorners(1, 0).UL.XYZ_mm()(2));

  // One kissoff at each end of a two-slice pass counts as 2 kissoffs, which is not fewer than the
  // 2 slices, so the worker throws instead of leaving an empty pass.
  EXPECT_EQ(
      "Recon error occurred: There are not more slices[2] than kissoffs[2] in the current "
      "acquisition[0].",
      MessageOf<ReconException>([&] { GeometryFilled(BaseScan(), Passes(1, 2), 1, 0, 1); }));
}

// Three phases over two passes give 2 × 3 = 6 acquisitions, and acquisition a copies the geometry
// of pass a % 2.
TEST(SliceGeometry, PhasesRepeatTheAcquisitions)
{
  SyntheticPfile const scan = BaseScan(GeometryLayout(2, 3));
  SliceInfoTable const table = GeometryFilled(scan, Passes(2, 3), 0, 0, 3);
  table.Validate();
  ASSERT_EQ(6u, table.AcquisitionCount());
  // The loop starts at 2 because acquisitions 0 and 1 are the originals every later one is
  // compared with.
  for (unsigned int a = 2; a < 6; ++a)
  {
    for (unsigned int s = 0; s < 3; ++s)
    {
      SCOPED_TRACE(testing::Message() << a << ", " << s);
      EXPECT_EQ(table.GeometricSliceNumber(a % 2, s), table.GeometricSliceNumber(a, s));
      EXPECT_EQ(table.SliceCorners(a % 2, s), table.SliceCorners(a, s));
      VoRecon::SliceOrientation const& first = table.SliceOrientation(a % 2, s);
      ExpectOrientation(table.SliceOrientation(a, s), first.RotationType(), first.TransposeType(),
                        first.RawRotate(), first.RawTranspose());
      EXPECT_EQ(table.SliceShifts(a % 2, s), table.SliceShifts(a, s));
      EXPECT_EQ(table.SliceAxisScale(a % 2, s), table.SliceAxisScale(a, s));
    }
  }
}

// With these header settings the orientation comes from the record's rotation and transpose
// fields: rotation 1 gives Rotate90, and transpose 0 becomes Code3 (raw 3) while 5 becomes Code0
// (raw 0).
TEST(SliceGeometry, KqDataTakeTheHeadersOrientation)
{
  struct Case
  {
    int transpose;
    VoRecon::Transpose expected;
    int raw;
  };
  Case const cases[] = {{0, VoRecon::Transpose::Code3, 3}, {5, VoRecon::Transpose::Code0, 0}};
  for (Case const& c : cases)
  {
    SyntheticPfile scan = BaseScan();
    scan.Set("rdb_hdr_rec.rdb_hdr_run_int", 0)
        .Set("rdb_hdr_rec.rdb_hdr_rotation", 1)
        .Set("rdb_hdr_rec.rdb_hdr_transpose", c.transpose);
    scan.Header().rdb_hdr_rec.rdb_hdr_scan_date[0] = '\0';
    // The entries' own codes are not looked at.
    scan.Header().rdb_hdr_data_acq_tab[0].rotate = 7;
    ControlPointer const control = Build(scan);
    ExpectOrientation(control->ValueStrict<SliceInfoTable>("SliceTable").SliceOrientation(0, 0),
                      VoRecon::Rotation::Rotate90, c.expected, 1, c.raw);
  }
  // The same unrecognised rotate code 7 on an ordinary scan is read from the entry, so the build
  // is refused.
  SyntheticPfile rv = BaseScan();
  rv.Header().rdb_hdr_data_acq_tab[0].rotate = 7;
  ExpectRefused(rv, "Recon error occurred: Rotation value 7 from Rv Rx is not recognized.");
}

// A table of one acquisition whose geometric slices have these scales (all three alike)
// and shifts (x only).
SliceInfoTable Table(std::vector<float> const& scales, std::vector<float> const& shifts)
{
  SliceInfoTable table;
  for (unsigned int g = 0; g < scales.size(); ++g)
  {
    table.AddSlice(0, g, g, boost::make_shared<VoRecon::SliceCorners>(),
                   boost::make_shared<VoRecon::SliceOrientation>(),
                   boost::make_shared<Point3D>(shifts[g], 0.0f, 0.0f, Point3D::Units::Millimeters),
                   scales[g], scales[g], scales[g]);
  }
  return table;
}

// One flag per setting under which the shift check applies; Flags(false, false, false, false)
// gives a control where only the scales are checked.
ControlPointer Flags(bool paraxCalibration, bool miro, bool gradwarp3D, bool threeD)
{
  return ControlWith({P("ParaxCalibration", paraxCalibration), P("MiroCalibration", miro),
                      P("ThreeDGradwarpEnabled", gradwarp3D), P("Is3DAcquisition", threeD)});
}

TEST(SliceGeometry, ShiftAndScaleChecks)
{
  RvControlSource const source;
  ControlPointer const none = Flags(false, false, false, false);
  struct Case
  {
    char const* what;
    std::vector<float> scales;
    std::vector<float> shifts;
    bool valid;
  };
  // As the cases show, 1.2 followed by scales of 1 passes while 1.0 followed by 1.2 fails, and
  // all-zero scales fail; without any flag set, changing shifts are accepted.
  std::vector<Case> const cases = {
      {"all scales 0", {0, 0}, {0, 0}, false},
      {"scales of 1 are not compared", {1.2f, 1.0f, 1.0f}, {0, 0, 0}, true},
      {"a scale other than 1 must repeat", {1.0f, 1.2f}, {0, 0}, false},
      {"repeated scale", {1.2f, 1.2f, 1.2f}, {0, 0, 0}, true},
      {"changing shifts", {1, 1, 1}, {0, 2, 3}, true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.valid, source.ValidateShiftsAndScales(Table(c.scales, c.shifts), *none));
  }
  // Changing shifts are refused where slices are processed together; a zero shift is not
  // compared and a repeated one agrees.
  SliceInfoTable const changing = Table({1, 1, 1}, {0, 2, 3});
  SliceInfoTable const zero = Table({1, 1, 1}, {2, 0, 0});
  SliceInfoTable const repeated = Table({1, 1, 1}, {2, 2, 2});
  // Each flag on its own is enough to make {0, 2, 3} fail, while {2, 0, 0} and {2, 2, 2} pass
  // under each of them.
  for (ControlPointer const& flags :
       {Flags(true, false, false, false), Flags(false, true, false, false),
        Flags(false, false, true, false), Flags(false, false, false, true)})
  {
    EXPECT_FALSE(source.ValidateShiftsAndScales(changing, *flags));
    EXPECT_TRUE(source.ValidateShiftsAndScales(zero, *flags));
    EXPECT_TRUE(source.ValidateShiftsAndScales(repeated, *flags));
  }

  // Setting every scale of both entries to 0 makes Build reach the same check through the header,
  // and the whole build is refused.
  SyntheticPfile scan = BaseScan();
  for (int i = 0; i < 2; ++i)
  {
    _RDB_SLICE_INFO_ENTRY& entry = scan.Header().rdb_hdr_data_acq_tab[i];
    entry.fov_freq_scale = entry.fov_phase_scale = entry.slthick_scale = 0.0f;
  }
  ExpectRefused(scan, "Recon error occurred: Invalid condition found in Slice Table.");
}

TEST(SliceGeometry, ProjectionTypes)
{
  using VoRecon::PatientPosition;
  using VoRecon::ScanPlane;
  using VoRecon::SliceOrder;
  struct Case
  {
    float u2, u3, u4, u5;
    ScanPlane plane;
    SliceOrder order;
    PatientPosition position;
  };
  // The caller's start values are Plane1, Order2 and Position1; "keep" leaves Position1.
  Case const cases[] = {
      {0, 0, 0, 0, ScanPlane::Plane3, SliceOrder::Order4, PatientPosition::Position1},
      {0, 0, 0, 1, ScanPlane::Plane3, SliceOrder::Order3, PatientPosition::Position1},
      {3, 1, 3, 0, ScanPlane::Plane1, SliceOrder::Order1, PatientPosition::Position2},
      {3, 1, 2, 1, ScanPlane::Plane1, SliceOrder::Order2, PatientPosition::Position2},
      {3, 1, 1, 0, ScanPlane::Plane2, SliceOrder::Order6, PatientPosition::Position1},
      {3, 1, 3, 1, ScanPlane::Plane2, SliceOrder::Order5, PatientPosition::Position1},
      {0, 2, 0, 0, ScanPlane::Plane1, SliceOrder::Order1, PatientPosition::Position3},
      {1, 0, 0, 1, ScanPlane::Plane1, SliceOrder::Order2, PatientPosition::Position1},
      {2.7f, 0, 0, 0, ScanPlane::Plane1, SliceOrder::Order1, PatientPosition::Position4},
      {2.7f, 0, 0, 1.5f, ScanPlane::Plane1, SliceOrder::Order2, PatientPosition::Position4},
      {5, 0, 0, 0, ScanPlane::Plane1, SliceOrder::Order1, PatientPosition::Position1},
      {-0.5f, 0.9f, 0, 0, ScanPlane::Plane3, SliceOrder::Order4, PatientPosition::Position1},
  };
  RvControlSource const source;
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.u2 << " " << c.u3 << " " << c.u4 << " " << c.u5);
    SyntheticPfile scan = BaseScan();
    scan.Set("rdb_hdr_rec.rdb_hdr_user2", c.u2)
        .Set("rdb_hdr_rec.rdb_hdr_user3", c.u3)
        .Set("rdb_hdr_rec.rdb_hdr_user4", c.u4)
        .Set("rdb_hdr_rec.rdb_hdr_user5", c.u5);
    // These starting values stand for whatever the caller had set, so the rows show which outputs
    // TranslateProjectionTypes overwrites and which it leaves unchanged.
    ScanPlane plane = ScanPlane::Plane1;
    SliceOrder order = SliceOrder::Order2;
    PatientPosition position = PatientPosition::Position1;
    source.TranslateProjectionTypes(*DataOf(scan), plane, order, position);
    EXPECT_EQ(c.plane, plane);
    EXPECT_EQ(c.order, order);
    EXPECT_EQ(c.position, position);
  }
}

// The parameters the image count reads, for a table of `locations` geometric slices.
ControlPointer CountInputs(unsigned int locations, bool phaseContrast, int echoes,
                           VoRecon::EchoHandling::CombineMethod combine)
{
  std::vector<float> const ones(locations, 1.0f);
  std::vector<float> const zeros(locations, 0.0f);
  return ControlWith({P("SliceTable", Table(ones, zeros)), P("PhaseContrastEnabled", phaseContrast),
                      P("SendMagnitudeImage", true), P("NumberOfFlowDirections", 3),
                      P("SendFlowPhaseImageDirection0", true),
                      P("SendFlowPhaseImageDirection1", false),
                      P("SendFlowPhaseImageDirection2", false), P("NumEchoes", echoes),
                      P("EchoCombineType", combine)});
}

// Each count runs on a fresh BaseScan with only the listed header settings applied, so one case's
// settings never carry over to the next.
TEST(ImageCount, FromLocationsEchoesPhasesAndProjections)
{
  using VoRecon::EchoHandling::CombineMethod;
  RvControlSource const source;
  auto count = [&source](ControlPointer const& control, std::vector<Setting> const& settings)
  {
    SyntheticPfile scan = BaseScan();
    Apply(scan, settings);
    return source.ImageCount(*control, *DataOf(scan));
  };
  ControlPointer const flow = CountInputs(10, true, 4, CombineMethod::None);
  // For 10 locations, three flow directions give 30 images; after the update to one direction the
  // same control gives 20.
  EXPECT_EQ(30, count(flow, {}));
  flow->Update("NumberOfFlowDirections", 1);
  EXPECT_EQ(20, count(flow, {}));

  ControlPointer const echoes = CountInputs(20, false, 4, CombineMethod::None);
  // 20 locations × 4 echoes × 3 phases = 240; with 0 phases and -2 reps the count is 80, the same
  // as 20 × 4 with one phase.
  EXPECT_EQ(240, count(echoes, {{"rdb_hdr_nphases", 3}, {"rdb_hdr_reps", 1}}));
  EXPECT_EQ(80, count(echoes, {{"rdb_hdr_nphases", 0}, {"rdb_hdr_reps", -2}}));
  ControlPointer const combined = CountInputs(20, false, 4, static_cast<CombineMethod>(2));
  // Combine method 2 collapses the 4 echoes into one image per location: 20 × 3 phases = 60.
  EXPECT_EQ(60, count(combined, {{"rdb_hdr_nphases", 3}, {"rdb_hdr_reps", 1}}));

  // These bit patterns add 20, 19 and 37 projection images on top of the 80 echo images.
  EXPECT_EQ(80 + 20, count(echoes, {{"rdb_hdr_v_type", (1 << 12) | (1 << 19)}}));
  EXPECT_EQ(80 + 19, count(echoes, {{"rdb_hdr_v_type", (1 << 19) | (1 << 20)}}));
  EXPECT_EQ(80 + 37, count(echoes, {{"rdb_hdr_v_type", 1 << 20}}));

  // The build stores the count.
  SyntheticPfile scan = BaseScan();
  // A full build with three echoes and this type bit stores 7 as TotalNumberOfImages.
  scan.Set("rdb_hdr_rec.rdb_hdr_nechoes", 3).Set("rdb_hdr_rec.rdb_hdr_v_type", 1 << 12);
  EXPECT_EQ(7, Build(scan)->ValueStrict<int>("TotalNumberOfImages"));
}

}  // namespace
