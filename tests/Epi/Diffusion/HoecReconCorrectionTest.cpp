// High-order eddy-current correction: the parameters it needs (only the switch when it is off),
// the phases it corrects, the number of terms per fit order, the sampling positions and
// intensity factors of a constant and of a linear phase term checked against the slice's own
// coordinates, the sign of the displacement, and the refusals.
#include "Epi/Diffusion/HoecReconCorrection.h"

#include <cmath>
#include <limits>
#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Epi/RvControlSource.h"
#include "Epi/Diffusion/DiffusionTestSupport.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::Epi::Diffusion::HoecReconCorrection;
using ViewOrder = VoRecon::Epi::RvControlSource::ViewOrder;
// Each test builds a fresh control so the changes of one test never reach another.
typedef boost::shared_ptr<VoRecon::Control::ProcessingControl> Control;

using EpiDiffusionTest::Set;

// X is the read size and Y the phase size of every image, fed to TransformXRes and TransformYRes.
int const X = 8, Y = 10;

// Two slice locations of an axial 200 mm field of view, 2 phases; fit order 1 (4 terms) with
// no coefficient: the test sets the one it needs.
Control TwoSliceScan(float lowerLeftY = -100.0f)
{
  Control control = VoRecon::Control::ProcessingControl::Create();
  VoRecon::SliceInfoTable table;
  using VoRecon::Point3D;
  // Slices at z 5 and 15 mm; the corners are upper-left, upper-right and lower-left, and the
  // default lowerLeftY of -100 gives a 200 mm phase extent.
  for (unsigned int s = 0; s < 2; ++s)
  {
    float const z = 10.0f * static_cast<float>(s) + 5.0f;
    auto const corners = boost::make_shared<VoRecon::SliceCorners>(
        Point3D(-100.0f, 100.0f, z, Point3D::Units::Millimeters),
        Point3D(100.0f, 100.0f, z, Point3D::Units::Millimeters),
        Point3D(-100.0f, lowerLeftY, z, Point3D::Units::Millimeters));
    table.AddSlice(0, s, s, corners, boost::make_shared<VoRecon::SliceOrientation>(),
                   boost::make_shared<Point3D>(), 1.0f, 1.0f, 1.0f);
  }
  // Gradient amplitudes per phase and axis: only phase 1 has one, of 1 on axis 0, so phase 0 must
  // be left alone.
  blitz::Array<float, 2> amplitudes(2, 3);
  amplitudes = 0.0f;
  amplitudes(1, 0) = 1.0f;
  blitz::Array<float, 2> coefficients(4, 3);
  coefficients = 0.0f;
  // Rows are terms and columns the read, phase and slice exponents; row 0 stays all zero, the
  // constant term.
  blitz::Array<int, 2> exponents(4, 3);
  exponents = 0;
  exponents(1, 0) = 1;  // read
  exponents(2, 1) = 1;  // phase
  exponents(3, 2) = 1;  // slice
  Set(*control, "HoecEnabled", true);
  Set(*control, "ViewOrder", ViewOrder::TopDown);
  Set(*control, "HoecInPlaneAcceleration", 1.0f);
  Set(*control, "FieldOfView", 200.0f);
  Set(*control, "PhasePixelScaling", 1.0f);
  Set(*control, "NumPhases", 2);
  Set(*control, "TransformXRes", X);
  Set(*control, "TransformYRes", Y);
  Set(*control, "NumSlices", 4);
  Set(*control, "IsDiffusionEpi", true);
  Set(*control, "HoecFitOrder", 1);
  Set(*control, "EchoSpacing", 500);
  Set(*control, "DiffusionGradientAmplitudes", amplitudes);
  Set(*control, "HoecReconCoefficients", coefficients);
  Set(*control, "HoecBasisExponents", exponents);
  Set(*control, "SliceTable", table);
  Set(*control, "FrequencyPixelScaling", 1.0f);
  Set(*control, "PhaseFlip", false);
  return control;
}

// Sets the coefficient of a term on the first gradient axis (phase 1 has amplitude 1 there).
void Coefficient(VoRecon::Control::ProcessingControl& control, int term, float value)
{
  // No Set follows: the tests calling this depend on the write landing in the stored array through
  // shared blitz storage.
  blitz::Array<float, 2> c = control.ValueStrict<blitz::Array<float, 2>>("HoecReconCoefficients");
  c(term, 0) = value;
}

blitz::Array<float, 2> Image()
{
  blitz::Array<float, 2> image(X, Y, blitz::ColumnMajorArray<2>());
  for (int y = 0; y < Y; ++y)
  {
    for (int x = 0; x < X; ++x)
    {
      // Values 1 + 3x + y*y differ on every line and grow along y, so a shift along the phase
      // direction shows in every column.
      image(x, y) = 1.0f + static_cast<float>(3 * x + y * y);
    }
  }
  return image;
}

TEST(HoecReconCorrectionTest, OffOrNotDiffusionLeavesImages)
{
  Control const off = VoRecon::Control::ProcessingControl::Create();
  Set(*off, "HoecEnabled", false);
  // This control holds only HoecEnabled, so a switched-off correction must be constructible from
  // the switch alone.
  HoecReconCorrection disabled(*off);
  blitz::Array<float, 2> image = Image();
  disabled.Apply(image, 1, 0);
  EXPECT_TRUE(VoTest::ArrayNear(image, Image(), VoTest::Elementwise(0.0)));

  Control const scan = TwoSliceScan();
  Coefficient(*scan, 0, 0.5f);
  // A nonzero coefficient with IsDiffusionEpi false must still leave the image as it was.
  Set(*scan, "IsDiffusionEpi", false);
  HoecReconCorrection notDiffusion(*scan);
  notDiffusion.Apply(image, 1, 0);
  EXPECT_TRUE(VoTest::ArrayNear(image, Image(), VoTest::Elementwise(0.0)));
  // Every parameter is read all the same.
  scan->Erase("PhaseFlip");
  EXPECT_NE("", VoTest::ErrorOf<std::exception>([&] { HoecReconCorrection{*scan}; }));
}

TEST(HoecReconCorrectionTest, TermsPerFitOrder)
{
  // The count of monomials of degree at most the order in three coordinates,
  // (order+1)(order+2)(order+3)/6: order 2 gives 3*4*5/6 = 10.
  int const terms[] = {1, 4, 10, 20, 35, 56};
  for (int order = 0; order <= 5; ++order)
  {
    Control const scan = TwoSliceScan();
    // 56 rows cover the largest order, so the array size never triggers a refusal here.
    blitz::Array<float, 2> coefficients(56, 3);
    coefficients = 0.0f;
    blitz::Array<int, 2> exponents(56, 3);
    exponents = 0;
    Set(*scan, "HoecFitOrder", order);
    Set(*scan, "HoecReconCoefficients", coefficients);
    Set(*scan, "HoecBasisExponents", exponents);
    EXPECT_EQ(terms[order], HoecReconCorrection(*scan).NumTerms());
  }
}

TEST(HoecReconCorrectionTest, PhasesWithoutGradientAreLeft)
{
  Control const scan = TwoSliceScan();
  blitz::Array<float, 2> amplitudes(2, 3);
  amplitudes = 0.0f;
  Set(*scan, "DiffusionGradientAmplitudes", amplitudes);
  // All amplitudes zero: phase 0 needs no correction.
  EXPECT_FALSE(HoecReconCorrection(*scan).NeedHoecReconCorrection(0));
  // Even a tiny amplitude, and a NaN one, on the slice axis must count as needing correction.
  for (float value : {1e-30f, std::numeric_limits<float>::quiet_NaN()})
  {
    amplitudes(0, 2) = value;
    Set(*scan, "DiffusionGradientAmplitudes", amplitudes.copy());
    EXPECT_TRUE(HoecReconCorrection(*scan).NeedHoecReconCorrection(0)) << value;
  }
}

TEST(HoecReconCorrectionTest, ConstantAndLinearPhaseTerms)
{
  // The displacement per unit field: 4257.6 Hz/G x 500 us x 20 cm / 1.
  float const perGauss = 4257.6f * 500e-6f * 20.0f;
  float const field = 0.001f;
  // c = 0.001 * 42.576 = 0.042576 cm.
  float const c = field * perGauss;  // centimetres of displacement
  for (int slice = 0; slice < 2; ++slice)
  {
    SCOPED_TRACE(slice);
    // Constant term: every position moves by c / pixel size, the factor stays 1.
    {
      Control const scan = TwoSliceScan();
      Coefficient(*scan, 0, field);
      HoecReconCorrection hoec(*scan);
      // The grid and the intensity factor are obtained for phase 1 and the slice before their
      // accessors are read.
      hoec.ObtainDistortedPhaseGrid(1, slice);
      hoec.ObtainIntensityCorrectionFactor(1, slice);
      float const pixel = hoec.PhasePixelSize()(slice);
      // 20 cm over the nine steps between ten phase positions is 20/9 cm; negative because the
      // lower-left corner lies below the upper-left one. c / pixel is then about -0.0192 samples.
      EXPECT_NEAR(-20.0f / 9.0f, pixel, 1e-5f);  // 20 cm from the first to the tenth position
      blitz::Array<float, 2> expected(X, Y, blitz::ColumnMajorArray<2>());
      for (int y = 0; y < Y; ++y)
      {
        // A constant term shifts every column by the same c / pixel samples.
        expected(blitz::Range::all(), y) = static_cast<float>(y) + c / pixel;
      }
      EXPECT_TRUE(
          VoTest::ArrayNear(hoec.DistortedPhaseGrid(), expected, VoTest::Elementwise(1e-4)));
      EXPECT_EQ(1.0f, blitz::min(hoec.IntensityFactor()));
      EXPECT_EQ(1.0f, blitz::max(hoec.IntensityFactor()));
    }
    // Linear phase term (0, 1, 0): position (1 + c) y + c axis(0) / pixel size, factor 1 + c.
    {
      Control const scan = TwoSliceScan();
      Coefficient(*scan, 2, field);
      HoecReconCorrection hoec(*scan);
      hoec.ObtainDistortedPhaseGrid(1, slice);
      hoec.ObtainIntensityCorrectionFactor(1, slice);
      float const pixel = hoec.PhasePixelSize()(slice);
      // The phase coordinate at position 0 of this slice, which scales the offset of the linear
      // term.
      float const origin = hoec.PhaseAxis()(slice, 0);
      blitz::Array<float, 2> expected(X, Y, blitz::ColumnMajorArray<2>());
      for (int y = 0; y < Y; ++y)
      {
        // The linear term both stretches the positions by 1 + c and offsets them by c times the
        // origin over the pixel size.
        expected(blitz::Range::all(), y) = (1.0f + c) * static_cast<float>(y) + c * origin / pixel;
      }
      EXPECT_TRUE(
          VoTest::ArrayNear(hoec.DistortedPhaseGrid(), expected, VoTest::Elementwise(1e-4)));
      EXPECT_NEAR(1.0f + c, blitz::min(hoec.IntensityFactor()), 1e-6f);
      EXPECT_NEAR(1.0f + c, blitz::max(hoec.IntensityFactor()), 1e-6f);
    }
  }
}

TEST(HoecReconCorrectionTest, ShiftMovesLinesAndRepeatsTheirEnds)
{
  // A constant displacement of two phase positions (of -20/9 cm each) towards higher indices.
  Control const scan = TwoSliceScan();
  float const perGauss = 4257.6f * 500e-6f * 20.0f;
  // The coefficient makes the displacement -40/9 cm, twice the -20/9 cm pixel, so c / pixel is 2
  // and each line reads the line two above it.
  Coefficient(*scan, 0, -40.0f / 9.0f / perGauss);
  HoecReconCorrection hoec(*scan);
  blitz::Array<float, 2> image = Image();
  hoec.Apply(image, 1, 0);
  blitz::Array<float, 2> const original = Image();
  blitz::Array<float, 2> expected(X, Y, blitz::ColumnMajorArray<2>());
  for (int y = 0; y < Y; ++y)
  {
    // Lines whose source would lie beyond the last line repeat the last line.
    expected(blitz::Range::all(), y) = original(blitz::Range::all(), std::min(y + 2, Y - 1));
  }
  // Positions are quantised to 1/1024 of a sample.
  EXPECT_TRUE(VoTest::ArrayNear(image, expected, VoTest::Elementwise(0.05, 1e-4)));
  // Phase 0 has no gradient: untouched.
  blitz::Array<float, 2> unchanged = Image();
  // Slice 1 is used here, so the check is not tied to slice 0.
  hoec.Apply(unchanged, 0, 1);
  EXPECT_TRUE(VoTest::ArrayNear(unchanged, original, VoTest::Elementwise(0.0)));
}

TEST(HoecReconCorrectionTest, ViewOrderAndFlipSetTheSign)
{
  // Filled in loop order: (TopDown, no flip), (TopDown, flip), (BottomUp, no flip), (BottomUp,
  // flip); either change negates the scale, both together restore it.
  float scales[4];
  int i = 0;
  for (ViewOrder order : {ViewOrder::TopDown, ViewOrder::BottomUp})
  {
    for (bool flip : {false, true})
    {
      Control const scan = TwoSliceScan();
      Set(*scan, "ViewOrder", order);
      Set(*scan, "PhaseFlip", flip);
      scales[i++] = HoecReconCorrection(*scan).DisplacementScale();
    }
  }
  EXPECT_GT(scales[0], 0.0f);
  EXPECT_EQ(-scales[0], scales[1]);
  EXPECT_EQ(-scales[0], scales[2]);
  EXPECT_EQ(scales[0], scales[3]);
  // The magnitude is 1 / 42.576, about 0.02349.
  EXPECT_NEAR(1.0f / (4257.6f * 500e-6f * 20.0f), scales[0], 1e-7f);
}

TEST(HoecReconCorrectionTest, Refusals)
{
  // Each case changes one parameter of a fresh scan, and its message must appear in the
  // construction error.
  struct Case
  {
    char const* what;
    std::function<void(VoRecon::Control::ProcessingControl&)> change;
    char const* message;
  };
  Case const cases[] = {
      {"no phase", [](auto& c) { Set(c, "NumPhases", 0); }, "NumPhases is 0"},
      {"negative exponent",
       [](auto& c)
       {
         blitz::Array<int, 2> e =
             c.template ValueStrict<blitz::Array<int, 2>>("HoecBasisExponents");
         e(2, 1) = -1;
       },
       "negative exponent -1"},
      {"too few terms", [](auto& c) { Set(c, "HoecFitOrder", 2); },
       "HoecReconCoefficients holds 4 x 3 values"},
      {"one phase position", [](auto& c) { Set(c, "TransformYRes", 1); }, "1 x 2 pixels"},
  };
  for (Case const& c : cases)
  {
    Control const scan = TwoSliceScan();
    c.change(*scan);
    std::string const error =
        VoTest::ErrorOf<VoTest::ReconException>([&] { HoecReconCorrection{*scan}; });
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ": " << error;
  }
  // Coinciding upper-left and lower-left corners: no phase pixel size.
  Control const flat = TwoSliceScan(100.0f);
  EXPECT_NE(std::string::npos,
            VoTest::ErrorOf<VoTest::ReconException>([&] { HoecReconCorrection{*flat}; })
                .find("phase pixel size of 0"));
  // Images of another size, phases and slices outside the scan.
  Control const scan = TwoSliceScan();
  Coefficient(*scan, 0, 0.001f);
  HoecReconCorrection hoec(*scan);
  // One read column too many must be refused.
  blitz::Array<float, 2> wrong(X + 1, Y);
  wrong = 0.0f;
  EXPECT_NE("", VoTest::ErrorOf<VoTest::ReconException>([&] { hoec.Apply(wrong, 1, 0); }));
  blitz::Array<float, 2> image = Image();
  // Phase 2 lies beyond NumPhases 2, and slice 2 below lies beyond the two slice locations.
  EXPECT_NE("", VoTest::ErrorOf<VoTest::ReconException>([&] { hoec.Apply(image, 2, 0); }));
  EXPECT_NE("", VoTest::ErrorOf<VoTest::ReconException>([&] { hoec.Apply(image, 1, 2); }));
}

}  // namespace
