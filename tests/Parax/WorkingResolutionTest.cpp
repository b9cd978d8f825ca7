// The scan's Parax values, the working resolution (the worked grids), the high-resolution
// corners, and the calibration resampled onto the working grid of a run of slices as the
// sensitivity-map pass uses it, per receiver channel and per virtual channel.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Parax/ParaxTestSupport.h"
#include "Parax/Utils.h"
#include "System/Trace/Trace.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"

namespace
{

using ParaxTest::Add;
using ParaxTest::Coil;
using ParaxTest::Complex;
using ParaxTest::Corners;
using ParaxTest::MemoryCalibration;
using ParaxTest::Plane;
using ParaxTest::Ratio;
using ParaxTest::ReconMessage;
using ParaxTest::SliceCorners;
using ParaxTest::Values;
using VoRecon::Parax::Info;
namespace Utils = VoRecon::Parax::Utils;
using Vector = blitz::TinyVector<float, 3>;

// ---- The scan's Parax values ----

boost::shared_ptr<VoRecon::Control::ProcessingControl> ParaxScan()
{
  // The scan carries one value per Parax parameter that BuildInfo reads, each a distinct number,
  // so a value read from the wrong key shows up as a mismatch in the test below.
  auto control = VoRecon::Control::ProcessingControl::Create();
  Add(*control, "PhaseParaxAcceleration", 2.0f);
  Add(*control, "SliceParaxAcceleration", 1.5);  // a double, read converted
  Add(*control, "ParaxNoPhaseWrapFactor", 0.25f);
  Add(*control, "ParaxTuningFactor", 0.8f);
  Add(*control, "ParaxSnrMin", 3.0f);
  Add(*control, "ParaxSnrMax", 40.0f);
  Add(*control, "PhasePixelScaling", 1.25f);
  Add(*control, "FrequencyPixelScaling", 1.5f);
  Add(*control, "ScanCenter", -7.5f);
  blitz::Array<float, 1> weights(3);
  // The largest of these three weights is 1.0, which is the maxChannelWeight the next test
  // expects.
  weights = 0.25f, 1.0f, 0.5f;
  Add(*control, "NormalizedChannelWeights", weights);
  Add(*control, "ParaxMeanScalingFactor", 2.5f);
  Add(*control, "ParaxEdgeOffset", 3.0);  // a double 3.0, read as 3
  Add(*control, "ParaxSlices", 12);
  Add(*control, "StandardModeParax", true);
  Add(*control, "ParaxSliceOffset", Vector(0.5f, -1.0f, 4.0f));
  Add(*control, "ParaxSnrScalar", 1.75f);
  return control;
}

// BuildInfo fills each Info field from its parameter, and it converts a double parameter to the
// field's type, as SliceParaxAcceleration 1.5 and ParaxEdgeOffset 3.0 show.
TEST(ParaxInfoTest, EveryValueFromItsParameter)
{
  Info const info = Utils::BuildInfo(*ParaxScan());
  EXPECT_EQ(2.0f, info.phaseAcceleration);
  EXPECT_EQ(1.5f, info.sliceAcceleration);
  EXPECT_EQ(0.25f, info.noPhaseWrapFactor);
  EXPECT_EQ(0.8f, info.tuningFactor);
  EXPECT_EQ(3.0f, info.snrMin);
  EXPECT_EQ(40.0f, info.snrMax);
  EXPECT_EQ(1.25f, info.phasePixelScaling);
  EXPECT_EQ(1.5f, info.frequencyPixelScaling);
  EXPECT_EQ(-7.5f, info.scanCenter);
  // Only the largest of the NormalizedChannelWeights is kept: max(0.25, 1.0, 0.5) = 1.0.
  EXPECT_EQ(1.0f, info.maxChannelWeight);
  EXPECT_EQ(2.5f, info.meanScalingFactor);
  EXPECT_EQ(3, info.edgeOffset);
  EXPECT_EQ(12, info.slices);
  EXPECT_TRUE(info.standardMode);
  EXPECT_EQ(std::vector<float>({0.5f, -1.0f, 4.0f}), Values(info.sliceOffset));
  EXPECT_EQ(1.75f, info.snrScalar);
}

// The maximum starts from the lowest float, so an empty array yields lowest(). NaN entries are
// skipped rather than spreading into the result. All-negative weights give their largest value,
// -1, with no clamping at zero.
TEST(ParaxInfoTest, ChannelWeightExtremes)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    char const* name;
    std::vector<float> weights;
    float maximum;
  } const cases[] = {{"empty", {}, std::numeric_limits<float>::lowest()},
                     {"not-a-number passed over", {nan, 0.5f, nan, 0.25f}, 0.5f},
                     {"negative", {-2.0f, -1.0f}, -1.0f}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto control = ParaxScan();
    // The parameter is erased first so that Add puts in the case's array rather than keeping the
    // scan's three weights.
    control->Erase("NormalizedChannelWeights");
    blitz::Array<float, 1> weights(static_cast<int>(c.weights.size()));
    for (std::size_t i = 0; i < c.weights.size(); ++i)
    {
      weights(static_cast<int>(i)) = c.weights[i];
    }
    Add(*control, "NormalizedChannelWeights", weights);
    EXPECT_EQ(c.maximum, Utils::BuildInfo(*control).maxChannelWeight);
  }
}

// Erasing the last parameter alone reports that parameter. Erasing the first as well then reports
// the first, so the reads run in order and stop at the first failure.
TEST(ParaxInfoTest, TheFirstParameterThatCannotBeReadEndsIt)
{
  // The last parameter is read only after all the others.
  auto control = ParaxScan();
  control->Erase("ParaxSnrScalar");
  EXPECT_EQ("Param with key ParaxSnrScalar not found.",
            ReconMessage([&] { Utils::BuildInfo(*control); }));
  control->Erase("PhaseParaxAcceleration");
  EXPECT_EQ("Param with key PhaseParaxAcceleration not found.",
            ReconMessage([&] { Utils::BuildInfo(*control); }));
  // Strict reads refuse another type.
  auto strict = ParaxScan();
  strict->Erase("StandardModeParax");
  // The int 1 is stored where a bool is expected, and the strict read throws instead of converting
  // it.
  Add(*strict, "StandardModeParax", 1);
  EXPECT_THROW(Utils::BuildInfo(*strict), VoTest::BadCastException);
}

// ---- Working resolution ----

SliceCorners Square240()
{
  // A 240 mm square centred at the origin in the z = 0 plane, given as the upper-left, upper-right
  // and lower-left corners, as the checks below read them.
  return Corners(Vector(-120, 120, 0), Vector(120, 120, 0), Vector(-120, -120, 0));
}

// In every case the span is the x resolution divided by the acceleration (92 / 2 = 46, 92 / 1 =
// 92, 180 / 3 = 60). The working corners stay those of the input plane.
TEST(WorkingResolutionTest, WorkedGrids)
{
  struct Case
  {
    char const* name;
    int n;
    float pixelLength, acceleration, wrap;
    int xRes, yRes, span;
    float halfWidth;  // of the working corners, which share the plane's centre and axes
  } const cases[] = {
      {"128, R 2", 128, 3.75f, 2.0f, 0.0f, 92, 92, 46, 120.0f},
      {"128, R 1", 128, 3.75f, 1.0f, 0.0f, 92, 92, 92, 120.0f},
      {"256, R 3", 256, 1.875f, 3.0f, 0.0f, 180, 180, 60, 120.0f},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    SliceCorners working;
    // The outputs start at -1, so a value the call left unset would fail the checks.
    int xRes = -1, yRes = -1, span = -1;
    Utils::ComputeWorkingResolution(working, xRes, yRes, span, Square240(), c.n, c.n, c.pixelLength,
                                    c.acceleration, c.wrap);
    EXPECT_EQ(c.xRes, xRes);
    EXPECT_EQ(c.yRes, yRes);
    EXPECT_EQ(c.span, span);
    EXPECT_TRUE(
        VoTest::ArrayNear(Values(working.UL.XYZ_mm()), {-120, 120, 0}, VoTest::Elementwise(1e-4)));
    EXPECT_TRUE(
        VoTest::ArrayNear(Values(working.UR.XYZ_mm()), {120, 120, 0}, VoTest::Elementwise(1e-4)));
    EXPECT_TRUE(
        VoTest::ArrayNear(Values(working.LL.XYZ_mm()), {-120, -120, 0}, VoTest::Elementwise(1e-4)));
  }
}

TEST(WorkingResolutionTest, SpanCappedAtTheReducedFieldOfView)
{
  // 100 mm, 100 pixels, R 2: M = 50; a pixel length of 1.22 mm gives N = 58 > M, span 50.
  SliceCorners const plane = Plane(100, 100, 0);
  SliceCorners working;
  int xRes, yRes, span;
  // Only the span is capped. The x and y resolutions stay at the acquired 100 x 100.
  Utils::ComputeWorkingResolution(working, xRes, yRes, span, plane, 100, 100, 1.22f, 2.0f, 0.0f);
  EXPECT_EQ(50, span);
  EXPECT_EQ(100, xRes);
  EXPECT_EQ(100, yRes);
}

// Traced for the third case: w 0.3 keeps 134, and 134 / (2 * 0.3 + 1) = 83.75 comes back truncated
// to 83. The first gives 138 / 1.5 = 92 and the second 136 / 2 = 68.
TEST(WorkingResolutionTest, NoPhaseWrapRoundsTheExtendedRows)
{
  // Grids whose extended y resolution comes to 134 before the no-phase-wrap rounding: w 0.25
  // rounds it up to 138, w 0.5 to 136, any other w keeps it; the y resolution returned is that
  // divided by 2w + 1.
  struct Case
  {
    float wrap;
    float height;  // of a plane 128 mm wide, 64 pixels along x
    int ny;
    float pixelLength, acceleration;
    int yRes;
  } const cases[] = {{0.25f, 128, 89, 0.5f, 1.5f, 92},
                     {0.5f, 67, 67, 1.0f, 1.0f, 68},
                     {0.3f, 84, 84, 1.0f, 1.0f, 83}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.wrap);
    SliceCorners working;
    int xRes, yRes, span;
    Utils::ComputeWorkingResolution(working, xRes, yRes, span, Plane(128, c.height, 0), 64, c.ny,
                                    c.pixelLength, c.acceleration, c.wrap);
    EXPECT_EQ(c.yRes, yRes);
    // The no-phase-wrap factor changes only the y resolution. The x resolution stays at the 64
    // acquired pixels.
    EXPECT_EQ(64, xRes);
  }
}

TEST(WorkingResolutionTest, DegeneratePlanesFailAssertions)
{
  SliceCorners working;
  int xRes, yRes, span;
  auto const message = [&](SliceCorners const& plane, float pixelLength)
  {
    return VoTest::ErrorOf<VoTest::AssertException>(
        [&]
        {
          Utils::ComputeWorkingResolution(working, xRes, yRes, span, plane, 8, 8, pixelLength, 2.0f,
                                          0.0f);
        });
  };
  // A plane of no extent.
  EXPECT_NE(std::string::npos,
            message(Plane(0, 0, 3), 1.0f).find("Maximum Accelerated Pixel Size is Zero"));
  // A calibration pixel so large that no aliasing span is left.
  EXPECT_NE(std::string::npos, message(Square240(), 1e6f).find("Aliasing Span is Zero"));
  // This assertion is expected to request no core dump when it fires.
  EXPECT_EQ("no core", VoTest::CoreRequestOf<VoTest::AssertException>(
                           [&]
                           {
                             Utils::ComputeWorkingResolution(working, xRes, yRes, span, Square240(),
                                                             8, 8, 1e6f, 2.0f, 0.0f);
                           }));
}

// Only these fields are set; the rest keep Info's defaults. The scan centre stays at its default,
// which later tests read as 0.
Info NonStandard(float acceleration, float wrap)
{
  Info info;
  info.phaseAcceleration = acceleration;
  info.sliceAcceleration = 3.0f;
  info.noPhaseWrapFactor = wrap;
  info.phasePixelScaling = 1.0f;
  info.frequencyPixelScaling = 1.0f;
  info.standardMode = false;
  return info;
}

// Outside standard mode the working corners are the input plane and the grid is the acquired 128 x
// 128. The span is 128 / 2 = 64, the phase acceleration dividing the y resolution.
TEST(WorkingResolutionTest, InfoFormTakesTheAcquiredGridOutsideStandardMode)
{
  SliceCorners working;
  int xRes, yRes, extended, span;
  Utils::ComputeWorkingResolution(working, xRes, yRes, extended, span, Square240(), 128, 128, 3.75f,
                                  NonStandard(2.0f, 0.0f));
  EXPECT_EQ(Square240(), working);
  EXPECT_EQ(128, xRes);
  EXPECT_EQ(128, yRes);
  EXPECT_EQ(128, extended);
  EXPECT_EQ(64, span);

  // Standard mode with phase acceleration 1: the slice acceleration sets the grid, and the
  // span is the y resolution.
  Info standard = NonStandard(1.0f, 0.0f);
  standard.standardMode = true;
  standard.sliceAcceleration = 2.0f;
  Utils::ComputeWorkingResolution(working, xRes, yRes, extended, span, Square240(), 128, 128, 3.75f,
                                  standard);
  // With slice acceleration 2 the grid matches the "128, R 2" worked grid of 92 pixels.
  EXPECT_EQ(92, xRes);
  EXPECT_EQ(92, yRes);
  EXPECT_EQ(92, extended);
  EXPECT_EQ(92, span);
  // And with phase acceleration 2 the phase acceleration sets it.
  standard.phaseAcceleration = 2.0f;
  standard.sliceAcceleration = 7.0f;
  standard.noPhaseWrapFactor = 0.5f;
  Utils::ComputeWorkingResolution(working, xRes, yRes, extended, span, Square240(), 128, 128, 3.75f,
                                  standard);
  // With w 0.5 the extended rows are (2 * 0.5 + 1) = 2 times the y resolution.
  EXPECT_EQ(2 * yRes, extended);
}

// The corners move along z by the difference between the calibration's scan centre (the second
// argument) and info.scanCenter. The first call gives 15 - 10 = 5, which moves z 3 to 8.
TEST(WorkingResolutionTest, HighResolutionCorners)
{
  Info info = NonStandard(2.0f, 0.0f);
  info.scanCenter = 10.0f;
  SliceCorners const plane = Plane(80, 60, 3);
  // Scalings 1, no margin, no offset: moved by the scan-centre difference along z only.
  SliceCorners const moved = Utils::CalculateHighResCorners(plane, 15.0f, Vector(0, 0, 0), info);
  EXPECT_EQ(Plane(80, 60, 8), moved);
  // A no-phase-wrap factor of 0.5 doubles the phase edge about the centre; the scalings
  // stretch the edges; the offset moves the plane.
  info.noPhaseWrapFactor = 0.5f;
  info.frequencyPixelScaling = 1.5f;
  info.phasePixelScaling = 0.5f;
  // Traced: the scan centres are equal, so only the offset (1, 2, 3) moves the plane, and z 3
  // becomes 6. The width 80 * 1.5 = 120 gives x from -60 to 60, shifted to -59 and 61. The height
  // is 60 * 0.5 * 2 = 60, which gives y from -30 to 30, shifted to -28 and 32.
  SliceCorners const wide = Utils::CalculateHighResCorners(plane, 10.0f, Vector(1, 2, 3), info);
  EXPECT_TRUE(VoTest::ArrayNear(Values(wide.UL.XYZ_mm()), {-59, 32, 6}, VoTest::Elementwise(1e-5)));
  EXPECT_TRUE(VoTest::ArrayNear(Values(wide.UR.XYZ_mm()), {61, 32, 6}, VoTest::Elementwise(1e-5)));
  EXPECT_TRUE(
      VoTest::ArrayNear(Values(wide.LL.XYZ_mm()), {-59, -28, 6}, VoTest::Elementwise(1e-5)));
}

// ---- Working-resolution data ----

// The affine calibration with its scan centre at 2.
boost::shared_ptr<MemoryCalibration> CenteredAffineCalibration()
{
  boost::shared_ptr<MemoryCalibration> calibration = ParaxTest::AffineCalibration();
  calibration->info.scanCenter = 2.0f;
  return calibration;
}

// The values of a 4 x 4 grid over the 80 x 60 mm plane at calibration z (mm): sample (i, j)
// lies at calibration index (2 i + 0.5, 1.5 j + 0.25, (z + 20) / 10).
void ExpectGrid(blitz::Array<Complex, 4> const& sensitivities, blitz::Array<float, 3> const& coils,
                int slice, float z)
{
  // Calibration slice index for the given z. For example, z 5 gives (5 + 20) / 10 = 2.5, halfway
  // between slices 2 and 3.
  float const s = (z + 20.0f) / 10.0f;
  blitz::Array<Complex, 3> expected(3, 4, 4);
  blitz::Array<float, 2> expectedCoil(4, 4);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
    {
      expectedCoil(i, j) = Coil(2 * i + 0.5f, 1.5f * j + 0.25f, s);
      for (int c = 0; c < 3; ++c)
      {
        expected(c, i, j) = Ratio(2 * i + 0.5f, 1.5f * j + 0.25f, c, s);
      }
    }
  blitz::Range const all = blitz::Range::all();
  // Sensitivities are laid out as (channel, slice, x, y) and coils as (x, y, slice), so each is
  // sliced differently to get one slice.
  blitz::Array<Complex, 3> const sliceSensitivities = sensitivities(all, slice, all, all);
  blitz::Array<float, 2> const sliceCoils = coils(all, all, slice);
  EXPECT_TRUE(VoTest::ArrayNear(sliceSensitivities, expected, VoTest::Elementwise(1e-5, 2e-6)));
  EXPECT_TRUE(VoTest::ArrayNear(sliceCoils, expectedCoil, VoTest::Elementwise(1e-5, 2e-6)));
}

TEST(WorkingResDataTest, TheSensitivityMapPassOfOneSlice)
{
  // The pass: standard mode off, no margin, one slice at reference 0, the acquired grid.
  Info const info = NonStandard(2.0f, 0.0f);
  auto const calibration = CenteredAffineCalibration();
  blitz::Array<Complex, 4> sensitivities;
  blitz::Array<float, 3> coils;
  SliceCorners working, highRes;
  int xRes = 0, yRes = 0, span = 0;
  // Scan slice at z = 3 with scan centre 0: at z = 5 in the calibration scan's frame.
  Utils::ComputeWorkingResData(sensitivities, coils, working, highRes, xRes, yRes, span, 1, 0, 4, 4,
                               Plane(80, 60, 3), calibration, info);
  // The call sizes the outputs to the slice count, the 3 calibration channels and the requested 4
  // x 4 grid.
  EXPECT_TRUE(blitz::all(sensitivities.shape() == blitz::TinyVector<int, 4>(3, 1, 4, 4)));
  EXPECT_TRUE(blitz::all(coils.shape() == blitz::TinyVector<int, 3>(4, 4, 1)));
  EXPECT_EQ(4, xRes);
  EXPECT_EQ(4, yRes);
  // The span is the y resolution over the phase acceleration: 4 / 2 = 2.
  EXPECT_EQ(2, span);
  // The scan z 3 is shifted by the calibration's scan centre 2, minus the scan's default 0, to
  // give calibration z 5.
  EXPECT_EQ(Plane(80, 60, 5), highRes);
  EXPECT_EQ(Plane(80, 60, 5), working);
  ExpectGrid(sensitivities, coils, 0, 5.0f);
}

TEST(WorkingResDataTest, SlicesOfARunLieAlongTheSliceOffset)
{
  Info info = NonStandard(2.0f, 0.0f);
  info.sliceOffset = Vector(0.0f, 0.0f, 4.0f);
  auto const calibration = CenteredAffineCalibration();
  // Arrays of the right shape keep their storage.
  blitz::Array<Complex, 4> sensitivities(3, 3, 4, 4);
  blitz::Array<float, 3> coils(4, 4, 3);
  // Kept so the test can confirm the call reuses the existing buffer instead of reallocating it.
  Complex const* const storage = sensitivities.data();
  SliceCorners working, highRes;
  int xRes = 0, yRes = 0, span = 0;
  // Slices 0, 1, 2 around reference 1 at scan z 3: calibration z 1, 5 and 9.
  Utils::ComputeWorkingResData(sensitivities, coils, working, highRes, xRes, yRes, span, 3, 1, 4, 4,
                               Plane(80, 60, 3), calibration, info);
  EXPECT_EQ(storage, sensitivities.data());
  // The high-resolution corners are those of slice 0, one slice offset below the reference: 5 - 4
  // = 1.
  EXPECT_EQ(Plane(80, 60, 1), highRes);
  for (int g = 0; g < 3; ++g)
  {
    SCOPED_TRACE(g);
    // Slice g lies at calibration z 5 + 4 (g - 1), that is 1, 5 and 9 for slices 0, 1 and 2.
    ExpectGrid(sensitivities, coils, g, 1.0f + 4.0f * g);
  }
}

// With a slice count of 0 the call returns before writing anything. Every output keeps the
// sentinel set here.
TEST(WorkingResDataTest, NoSlicesTouchNothing)
{
  auto const calibration = CenteredAffineCalibration();
  blitz::Array<Complex, 4> sensitivities(1, 1, 1, 1);
  sensitivities = Complex(5, 5);
  blitz::Array<float, 3> coils(1, 1, 1);
  SliceCorners working = Plane(1, 1, 1), highRes = Plane(2, 2, 2);
  int xRes = 7, yRes = 8, span = 9;
  Utils::ComputeWorkingResData(sensitivities, coils, working, highRes, xRes, yRes, span, 0, 0, 4, 4,
                               Plane(80, 60, 3), calibration, NonStandard(2.0f, 0.0f));
  EXPECT_EQ(Complex(5, 5), sensitivities(0, 0, 0, 0));
  EXPECT_EQ(Plane(1, 1, 1), working);
  EXPECT_EQ(7, xRes);
  EXPECT_EQ(9, span);
}

TEST(WorkingResDataTest, OneSliceCalibrationIsRefused)
{
  auto const calibration = CenteredAffineCalibration();
  calibration->info.slices = 1;
  // The last slice's corners are made equal to the first and the arrays trimmed to one slice, so
  // the calibration is consistent and only the slice count is refused.
  calibration->info.LastSliceCornerPoints(calibration->info.FirstSliceCornerPoints());
  calibration->ratios.resizeAndPreserve(8, 6, 3, 1);
  calibration->coils.resizeAndPreserve(8, 6, 1);
  blitz::Array<Complex, 4> sensitivities;
  blitz::Array<float, 3> coils;
  SliceCorners working, highRes;
  int xRes, yRes, span;
  EXPECT_EQ(
      "The calibration holds 1 slice(s); at least 2 are needed to resample it onto a scan "
      "plane.",
      ReconMessage(
          [&]
          {
            Utils::ComputeWorkingResData(sensitivities, coils, working, highRes, xRes, yRes, span,
                                         1, 0, 4, 4, Plane(80, 60, -20), calibration,
                                         NonStandard(2.0f, 0.0f));
          }));
}

TEST(WorkingResDataTest, CompressedIntoVirtualChannels)
{
  Info const info = NonStandard(2.0f, 0.0f);
  auto const calibration = CenteredAffineCalibration();
  blitz::Array<Complex, 4> receivers;
  blitz::Array<float, 3> coils;
  SliceCorners working, highRes;
  int xRes, yRes, span;
  Utils::ComputeWorkingResData(receivers, coils, working, highRes, xRes, yRes, span, 2, 0, 4, 4,
                               Plane(80, 60, 3), calibration, info);

  // The matrix has one row per receiver (3) and one column per virtual channel (2).
  blitz::Array<Complex, 2> compression(3, 2);
  compression = Complex(1, 0), Complex(0, 1), Complex(0.5f, -0.5f), Complex(2, 0), Complex(0, 0),
  Complex(-1, 1);
  blitz::Array<Complex, 4> virtualChannels;
  Utils::ComputeWorkingResData(virtualChannels, coils, working, highRes, xRes, yRes, span, 2, 0, 4,
                               4, Plane(80, 60, 3), calibration, info, compression);
  ASSERT_TRUE(blitz::all(virtualChannels.shape() == blitz::TinyVector<int, 4>(2, 2, 4, 4)));
  blitz::Array<Complex, 4> expected(2, 2, 4, 4);
  expected = Complex(0, 0);
  for (int v = 0; v < 2; ++v)
    for (int c = 0; c < 3; ++c)
      for (int g = 0; g < 2; ++g)
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i)
          {
            // Each virtual channel is the sum over receivers of the matrix entry times that
            // receiver's resampled sensitivity.
            expected(v, g, i, j) += compression(c, v) * receivers(c, g, i, j);
          }
  EXPECT_TRUE(VoTest::ArrayNear(virtualChannels, expected, VoTest::Elementwise(1e-6, 1e-6)));

  // A matrix of another receiver count fails an assertion and leaves the output.
  blitz::Array<Complex, 2> wrong(2, 2);
  wrong = Complex(1, 0);
  // The output is filled with a sentinel so the check below can show that the failing call wrote
  // nothing.
  virtualChannels = Complex(3, 3);
  EXPECT_NE(std::string::npos,
            VoTest::ErrorOf<VoTest::AssertException>(
                [&]
                {
                  Utils::ComputeWorkingResData(virtualChannels, coils, working, highRes, xRes, yRes,
                                               span, 2, 0, 4, 4, Plane(80, 60, 3), calibration,
                                               info, wrong);
                })
                .find("Compression matrix does not match receiver size of calibration!"));
  EXPECT_TRUE(blitz::all(virtualChannels == Complex(3, 3)));
}

// Utils::Trace returns the same shared handle on each call, backed by a buffer named "Parax" of
// 1000 entries of 128 bytes each.
TEST(ParaxTraceTest, OneProcessWideHandle)
{
  boost::shared_ptr<VoSystem::Trace> const& trace = Utils::Trace();
  ASSERT_TRUE(trace);
  EXPECT_EQ(&trace, &Utils::Trace());
  EXPECT_EQ(1000u, trace->Buffer().NumberEntries());
  EXPECT_EQ(128, trace->Buffer().BytesPerEntry());
  EXPECT_STREQ("Parax", trace->Buffer().Name());
}

}  // namespace
