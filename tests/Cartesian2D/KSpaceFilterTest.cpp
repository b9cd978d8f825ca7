// The k-space filter: its mode and settings, the window weights of three-quarter-NEX data and
// of the Wiener term against their worked values, generated filters of every mode against a
// numpy computation, the placed windows' distances, blanking, the cache, and the refusal of
// settings that leave the placed window without samples.

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Cartesian2D/HomodyneReference.h"
#include "Cartesian2D/KSpaceControl.h"
#include "Cartesian2D/KSpaceFilter.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using Cartesian2DTest::KSpaceControl;
using Cartesian2DTest::KSpaceReference;
using testing::HasSubstr;
using VoRecon::Cartesian2D::KSpaceFilter;
using VoTest::ArrayNear;
using VoTest::Elementwise;
using VoTest::ErrorOf;
using Complex = std::complex<float>;
using Shape = blitz::TinyVector<int, 2>;

// The filter with its homodyne centre opened up, as the owning transformer sets it.
class FilterProbe : public KSpaceFilter
{
public:
  using KSpaceFilter::KSpaceFilter;
  void SetHomodyneCenter(int center) { myHomodyneCenter = center; }
  int FilterHomodyneCenter() const { return myFilterHomodyneCenter; }
};

// A real filter as float values (imaginary parts must be 0).
std::vector<float> RealParts(blitz::Array<Complex, 2> const& filter)
{
  std::vector<float> values;
  for (int j = 0; j < filter.extent(1); ++j)
  {
    for (int i = 0; i < filter.extent(0); ++i)
    {
      EXPECT_EQ(filter(i, j).imag(), 0.0f);
      values.push_back(filter(i, j).real());
    }
  }
  return values;
}

// A control whose filter is the bare window: no phase ramp, no scaling.
KSpaceControl WindowOnly()
{
  KSpaceControl control;
  control.Set("SkipPhaseShiftFilter", true).Set("SkipTransformAndRationalScaling", true);
  return control;
}

TEST(KSpaceFilterTest, ModeFollowsTheFirstPartialFourierSwitchThatIsSet)
{
  struct Case
  {
    bool halfNex, halfEcho, threeQuarter;
    int mode;
  } const cases[] = {{true, true, true, KSpaceFilter::HalfNexData},
                     {true, false, false, KSpaceFilter::HalfNexData},
                     {false, true, true, KSpaceFilter::HalfEchoData},
                     {false, false, true, KSpaceFilter::ThreeQuarterNexData},
                     {false, false, false, KSpaceFilter::FullData}};
  for (Case const& c : cases)
  {
    KSpaceControl control;
    control.Set("HalfNex", c.halfNex).Set("HalfEcho", c.halfEcho);
    control.Set("ThreeQuarterNexData", c.threeQuarter);
    EXPECT_EQ(KSpaceFilter::GetMode(*control), c.mode) << c.halfNex << c.halfEcho << c.threeQuarter;
  }
  // A switch after the first true one is not read.
  KSpaceControl halfNex;
  halfNex.Set("HalfNex", true).Drop("HalfEcho").Drop("ThreeQuarterNexData");
  EXPECT_EQ(KSpaceFilter(*halfNex).Mode(), 1345);
  KSpaceControl halfEcho;
  halfEcho.Set("HalfEcho", true).Drop("ThreeQuarterNexData");
  EXPECT_EQ(KSpaceFilter(*halfEcho).Mode(), 5683);
}

TEST(KSpaceFilterTest, GivenFermiSettingsReplaceTheParametersAndTheFactorDefaultsToOne)
{
  KSpaceControl control;
  control.Drop("FermiWidth").Drop("FermiRadius").Drop("FermiEccentricity");
  control.Drop("RationalScalingFactor");
  control.Set("SkipFermiFilter", true).Set("SkipPhaseShiftFilter", true);
  KSpaceFilter filter(*control, 1.0f, 2.0f, 3.0f, false);
  blitz::Array<Complex, 2> const& data = filter.Data(Shape(3, 2), false);
  EXPECT_TRUE(ArrayNear(data, std::vector<Complex>(6, Complex(1.0f, 0.0f)), Elementwise(0.0)));

  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { KSpaceFilter(*control, 1, 2, 3, true); }),
              HasSubstr("Param with key RationalScalingFactor not found."));
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { KSpaceFilter{*control}; }),
              HasSubstr("Param with key FermiWidth not found."));
  control.Set("FermiWidth", 1.0f).Set("FermiRadius", 1.0f).Set("FermiEccentricity", 1.0f);
  control.Set("RationalScalingFactor", 1.0f).Drop("WienerFilterEnabled");
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { KSpaceFilter{*control}; }),
              HasSubstr("Param with key WienerFilterEnabled not found."));
}

TEST(KSpaceFilterTest, ThreeQuarterNexLineWeightsMatchTheirWorkedValues)
{
  struct Case
  {
    int lines;
    std::vector<int> line;
    std::vector<double> weight;
  } const cases[] = {{192,
                      {0, 1, 2, 64, 65, 66, 186, 187, 188, 191},
                      {2.0, 2.0, 2.0, 1.62246, 1.5, 1.37754, 0.62246, 0.5, 0.37754, 0.1192}},
                     {1, {0}, {0.6192}},
                     {4, {0, 1, 2, 3}, {1.0, 0.76894, 0.55997, 0.38814}}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.lines);
    blitz::Array<float, 2> window(3, c.lines, blitz::ColumnMajorArray<2>());
    window = 1.0f;
    window(1, blitz::Range::all()) = 2.0f;
    KSpaceFilter::ApplyThreeQuarterNexScale(window);
    std::vector<float> row0, row1;
    for (int j : c.line)
    {
      row0.push_back(window(0, j));
      row1.push_back(window(1, j) / 2.0f);
    }
    EXPECT_TRUE(ArrayNear(row0, c.weight, Elementwise(6e-5)));
    EXPECT_TRUE(ArrayNear(row1, c.weight, Elementwise(6e-5)));
  }
}

TEST(KSpaceFilterTest, WienerLineWeightsMatchTheirWorkedValues)
{
  struct Case
  {
    int lines, offset;
    float spacing, t2, a, b;
    std::vector<double> weight;
  } const cases[] = {{3, 2, 1.0f, 10.0f, 0.5f, 1.0f, {0.69887, 0.7061, 0.70634}},
                     {3, 2, 1.0f, 10.0f, 0.5f, 0.5f, {0.84943, 0.85305, 0.85317}},
                     {4, 0, 0.5f, 50.0f, 0.01f, 1.0f, {1.02966, 1.01963, 1.00969, 0.99985}},
                     {5, 3, 0.7f, 9.0f, 0.2f, 0.0f, {1.0, 1.0, 1.0, 1.0, 1.0}}};
  for (Case const& c : cases)
  {
    blitz::Array<float, 2> window(2, c.lines, blitz::ColumnMajorArray<2>());
    window = 1.0f;
    KSpaceFilter::ApplyWienerFilterModification(window, c.offset, c.spacing, c.t2, c.a, c.b);
    blitz::Array<float, 1> const line = window(1, blitz::Range::all());
    EXPECT_TRUE(ArrayNear(line, c.weight, Elementwise(c.b == 0.0f ? 0.0 : 6e-5)));
  }
  // Nothing to scale: no lines, or no samples on a line.
  blitz::Array<float, 2> empty(4, 0);
  KSpaceFilter::ApplyWienerFilterModification(empty, 0, 1.0f, 1.0f, 0.0f, 1.0f);
  KSpaceFilter::ApplyThreeQuarterNexScale(empty);
  blitz::Array<float, 2> noSamples(0, 4);
  KSpaceFilter::ApplyWienerFilterModification(noSamples, 0, 1.0f, 1.0f, 0.0f, 1.0f);
  KSpaceFilter::ApplyThreeQuarterNexScale(noSamples);
}

// Every mode (placed windows, partly covered windows, odd extents, chopping, shifts, scaling,
// blanking, three-quarter and Wiener weights) for both signs of the half-sample y offset.
TEST(KSpaceFilterTest, GeneratedFiltersMatchNumpy)
{
  for (char const* name : {"full", "halfnex", "halfnexpartial", "halfecho", "halfechopartial",
                           "threequarter", "threequarterodd"})
  {
    SCOPED_TRACE(name);
    int x = 0;
    int y = 0;
    KSpaceControl const control = KSpaceControl::FromSettings(
        KSpaceReference().Values(std::string("settings_") + name), x, y);
    KSpaceFilter filter(*control);
    EXPECT_TRUE(ArrayNear(filter.Data(Shape(x, y), false),
                          KSpaceReference().ComplexArray(std::string("filter_") + name, x, y),
                          Elementwise(3e-6, 3e-6)));
    EXPECT_TRUE(
        ArrayNear(filter.Data(Shape(x, y), true),
                  KSpaceReference().ComplexArray(std::string("filter_negative_") + name, x, y),
                  Elementwise(3e-6, 3e-6)));
  }
}

// The Fermi distances along the placed axis, read back through a window of radius 0 and width 1
// over two samples across (both at distance 1): w = 1 / (1 + exp(sqrt(1 + d^2))).
TEST(KSpaceFilterTest, PlacedWindowsPutTheInnermostSamplesWhereTheModeSays)
{
  auto const weight = [](double d)
  {
    return 1.0 / (1.0 + std::exp(std::sqrt(1.0 + d * d)));
  };
  struct Case
  {
    char const* name;
    bool halfNex, halfEcho;
    int x, y, transformXRes, center;
    bool alongX;
    std::vector<double> distance;
  } const cases[] = {{"half NEX", true, false, 2, 8, 2, 2, false, {6, 5, 4, 3, 2, 1, 1, 2}},
                     {"half echo", false, true, 10, 2, 16, 3, true, {2, 1, 1, 2, 3, 4, 5, 6, 7, 8}},
                     {"full", false, false, 2, 6, 2, 0, false, {3, 2, 1, 1, 2, 3}}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    KSpaceControl control = WindowOnly();
    control.Set("HalfNex", c.halfNex).Set("HalfEcho", c.halfEcho);
    control.Set("TransformXRes", c.transformXRes).Set("HomodyneCenter", c.center);
    control.Set("FermiRadius", 0.0f).Set("FermiWidth", 1.0f);
    KSpaceFilter filter(*control);
    blitz::Array<Complex, 2> const& data = filter.Data(Shape(c.x, c.y), false);
    std::vector<double> expected;
    for (double d : c.distance)
    {
      expected.push_back(weight(d));
    }
    blitz::Array<Complex, 1> const line =
        c.alongX ? data(blitz::Range::all(), 0) : data(0, blitz::Range::all());
    EXPECT_TRUE(ArrayNear(line, expected, Elementwise(1e-7, 1e-6)));
  }

  // Radius R, width W, eccentricity 1: the four innermost samples of fully sampled data.
  KSpaceControl control = WindowOnly();
  control.Set("FermiRadius", 3.0f).Set("FermiWidth", 0.75f);
  KSpaceFilter filter(*control);
  blitz::Array<Complex, 2> const& data = filter.Data(Shape(8, 6), false);
  double const inner = 1.0 / (1.0 + std::exp((std::sqrt(2.0) - 3.0) / 0.75));
  EXPECT_TRUE(ArrayNear(std::vector<Complex>{data(3, 2), data(4, 2), data(3, 3), data(4, 3)},
                        {inner, inner, inner, inner}, Elementwise(1e-7, 1e-6)));
}

TEST(KSpaceFilterTest, SwitchesBlankingAndTheRampStepsGiveTheirClosedForms)
{
  // No window, no ramp: ones, times the factor when scaling is on.
  KSpaceControl control = WindowOnly();
  control.Set("SkipFermiFilter", true).Set("ThreeQuarterNexData", true);
  control.Set("RationalScalingFactor", 3.5f);
  EXPECT_TRUE(ArrayNear(KSpaceFilter(*control).Data(Shape(4, 6), true),
                        std::vector<Complex>(24, Complex(1.0f, 0.0f)), Elementwise(0.0)));
  control.Set("SkipTransformAndRationalScaling", false);
  EXPECT_TRUE(ArrayNear(KSpaceFilter(*control).Data(Shape(4, 6), false),
                        std::vector<Complex>(24, Complex(3.5f, 0.0f)), Elementwise(0.0)));

  // A Wiener term on a skipped window scales ones.
  control.Set("WienerFilterEnabled", true).Set("WienerFilterB", 1.0f).Set("WienerFilterA", 0.5f);
  control.Set("WienerFilterOffset", 2).Set("WienerFilterT2", 10.0f);
  control.Set("SkipTransformAndRationalScaling", true);
  std::vector<float> const wiener = RealParts(KSpaceFilter(*control).Data(Shape(1, 3), false));
  EXPECT_TRUE(ArrayNear(wiener, {0.69887, 0.7061, 0.70634}, Elementwise(6e-5)));

  // Blanking along x only, on the finished filter; counts beyond the extent blank all of it.
  KSpaceControl blanked = WindowOnly();
  blanked.Set("SkipFermiFilter", true).Set("BlankPointsLeft", 2).Set("BlankPointsRight", 3);
  std::vector<float> const kept = RealParts(KSpaceFilter(*blanked).Data(Shape(16, 2), false));
  for (int k = 0; k < 32; ++k)
  {
    int const i = k % 16;
    EXPECT_EQ(kept[k], (i < 2 || i > 12) ? 0.0f : 1.0f) << i;
  }
  blanked.Set("BlankPointsLeft", -4).Set("BlankPointsRight", 40);
  EXPECT_TRUE(ArrayNear(RealParts(KSpaceFilter(*blanked).Data(Shape(16, 2), false)),
                        std::vector<float>(32, 0.0f), Elementwise(0.0)));

  // Zero shifts, no chopping: pi (i + 1) / TransformXRes +- pi (j + 1) / TransformYRes.
  KSpaceControl ramp;
  ramp.Set("SkipFermiFilter", true).Set("TransformXRes", 8).Set("TransformYRes", 4);
  KSpaceFilter rampFilter(*ramp);
  double const pi = 3.14159265358979;
  for (bool negative : {false, true})
  {
    blitz::Array<Complex, 2> const& data = rampFilter.Data(Shape(8, 4), negative);
    std::vector<std::complex<double>> expected;
    for (int j = 0; j < 4; ++j)
    {
      for (int i = 0; i < 8; ++i)
      {
        double const theta = pi * (i + 1) / 8 + (negative ? -1 : 1) * pi * (j + 1) / 4;
        expected.push_back(std::polar(1.0, theta));
      }
    }
    EXPECT_TRUE(ArrayNear(data, expected, Elementwise(2e-6))) << negative;
  }
  // Without a ramp the half-sample sign changes nothing.
  ramp.Set("SkipPhaseShiftFilter", true).Set("ChopY", true);
  KSpaceFilter flat(*ramp);
  EXPECT_TRUE(
      ArrayNear(flat.Data(Shape(8, 4), true), flat.Data(Shape(8, 4), false), Elementwise(0.0)));
}

TEST(KSpaceFilterTest, CacheRegeneratesOnlyForANewShapeOrHomodyneCentre)
{
  KSpaceControl control;
  control.Set("HalfNex", true).Set("HomodyneCenter", 2);
  FilterProbe filter(*control);
  EXPECT_EQ(filter.FilterHomodyneCenter(), 0);

  blitz::Array<Complex, 2> first = filter.Data(Shape(8, 12), false);
  Complex const generated = first(3, 4);
  EXPECT_EQ(filter.FilterHomodyneCenter(), 2);
  // A mark that survives only when nothing is generated again.
  first(3, 4) = Complex(-7.0f, 0.0f);
  blitz::Array<Complex, 2> const& again = filter.Data(Shape(8, 12), false);
  EXPECT_EQ(again.data(), first.data());
  EXPECT_EQ(again(3, 4), Complex(-7.0f, 0.0f));

  // The other flag has a cache of its own.
  blitz::Array<Complex, 2> const& negative = filter.Data(Shape(8, 12), true);
  EXPECT_NE(negative.data(), first.data());
  EXPECT_EQ(first(3, 4), Complex(-7.0f, 0.0f));

  // A new centre: generated again into the same storage.
  filter.SetHomodyneCenter(3);
  blitz::Array<Complex, 2> const& moved = filter.Data(Shape(8, 12), false);
  EXPECT_EQ(moved.data(), first.data());
  EXPECT_NE(moved(3, 4), Complex(-7.0f, 0.0f));
  EXPECT_EQ(filter.FilterHomodyneCenter(), 3);
  filter.SetHomodyneCenter(2);
  EXPECT_EQ(filter.Data(Shape(8, 12), false)(3, 4), generated);

  // A new shape: new storage of the new extents.
  blitz::Array<Complex, 2> const& reshaped = filter.Data(Shape(6, 10), false);
  EXPECT_EQ(reshaped.extent(0), 6);
  EXPECT_EQ(reshaped.extent(1), 10);
  EXPECT_NE(reshaped.data(), first.data());

  // Apply multiplies by the filter of the k-space's shape.
  blitz::Array<Complex, 2> kspace(5, 7, blitz::ColumnMajorArray<2>());
  for (int j = 0; j < 7; ++j)
  {
    for (int i = 0; i < 5; ++i)
    {
      kspace(i, j) = Complex(0.5f + i, 1.0f - j);
    }
  }
  blitz::Array<Complex, 2> expected(5, 7, blitz::ColumnMajorArray<2>());
  expected = kspace * filter.Data(Shape(5, 7), false);
  filter.Apply(kspace, false);
  EXPECT_TRUE(ArrayNear(kspace, expected, Elementwise(0.0)));

  // An empty shape on a new filter whose centre is 0 is already current.
  KSpaceControl plain;
  FilterProbe empty(*plain);
  EXPECT_EQ(empty.Data(Shape(0, 0), false).numElements(), 0);
}

TEST(KSpaceFilterTest, WindowsWithoutSamplesAreRefusedAndLeaveNoFilterBehind)
{
  KSpaceControl control;
  control.Set("HalfNex", true).Set("HomodyneCenter", 8);
  FilterProbe filter(*control);
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { filter.Data(Shape(6, 8), false); }),
              HasSubstr("Homodyne centre leaves no half-NEX filter window. HomodyneCenter[8] "
                        "filter[6 by 8]"));
  // A filter made for another shape at the same centre does not make the refused shape current.
  filter.Data(Shape(6, 20), false);
  EXPECT_FALSE(ErrorOf<VoTest::ReconException>([&] { filter.Data(Shape(6, 8), false); }).empty());
  EXPECT_EQ(filter.Data(Shape(6, 20), false).extent(1), 20);

  KSpaceControl echo;
  echo.Set("HalfEcho", true).Set("TransformXRes", 16).Set("HomodyneCenter", 10);
  KSpaceFilter halfEcho(*echo);
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { halfEcho.Data(Shape(16, 4), false); }),
              HasSubstr("HomodyneCenter[10] TransformXRes[16] filter[16 by 4]"));

  // Skipping the window skips the placement and its limits.
  echo.Set("SkipFermiFilter", true);
  EXPECT_EQ(KSpaceFilter(*echo).Data(Shape(16, 4), false).extent(0), 16);
}

}  // namespace
