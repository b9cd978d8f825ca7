// Whole EPI scans through the EPI control source: a reference scan, diffusion scans without
// and with an integrated reference, and a multiband scan; each control is checked against the
// values that the header's numbers give by hand.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/SliceInfoTable.h"
#include "Epi/EpiControlSourceTestSupport.h"

namespace
{

using VoTest::Apply;
using VoTest::Build;
using VoTest::BuildEpi;
using VoTest::Check;
using VoTest::Control;
using VoTest::ControlPointer;
using VoTest::DataOf;
using VoTest::Diffusion;
using VoTest::EpiLayout;
using VoTest::EpiScan;
using VoTest::EpiSource;
using VoTest::Is;
using VoTest::MessageOf;
using VoTest::PfileLayout;
using VoTest::ReconException;
using VoTest::Setting;
using VoTest::SyntheticPfile;
typedef EpiSource::PhaseCorrectionType CorrectionType;
typedef EpiSource::ViewOrder ViewOrder;
typedef EpiSource::NexType NexType;

// Bit OR-ed into rdb_hdr_data_collect_type1 by DiffusionHeader. With it set and rdb_hdr_vrgf at 1,
// the diffusion case without a reference expects both RampSamplingEnabled and
// FastRampSamplingEnabled.
int const FastRamp = 1 << 11;
// Bit of rdb_hdr_exec_ctrl, set only by the reference-scan case.
int const ReferenceScan = 1 << 12;

// One whole scan: a trace label, the layout's slices per pass, header settings applied over
// EpiScan, checks run on the built EPI control, and the exact prognostics text expected.
struct ScanCase
{
  char const* what;
  // Must agree with the header. In the diffusion cases, 66 slices over 33 repetitions give 2 per
  // pass, which Locations(2) then checks.
  int slicesPerPass;
  std::vector<Setting> settings;
  std::vector<Check> checks;
  // Compared whole, trailing space included; empty means the control produces no application text.
  std::string prognostics;
};

// Returns a check that the control's SliceTable has exactly the given number of geometric slice
// locations.
Check Locations(unsigned int expected)
{
  // expected is captured by value because the returned check runs after this function has
  // returned.
  return [expected](Control const& control)
  {
    EXPECT_EQ(expected,
              control.ValueStrict<VoRecon::SliceInfoTable>("SliceTable").GeometricSliceLocations());
  };
}

// 30 directions at b = 1000 with two excitations, 3 T2 repetitions, 2 slices in each of the
// 33 repetitions; trace and direction images; static phase correction, fast ramp sampling.
std::vector<Setting> DiffusionHeader(int reference, int pcctrl)
{
  // With numbvals 1 and 30 directions, NumT2ImagesPerLocation becomes 33 - 30 x 1 = 3, or 2 with
  // an integrated reference. The first entry must stay rdb_hdr_data_collect_type1, because the
  // complex-NEX case overwrites header[0].
  return {{"rdb_hdr_data_collect_type1", Diffusion | FastRamp},
          {"rdb_hdr_vrgf", 1},
          {"rdb_hdr_reps", 33},
          {"rdb_hdr_nslices", 66},
          {"rdb_hdr_numdifdirs", 30},
          {"rdb_hdr_numbvals", 1},
          {"rdb_hdr_difnext2", 1},
          {"rdb_hdr_dp_type", 3},
          {"rdb_hdr_pccon", 1},
          {"rdb_hdr_pclin", 1},
          {"rdb_hdr_ref", static_cast<double>(reference)},
          {"rdb_hdr_pcctrl", static_cast<double>(pcctrl)}};
}

// Writes array entries straight into the raw header. Every case calls it, and the diffusion case
// without a reference then expects DiffusionNexTable {2} and DiffusionBvaluesTable {1000}.
void DiffusionTables(SyntheticPfile& scan)
{
  scan.Header().rdb_hdr_rec.rdb_hdr_difnextab[0] = 2;
  scan.Header().rdb_hdr_rec.rdb_hdr_bvalstab[0] = 1000.0f;
}

TEST(EpiScans, ControlsOfWholeScans)
{
  // Worked counts: without a reference, (33 + 1) x 2 = 68 images; with reference kind 5, (33 + 1 -
  // 1) x 2 = 66; with bit 25 and complex NEX it stays 68 even though NumT2 drops to 2. In the
  // reference scan, 32 is half of the 64 acquired views.
  ScanCase const cases[] = {
      {"reference scan: two reference views at the top, 64 image views",
       2,
       {{"rdb_hdr_exec_ctrl", ReferenceScan},
        {"rdb_hdr_extra_frames_top", 2},
        {"rdb_hdr_da_yres", 67},
        {"rdb_hdr_pccon", 1},
        {"rdb_hdr_pclin", 1},
        {"rdb_hdr_ref", 2},
        {"rdb_hdr_pcctrl", 4}},
       {Is("NumberOfShots", 1u),
        Is("AcquiredYRes", 64),
        Is("ExtraFramesTop", 2u),
        Is("NumberOfReferenceViews", 2),
        Is("ViewOrder", ViewOrder::TopDown),
        Is("ViewToUseForMaxChannelSnrComputation", 32),
        Is("PhaseAlignmentEnabled", true),
        Is("PhaseCorrectionType", CorrectionType::Static),
        Is("SkipPhaseCorrection", false),
        Is("ApplyConstantPhaseCorrection", true),
        Is("ApplyLinearPhaseCorrection", true),
        Is("IntegratedReferenceScan", false),
        Is("IsDiffusionEpi", false),
        Is("NumT2ImagesPerLocation", 1),
        Is("MultibandEnabled", false),
        Is("RavoEnabled", false),
        Is("HoecEnabled", false),
        Is("DistortionCorrectionEnabled", false),
        Is("TotalNumberOfImages", 2),
        Locations(2)},
       ""},
      {"diffusion without an integrated reference",
       2,
       DiffusionHeader(2, 0),
       {Is("IsDiffusionEpi", true), Is("IsMultiPhaseEpi", false), Is("NumPhases", 33),
        Is("NumDiffusionDirections", 30), Is("NumBValues", 1),
        Is("NumT2ImagesPerLocation", 33 - 30 * 1 - 0), Is("DiffusionT2NumberOfNexes", 1),
        Is("DiffusionNexTable", std::vector<int>{2}),
        Is("DiffusionBvaluesTable", std::vector<float>{1000.0f}),
        Is("DiffusionNexType", NexType::Standard), Is("NumAcquisitionsPerRepetition", 0),
        Is("GenerateDiffusionTraceImages", true), Is("GenerateDiffusionDirectionImages", true),
        Is("IntegratedReferenceScan", false), Is("PhaseCorrectionType", CorrectionType::Static),
        Is("RampSamplingEnabled", true), Is("FastRampSamplingEnabled", true), Locations(2),
        // Trace and direction images: 33 repetitions and one per b-value, 2 locations.
        Is("TotalNumberOfImages", (33 + 1) * 2)},
       ""},
      {"diffusion with an integrated reference (kind 5)",
       2,
       DiffusionHeader(5, 0),
       {Is("IntegratedReferenceScan", true), Is("PhaseCorrectionType", CorrectionType::Static),
        Is("NumT2ImagesPerLocation", 33 - 30 * 1 - 1),
        // The reference repetition gives no image.
        Is("TotalNumberOfImages", (33 + 1 - 1) * 2)},
       "Integrated Reference Scan "},
      {"diffusion with an integrated reference (control bit) and complex NEX",
       2,
       []
       {
         // header[0] is rdb_hdr_data_collect_type1, so this keeps the diffusion and fast-ramp bits
         // and adds bit 25; pcctrl 16 comes from the second argument.
         std::vector<Setting> header = DiffusionHeader(2, 16);
         header[0].value = Diffusion | FastRamp | (1 << 25);
         return header;
       }(),
       {Is("IntegratedReferenceScan", true), Is("ApplyLinearPhaseCorrection", true),
        Is("NumT2ImagesPerLocation", 2), Is("DiffusionNexType", NexType::Complex),
        Is("TotalNumberOfImages", (33 + 1) * 2)},
       "CompNex Integrated Reference Scan "},
      {"multiband: 3 bands of 18 slices, reduction 0.5",
       18,
       {{"rdb_hdr_mb_factor", 3}, {"rdb_hdr_cal_options", 19}, {"rdb_hdr_parax_R", 0.5}},
       {Is("MultibandFactor", 3), Is("MultibandEnabled", true),
        Is("MultibandNumUnaliasedSlicesExtended", 21), Is("MultibandNumAcquiredSlices", 7),
        Is("MultibandInPlaneAccelerationFactor", 2), Is("MultibandFovShiftFactor", -1),
        Is("ZerofilledYRes", 64 * 2), Is("HomodyneCenter", 0),
        Is("ZebUnacceleratedDimKernelSize", 7), Is("ZebAcceleratedDimKernelSize", 2),
        Is("HoecInPlaneAcceleration", 2.0f), Is("TotalNumberOfImages", 18), Locations(18)},
       "MultiBand:3 "},
  };
  for (ScanCase const& c : cases)
  {
    // Names the case in every failure message from this iteration.
    SCOPED_TRACE(c.what);
    PfileLayout layout = EpiLayout();
    layout.slicesPerPass = c.slicesPerPass;
    // A fresh scan for each case, so settings of one case never carry into the next.
    SyntheticPfile scan = EpiScan(layout);
    Apply(scan, c.settings);
    // Called after Apply for every case, including those that are not diffusion.
    DiffusionTables(scan);
    ControlPointer control;
    // MessageOf turns a ReconException from the build into its text. A failed ASSERT leaves the
    // whole test, so later cases do not run and a null control is never dereferenced.
    ASSERT_EQ("", MessageOf<ReconException>([&] { control = BuildEpi(scan); }));
    for (Check const& check : c.checks)
    {
      check(*control);
    }
    // A fresh EpiSource over the same scan data produces the prognostics text from the built
    // control.
    EXPECT_EQ(c.prognostics, EpiSource(DataOf(scan)).CreateApplicationPrognostics(*control));
    // The multiband scan flips the legacy chopping along y; the others keep it.
    ControlPointer const legacy = Build(scan);
    EXPECT_EQ(control->ValueStrict<bool>("MultibandEnabled") != legacy->ValueStrict<bool>("ChopY"),
              control->ValueStrict<bool>("ChopY"));
  }
}

}  // namespace
