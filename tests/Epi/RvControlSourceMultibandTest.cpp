// The multiband, Ravo and high-order eddy-current groups, each run on its own over a control
// holding the parameters it reads, so that every worked example is one row.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Control/InvalidParamException.h"
#include "Epi/EpiControlSourceTestSupport.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using VoTest::Absent;
using VoTest::Apply;
using VoTest::Check;
using VoTest::Control;
using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::DataOf;
using VoTest::EpiBuildError;
using VoTest::EpiScan;
using VoTest::EpiSource;
using VoTest::ErrorOf;
using VoTest::ExpectEpiRefused;
using VoTest::Has;
using VoTest::Is;
using VoTest::P;
using VoTest::RunRefusedEpiCases;
using VoTest::Setting;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;

// What the multiband group reads, as the earlier groups leave it.
struct Earlier
{
  // Defaults: 1 phase, 20 slices, 1 acquisition per repetition, 64 acquired views, homodyne centre
  // 5 and ChopY on. Each case changes only what it needs.
  int phases = 1;
  int slices = 20;
  int acquisitionsPerRepetition = 1;
  int acquiredYRes = 64;
  int homodyneCenter = 5;
  bool chopY = true;
};

// ZerofilledYRes starts at 0 and both kernel sizes at 3, so any value the multiband group writes
// over them shows up in the checks.
ControlPointer MultibandControl(Earlier const& e)
{
  return ControlWith({P("NumPhases", e.phases), P("NumSlices", e.slices),
                      P("NumAcquisitionsPerRepetition", e.acquisitionsPerRepetition),
                      P("AcquiredYRes", e.acquiredYRes), P("HomodyneCenter", e.homodyneCenter),
                      P("ZerofilledYRes", 0), P("ZebUnacceleratedDimKernelSize", 3),
                      P("ZebAcceleratedDimKernelSize", 3), P("ChopY", e.chopY)});
}

// One multiband row: header settings to apply, the earlier groups' values and the expected
// results.
struct MultibandCase
{
  char const* what;
  std::vector<Setting> settings;
  Earlier earlier;
  std::vector<Check> checks;
};

// Each case gets a fresh scan and control, and AddMultibandParams runs on its own, so a row tests
// only that group.
void RunMultibandCases(std::vector<MultibandCase> const& cases)
{
  for (MultibandCase const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SyntheticPfile scan = EpiScan();
    // Calibration option 19 is applied first so a case's own settings can override it, as the
    // factor-0 row does with 0.
    Apply(scan, {{"rdb_hdr_cal_options", 19}});
    Apply(scan, c.settings);
    ControlPointer const control = MultibandControl(c.earlier);
    EpiSource const source(DataOf(scan));
    // Asserting stops the case before the checks when the group throws. The header data is read
    // again through DataOf(scan).
    ASSERT_EQ("", ErrorOf([&] { source.AddMultibandParams(*control, *DataOf(scan)); }));
    for (Check const& check : c.checks)
    {
      check(*control);
    }
  }
}

Earlier Phases(int phases, int slices)
{
  Earlier e;
  e.phases = phases;
  e.slices = slices;
  return e;
}

// Worked rows: 20 slices over 3 bands give 7 acquired slices per band, and 7 × 3 = 21 extended. 18
// / 3 = 6 is raised to the odd 7, again 21. 32 slices over 2 phases are 16 per phase, 16 / 2 = 8
// is raised to 9, and 9 × 2 = 18. A factor of 0 or 1 reports factor 1, disables multiband, writes
// no extended count or order sign and leaves ZerofilledYRes and ChopY untouched.
TEST(EpiMultibandGroup, SliceCountsOfTheBands)
{
  RunMultibandCases({
      {"factor 0: no multiband",
       {{"rdb_hdr_mb_factor", 0}, {"rdb_hdr_cal_options", 0}},
       Earlier(),
       {Is("MultibandFactor", 1), Is("MultibandEnabled", false),
        Absent("MultibandNumUnaliasedSlicesExtended"), Absent("MultibandSliceOrderSign"),
        Is("ZerofilledYRes", 0), Is("ChopY", true)}},
      {"factor 1: no multiband",
       {{"rdb_hdr_mb_factor", 1}},
       Earlier(),
       {Is("MultibandFactor", 1), Is("MultibandEnabled", false)}},
      {"3 bands, 20 slices: 7 per band, odd",
       {{"rdb_hdr_mb_factor", 3}},
       Phases(1, 20),
       {Is("MultibandFactor", 3), Is("MultibandEnabled", true),
        Is("MultibandNumUnaliasedSlicesExtended", 21), Is("MultibandNumAcquiredSlices", 7)}},
      {"3 bands, 18 slices: 6 per band made odd",
       {{"rdb_hdr_mb_factor", 3}},
       Phases(1, 18),
       {Is("MultibandNumUnaliasedSlicesExtended", 21), Is("MultibandNumAcquiredSlices", 7)}},
      {"2 bands, 2 phases, 32 slices: 8 per band made odd",
       {{"rdb_hdr_mb_factor", 2}},
       Phases(2, 32),
       {Is("MultibandNumUnaliasedSlicesExtended", 18), Is("MultibandNumAcquiredSlices", 9)}},
  });
}

// In-plane acceleration: parax_R 0.5 gives 2, 0.34 gives 2 (1 / 0.34 ≈ 2.94 truncated), and none
// gives 1. At 2, the 64 views zero-fill to 128 (or 2 × 2 × 48 with 16 of the 64 views overscan)
// and the homodyne centre 5 doubles to 10. With acceleration 1, both stay at 64 and 5.
TEST(EpiMultibandGroup, AccelerationShiftAndAdaptedGroups)
{
  // ChopY starts off here so the row can show it turned on: in both accelerated rows the group
  // inverts ChopY.
  Earlier chopOff;
  chopOff.chopY = false;
  RunMultibandCases({
      {"reduction 0.5, no overscan",
       {{"rdb_hdr_mb_factor", 2}, {"rdb_hdr_parax_R", 0.5}, {"rdb_hdr_mb_slice_order_sign", -1}},
       Earlier(),
       {Is("MultibandInPlaneAccelerationFactor", 2), Is("MultibandSliceOrderSign", -1),
        Is("MultibandFovShiftFactor", -1), Is("ZerofilledYRes", 128), Is("HomodyneCenter", 10),
        Is("ZebUnacceleratedDimKernelSize", 7), Is("ZebAcceleratedDimKernelSize", 2),
        Is("ChopY", false)}},
      {"reduction 0.5, 16 overscan views",
       {{"rdb_hdr_mb_factor", 2}, {"rdb_hdr_parax_R", 0.5}, {"rdb_hdr_hnover", 16}},
       Earlier(),
       {Is("ZerofilledYRes", 2 * 2 * 48)}},
      {"reduction 0.34 truncates 2.94",
       {{"rdb_hdr_mb_factor", 2},
        {"rdb_hdr_parax_R", 0.34},
        {"rdb_hdr_mb_slice_fov_shift_factor", 1}},
       chopOff,
       {Is("MultibandInPlaneAccelerationFactor", 2), Is("MultibandFovShiftFactor", -1),
        Is("ChopY", true)}},
      {"no reduction",
       {{"rdb_hdr_mb_factor", 2}, {"rdb_hdr_mb_slice_fov_shift_factor", 2}},
       Earlier(),
       {Is("MultibandInPlaneAccelerationFactor", 1), Is("MultibandFovShiftFactor", -2),
        Is("ZerofilledYRes", 64), Is("HomodyneCenter", 5)}},
  });
}

// The trace bodies are compared as a whole vector, so the number of lines, their order and their
// exact spacing must all match.
TEST(EpiMultibandGroup, TracesTheBands)
{
  SyntheticPfile scan = EpiScan();
  Apply(
      scan,
      {{"rdb_hdr_mb_factor", 3}, {"rdb_hdr_cal_options", 19}, {"rdb_hdr_mb_slice_order_sign", 1}});
  ControlPointer const control = MultibandControl(Earlier());
  TraceCapture const trace(EpiSource::OurTrace()->Buffer());
  EpiSource(DataOf(scan)).AddMultibandParams(*control, *DataOf(scan));
  // With 20 slices and factor 3 the extended count is 21, as in the slice-count rows. Sign 1 with
  // no FOV-shift setting traces a shift factor of -1.
  EXPECT_EQ((std::vector<std::string>{"MultibandFactor = 3",
                                      "MultibandNumUnaliasedSlicesExtended = 21, "
                                      "MultibandFovShiftFactor = -1, MultibandSliceOrderSign =1"}),
            trace.Bodies());
}

TEST(EpiMultibandGroup, RefusedAcquisitions)
{
  struct Case
  {
    char const* what;
    // Written to rdb_hdr_cal_options: 19 is accepted and 18 is refused.
    unsigned int calibration;
    Earlier earlier;
    std::string message;
  };
  Earlier twoAcquisitions;
  twoAcquisitions.acquisitionsPerRepetition = 2;
  // The first row fails on the header value, the second on two acquisitions per repetition, and
  // the third on an earlier group's zero phase count.
  Case const cases[] = {
      {"calibration option 18", 18, Earlier(),
       "Invalid int value for: rdb_hdr_cal_options, Value was: 18"},
      {"two acquisitions per repetition", 19, twoAcquisitions,
       "Multiband only supports 1 acquisition per repetition."},
      {"no phases", 19, Phases(0, 20), "NumPhases is 0"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SyntheticPfile scan = EpiScan();
    Apply(scan,
          {{"rdb_hdr_mb_factor", 3}, {"rdb_hdr_cal_options", static_cast<double>(c.calibration)}});
    ControlPointer const control = MultibandControl(c.earlier);
    EpiSource const source(DataOf(scan));
    EXPECT_THAT(ErrorOf([&] { source.AddMultibandParams(*control, *DataOf(scan)); }),
                HasSubstr(c.message));
    // The adaptations of other groups come after the checks.
    EXPECT_EQ(0, control->ValueStrict<int>("ZerofilledYRes"));
    EXPECT_TRUE(Has(*control, "MultibandEnabled"));
  }
  // The whole build reports the invalid parameter.
  SyntheticPfile scan = EpiScan();
  // The same calibration refusal must also reach the caller through a full EPI build, not only
  // through the group on its own.
  Apply(scan, {{"rdb_hdr_mb_factor", 3}, {"rdb_hdr_cal_options", 18}});
  ExpectEpiRefused(scan, "Invalid int value for: rdb_hdr_cal_options, Value was: 18");
}

// What the Ravo group reads and changes.
ControlPointer RavoControl(unsigned int shots, float phaseAcceleration, int homodyneCenter)
{
  // Starting values (wrap factor 1.5, standard mode on, HOEC acceleration 2, SNR scalar 3) are
  // chosen so that each value the Ravo group rewrites is visible.
  return ControlWith({P("NumberOfShots", shots), P("ParaxNoPhaseWrapFactor", 1.5f),
                      P("StandardModeParax", true), P("PhaseParaxAcceleration", phaseAcceleration),
                      P("HoecInPlaneAcceleration", 2.0f), P("HomodyneCenter", homodyneCenter),
                      P("ParaxSnrScalar", 3.0f)});
}

TEST(EpiRavoGroup, SharesTheAccelerationAmongTheShots)
{
  struct Case
  {
    char const* what;
    int ravo;
    std::vector<Check> checks;
  };
  // With 4 shots and factor 4, the phase acceleration 1 becomes 4 and the HOEC acceleration 2
  // becomes 8. The homodyne centre 10 becomes 4, the wrap factor and SNR scalar become 0, and
  // standard mode is switched off. A header value of 1 still enables Ravo, while 0 leaves the
  // control as built apart from the factor and flag.
  Case const cases[] = {
      {"off",
       0,
       {Is("RavoFactor", 1), Is("RavoEnabled", false), Is("PhaseParaxAcceleration", 1.0f),
        Is("HomodyneCenter", 10), Is("StandardModeParax", true), Is("ParaxSnrScalar", 3.0f)}},
      {"factor 4 of 4 shots",
       4,
       {Is("RavoFactor", 4), Is("RavoEnabled", true), Is("PhaseParaxAcceleration", 4.0f),
        Is("HoecInPlaneAcceleration", 8.0f), Is("HomodyneCenter", 4),
        Is("ParaxNoPhaseWrapFactor", 0.0f), Is("StandardModeParax", false),
        Is("ParaxSnrScalar", 0.0f)}},
      {"factor 1 still enabled",
       1,
       {Is("RavoFactor", 1), Is("RavoEnabled", true), Is("HomodyneCenter", 4),
        Is("StandardModeParax", false)}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SyntheticPfile scan = EpiScan();
    // Each case sets 18 overscan views beside its Ravo value.
    Apply(scan, {{"rdb_hdr_ravo", static_cast<double>(c.ravo)}, {"rdb_hdr_hnover", 18}});
    ControlPointer const control = RavoControl(4, 1.0f, 10);
    TraceCapture const trace(EpiSource::OurTrace()->Buffer());
    EpiSource(DataOf(scan)).AddRavoParams(*control, *DataOf(scan));
    for (Check const& check : c.checks)
    {
      check(*control);
    }
    // Header values 0 and 1 both trace a factor of 1; any larger value is traced as given.
    EXPECT_THAT(trace.Bodies(),
                ::testing::Contains("RavoFactor = " + std::to_string(c.ravo > 1 ? c.ravo : 1)));
  }
}

TEST(EpiRavoGroup, RefusedShotCountAndParameterKind)
{
  SyntheticPfile scan = EpiScan();
  Apply(scan, {{"rdb_hdr_ravo", 2}, {"rdb_hdr_hnover", 18}});
  EpiSource const source(DataOf(scan));
  ControlPointer const noShots = RavoControl(0, 1.0f, 10);
  // Zero shots are refused. The wrap factor still reads 1.5 afterwards, so the check comes before
  // any value is rewritten.
  EXPECT_THAT(ErrorOf([&] { source.AddRavoParams(*noShots, *DataOf(scan)); }),
              HasSubstr("NumberOfShots is 0"));
  EXPECT_FLOAT_EQ(1.5f, noShots->ValueStrict<float>("ParaxNoPhaseWrapFactor"));

  // StandardModeParax is stored as an int where the group reads a bool, so the call must fail and
  // leave the int 1 in place.
  ControlPointer const wrongKind = ControlWith(
      {P("NumberOfShots", 2u), P("ParaxNoPhaseWrapFactor", 1.5f), P("StandardModeParax", 1)});
  EXPECT_NE("", ErrorOf([&] { source.AddRavoParams(*wrongKind, *DataOf(scan)); }));
  EXPECT_EQ(1, wrongKind->ValueStrict<int>("StandardModeParax"));
}

// A scan whose gradient-data record holds recognisable values: amplitude (i, j) = i + j / 10,
// coefficient (i, j) = -(i + j / 10), exponents (i, i + 1, i + 2).
SyntheticPfile HoecScan(std::vector<Setting> const& settings)
{
  // 1024 amplitude rows and 56 basis rows are filled, so every row a case reads holds values that
  // encode its own indices: amplitude row 7, column 2 holds 7.2 and its coefficient -7.2.
  SyntheticPfile scan = EpiScan();
  Apply(scan, settings);
  _RDB_GRAD_DATA_TYPE& grad = scan.Header().rdb_hdr_grad_data;
  for (int i = 0; i < 1024; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      grad.rdb_hdr_diffusion_grad_amp[i][j] = static_cast<float>(i) + 0.1f * static_cast<float>(j);
    }
  }
  for (int i = 0; i < 56; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      grad.rdb_hdr_hoec_bases.hoec_coef[i][j] =
          -(static_cast<float>(i) + 0.1f * static_cast<float>(j));
    }
    grad.rdb_hdr_hoec_bases.hoec_xorder[i] = i;
    grad.rdb_hdr_hoec_bases.hoec_yorder[i] = i + 1;
    grad.rdb_hdr_hoec_bases.hoec_zorder[i] = i + 2;
  }
  return scan;
}

TEST(EpiHoecGroup, DisabledGivesTheFourSettings)
{
  SyntheticPfile const scan = HoecScan({{"rdb_hdr_hoecc", 0},
                                        {"rdb_hdr_hoec_fit_order", 9},
                                        {"rdb_hdr_esp", 560},
                                        {"rdb_hdr_parax_R", 0.5}});
  // An empty control, so everything found afterwards was written by the HOEC group.
  ControlPointer const control = Control::Create();
  TraceCapture const trace(EpiSource::OurTrace()->Buffer());
  EpiSource(DataOf(scan)).AddHoecParams(*control, *DataOf(scan));
  // Exactly four entries: with the correction off, none of the tables is added.
  EXPECT_EQ(4u, control->Collection().Entries().size());
  Is("HoecFitOrder", 9)(*control);
  Is("EchoSpacing", 560)(*control);
  Is("HoecEnabled", false)(*control);
  // The acceleration is 1 / parax_R, so 0.5 gives 2. The next block shows that a parax_R of 0
  // gives 1.
  Is("HoecInPlaneAcceleration", 2.0f)(*control);
  EXPECT_EQ(std::vector<std::string>{"HoecInPlaneAcceleration: 2, rdb_hdr_parax_R: 0.5"},
            trace.Bodies());

  SyntheticPfile const unreduced = HoecScan({{"rdb_hdr_parax_R", 0.0}});
  ControlPointer const plain = Control::Create();
  EpiSource(DataOf(unreduced)).AddHoecParams(*plain, *DataOf(unreduced));
  Is("HoecInPlaneAcceleration", 1.0f)(*plain);
}

TEST(EpiHoecGroup, TablesOfAnEnabledCorrection)
{
  struct Case
  {
    char const* what;
    int order;
    int repetitions;
    int terms;
  };
  // Term counts fit (n+1)(n+2)(n+3)/6 for fit order n: order 3 gives 4·5·6/6 = 20, order 0 gives
  // 1, order 5 gives 6·7·8/6 = 56 (the whole basis table), and order -2 gives (-1)·0·1/6 = 0.
  // There is one amplitude row per repetition.
  Case const cases[] = {
      {"third order, 7 repetitions", 3, 7, 20},
      {"order 0", 0, 1, 1},
      {"fifth order fills the basis table", 5, 2, 56},
      {"order -2: no terms", -2, 0, 0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SyntheticPfile const scan = HoecScan({{"rdb_hdr_hoecc", 1},
                                          {"rdb_hdr_hoec_fit_order", static_cast<double>(c.order)},
                                          {"rdb_hdr_reps", static_cast<double>(c.repetitions)}});
    ControlPointer const control = Control::Create();
    EpiSource(DataOf(scan)).AddHoecParams(*control, *DataOf(scan));
    auto const& amplitudes =
        control->ValueStrict<blitz::Array<float, 2>>("DiffusionGradientAmplitudes");
    auto const& coefficients =
        control->ValueStrict<blitz::Array<float, 2>>("HoecReconCoefficients");
    auto const& exponents = control->ValueStrict<blitz::Array<int, 2>>("HoecBasisExponents");
    // Extents are asserted first so the element loops below never index past a table.
    ASSERT_EQ(c.repetitions, amplitudes.extent(0));
    ASSERT_EQ(3, amplitudes.extent(1));
    ASSERT_EQ(c.terms, coefficients.extent(0));
    ASSERT_EQ(c.terms, exponents.extent(0));
    // Column-major: the row index varies fastest.
    EXPECT_EQ(0, amplitudes.ordering(0));
    for (int i = 0; i < c.repetitions; ++i)
    {
      for (int j = 0; j < 3; ++j)
      {
        EXPECT_FLOAT_EQ(static_cast<float>(i) + 0.1f * static_cast<float>(j), amplitudes(i, j));
      }
    }
    for (int i = 0; i < c.terms; ++i)
    {
      // Column 2 of each coefficient row must hold -(i + 0.2), copied unchanged from the header
      // row filled by HoecScan.
      EXPECT_FLOAT_EQ(-(static_cast<float>(i) + 0.2f), coefficients(i, 2));
      EXPECT_EQ(i, exponents(i, 0));
      EXPECT_EQ(i + 1, exponents(i, 1));
      EXPECT_EQ(i + 2, exponents(i, 2));
    }
  }
}

TEST(EpiHoecGroup, TablesBeyondTheHeaderAreRefusedWhenEnabled)
{
  // The same count formula gives 7·8·9/6 = 84 rows for order 6, more than the 56 the header holds,
  // and (-3)(-2)(-1)/6 = -1 for order -4. Both are refused when the correction is on.
  RunRefusedEpiCases({
      {"sixth order",
       {{"rdb_hdr_hoecc", 1}, {"rdb_hdr_hoec_fit_order", 6}},
       "The high-order eddy-current correction needs 84 rows of basis terms "
       "(rdb_hdr_hoec_fit_order); the header's table holds 0 to 56."},
      {"order -4",
       {{"rdb_hdr_hoecc", 1}, {"rdb_hdr_hoec_fit_order", -4}},
       "needs -1 rows of basis terms"},
  });
  // 1025 repetitions (a diffusion scan of 1025 directions).
  SyntheticPfile repetitions =
      HoecScan({{"rdb_hdr_hoecc", 1}, {"rdb_hdr_hoec_fit_order", 1}, {"rdb_hdr_reps", 1025}});
  ControlPointer const control = Control::Create();
  EXPECT_THAT(
      ErrorOf([&]
              { EpiSource(DataOf(repetitions)).AddHoecParams(*control, *DataOf(repetitions)); }),
      HasSubstr("needs 1025 rows of diffusion gradient amplitudes (rdb_hdr_reps)"));
  // Without the correction the tables are not read.
  SyntheticPfile disabled = EpiScan();
  // Order 6 would be refused if enabled; with the correction off, the build must succeed.
  Apply(disabled, {{"rdb_hdr_hoecc", 0}, {"rdb_hdr_hoec_fit_order", 6}});
  EXPECT_EQ("", EpiBuildError(disabled));
}

}  // namespace
