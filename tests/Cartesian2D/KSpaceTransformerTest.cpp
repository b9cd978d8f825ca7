// The k-space transformer: construction from the processing parameters, the two stage orders
// against each other and against numpy, the placement of lines by the first stage and its
// skip paths, zero filling, homodyne reconstruction through both entry points against the
// numpy homodyne references, the retrospective correction between the stages, the choice of
// stage order, the flip and the homodyne centre.

#include <complex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Arrays/Fourier.h"
#include "Cartesian2D/HomodyneReference.h"
#include "Cartesian2D/KSpaceControl.h"
#include "Cartesian2D/KSpaceTransformer.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using Cartesian2DTest::KSpaceControl;
using Cartesian2DTest::KSpaceReference;
using Cartesian2DTest::Reference;
using testing::HasSubstr;
using VoRecon::Cartesian2D::Homodyne;
using VoRecon::Cartesian2D::KSpaceFilter;
using VoRecon::Cartesian2D::KSpaceTransformer;
using VoTest::ArrayNear;
using VoTest::Elementwise;
using VoTest::ErrorOf;
using VoTest::Nrmse;
using Complex = std::complex<float>;
using Array = blitz::Array<Complex, 2>;

// The transformer with its stages and members opened up.
class TransformerProbe : public KSpaceTransformer
{
public:
  using KSpaceTransformer::ApplyX;
  using KSpaceTransformer::ApplyXY;
  using KSpaceTransformer::ApplyY;
  using KSpaceTransformer::ApplyYX;
  using KSpaceTransformer::KSpaceTransformer;
  using KSpaceTransformer::ZerofillKSpace;

  Homodyne* GetHomodyne() const { return myHomodyne.get(); }
  KSpaceFilter& Filter() { return myKSpaceFilter; }
  int XLength() const { return myXTransformer.Length(); }
  int YLength() const { return myYTransformer.Length(); }
  bool RetroPcEnabled() const { return myRetroPcEnabled; }
  blitz::Array<float, 2> const& RetroPcCoefficients() const { return myRetroPcCoefficients; }
  void EnableRetroPc(blitz::Array<float, 2> const& coefficients)
  {
    myRetroPcEnabled = true;
    myRetroPcCoefficients.reference(coefficients);
  }
};

using Cartesian2DTest::Filled;

// Deterministic samples that differ everywhere.
Array Samples(int x, int y)
{
  Array a = Filled(x, y);
  for (int j = 0; j < y; ++j)
  {
    for (int i = 0; i < x; ++i)
    {
      a(i, j) = Complex(std::sin(0.7f * i + 1.3f * j), std::cos(0.4f * i * j + 0.2f * i - j));
    }
  }
  return a;
}

// A control whose filter is exactly 1 everywhere.
KSpaceControl UnitFilter()
{
  KSpaceControl control;
  control.Set("SkipFermiFilter", true).Set("SkipPhaseShiftFilter", true);
  return control;
}

// The unnormalised forward transform along one dimension divided by its length: the k-space
// whose inverse transform along that dimension gives the array back.
Array ToKSpace(Array const& hybrid, int dimension)
{
  Array k = hybrid.copy();
  MDArray::Fourier::Fft<float, 2>(k, dimension);
  k /= Complex(static_cast<float>(hybrid.extent(dimension)), 0.0f);
  return k;
}

TEST(KSpaceTransformerTest, ConstructionReadsSizesAndMakesTheHomodyneOfThePartialAxis)
{
  KSpaceControl control;
  control.Set("TransformXRes", 64).Set("TransformYRes", 48);
  control.Set("HalfNex", true).Set("HalfEcho", true).Set("HomodyneCenter", 9);
  TransformerProbe both(*control);
  ASSERT_NE(both.GetHomodyne(), nullptr);
  EXPECT_EQ(both.GetHomodyne()->GetMode(), Homodyne::HalfNex);
  EXPECT_EQ(both.GetHomodyne()->LineSize(), 48);
  EXPECT_EQ(both.GetHomodyne()->Center(), 9);
  EXPECT_EQ(both.Filter().Mode(), KSpaceFilter::HalfNexData);
  EXPECT_FALSE(both.RetroPcEnabled());
  EXPECT_EQ(both.RetroPcCoefficients().numElements(), 0);

  control.Set("HalfNex", false);
  TransformerProbe echo(*control);
  EXPECT_EQ(echo.GetHomodyne()->GetMode(), Homodyne::HalfEcho);
  EXPECT_EQ(echo.GetHomodyne()->LineSize(), 64);

  // Given transform lengths; the homodyne line still has the parameter's length.
  TransformerProbe sized(*control, 40, 24);
  EXPECT_EQ(sized.XLength(), 40);
  EXPECT_EQ(sized.YLength(), 24);
  EXPECT_EQ(sized.GetHomodyne()->LineSize(), 64);

  // Fully sampled: no homodyne, and its settings need not exist.
  control.Set("HalfEcho", false).Drop("HomodyneTransitionWidth").Drop("HomodyneWindowWidth");
  control.Drop("HomodyneIterations").Drop("FermiWidth").Drop("RationalScalingFactor");
  TransformerProbe full(*control, 2.0f, 20.0f, 1.0f, false);
  EXPECT_EQ(full.GetHomodyne(), nullptr);
  EXPECT_EQ(full.XLength(), 64);
  EXPECT_EQ(full.YLength(), 48);

  control.Drop("SkipYTransform");
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { KSpaceTransformer(*control, 2, 3, 4, false); }),
              HasSubstr("Param with key SkipYTransform not found."));
  control.Set("SkipYTransform", false).Set("HalfNex", true);
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { KSpaceTransformer(*control, 2, 3, 4, false); }),
              HasSubstr("Param with key HomodyneTransitionWidth not found."));
}

// Transform lengths 32 x 16, k-space 24 x 20, image 30 x 14: padded into the x transform and
// cropped out of it, cropped into and out of the y transform.
TEST(KSpaceTransformerTest, StageOrdersAgreeWithEachOtherAndWithNumpy)
{
  KSpaceControl control;
  control.Set("TransformXRes", 32).Set("TransformYRes", 16);
  TransformerProbe transformer(*control);
  Array const kSpace = KSpaceReference().ComplexArray("transform_kspace", 24, 20);
  Array const filter = KSpaceReference().ComplexArray("transform_filter", 24, 20);
  std::vector<std::complex<double>> const image =
      KSpaceReference().ComplexValues("transform_image");

  Array xy = Filled(30, 14);
  transformer.ApplyXY(xy, kSpace, filter);
  EXPECT_TRUE(ArrayNear(xy, image, Nrmse(1e-6)));
  Array yx = Filled(30, 14);
  transformer.ApplyYX(yx, kSpace, filter);
  EXPECT_TRUE(ArrayNear(yx, image, Nrmse(1e-6)));
  EXPECT_TRUE(ArrayNear(yx, xy, Nrmse(1e-6)));
}

// The whole one-image path on fully sampled data: the filter made from the settings (Fermi
// window, shifts, chopping, scaling, blanking), then the two stages.
TEST(KSpaceTransformerTest, OneImageApplyMatchesNumpy)
{
  int x = 0;
  int y = 0;
  KSpaceControl const control =
      KSpaceControl::FromSettings(KSpaceReference().Values("settings_entry"), x, y);
  KSpaceTransformer transformer(*control);
  Array const kSpace = KSpaceReference().ComplexArray("entry_kspace", x, y);
  Array const expected = KSpaceReference().ComplexArray("entry_image", 64, 64);
  Array image = Filled(64, 64);
  transformer.Apply(image, kSpace, false);
  EXPECT_TRUE(ArrayNear(image, expected, Nrmse(2e-6)));

  transformer.Apply(image, kSpace, true);
  Array const flipped = expected(blitz::Range::all(), blitz::Range(63, 0, -1));
  EXPECT_TRUE(ArrayNear(image, flipped, Nrmse(2e-6)));
}

TEST(KSpaceTransformerTest, FirstStagePlacesLinesInTheImageOrInAnIntermediateOfItsOwn)
{
  KSpaceControl control = UnitFilter();
  control.Set("TransformXRes", 8).Set("TransformYRes", 8);
  TransformerProbe transformer(*control);
  Complex const mark(9.0f, -9.0f);

  // The x-transformed lines of 10 ky lines, from an image wide enough to take them all.
  Array const kSpace = Samples(8, 10);
  Array const filter = Filled(8, 10, Complex(1.0f, 0.0f));
  Array lines{blitz::ColumnMajorArray<2>()};
  transformer.ApplyX(lines, Filled(8, 10), kSpace, filter);

  // Fewer lines than image columns: written straight into the centre columns.
  Array intermediate{blitz::ColumnMajorArray<2>()};
  Array image = Filled(8, 12, mark);
  transformer.ApplyX(intermediate, image, kSpace, filter);
  EXPECT_TRUE(ArrayNear(image(blitz::Range::all(), blitz::Range(1, 10)), lines, Elementwise(0.0)));
  EXPECT_EQ(image(3, 0), mark);
  EXPECT_EQ(image(3, 11), mark);

  // More lines than image columns: an intermediate of its own, the image untouched.
  Array narrow = Filled(8, 6, mark);
  Array own{blitz::ColumnMajorArray<2>()};
  transformer.ApplyX(own, narrow, kSpace, filter);
  EXPECT_EQ(own.extent(1), 10);
  EXPECT_TRUE(ArrayNear(own, lines, Elementwise(0.0)));
  EXPECT_TRUE(ArrayNear(narrow, Filled(8, 6, mark), Elementwise(0.0)));

  // Skipping the y stage: the x-transformed lines stay where the first stage put them, or are
  // centred into the image (data column 5 on image column 3) when there are more of them.
  control.Set("SkipYTransform", true);
  TransformerProbe skipY(*control);
  Array wide = Filled(8, 13, mark);
  skipY.ApplyXY(wide, kSpace, filter);
  EXPECT_TRUE(ArrayNear(wide(blitz::Range::all(), blitz::Range(1, 10)), lines, Elementwise(0.0)));
  EXPECT_EQ(wide(0, 0), mark);
  EXPECT_EQ(wide(0, 11), mark);
  skipY.ApplyXY(narrow, kSpace, filter);
  EXPECT_TRUE(ArrayNear(narrow, lines(blitz::Range::all(), blitz::Range(2, 7)), Elementwise(0.0)));

  // Skipping the x stage: the filtered k-space centred along x (data row 0 on row 1).
  control.Set("SkipYTransform", false).Set("SkipXTransform", true);
  TransformerProbe skipX(*control);
  Array const odd = Samples(7, 4);
  Array const weights = Filled(7, 4, Complex(0.0f, 2.0f));
  Array placed = Filled(8, 4, mark);
  skipX.ApplyX(intermediate, placed, odd, weights);
  EXPECT_TRUE(ArrayNear(placed(0, blitz::Range::all()), std::vector<Complex>(4), Elementwise(0.0)));
  Array product = Filled(7, 4);
  product = odd * weights;
  EXPECT_TRUE(
      ArrayNear(placed(blitz::Range(1, 7), blitz::Range::all()), product, Elementwise(0.0)));

  // No ky lines: every image element the y stage writes becomes zero.
  Array empty = Filled(8, 6, mark);
  transformer.ApplyXY(empty, Filled(8, 0), Filled(8, 0));
  EXPECT_TRUE(ArrayNear(empty, Filled(8, 6), Elementwise(0.0)));
}

TEST(KSpaceTransformerTest, ZeroFillPlacesTheAcquiredDataAtTheOffset)
{
  struct Case
  {
    char const* name;
    bool kx, ky;
    int extent, offset;
    int x, y;         // output extents
    int first, last;  // acquired samples copied along the zero-filled axis
    int target;       // where the first of them lands
  } const cases[] = {{"neither", false, false, 99, 99, 10, 4, 0, 9, 0},
                     {"x offset", true, false, 16, 6, 16, 4, 0, 9, 6},
                     {"x negative offset", true, false, 16, -2, 16, 4, 2, 9, 0},
                     {"x beyond the end", true, false, 16, 12, 16, 4, 0, 3, 12},
                     {"x smaller target", true, false, 8, 0, 8, 4, 0, 7, 0},
                     {"x outside", true, false, 16, 16, 16, 4, 0, -1, 0},
                     {"x all dropped", true, false, 16, -10, 16, 4, 0, -1, 0},
                     {"y offset", false, true, 7, 2, 10, 7, 0, 3, 2},
                     {"both", true, true, 12, 1, 12, 4, 0, 9, 1}};
  Array const kSpace = Samples(10, 4);
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    KSpaceControl control;
    control.Set("ZeroFillPartialKx", c.kx).Set("ZeroFillPartialKy", c.ky);
    control.Set("ZerofilledXRes", c.extent).Set("ZerofillXOffset", c.offset);
    control.Set("ZerofilledYRes", c.extent).Set("ZerofillYOffset", c.offset);
    TransformerProbe transformer(*control);
    Array out = Filled(3, 3, Complex(5.0f, 5.0f));
    transformer.ZerofillKSpace(out, kSpace);
    ASSERT_EQ(out.extent(0), c.x);
    ASSERT_EQ(out.extent(1), c.y);
    Array expected = Filled(c.x, c.y);
    bool const alongY = c.ky && !c.kx;
    for (int k = c.first; k <= c.last; ++k)
    {
      int const t = c.target + k - c.first;
      if (alongY)
      {
        expected(blitz::Range::all(), t) = kSpace(blitz::Range::all(), k);
      }
      else
      {
        expected(t, blitz::Range::all()) = kSpace(k, blitz::Range::all());
      }
    }
    EXPECT_TRUE(ArrayNear(out, expected, Elementwise(0.0)));
    // An output of the target extents keeps its storage.
    Complex const* storage = out.data();
    transformer.ZerofillKSpace(out, kSpace);
    EXPECT_EQ(out.data(), storage);
  }

  KSpaceControl negative;
  negative.Set("ZeroFillPartialKy", true).Set("ZerofilledYRes", -3);
  TransformerProbe refusing(*negative);
  Array out{blitz::ColumnMajorArray<2>()};
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { refusing.ZerofillKSpace(out, kSpace); }),
              HasSubstr("Zero-filled k-space extents cannot be negative. Zero-filled k-space[10 "
                        "by -3]"));
}

// The homodyne slices of the homodyne tests (40 of 64 samples along the partly sampled axis,
// the other axis in image space) taken to k-space along that other axis: with a filter of ones
// the first stage gives the slice back, and the transformer must give the homodyne images that
// numpy computed from it, placed in the centre of a 64 x 64 image.
TEST(KSpaceTransformerTest, HomodyneImagesMatchNumpyThroughBothEntryPoints)
{
  struct Case
  {
    char const* key;
    bool halfNex;
    int center, windowWidth, extent0, extent1;
  } const cases[] = {{"nexslice", true, 8, 0, 64, 40}, {"echoslice", false, 9, 2, 40, 64}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.key);
    std::string const key = c.key;
    KSpaceControl control = UnitFilter();
    control.Set("HalfNex", c.halfNex).Set("HalfEcho", !c.halfNex);
    control.Set("HomodyneCenter", c.center).Set("HomodyneTransitionWidth", 1);
    control.Set("HomodyneWindowWidth", c.windowWidth);
    TransformerProbe transformer(*control);
    Array const kSpace = ToKSpace(Reference().ComplexArray(key + ".kspace", c.extent0, c.extent1),
                                  c.halfNex ? 0 : 1);

    Array high = Filled(64, 64);
    Array low = Filled(64, 64);
    transformer.Apply(high, low, kSpace, false);
    EXPECT_TRUE(ArrayNear(high, Reference().ComplexValues(key + ".highpass"), Nrmse(2e-6)));
    EXPECT_TRUE(ArrayNear(low, Reference().ComplexValues(key + ".lowpass"), Nrmse(2e-6)));
    transformer.Apply(high, low, kSpace, true);
    Array const highFlipped = high(blitz::Range::all(), blitz::Range(63, 0, -1));
    EXPECT_TRUE(ArrayNear(highFlipped, Reference().ComplexValues(key + ".highpass"), Nrmse(2e-6)));
    Array const lowFlipped = low(blitz::Range::all(), blitz::Range(63, 0, -1));
    EXPECT_TRUE(ArrayNear(lowFlipped, Reference().ComplexValues(key + ".lowpass"), Nrmse(2e-6)));

    // The one-image path: half-echo data first get the centre estimated from the k-space, and
    // the homodyne and the filter keep it.
    int const center = c.halfNex ? c.center : Homodyne::CalculateCenter(kSpace, c.center);
    Array image = Filled(64, 64);
    transformer.Apply(image, kSpace, false);
    EXPECT_EQ(transformer.GetHomodyne()->Center(), center);
    EXPECT_EQ(transformer.Filter().HomodyneCenter(), c.halfNex ? c.center : center);
    if (center == c.center)
    {
      EXPECT_TRUE(ArrayNear(image, Reference().Values(key + ".corrected"), Nrmse(2e-6)));
    }
    // Whatever the centre, the image is the homodyne's own reconstruction of the slice.
    Homodyne direct(c.halfNex ? Homodyne::HalfNex : Homodyne::HalfEcho, center, 1, c.windowWidth,
                    64, 0);
    Array const slice = Reference().ComplexArray(key + ".kspace", c.extent0, c.extent1);
    Array expected = Filled(64, 64);
    direct.Apply(expected, slice);
    EXPECT_TRUE(ArrayNear(image, expected, Nrmse(2e-6)));
  }
}

TEST(KSpaceTransformerTest, TwoImageApplyNeedsAHomodyneAndTouchesNothingWithout)
{
  KSpaceControl control;
  KSpaceTransformer transformer(*control);
  Complex const mark(3.0f, 4.0f);
  Array high = Filled(8, 8, mark);
  Array low = Filled(8, 8, mark);
  EXPECT_THAT(
      ErrorOf<VoTest::ReconException>([&] { transformer.Apply(high, low, Samples(8, 8), true); }),
      HasSubstr("Homodyne not enabled. Invalid function."));
  EXPECT_TRUE(ArrayNear(high, Filled(8, 8, mark), Elementwise(0.0)));
  EXPECT_TRUE(ArrayNear(low, Filled(8, 8, mark), Elementwise(0.0)));
}

// A constant phase per ky line applied between the stages is the same as multiplying the
// k-space line by it before the transform; only the X-then-Y order applies it.
TEST(KSpaceTransformerTest, RetrospectiveCoefficientsActBetweenTheStagesOfTheXThenYOrder)
{
  int const nx = 32;
  int const ny = 40;
  KSpaceControl control;
  control.Set("TransformXRes", 32).Set("TransformYRes", 64);
  Array const kSpace = Samples(nx, ny);
  blitz::Array<float, 2> coefficients(2, ny, blitz::ColumnMajorArray<2>());
  Array turned = kSpace.copy();
  for (int j = 0; j < ny; ++j)
  {
    coefficients(0, j) = 0.1f * j - 1.5f;
    coefficients(1, j) = 0.0f;
    turned(blitz::Range::all(), j) *= std::exp(Complex(0.0f, coefficients(0, j)));
  }

  TransformerProbe corrected(*control);
  corrected.EnableRetroPc(coefficients);
  Array image = Filled(64, 64);
  corrected.Apply(image, kSpace, false);
  KSpaceTransformer plain(*control);
  Array expected = Filled(64, 64);
  plain.Apply(expected, turned, false);
  EXPECT_TRUE(ArrayNear(image, expected, Nrmse(1e-5)));

  // Half echo forces the Y-then-X order, which never applies them.
  control.Set("HalfEcho", true).Set("HomodyneCenter", 12);
  TransformerProbe echo(*control);
  echo.EnableRetroPc(coefficients);
  echo.Apply(image, kSpace, false);
  KSpaceTransformer echoPlain(*control);
  echoPlain.Apply(expected, kSpace, false);
  EXPECT_TRUE(ArrayNear(image, expected, Elementwise(0.0)));
}

TEST(KSpaceTransformerTest, OneImageApplyChoosesTheStageOrderFromSwitchesAndShape)
{
  struct Case
  {
    bool halfNex;
    int nx, ny;
    bool xThenY;
  } const cases[] = {
      {false, 40, 32, true}, {false, 32, 40, false}, {false, 32, 32, false}, {true, 32, 40, true}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny));
    KSpaceControl control;
    control.Set("HalfNex", c.halfNex).Set("HomodyneCenter", 8);
    TransformerProbe transformer(*control);
    Array const kSpace = Samples(c.nx, c.ny);
    Array const filter = transformer.Filter().Data(blitz::TinyVector<int, 2>(c.nx, c.ny), false);
    Array image = Filled(64, 64);
    transformer.Apply(image, kSpace, false);
    Array staged = Filled(64, 64);
    if (c.xThenY)
    {
      transformer.ApplyXY(staged, kSpace, filter);
    }
    else
    {
      transformer.ApplyYX(staged, kSpace, filter);
    }
    EXPECT_TRUE(ArrayNear(image, staged, Elementwise(0.0)));
  }
}

TEST(KSpaceTransformerTest, FlipReversesTheImageAlongY)
{
  KSpaceControl control = UnitFilter();
  control.Set("SkipXTransform", true).Set("SkipYTransform", true);
  KSpaceTransformer transformer(*control);
  for (int ny : {4, 5, 1, 0})
  {
    SCOPED_TRACE(ny);
    Array const kSpace = Samples(3, ny);
    Array image = Filled(3, ny);
    transformer.Apply(image, kSpace, true);
    Array expected = Filled(3, ny);
    for (int j = 0; j < ny; ++j)
    {
      expected(blitz::Range::all(), j) = kSpace(blitz::Range::all(), ny - 1 - j);
    }
    EXPECT_TRUE(ArrayNear(image, expected, Elementwise(0.0)));
  }
}

TEST(KSpaceTransformerTest, CenterToEdgeMovesTheHomodyneAndFilterCentresTogether)
{
  KSpaceControl control;
  control.Set("HomodyneCenter", 5);
  TransformerProbe plain(*control);
  plain.CenterToEdge(11);
  EXPECT_EQ(plain.Filter().HomodyneCenter(), 5);

  control.Set("HalfNex", true);
  TransformerProbe halfNex(*control);
  halfNex.CenterToEdge(11);
  EXPECT_EQ(halfNex.GetHomodyne()->Center(), 11);
  EXPECT_EQ(halfNex.Filter().HomodyneCenter(), 11);
}

}  // namespace
