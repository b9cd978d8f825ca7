// The EPI slice table (one phase, geometric slices numbered by the acquisition table), the EPI
// image count, the EPI shift check and the report of conflicting user-variable tags.

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/SliceInfoTable.h"
#include "Epi/EpiControlSourceTestSupport.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Utilities/SyslogEntry.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using VoRecon::SliceInfoTable;
using VoTest::BuildEpi;
using VoTest::Control;
using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::DataOf;
using VoTest::Diffusion;
using VoTest::EpiBuildError;
using VoTest::EpiLayout;
using VoTest::EpiScan;
using VoTest::EpiSource;
using VoTest::ExpectEpiRefused;
using VoTest::Is;
using VoTest::Joined;
using VoTest::P;
using VoTest::PfileLayout;
using VoTest::RunCases;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;

// Returned by reference into the control, so callers keep the control alive while they use the
// table.
SliceInfoTable const& TableOf(Control const& control)
{
  return control.ValueStrict<SliceInfoTable>("SliceTable");
}

// EPI layout with perPass slices in each of passes acquisitions; Slices(2, 2) gives 4 table
// entries.
PfileLayout Slices(int perPass, int passes = 1)
{
  PfileLayout layout = EpiLayout();
  layout.slicesPerPass = perPass;
  layout.acquisitions = passes;
  return layout;
}

TEST(EpiSliceTable, OnePhaseNumberedByTheAcquisitionTable)
{
  // 24 slices in 3 phases: only the first 8 entries describe slices.
  SyntheticPfile scan = EpiScan(Slices(8));
  // 24 slices in 3 phases leave 8 per phase, which matches the 8 per pass in the layout.
  scan.Set("rdb_hdr_rec.rdb_hdr_nslices", 24).Set("rdb_hdr_rec.rdb_hdr_nphases", 3);
  // A reference, so the edits below land in the header the build reads; index 2 is the third
  // acquisition-table entry.
  _RDB_SLICE_INFO_ENTRY& third = scan.Header().rdb_hdr_data_acq_tab[2];
  // Rotate 1 and transpose 3 are expected back both as the enumerations Rotate90 and Code3 and as
  // the raw numbers.
  third.rotate = 1;
  third.transpose = 3;
  third.freq_loc_shift = 1.5f;
  third.phase_loc_shift = -2.5f;
  third.fov_freq_scale = 1.25f;
  third.fov_phase_scale = 0.75f;
  third.slthick_scale = 2.0f;
  ControlPointer const control = BuildEpi(scan);
  SliceInfoTable const& table = TableOf(*control);
  // One acquisition and 8 locations: the phases add no table entries.
  EXPECT_EQ(1u, table.AcquisitionCount());
  EXPECT_EQ(8u, table.GeometricSliceLocations());
  // Within the single acquisition, slice s has geometric number s.
  for (unsigned int s = 0; s < 8; ++s)
  {
    EXPECT_EQ(s, table.GeometricSliceNumber(0, s));
  }
  EXPECT_EQ(VoRecon::Rotation::Rotate90, table.SliceOrientation(2).RotationType());
  EXPECT_EQ(VoRecon::Transpose::Code3, table.SliceOrientation(2).TransposeType());
  EXPECT_EQ(1, table.SliceOrientation(2).RawRotate());
  EXPECT_EQ(3, table.SliceOrientation(2).RawTranspose());
  // The frequency and phase shifts become x and y of the shift point, with z at 0.
  EXPECT_TRUE(table.SliceShifts(2) ==
              VoRecon::Point3D(1.5f, -2.5f, 0.0f, VoRecon::Point3D::Units::Millimeters));
  EXPECT_FLOAT_EQ(1.25f, table.FrequencyAxisScale(2));
  EXPECT_FLOAT_EQ(0.75f, table.PhaseAxisScale(2));
  EXPECT_FLOAT_EQ(2.0f, table.SliceAxisScale(2));
  // Expected corners of entry 2 are a 240 mm square at z = 10 mm, unchanged by the scale factors
  // set above.
  float const upperLeft[3] = {-120.0f, 120.0f, 10.0f};
  float const upperRight[3] = {120.0f, 120.0f, 10.0f};
  float const lowerLeft[3] = {-120.0f, -120.0f, 10.0f};
  EXPECT_TRUE(table.SliceCorners(2) == VoRecon::SliceCorners(upperLeft, upperRight, lowerLeft,
                                                             VoRecon::Point3D::Units::Millimeters));
  // Phases are counted, not copied.
  EXPECT_EQ(24, control->ValueStrict<int>("TotalNumberOfImages"));
}

TEST(EpiSliceTable, InterleavedPassesKeepTheirEntryNumbers)
{
  // Entries alternate pass 0 and pass 1.
  SyntheticPfile scan = EpiScan(Slices(2, 2));
  // Entry i goes to pass passes[i] at the 1-based place slices[i]. The expectations show the
  // geometric number is the entry index: pass 0 holds entries 0 and 2, and pass 1 holds entries 1
  // and 3.
  int const passes[] = {0, 1, 0, 1};
  int const slices[] = {1, 1, 2, 2};
  for (int i = 0; i < 4; ++i)
  {
    scan.Header().rdb_hdr_data_acq_tab[i].pass_number = static_cast<short>(passes[i]);
    scan.Header().rdb_hdr_data_acq_tab[i].slice_in_pass = static_cast<short>(slices[i]);
  }
  auto const control = BuildEpi(scan);
  SliceInfoTable const& table = TableOf(*control);
  EXPECT_EQ(2u, table.AcquisitionCount());
  EXPECT_EQ(0u, table.GeometricSliceNumber(0, 0));
  EXPECT_EQ(2u, table.GeometricSliceNumber(0, 1));
  EXPECT_EQ(1u, table.GeometricSliceNumber(1, 0));
  EXPECT_EQ(3u, table.GeometricSliceNumber(1, 1));
}

TEST(EpiSliceTable, NoPhasesCountAsOne)
{
  SyntheticPfile const scan = EpiScan(Slices(3));
  // The source is called directly, outside a build, with a control that holds only the three
  // counts given below.
  EpiSource const source(DataOf(scan));
  ControlPointer const control =
      ControlWith({P("NumSlices", 3), P("NumAcquisitions", 1), P("NumPhases", 0)});
  SliceInfoTable table;
  // With NumPhases 0, the 3 slices still give 3 locations in acquisition 0, just as one phase
  // would.
  source.PopulateSliceTable(table, *control, *DataOf(scan));
  EXPECT_EQ(3u, table.GeometricSliceLocations());
  EXPECT_EQ(3u, table.SliceCount(0));
}

TEST(EpiSliceTable, RefusedEntries)
{
  SyntheticPfile zero = EpiScan();
  // slice_in_pass is 1-based, so 0 makes entry 1 of the 2 refused.
  zero.Header().rdb_hdr_data_acq_tab[1].slice_in_pass = 0;
  ExpectEpiRefused(zero, "Invalid slice information for acquired slice[1] of [2]");

  // Passes 0 and 2: pass 2 is left out, and the geometric slices of pass 0 (0 and 2) have a
  // gap that the table's check finds.
  SyntheticPfile gap = EpiScan(Slices(3));
  // Entries as (pass, place) are (0, 1), (2, 1) and (0, 2), so pass 0 gets geometric slices 0 and
  // 2 with nothing in between.
  int const passes[] = {0, 2, 0};
  int const slices[] = {1, 1, 2};
  for (int i = 0; i < 3; ++i)
  {
    gap.Header().rdb_hdr_data_acq_tab[i].pass_number = static_cast<short>(passes[i]);
    gap.Header().rdb_hdr_data_acq_tab[i].slice_in_pass = static_cast<short>(slices[i]);
  }
  // Declares 3 passes; the refusal that follows comes from the table's contiguity check, as its
  // message shows.
  gap.Set("rdb_hdr_rec.rdb_hdr_npasses", 3);
  ExpectEpiRefused(gap,
                   "Table does not contain a contiguous set of slices. Last slice inserted "
                   "[2], expected range [0-1]");

  // Two entries of one place in one pass.
  SyntheticPfile repeated = EpiScan();
  // Entry 1 now also takes place 1 in pass 0, the same 0-based place as entry 0, hence the
  // duplicate number [0].
  repeated.Header().rdb_hdr_data_acq_tab[1].slice_in_pass = 1;
  ExpectEpiRefused(repeated, "Cannot insert a duplicate 'slice-in-acq' number [0]");
}

TEST(EpiImageCount, ByScanKind)
{
  // 30 = (1 + 2) x 10 fits one repetition, two b-values and 10 locations. With an integrated
  // reference the repetition drops out: (1 - 1 + 2) x 10 = 20.
  RunCases<EpiSource>(
      {
          {"diffusion, trace and direction images: R + B",
           {{"rdb_hdr_data_collect_type1", Diffusion},
            {"rdb_hdr_dp_type", 3},
            {"rdb_hdr_numbvals", 2}},
           {Is("TotalNumberOfImages", 30)}},
          {"the same with an integrated reference: one repetition less",
           {{"rdb_hdr_data_collect_type1", Diffusion},
            {"rdb_hdr_dp_type", 3},
            {"rdb_hdr_numbvals", 2},
            {"rdb_hdr_ref", 5},
            {"rdb_hdr_pccon", 1}},
           {Is("TotalNumberOfImages", 20)}},
      },
      Slices(10), [](PfileLayout const& layout) { return EpiScan(layout); });
  // With 2 locations, 40 repetitions, 30 directions and one b-value: trace gives 2 x (40 - 30 + 1)
  // = 22, direction only gives 2 x 40 = 80, no derived images gives 2 x (40 - 30) = 20, and the
  // plain scan gives 2 x 1.
  RunCases<EpiSource>(
      {
          // 80 slices in 40 repetitions: 2 locations.
          {"diffusion, trace images: R - B x D + B",
           {{"rdb_hdr_data_collect_type1", Diffusion},
            {"rdb_hdr_dp_type", 1},
            {"rdb_hdr_numbvals", 1},
            {"rdb_hdr_numdifdirs", 30},
            {"rdb_hdr_reps", 40},
            {"rdb_hdr_nslices", 80}},
           {Is("TotalNumberOfImages", 2 * 11)}},
          {"diffusion, direction images only: R",
           {{"rdb_hdr_data_collect_type1", Diffusion},
            {"rdb_hdr_dp_type", 0},
            {"rdb_hdr_numbvals", 1},
            {"rdb_hdr_numdifdirs", 30},
            {"rdb_hdr_reps", 40},
            {"rdb_hdr_nslices", 80}},
           {Is("TotalNumberOfImages", 2 * 40)}},
          {"diffusion, no derived images: R - B x D",
           {{"rdb_hdr_data_collect_type1", Diffusion},
            {"rdb_hdr_dp_type", 2},
            {"rdb_hdr_numbvals", 1},
            {"rdb_hdr_numdifdirs", 30},
            {"rdb_hdr_reps", 40},
            {"rdb_hdr_nslices", 80}},
           {Is("TotalNumberOfImages", 2 * 10)}},
          {"one phase, not diffusion: the legacy count", {}, {Is("TotalNumberOfImages", 2)}},
      },
      Slices(2), [](PfileLayout const& layout) { return EpiScan(layout); });
  // 12 slices per pass in 5 phases give 60 images, every phase counted.
  RunCases<EpiSource>({{"five phases, not diffusion",
                        {{"rdb_hdr_nphases", 5}, {"rdb_hdr_nslices", 60}},
                        {Is("TotalNumberOfImages", 60)}}},
                      Slices(12), [](PfileLayout const& layout) { return EpiScan(layout); });
}

// A table of slices whose shifts along x are given.
SliceInfoTable ShiftedSlices(std::vector<float> const& shifts)
{
  SliceInfoTable table;
  float const corner[3] = {0.0f, 0.0f, 0.0f};
  auto const corners = boost::make_shared<VoRecon::SliceCorners>(
      corner, corner, corner, VoRecon::Point3D::Units::Millimeters);
  auto const orientation = boost::make_shared<VoRecon::SliceOrientation>();
  for (std::size_t g = 0; g < shifts.size(); ++g)
  {
    table.AddSlice(0, static_cast<unsigned int>(g), static_cast<unsigned int>(g), corners,
                   orientation,
                   boost::make_shared<VoRecon::Point3D>(shifts[g], 0.0f, 0.0f,
                                                        VoRecon::Point3D::Units::Millimeters),
                   1.0f, 1.0f, 1.0f);
  }
  return table;
}

// The rule the cases show: under multiband, or under a slice-specific constant correction, each x
// shift must be 0 or equal its predecessor; otherwise any shifts pass.
TEST(EpiShiftCheck, ShiftsAreZeroOrTheirPredecessors)
{
  struct Case
  {
    char const* what;
    bool multiband;
    bool constant;
    int sliceSpecific;
    std::vector<float> shifts;
    bool valid;
  };
  // {5, 5, 0} passes because 5 repeats 5 and then drops to 0. {0, 5} and {5, 6} each start a new
  // nonzero shift, so they fail wherever the rule applies.
  Case const cases[] = {
      {"multiband: repeated, then back to 0", true, false, 0, {5, 5, 0}, true},
      {"multiband: a shift after 0", true, false, 0, {0, 5}, false},
      {"multiband: a new shift", true, false, 0, {5, 6}, false},
      {"slice-specific correction: a shift after 0", false, true, 1, {0, 5}, false},
      {"correction not slice-specific", false, true, 0, {0, 5}, true},
      {"neither", false, false, 3, {5, 6}, true},
  };
  SyntheticPfile const scan = EpiScan();
  EpiSource const source(DataOf(scan));
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A control holding only the four given parameters; linear correction stays off in every case.
    ControlPointer const control = ControlWith(
        {P("MultibandEnabled", c.multiband), P("ApplyConstantPhaseCorrection", c.constant),
         P("ApplyLinearPhaseCorrection", false),
         P("SliceSpecificPhaseCorrection", c.sliceSpecific)});
    EXPECT_EQ(c.valid,
              source.ValidateShiftsAndScalesForApplication(ShiftedSlices(c.shifts), *control));
  }
}

TEST(EpiUserUsageTags, ConflictsAreReportedAndTheBuildGoesOn)
{
  struct Case
  {
    char const* what;
    unsigned int tag;
    std::string errors;
    char const* code;
  };
  // The fill map set below has only bit 20 (0x00100000). The cases show that tag 2 conflicts with
  // it and tag 1 does not, while a tag with bits above the low 16, such as 0x10002, gives its own
  // error.
  Case const cases[] = {
      {"tag 2 sharing a recon bit", 2,
       "ERROR: The rdb_hdr_user_fill_mapLSW and recon_fill_mapLSW from recon have common bits "
       "set\n",
       "Code 2228050"},
      {"tag 1 reserves no recon bit", 1, "", nullptr},
      {"tag in the upper half", 0x10002,
       "ERROR: only LSW of rdb_hdr_user_usage_tag should be used by psd\n"
       " downloadData.RawHeader().rdb_hdr_user_usage_tag = 0x10002\n",
       "Code 2228049"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SyntheticPfile scan = EpiScan();
    scan.Set("rdb_hdr_rec.rdb_hdr_user_usage_tag", c.tag)
        .Set("rdb_hdr_rec.rdb_hdr_user_fill_mapLSW", 0x00100000);
    // Both captures are in place before the build, so they hold whatever it reports.
    TraceCapture const errors(*VoSystem::TraceBuffer::ErrorBuffer());
    TraceCapture const syslog(VoSystem::SyslogInterface::SharedTrace()->Buffer());
    // Conflicts are only reported; the build still succeeds.
    EXPECT_EQ("", EpiBuildError(scan));
    std::string reported;
    // Keeps only error entries that mention rdb_hdr_user, each followed by one newline; the
    // 0x10002 body itself spans two lines.
    for (VoSystem::TraceEntry const* entry : errors.Entries())
    {
      std::ostringstream body;
      entry->PrintBody(body);
      if (body.str().find("rdb_hdr_user") != std::string::npos)
      {
        reported += body.str() + "\n";
      }
    }
    EXPECT_EQ(c.errors, reported);
    std::string const log = Joined(syslog.Bodies());
    // A code of the 22280 family must appear in the syslog exactly when one is expected; the log
    // is printed on failure.
    EXPECT_EQ(c.code != nullptr, log.find("Code 22280") != std::string::npos) << log;
    if (c.code)
    {
      EXPECT_THAT(log, HasSubstr(c.code));
    }
  }
}

}  // namespace
