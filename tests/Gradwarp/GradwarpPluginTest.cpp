// The gradient-warp driver: its configuration (functor choice, parameters, coefficient
// sources), the slice geometry and caches of its runs, the mode gates, the field-of-view
// edges, and grids distorted by the coil field and restored by every kind of run.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Path.h"
#include "Gradwarp/ExpandedSphericalHarmonicFunction.h"
#include "Gradwarp/FunctorFixtures.h"
#include "Gradwarp/GradientUtils.h"
#include "Gradwarp/GradwarpPlugin.h"
#include "Gradwarp/PluginFixtures.h"
#include "Gradwarp/RecursiveSphericalHarmonicExpansion.h"
#include "Gradwarp/WarpFixtures.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{

using GradwarpTest::Image;
using GradwarpTest::Interior;
using ::testing::HasSubstr;
using VoRecon::GradientType;
using VoRecon::Gradwarp2DInterpType;
using VoRecon::GradwarpMode;
using VoRecon::GradwarpPlugin;
using VoRecon::GradwarpSphericalHarmonicFunType;
using VoRecon::InterpolationType;
using VoRecon::SliceCorners;

typedef GradwarpSphericalHarmonicFunType FunType;

int PluginCount(std::vector<std::string> const& lines, std::string const& text)
{
  int count = 0;
  for (std::string const& line : lines)
  {
    count += line == text ? 1 : 0;
  }
  return count;
}

VoRecon::GradientCoilSphericalHarmonics PluginTavon()
{
  VoRecon::GradientCoilSphericalHarmonics record{};
  VoRecon::GradientUtils::FillTAVONGradientCoefficients(record);
  return record;
}

// ---------------------------------------------------------------------------------------------
// Configuration

TEST(GradwarpPlugin, ConfigurationChoosesTheFunctor)
{
  struct Case
  {
    GradientType coil;
    FunType configured;
    GradwarpMode mode;
    bool recursive;
  };
  // Built-in sets of order 5 keep the configured functor; those of order 9 (gradwarp type 1)
  // always take the recursive one.
  Case const cases[] = {
      {GradientType::TAVON, FunType::Expanded, GradwarpMode::TwoD, false},
      {GradientType::TAVEK, FunType::Expanded, GradwarpMode::ThreeD, false},
      {GradientType::TAVON, FunType::Recursive, GradwarpMode::TwoD, true},
      {GradientType::SULEK, FunType::Expanded, GradwarpMode::TwoD, true},
      {GradientType::DINEK, FunType::Expanded, GradwarpMode::Off, true},
      {static_cast<GradientType>(0), FunType::Expanded, GradwarpMode::ThreeD, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.coil));
    auto const control = GradwarpTest::GradwarpControl(GradwarpTest::AxialStack(3), 16, 12);
    GradwarpTest::Set(*control, "GradwarpSphericalHarmonicFunType", c.configured);
    GradwarpPlugin const plugin(*control, c.mode, c.coil);
    EXPECT_EQ(c.mode, plugin.Mode());
    EXPECT_EQ(c.recursive ? FunType::Recursive : FunType::Expanded, plugin.FunctionType());
    EXPECT_EQ(c.recursive, plugin.IsZeroOutFovRequired());
    bool const builtRecursive = dynamic_cast<VoRecon::RecursiveSphericalHarmonicExpansion const*>(
                                    &plugin.Functor()) != nullptr;
    EXPECT_EQ(c.recursive, builtRecursive);
    EXPECT_EQ(16u, plugin.Functor().GetXDim());
    EXPECT_EQ(12u, plugin.Functor().GetYDim());
    EXPECT_EQ(3u, plugin.Functor().GetZDim());
    VoRecon::GradientCoilSphericalHarmonics expected{};
    VoRecon::GradientUtils::FillGradientCoefficients(c.coil, expected);
    EXPECT_EQ(expected, plugin.Coefficients());
  }
}

TEST(GradwarpPlugin, ReadsItsParametersWithoutDefaults)
{
  auto const table = GradwarpTest::AxialStack(3);
  using VoTest::ReconException;
  // The Jacobian switch is read only when the recursive functor is built.
  auto control = GradwarpTest::GradwarpControl(table, 16, 16);
  control->Erase("TwoDJacobianInRecurSphFuncEnabled");
  EXPECT_NO_THROW(GradwarpPlugin(*control, GradwarpMode::TwoD, GradientType::TAVON));
  EXPECT_THAT(VoTest::ErrorOf<ReconException>(
                  [&] { GradwarpPlugin(*control, GradwarpMode::TwoD, GradientType::SULEK); }),
              HasSubstr("Param with key TwoDJacobianInRecurSphFuncEnabled not found."));

  for (char const* name : {"GradwarpSphericalHarmonicFunType", "Gradwarp2DInterpType",
                           "InterpolationType", "FrequencyPixelScaling", "PhasePixelScaling",
                           "ExamNumber", "SeriesNumber", "ImageXRes", "ImageYRes", "SliceTable"})
  {
    SCOPED_TRACE(name);
    auto missing = GradwarpTest::GradwarpControl(table, 16, 16);
    missing->Erase(name);
    EXPECT_THAT(VoTest::ErrorOf<ReconException>(
                    [&] { GradwarpPlugin(*missing, GradwarpMode::TwoD, GradientType::TAVON); }),
                HasSubstr(std::string("Param with key ") + name + " not found."));
  }
  // The enumerations are looked up with their exact type, numbers converted.
  auto mistyped = GradwarpTest::GradwarpControl(table, 16, 16);
  GradwarpTest::Set(*mistyped, "InterpolationType", 1140);
  EXPECT_THROW(GradwarpPlugin(*mistyped, GradwarpMode::TwoD, GradientType::TAVON),
               VoTest::BadCastException);
  auto converted = GradwarpTest::GradwarpControl(table, 16, 16);
  GradwarpTest::Set(*converted, "ImageXRes", 16u);
  GradwarpTest::Set(*converted, "FrequencyPixelScaling", 1.0);
  EXPECT_NO_THROW(GradwarpPlugin(*converted, GradwarpMode::TwoD, GradientType::TAVON));

  EXPECT_EQ("VoidPixelMap_Ex815_Ser3",
            GradwarpPlugin(*control, GradwarpMode::TwoD, GradientType::TAVON).BaseFilename());
  EXPECT_EQ("VoidPixelMap_Ex815_Ser3", GradwarpPlugin::VoidPixelMapBaseFilename(*control));
}

// The forms with a coefficient source read "gw_coils.dat" from the scanner configuration;
// the form with sizes corrects images of that size, whatever "ImageXRes" and "ImageYRes" say.
TEST(GradwarpPlugin, FormsWithACoefficientFile)
{
  VoTest::TempDirectory directory;
  VoRecon::Path::ScannerConfig(directory.Path(), VoSystem::SetPathOption::NoCheck);
  VoRecon::GradientCoilSphericalHarmonics const tavon = PluginTavon();
  std::string text = "GRADWARPTYPE " + std::to_string(tavon.GRADWARPTYPE) + "\n";
  for (int word = 1; word < VoRecon::GradientCoilSphericalHarmonics::Words; ++word)
  {
    char value[64];
    std::snprintf(value, sizeof value, "%.9g", tavon.CoefficientWord(word));
    text += std::string(VoRecon::GradientCoilSphericalHarmonics::Keys[word]) + " " + value + "\n";
  }
  VoTest::WriteFile(directory / "gw_coils.dat", text);
  auto const source = boost::make_shared<VoRecon::GradwarpFileSource>();
  auto const control =
      GradwarpTest::GradwarpControl(GradwarpTest::AxialStack(3), 32, 32, GradwarpMode::ThreeD);

  GradwarpPlugin const first(*control, GradwarpMode::TwoD, source);
  EXPECT_EQ(GradwarpMode::TwoD, first.Mode());
  EXPECT_EQ(tavon, first.Coefficients());
  GradwarpPlugin const third(*control, source);
  EXPECT_EQ(GradwarpMode::ThreeD, third.Mode());
  EXPECT_EQ(32u, third.Functor().GetXDim());

  GradwarpPlugin second(*control, source, 24, 16);
  EXPECT_EQ(24u, second.Functor().GetXDim());
  blitz::Array<float, 3> volume(24, 16, 3, blitz::ColumnMajorArray<3>());
  volume = 1.0f;
  blitz::Array<float, 2> image = Image(24, 16);
  EXPECT_NO_THROW(second.Run(image, volume, 1, 0));
  blitz::Array<float, 2> wrong = Image(32, 32);
  EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>([&] { second.Run(wrong, volume, 1, 0); }),
              HasSubstr("the image has 32 x 32 pixels, the plugin was set up for 24 x 16"));

  EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                  [&]
                  {
                    GradwarpPlugin(*control, GradwarpMode::TwoD,
                                   boost::shared_ptr<VoRecon::GradwarpFileSource>());
                  }),
              HasSubstr("needs a coefficient source"));
}

// ---------------------------------------------------------------------------------------------
// Slice geometry and caches

SliceCorners Square(float centreX, float centreY, float fov)
{
  VoRecon::Point3D const ul(centreX - fov / 2, centreY + fov / 2, 10.0f,
                            VoRecon::Point3D::Units::Millimeters);
  return SliceCorners(ul, ul + GradwarpTest::Mm(fov, 0, 0), ul + GradwarpTest::Mm(0, -fov, 0));
}

TEST(GradwarpPlugin, SliceInfoOfTwoCornerSets)
{
  auto const control = GradwarpTest::GradwarpControl(GradwarpTest::AxialStack(3), 16, 16);
  GradwarpTest::Set(*control, "FrequencyPixelScaling", 0.9f);
  GradwarpTest::Set(*control, "PhasePixelScaling", 1.1f);
  GradwarpPlugin const plugin(*control, GradwarpMode::TwoD, GradientType::TAVON);

  GradwarpPlugin::ProcessingSliceInfo const same =
      plugin.SliceInfo(Square(0, 0, 200), Square(0, 0, 200));
  EXPECT_TRUE(same.corners == Square(0, 0, 200));
  EXPECT_EQ(0.0f, same.shift.x);
  EXPECT_EQ(0.0f, same.shift.y);
  EXPECT_EQ(0.9f, same.frequencyScale);
  EXPECT_EQ(1.1f, same.phaseScale);
  EXPECT_EQ(1.0f, same.sliceScale);

  GradwarpPlugin::ProcessingSliceInfo const other =
      plugin.SliceInfo(Square(0, 0, 200), Square(30, -12, 250));
  EXPECT_FLOAT_EQ(0.9f * 250 / 200, other.frequencyScale);
  EXPECT_FLOAT_EQ(1.1f * 250 / 200, other.phaseScale);
  EXPECT_FLOAT_EQ(30.0f, other.shift.x);
  EXPECT_FLOAT_EQ(-12.0f, other.shift.y);
  EXPECT_FLOAT_EQ(0.0f, other.shift.z);

  // A first set without a field of view gives the pixel scalings alone.
  GradwarpPlugin::ProcessingSliceInfo const flat =
      plugin.SliceInfo(SliceCorners(), Square(0, 0, 250));
  EXPECT_EQ(0.9f, flat.frequencyScale);
  EXPECT_EQ(1.1f, flat.phaseScale);

  // Scales equal within the smallest normal float; a NaN never is.
  GradwarpPlugin::ProcessingSliceInfo zero = same, tiny = same;
  zero.phaseScale = 0.0f;
  tiny.phaseScale = 1e-38f;
  EXPECT_TRUE(zero == tiny);
  tiny.phaseScale = 2e-38f;
  EXPECT_FALSE(zero == tiny);
  tiny.phaseScale = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(tiny == tiny);
  EXPECT_TRUE(GradwarpPlugin::ProcessingSliceInfo() ==
              GradwarpPlugin::ProcessingSliceInfo(SliceCorners(), 1, 1, 1, VoRecon::Point3D()));
}

TEST(GradwarpPlugin, InPlaneRunsReuseTheMapsOfTheirSlice)
{
  for (Gradwarp2DInterpType scheme :
       {Gradwarp2DInterpType::Separable, Gradwarp2DInterpType::NonSeparable})
  {
    SCOPED_TRACE(static_cast<int>(scheme));
    auto const control = GradwarpTest::GradwarpControl(
        GradwarpTest::AxialStack(3), 24, 24, GradwarpMode::TwoD, FunType::Expanded, scheme);
    GradwarpPlugin plugin(*control, GradwarpMode::TwoD, GradientType::TAVON);
    blitz::Array<float, 2> const input = GradwarpTest::GridImage(24, 24);
    SliceCorners const a = Square(0, 0, 240), b = Square(0, 0, 200);

    VoTest::TraceCapture const capture(GradwarpPlugin::Trace()->Buffer());
    blitz::Array<float, 2> firstImage = input.copy(), secondImage = input.copy();
    plugin.Run(firstImage, a, 5);
    plugin.Run(secondImage, a, 5);
    EXPECT_TRUE(VoTest::ArrayNear(secondImage, firstImage, VoTest::Elementwise(0.0)));
    EXPECT_EQ(1,
              PluginCount(capture.Bodies(), "2DGW - Using cached error maps with output slice: 5"));

    VoTest::TraceCapture const alternating(GradwarpPlugin::Trace()->Buffer());
    blitz::Array<float, 2> other = input.copy();
    plugin.Run(other, b, 6);
    blitz::Array<float, 2> back = input.copy();
    plugin.Run(back, a, 5);
    EXPECT_TRUE(VoTest::ArrayNear(back, firstImage, VoTest::Elementwise(0.0)));
    blitz::Array<float, 2> legacy = input.copy();
    plugin.RunWithLegacyInterp(legacy, a, 5);  // the same slice: cached
    EXPECT_EQ(0, PluginCount(alternating.Bodies(),
                             "2DGW - Using cached error maps with output slice: 5"));
    EXPECT_EQ(1,
              PluginCount(
                  alternating.Bodies(),
                  "2DGW with Legacy Interpolation - Using cached error maps with output slice: 5"));

    // A new Init starts without cached maps.
    plugin.Init(*control, 24, 24);
    VoTest::TraceCapture const reset(GradwarpPlugin::Trace()->Buffer());
    blitz::Array<float, 2> again = input.copy();
    plugin.Run(again, a, 5);
    EXPECT_EQ(0,
              PluginCount(reset.Bodies(), "2DGW - Using cached error maps with output slice: 5"));
    EXPECT_TRUE(VoTest::ArrayNear(again, firstImage, VoTest::Elementwise(0.0)));
  }
}

// The cache has an explicit empty state: a first run whose geometry equals the default slice
// information (corners at the origin, pixel scalings 1) still prepares its maps. Such a slice
// has no field of view, which the functor refuses.
TEST(GradwarpPlugin, TheFirstRunAlwaysPreparesItsMaps)
{
  auto const control = GradwarpTest::GradwarpControl(GradwarpTest::AxialStack(3), 16, 16);
  GradwarpPlugin plugin(*control, GradwarpMode::TwoD, GradientType::TAVON);
  blitz::Array<float, 2> image = GradwarpTest::GridImage(16, 16);
  EXPECT_THAT(
      VoTest::ErrorOf<VoTest::ReconException>([&] { plugin.Run(image, SliceCorners(), 0); }),
      HasSubstr("field of view"));
}

TEST(GradwarpPlugin, TheModeGatesTheRuns)
{
  auto const table = GradwarpTest::AxialStack(4);
  blitz::Array<float, 2> const input = GradwarpTest::GridImage(20, 20);
  blitz::Array<float, 3> volume(20, 20, 4, blitz::ColumnMajorArray<3>());
  for (int k = 0; k < 4; ++k)
  {
    volume(blitz::Range::all(), blitz::Range::all(), k) = input;
  }
  SliceCorners const corners = table.SliceCorners(1u);
  for (GradwarpMode mode :
       {GradwarpMode::Off, GradwarpMode::TwoD, GradwarpMode::ThreeD, static_cast<GradwarpMode>(17)})
  {
    SCOPED_TRACE(static_cast<int>(mode));
    auto const control = GradwarpTest::GradwarpControl(table, 20, 20, mode);
    GradwarpPlugin plugin(*control, mode, GradientType::TAVON);
    blitz::Array<float, 2> image = input.copy();
    plugin.Run(image, corners, 1);
    EXPECT_EQ(mode == GradwarpMode::TwoD, blitz::any(image != input));
    image = input;
    plugin.Run(image, volume, 1, 0);
    EXPECT_EQ(mode == GradwarpMode::ThreeD, blitz::any(image != input));
    image = input;
    plugin.RunWithLegacyInterp(image, corners, 1);
    EXPECT_TRUE(blitz::any(image != input));
  }
}

// With the recursive functor, floor((1 - s) n / 2) + 1 lines at each edge of an axis with
// pixel scaling s below 1 become 0.
TEST(GradwarpPlugin, ZeroOutFovClearsTheEdgesOutsideTheScaledFieldOfView)
{
  struct Case
  {
    float frequencyScaling;
    float phaseScaling;
    int rows;     // zeroed at each end along the first index
    int columns;  // along the second
  };
  Case const cases[] = {
      {0.75f, 1.0f, 33, 0},   // 0.25 x 256 / 2 = 32: indices 0 to 32 and 223 to 255
      {1.0f, 1.25f, 0, 0},    // scalings of 1 and above zero nothing
      {1.0f, 0.5f, 0, 9},     // 0.5 x 32 / 2 = 8
      {-0.5f, 1.0f, 128, 0},  // below 0: the whole axis
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.frequencyScaling) + ", " + std::to_string(c.phaseScaling));
    auto const control = GradwarpTest::GradwarpControl(GradwarpTest::AxialStack(2), 16, 16);
    GradwarpTest::Set(*control, "FrequencyPixelScaling", c.frequencyScaling);
    GradwarpTest::Set(*control, "PhasePixelScaling", c.phaseScaling);
    for (GradientType coil : {GradientType::SULEK, GradientType::TAVON})
    {
      GradwarpPlugin const plugin(*control, GradwarpMode::TwoD, coil);
      bool const zeroes = coil == GradientType::SULEK;
      blitz::Array<float, 2> image = Image(256, 32);
      image = 1.0f;
      plugin.ZeroOutFOV(image);
      for (int i = 0; i < 256; ++i)
      {
        for (int j = 0; j < 32; ++j)
        {
          bool const edge = i < c.rows || i >= 256 - c.rows || j < c.columns || j >= 32 - c.columns;
          ASSERT_EQ(zeroes && edge ? 0.0f : 1.0f, image(i, j)) << "(" << i << ", " << j << ")";
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Grids distorted by the coil field and restored

int const PluginSize = 64;
int const Margin = 5;

// The maps of a functor of the kind the plugin builds, prepared as the plugin prepares it, as
// the mapping that distorts the test object.
GradwarpTest::Mapping CoilMapping(VoRecon::SphericalHarmonicFunctor& functor, int slice,
                                  float origin)
{
  GradwarpTest::MapSet maps(PluginSize, PluginSize);
  maps.Fill(functor, slice);
  return GradwarpTest::SampledMapping(maps.x, maps.y, maps.weight, origin);
}

// In-plane runs: the distorted image of the slice is made with the functor of the in-plane
// model (expanded maps counted from 1, recursive from 0) and corrected by each run form. Each
// restores the grid within 2 % normalised RMS error (3 % for the separable legacy run on the
// recursive model's field; the interpolation's own error on the grid is about 1.2 %); the
// separable and non-separable runs agree within 0.5 %, the two separable ones to rounding.
TEST(GradwarpPlugin, InPlaneRunsRestoreAGridDistortedByTheCoilField)
{
  VoRecon::SliceInfoTable const table = GradwarpTest::AxialStack(5, 1, 480.0f);
  SliceCorners const corners = table.SliceCorners(2u);
  VoRecon::GradientCoilSphericalHarmonics const coefficients = PluginTavon();

  VoRecon::ExpandedSphericalHarmonicFunction expanded(
      coefficients, PluginSize, PluginSize, 5,
      VoRecon::ExpandedSphericalHarmonicFunction::AccessType::TwoD);
  expanded.UpdateSliceInfo(corners, corners, 1, 1, 1, VoRecon::Point3D());
  blitz::Array<float, 2> const distorted =
      GradwarpTest::Distort(PluginSize, PluginSize, CoilMapping(expanded, 2, 1.0f));
  blitz::Array<float, 2> const object = GradwarpTest::GridImage(PluginSize, PluginSize);
  // The distortion is there to be removed: the distorted image is far from the object.
  // The distortion is there to be removed: about 10 % away from the object (the field moves
  // pixels by up to 1.3 pixels and changes their intensity by up to 30 %).
  EXPECT_FALSE(VoTest::ArrayNear(Interior(distorted, Margin), Interior(object, Margin),
                                 VoTest::Nrmse(0.05)));

  std::vector<blitz::Array<float, 2>> results;
  for (Gradwarp2DInterpType scheme :
       {Gradwarp2DInterpType::Separable, Gradwarp2DInterpType::NonSeparable})
  {
    auto const control = GradwarpTest::GradwarpControl(
        table, PluginSize, PluginSize, GradwarpMode::TwoD, FunType::Expanded, scheme);
    GradwarpPlugin plugin(*control, GradwarpMode::TwoD, GradientType::TAVON);
    blitz::Array<float, 2> image = distorted.copy();
    plugin.Run(image, corners, 2);
    SCOPED_TRACE(static_cast<int>(scheme));
    EXPECT_TRUE(
        VoTest::ArrayNear(Interior(image, Margin), Interior(object, Margin), VoTest::Nrmse(0.02)));
    results.push_back(image);
    if (scheme == Gradwarp2DInterpType::Separable)
    {
      blitz::Array<float, 2> legacy = distorted.copy();
      plugin.RunWithLegacyInterp(legacy, corners, 2);
      EXPECT_TRUE(VoTest::ArrayNear(legacy, image, VoTest::Elementwise(1e-5, 1e-5)));
    }
  }
  EXPECT_TRUE(VoTest::ArrayNear(Interior(results[0], Margin), Interior(results[1], Margin),
                                VoTest::Nrmse(0.005)));

  // The recursive functor's maps count from 0; both its runs read them where they are.
  auto const control = GradwarpTest::GradwarpControl(table, PluginSize, PluginSize,
                                                     GradwarpMode::TwoD, FunType::Recursive);
  VoRecon::RecursiveSphericalHarmonicExpansion recursive(
      coefficients, PluginSize, PluginSize, 5,
      VoRecon::RecursiveSphericalHarmonicExpansion::AccessType::TwoD);
  recursive.UpdateSliceInfo(corners, corners, 1, 1, 1, VoRecon::Point3D());
  blitz::Array<float, 2> const recursiveDistorted =
      GradwarpTest::Distort(PluginSize, PluginSize, CoilMapping(recursive, 2, 0.0f));
  GradwarpPlugin plugin(*control, GradwarpMode::TwoD, GradientType::TAVON);
  ASSERT_EQ(FunType::Recursive, plugin.FunctionType());
  blitz::Array<float, 2> image = recursiveDistorted.copy();
  plugin.Run(image, corners, 2);
  EXPECT_TRUE(
      VoTest::ArrayNear(Interior(image, Margin), Interior(object, Margin), VoTest::Nrmse(0.02)));
  blitz::Array<float, 2> legacy = recursiveDistorted.copy();
  plugin.RunWithLegacyInterp(legacy, corners, 2);
  EXPECT_TRUE(
      VoTest::ArrayNear(Interior(legacy, Margin), Interior(object, Margin), VoTest::Nrmse(0.03)));
}

// Volume runs on a stack whose slices all hold the slice's distorted image (so the
// through-plane part of the field changes nothing): the volume model's in-plane distortion is
// removed with either kernel through the plane, within 2 % normalised RMS error.
TEST(GradwarpPlugin, VolumeRunsRestoreAGridDistortedByTheCoilField)
{
  unsigned int const slices = 6;
  VoRecon::SliceInfoTable const table = GradwarpTest::AxialStack(slices, 1, 480.0f);
  VoRecon::ExpandedSphericalHarmonicFunction functor(
      PluginTavon(), PluginSize, PluginSize, slices,
      VoRecon::ExpandedSphericalHarmonicFunction::AccessType::ThreeD);
  functor.UpdateSliceInfo(table.FirstSliceCorners(), table.LastSliceCorners(), 1, 1, 1,
                          table.FirstSliceShifts());
  unsigned int const slice = 3;
  blitz::Array<float, 2> const distorted =
      GradwarpTest::Distort(PluginSize, PluginSize, CoilMapping(functor, slice, 0.0f));
  blitz::Array<float, 2> const object = GradwarpTest::GridImage(PluginSize, PluginSize);
  blitz::Array<float, 3> volume(PluginSize, PluginSize, 8, blitz::ColumnMajorArray<3>());
  for (int k = 0; k < 8; ++k)
  {
    volume(blitz::Range::all(), blitz::Range::all(), k) = distorted;
  }
  for (InterpolationType kernel : {InterpolationType::BiCubic, InterpolationType::BiCubicBSpline})
  {
    SCOPED_TRACE(static_cast<int>(kernel));
    auto const control =
        GradwarpTest::GradwarpControl(table, PluginSize, PluginSize, GradwarpMode::ThreeD,
                                      FunType::Expanded, Gradwarp2DInterpType::Separable, kernel);
    GradwarpPlugin plugin(*control, GradwarpMode::ThreeD, GradientType::TAVON);
    blitz::Array<float, 2> image = Image(PluginSize, PluginSize);
    plugin.Run(image, volume, slice, 0);
    EXPECT_TRUE(
        VoTest::ArrayNear(Interior(image, Margin), Interior(object, Margin), VoTest::Nrmse(0.02)));
  }
}

// The volume cache is keyed on the output slice and the first slice; in-plane runs in between
// (which prepare the functor for their slice) do not spoil the next volume run.
TEST(GradwarpPlugin, VolumeRunsReuseTheMapsOfTheirOutputAndFirstSlice)
{
  unsigned int const slices = 6;
  VoRecon::SliceInfoTable const table = GradwarpTest::AxialStack(slices);
  auto const control = GradwarpTest::GradwarpControl(table, 24, 24, GradwarpMode::ThreeD);
  blitz::Array<float, 3> volume(24, 24, 5, blitz::ColumnMajorArray<3>());
  blitz::firstIndex i;
  blitz::secondIndex j;
  blitz::thirdIndex k;
  volume = 1.0f + blitz::sin(0.3f * i) * blitz::cos(0.2f * j) + 0.5f * k;
  auto fresh = [&](unsigned int output, unsigned int first)
  {
    GradwarpPlugin plugin(*control, GradwarpMode::ThreeD, GradientType::TAVON);
    blitz::Array<float, 2> image = Image(24, 24);
    plugin.Run(image, volume, output, first);
    return image;
  };
  GradwarpPlugin plugin(*control, GradwarpMode::ThreeD, GradientType::TAVON);
  std::string const hit = "3DGW - Using cached error maps with output slice: 3";
  blitz::Array<float, 2> image = Image(24, 24);

  VoTest::TraceCapture const capture(GradwarpPlugin::Trace()->Buffer());
  plugin.Run(image, volume, 3, 1);
  plugin.Run(image, volume, 3, 1);
  EXPECT_EQ(1, PluginCount(capture.Bodies(), hit));
  EXPECT_EQ(2, PluginCount(capture.Bodies(),
                           "3D Gradwarp with high resolution kernel (Bi-cubic interp)"));
  EXPECT_TRUE(VoTest::ArrayNear(image, fresh(3, 1), VoTest::Elementwise(0.0)));

  VoTest::TraceCapture const otherFirst(GradwarpPlugin::Trace()->Buffer());
  plugin.Run(image, volume, 3, 0);
  EXPECT_EQ(0, PluginCount(otherFirst.Bodies(), hit));
  EXPECT_TRUE(VoTest::ArrayNear(image, fresh(3, 0), VoTest::Elementwise(0.0)));

  blitz::Array<float, 2> inPlane = GradwarpTest::GridImage(24, 24);
  plugin.RunWithLegacyInterp(inPlane, table.SliceCorners(3u), 3);
  VoTest::TraceCapture const afterInPlane(GradwarpPlugin::Trace()->Buffer());
  plugin.Run(image, volume, 3, 0);
  EXPECT_EQ(0, PluginCount(afterInPlane.Bodies(), hit));
  EXPECT_TRUE(VoTest::ArrayNear(image, fresh(3, 0), VoTest::Elementwise(0.0)));
}

}  // namespace
