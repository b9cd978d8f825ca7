// The homodyne reconstructor: construction, filters and placement made by Setup, the slice and
// line operations, the phase correction and the refinement rounds, and synthetic half-NEX and
// half-echo slices against numpy and against their full-k-space images.
#include "Cartesian2D/Homodyne.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Arrays/Contiguous.h"
#include "Cartesian2D/HomodyneProbe.h"
#include "Cartesian2D/HomodyneReference.h"
#include "support/ArrayCompare.h"

namespace
{

using Cartesian2DTest::HomodyneProbe;
using Cartesian2DTest::ReconMessage;
using Cartesian2DTest::Reference;
using Cartesian2DTest::Text;
using VoRecon::Cartesian2D::Homodyne;
typedef std::complex<float> Complex;

// A value no computation here should produce, so any output element left unwritten shows up in
// comparisons against Image().
Complex const Poison(-1234.5f, 6789.25f);

blitz::Array<Complex, 2> Image(int extent0, int extent1, Complex value = Poison)
{
  // Column-major, so the first index runs fastest in memory, the same order Values uses.
  blitz::Array<Complex, 2> image(extent0, extent1, blitz::ColumnMajorArray<2>());
  image = value;
  return image;
}

// Samples of no particular structure, different in every element.
blitz::Array<Complex, 2> HomodyneKSpace(int extent0, int extent1)
{
  blitz::Array<Complex, 2> k(extent0, extent1, blitz::ColumnMajorArray<2>());
  for (int j = 0; j < extent1; ++j)
  {
    for (int i = 0; i < extent0; ++i)
    {
      // Sines and cosines with different frequencies on the two axes, so no two samples are alike;
      // the 0.2 offset gives the real part a nonzero mean.
      k(i, j) = Complex(std::sin(0.37f * i + 1.3f * j) + 0.2f, std::cos(0.71f * i - 0.4f * j));
    }
  }
  return k;
}

// The elements of a 2-D array as plain values, first index fastest.
std::vector<Complex> Values(blitz::Array<Complex, 2> const& a)
{
  std::vector<Complex> v;
  // Each array is read from its own bounds, so arrays of different bases and storage orders are
  // compared by logical position.
  for (int j = a.lbound(1); j <= a.ubound(1); ++j)
  {
    for (int i = a.lbound(0); i <= a.ubound(0); ++i)
    {
      v.push_back(a(i, j));
    }
  }
  return v;
}

// ---------------------------------------------------------------------------------------------
// Construction

TEST(HomodyneTest, FreshReconstructorHasNothingMadeYet)
{
  // The arguments are mode, centre, filter width, window width, line size and the number of
  // refinement rounds, as the slice tests below pass them.
  HomodyneProbe h(Homodyne::HalfEcho, 33, 4, 2, 256, 3);
  EXPECT_EQ(h.GetMode(), Homodyne::HalfEcho);
  EXPECT_EQ(static_cast<int>(Homodyne::HalfEcho), 2356);
  EXPECT_EQ(static_cast<int>(Homodyne::HalfNex), 8435);
  EXPECT_EQ(h.LineSize(), 256);
  EXPECT_EQ(h.Center(), 33);
  // Before any Setup the filter centre is 0, the filters are empty and every range is (0, 0, 1).
  EXPECT_EQ(h.FilterCenter(), 0);
  EXPECT_EQ(h.HighPassFilter().extent(0), 0);
  EXPECT_EQ(h.LowPassFilter().extent(0), 0);
  for (blitz::Range* range :
       {&h.LineRange(), &h.KSpaceRange(), &h.FilterRange(), &h.ImageRange(), &h.OutputRange()})
  {
    EXPECT_EQ(Text(*range), "(0, 0, 1)");
  }
  // The work lines, merge window and magnitude line already have the line size of 256 at
  // construction.
  for (int extent : {h.HighPassLine().extent(0), h.LowPassLine().extent(0),
                     h.MergeWindow().extent(0), h.MagnitudeLine().extent(0)})
  {
    EXPECT_EQ(extent, 256);
  }
  EXPECT_TRUE(MDArray::IsContiguous(h.HighPassLine()));
  EXPECT_TRUE(MDArray::IsContiguous(h.LowPassLine()));
}

TEST(HomodyneTest, LineSizeBelowOneIsRefused)
{
  for (int lineSize : {0, -3})
  {
    // The line size is checked in the constructor: 0 and -3 are refused, 1 is accepted.
    EXPECT_EQ(ReconMessage([&] { Homodyne(Homodyne::HalfNex, 8, 2, 0, lineSize, 1); }),
              "Homodyne::ValidLineSize: Line size must be at least 1. Line size[" +
                  std::to_string(lineSize) + "]");
  }
  EXPECT_EQ(ReconMessage([&] { Homodyne(Homodyne::HalfNex, 8, 2, 0, 1, 1); }), "");
}

// ---------------------------------------------------------------------------------------------
// Setup: placement

struct PlacementCase
{
  // Mode of the reconstructor under test.
  Homodyne::Mode mode;
  // Work-line length N, centre, number of acquired samples on the partly sampled axis, and output
  // length.
  int lineSize, center, acquired, output;
  // Expected ranges on the work line, in the acquired k-space, in the filters, of the transformed
  // line copied out, and in the output line.
  char const *line, *kSpace, *filter, *image, *out;
};

TEST(HomodyneSetupTest, Placement)
{
  Homodyne::Mode const nex = Homodyne::HalfNex;
  Homodyne::Mode const echo = Homodyne::HalfEcho;
  // Half NEX uses N/2 + centre samples, ending at the last acquired one: N = 256 and centre 32
  // give 160, so of 170 acquired the first 10 are dropped, and 150 start at work index 10. For N =
  // 255 and centre 20 it is 127 + 20 = 147.
  for (PlacementCase const& c :
       {PlacementCase{nex, 256, 32, 160, 256, "(0, 159, 1)", "(0, 159, 1)", "(0, 159, 1)",
                      "(0, 255, 1)", "(0, 255, 1)"},
        PlacementCase{nex, 256, 32, 170, 256, "(0, 159, 1)", "(10, 169, 1)", "(10, 169, 1)",
                      "(0, 255, 1)", "(0, 255, 1)"},
        PlacementCase{nex, 256, 32, 150, 256, "(10, 159, 1)", "(0, 149, 1)", "(0, 149, 1)",
                      "(0, 255, 1)", "(0, 255, 1)"},
        PlacementCase{nex, 255, 20, 150, 255, "(0, 146, 1)", "(3, 149, 1)", "(3, 149, 1)",
                      "(0, 254, 1)", "(0, 254, 1)"},
        PlacementCase{echo, 256, 33, 160, 256, "(96, 255, 1)", "(0, 159, 1)", "(96, 255, 1)",
                      "(0, 255, 1)", "(0, 255, 1)"},
        PlacementCase{echo, 256, 33, 200, 256, "(96, 255, 1)", "(0, 159, 1)", "(96, 255, 1)",
                      "(0, 255, 1)", "(0, 255, 1)"},
        PlacementCase{echo, 256, 150, 160, 256, "(0, 138, 1)", "(21, 159, 1)", "(0, 138, 1)",
                      "(0, 255, 1)", "(0, 255, 1)"},
        PlacementCase{echo, 256, 33, 160, 200, "(96, 255, 1)", "(0, 159, 1)", "(96, 255, 1)",
                      "(28, 227, 1)", "(0, 199, 1)"},
        PlacementCase{echo, 256, 33, 160, 300, "(96, 255, 1)", "(0, 159, 1)", "(96, 255, 1)",
                      "(0, 255, 1)", "(22, 277, 1)"},
        PlacementCase{echo, 256, 33, 160, 255, "(96, 255, 1)", "(0, 159, 1)", "(96, 255, 1)",
                      "(0, 254, 1)", "(0, 254, 1)"},
        PlacementCase{echo, 256, 33, 160, 257, "(96, 255, 1)", "(0, 159, 1)", "(96, 255, 1)",
                      "(0, 255, 1)", "(0, 255, 1)"}})
  {
    SCOPED_TRACE(std::to_string(c.mode) + " c " + std::to_string(c.center) + " a " +
                 std::to_string(c.acquired) + " b " + std::to_string(c.output));
    HomodyneProbe h(c.mode, c.center, 4, 0, c.lineSize, 0);
    if (c.mode == nex)
    {
      // Setup takes the k-space extents and then the image extents; half NEX has the partly
      // sampled axis second, half echo first.
      h.Setup(3, c.acquired, 3, c.output);
    }
    else
    {
      h.Setup(c.acquired, 3, c.output, 3);
    }
    EXPECT_EQ(h.FilterCenter(), c.center);
    // Half-NEX filters are as long as the acquired samples, half-echo filters as long as the work
    // line.
    EXPECT_EQ(h.HighPassFilter().extent(0), c.mode == nex ? c.acquired : c.lineSize);
    EXPECT_EQ(h.LowPassFilter().extent(0), h.HighPassFilter().extent(0));
    EXPECT_EQ(h.MergeWindow().extent(0), c.lineSize);
    // The half-echo cases fit a work-line offset of N/2 - centre + 1: 128 - 33 + 1 = 96 for centre
    // 33, and 128 - 150 + 1 = -21 for centre 150, which drops acquired samples 0 to 20.
    EXPECT_EQ(Text(h.LineRange()), c.line);
    EXPECT_EQ(Text(h.KSpaceRange()), c.kSpace);
    EXPECT_EQ(Text(h.FilterRange()), c.filter);
    // Output lengths other than N are cropped or padded by half the difference, rounded down: 200
    // takes work samples from (256 - 200)/2 = 28, 300 places them from (300 - 256)/2 = 22, and 255
    // or 257 gives 0.
    EXPECT_EQ(Text(h.ImageRange()), c.image);
    EXPECT_EQ(Text(h.OutputRange()), c.out);
  }
}

TEST(HomodyneSetupTest, PlacementWithoutSamplesOrOutputIsRefused)
{
  struct Case
  {
    Homodyne::Mode mode;
    int center, acquired, output;
    std::string message;
  };
  std::string const noSample = "Homodyne::Setup: No acquired sample falls on the work line. ";
  std::string const noOutput = "Homodyne::Setup: The output line is empty. ";
  for (Case const& c : {Case{Homodyne::HalfNex, -40, 40, 64,
                             noSample + "K-space[40], image[64], line size[64], center[-40]"},
                        Case{Homodyne::HalfNex, 0, 0, 64,
                             noSample + "K-space[0], image[64], line size[64], center[0]"},
                        Case{Homodyne::HalfEcho, 100, 40, 64,
                             noSample + "K-space[40], image[64], line size[64], center[100]"},
                        Case{Homodyne::HalfEcho, -40, 40, 64,
                             noSample + "K-space[40], image[64], line size[64], center[-40]"},
                        Case{Homodyne::HalfEcho, 9, 40, 0,
                             noOutput + "K-space[40], image[0], line size[64], center[9]"},
                        Case{Homodyne::HalfNex, 8, 40, 0,
                             noOutput + "K-space[40], image[0], line size[64], center[8]"}})
  {
    SCOPED_TRACE(c.message);
    // Centre 8, width 2, window width 4 and line size 64.
    HomodyneProbe h(c.mode, 8, 2, 4, 64, 0);
    // A good slice first: its placement must survive the refusal.
    if (c.mode == Homodyne::HalfNex)
    {
      h.Setup(3, 40, 3, 64);
    }
    else
    {
      h.Setup(40, 3, 64, 3);
    }
    std::string const before = Text(h.LineRange()) + Text(h.KSpaceRange()) + Text(h.FilterRange()) +
                               Text(h.ImageRange()) + Text(h.OutputRange());
    // Each new centre leaves no acquired sample on the work line. For half NEX, 32 - 40 is below
    // zero, and with centre 0 nothing is acquired. For half echo, centre 100 gives offset 32 - 100
    // + 1 = -67, so samples 0 to 39 land on -67 to -28, and centre -40 gives 73, past index 63. An
    // output length of 0 is refused on its own.
    h.SetCenter(c.center);
    blitz::Array<Complex, 2> image =
        c.mode == Homodyne::HalfNex ? Image(3, c.output) : Image(c.output, 3);
    blitz::Array<Complex, 2> const kSpace =
        c.mode == Homodyne::HalfNex ? HomodyneKSpace(3, c.acquired) : HomodyneKSpace(c.acquired, 3);
    // Apply runs Setup, which refuses; the earlier placement and the poisoned image must both
    // survive.
    EXPECT_EQ(ReconMessage([&] { h.Apply(image, kSpace); }), c.message);
    EXPECT_EQ(Text(h.LineRange()) + Text(h.KSpaceRange()) + Text(h.FilterRange()) +
                  Text(h.ImageRange()) + Text(h.OutputRange()),
              before);
    EXPECT_TRUE(VoTest::ArrayNear(image, Image(image.extent(0), image.extent(1)),
                                  VoTest::Elementwise(0.0)));
  }
}

// ---------------------------------------------------------------------------------------------
// Setup: when filters are made

TEST(HomodyneSetupTest, FiltersAreRemadeOnlyForANewCentreOrLength)
{
  // Centre 32, width 4 and line size 256; the first Setup makes the filters.
  HomodyneProbe h(Homodyne::HalfNex, 32, 4, 0, 256, 0);
  h.Setup(3, 160, 3, 256);
  // Marking all three with -1 shows afterwards whether a later Setup regenerated them.
  auto poison = [&]
  {
    h.HighPassFilter() = -1.0f;
    h.LowPassFilter() = -1.0f;
    h.MergeWindow() = -1.0f;
  };
  auto poisoned = [&]
  {
    return h.HighPassFilter()(0) == -1.0f && h.LowPassFilter()(0) == -1.0f &&
           h.MergeWindow()(0) == -1.0f;
  };

  poison();
  h.Setup(3, 160, 3, 256);
  EXPECT_TRUE(poisoned()) << "same sizes and centre: kept";
  // A new output length changes only the placement: (256 - 200)/2 = 28 gives image range (28,
  // 227).
  h.Setup(3, 160, 3, 200);
  EXPECT_TRUE(poisoned()) << "another output length: kept";
  EXPECT_EQ(Text(h.ImageRange()), "(28, 227, 1)") << "but placed anew";

  h.SetCenter(30);
  h.Setup(3, 160, 3, 256);
  EXPECT_FALSE(poisoned()) << "a new centre: remade";
  EXPECT_EQ(h.FilterCenter(), 30);
  blitz::Array<float, 1> high(160), low(160), window(256);
  // The remade filters must equal, exactly, a direct generator call with the new centre,
  // 160-sample filters and a 256-sample window.
  Homodyne::GenerateHalfNexFilters(high, low, window, 30, 4);
  EXPECT_TRUE(VoTest::ArrayNear(h.HighPassFilter(), high, VoTest::Elementwise(0.0)));
  EXPECT_TRUE(VoTest::ArrayNear(h.LowPassFilter(), low, VoTest::Elementwise(0.0)));
  EXPECT_TRUE(VoTest::ArrayNear(h.MergeWindow(), window, VoTest::Elementwise(0.0)));

  poison();
  h.Setup(3, 170, 3, 256);
  EXPECT_FALSE(poisoned()) << "another acquired length: remade";
  EXPECT_EQ(h.HighPassFilter().extent(0), 170);
  // N/2 + 30 = 158 samples are used, so the first 12 of 170 are dropped.
  EXPECT_EQ(Text(h.KSpaceRange()), "(12, 169, 1)");

  // Half echo: the filters span the work line, so a new acquired length keeps them; the
  // placement follows it.
  HomodyneProbe echo(Homodyne::HalfEcho, 33, 4, 2, 256, 0);
  echo.Setup(160, 3, 256, 3);
  echo.HighPassFilter() = -1.0f;
  echo.Setup(100, 3, 256, 3);
  EXPECT_EQ(echo.HighPassFilter()(0), -1.0f);
  // The offset stays 128 - 33 + 1 = 96, so 100 samples span work indices 96 to 195.
  EXPECT_EQ(Text(echo.LineRange()), "(96, 195, 1)");
  EXPECT_EQ(Text(echo.KSpaceRange()), "(0, 99, 1)");
}

TEST(HomodyneSetupTest, CentreZeroStillMakesFilters)
{
  // Centre 0 equals the filter centre a fresh reconstructor reports, yet the first Setup must
  // still make 10-sample filters.
  HomodyneProbe h(Homodyne::HalfNex, 0, 2, 0, 16, 0);
  h.Setup(3, 10, 3, 16);
  EXPECT_EQ(h.HighPassFilter().extent(0), 10);
  blitz::Array<float, 1> high(10), low(10), window(16);
  Homodyne::GenerateHalfNexFilters(high, low, window, 0, 2);
  EXPECT_TRUE(VoTest::ArrayNear(h.HighPassFilter(), high, VoTest::Elementwise(0.0)));
  EXPECT_TRUE(VoTest::ArrayNear(h.MergeWindow(), window, VoTest::Elementwise(0.0)));
}

TEST(HomodyneSetupTest, FailedFilterGenerationIsRetried)
{
  // The centre does not fit the 10-sample filters; the filters already have their new length
  // and the centre they were made for is unchanged. Going back to that centre must not use
  // the unfilled filters.
  HomodyneProbe h(Homodyne::HalfNex, 20, 2, 0, 16, 0);
  blitz::Array<Complex, 2> const kSpace = HomodyneKSpace(3, 10);
  blitz::Array<Complex, 2> image = Image(3, 16);
  // Afterwards the filter centre still reads 0 and the filters are 10 long, the same state a valid
  // centre-0 setup would show.
  EXPECT_EQ(ReconMessage([&] { h.Apply(image, kSpace); }),
            "Homodyne::GenerateHalfNexFilters: Center to edge distance cannot be greater than "
            "filter size. Center[20], Filters[10]");
  EXPECT_EQ(h.FilterCenter(), 0);
  EXPECT_EQ(h.HighPassFilter().extent(0), 10);

  h.SetCenter(0);
  // This Apply must generate the filters again; the result is compared with a reconstructor that
  // started at centre 0.
  h.Apply(image, kSpace);
  HomodyneProbe fresh(Homodyne::HalfNex, 0, 2, 0, 16, 0);
  blitz::Array<Complex, 2> expected = Image(3, 16);
  fresh.Apply(expected, kSpace);
  EXPECT_TRUE(VoTest::ArrayNear(image, expected, VoTest::Elementwise(0.0)));
}

// ---------------------------------------------------------------------------------------------
// Slices

TEST(HomodyneApplyTest, ShapeChecks)
{
  std::string const shapes =
      "Homodyne::Apply: High and low-pass images must be same shape. HP[3 by 16] LP[3 by 15]";
  {
    // The two images are compared before anything is made.
    HomodyneProbe h(Homodyne::HalfNex, 4, 2, 0, 16, 0);
    blitz::Array<Complex, 2> high = Image(3, 16), low = Image(3, 15);
    // Images of 3 by 16 and 3 by 15 are refused before Setup runs, so no filters exist afterwards.
    EXPECT_EQ(ReconMessage([&] { h.Apply(high, low, HomodyneKSpace(3, 10)); }), shapes);
    EXPECT_EQ(h.FilterCenter(), 0);
    EXPECT_EQ(h.HighPassFilter().extent(0), 0);
  }
  {
    // The fully sampled extents are compared after Setup: what it made stays.
    HomodyneProbe h(Homodyne::HalfNex, 4, 2, 0, 16, 0);
    blitz::Array<Complex, 2> high = Image(4, 16), low = Image(4, 16);
    // Here Setup has already run (filter centre 4) before the fully sampled extents, 3 and 4, are
    // compared.
    EXPECT_EQ(ReconMessage([&] { h.Apply(high, low, HomodyneKSpace(3, 10)); }),
              "Homodyne::Apply: K-space[3] and image[4] are not the same size in fully sampled "
              "dimension.");
    EXPECT_EQ(h.FilterCenter(), 4);
    // The one-image form refuses the same way and leaves the image poisoned.
    EXPECT_EQ(ReconMessage([&] { h.Apply(high, HomodyneKSpace(3, 10)); }),
              "Homodyne::Apply: K-space[3] and image[4] are not the same size in fully sampled "
              "dimension.");
    EXPECT_TRUE(VoTest::ArrayNear(high, Image(4, 16), VoTest::Elementwise(0.0)));
  }
  {
    HomodyneProbe h(Homodyne::HalfEcho, 6, 2, 0, 16, 0);
    blitz::Array<Complex, 2> high = Image(16, 4), low = Image(16, 4);
    // For half echo the fully sampled axis is the second, so k-space of 10 by 3 against images of
    // 16 by 4 is refused.
    EXPECT_EQ(ReconMessage([&] { h.Apply(high, low, HomodyneKSpace(10, 3)); }),
              "Homodyne::Apply: K-space[3] and image[4] are not the same size in fully sampled "
              "dimension.");
    EXPECT_EQ(ReconMessage([&] { h.Apply(high, HomodyneKSpace(10, 3)); }),
              "Homodyne::Apply: K-space[3] and image[4] are not the same size in fully sampled "
              "dimension.");
    EXPECT_EQ(h.FilterCenter(), 6);
  }
  {
    // A mode of neither kind still compares the two images, and otherwise does nothing.
    HomodyneProbe h(static_cast<Homodyne::Mode>(1234), 4, 2, 0, 16, 0);
    blitz::Array<Complex, 2> high = Image(3, 16), low = Image(3, 15);
    EXPECT_EQ(ReconMessage([&] { h.Apply(high, low, HomodyneKSpace(3, 10)); }), shapes);
    low.resize(3, 16);
    low = Poison;
    EXPECT_EQ(ReconMessage([&] { h.Apply(high, low, HomodyneKSpace(5, 10)); }), "");
    EXPECT_EQ(ReconMessage([&] { h.Apply(high, HomodyneKSpace(5, 10)); }), "");
    EXPECT_TRUE(VoTest::ArrayNear(high, Image(3, 16), VoTest::Elementwise(0.0)));
    EXPECT_TRUE(VoTest::ArrayNear(low, Image(3, 16), VoTest::Elementwise(0.0)));
    EXPECT_EQ(h.HighPassFilter().extent(0), 0);
  }
}

TEST(HomodyneApplyTest, SliceWithoutLinesIsSetUpOnly)
{
  HomodyneProbe h(Homodyne::HalfNex, 4, 2, 0, 16, 1);
  // The images have no lines along the fully sampled axis, so Apply only sets up, making the
  // centre-4 filters of 10 samples.
  blitz::Array<Complex, 2> high = Image(0, 16), low = Image(0, 16);
  h.Apply(high, low, HomodyneKSpace(0, 10));
  h.Apply(high, HomodyneKSpace(0, 10));
  EXPECT_EQ(h.FilterCenter(), 4);
  EXPECT_EQ(h.HighPassFilter().extent(0), 10);
}

TEST(HomodyneApplyTest, OutputLinesOfOtherLengths)
{
  // Half echo, N = 256, centre 33, 160 acquired samples; the reference has b = N.
  blitz::Array<Complex, 2> const kSpace = HomodyneKSpace(160, 2);
  HomodyneProbe h(Homodyne::HalfEcho, 33, 4, 2, 256, 0);
  blitz::Array<Complex, 2> high = Image(256, 2), low = Image(256, 2);
  // This full-length reconstruction is the reference that the shorter and longer outputs are cut
  // from.
  h.Apply(high, low, kSpace);

  struct Case
  {
    int length;
    int first;  // output index of transformed sample 0
    int from;   // first transformed sample copied
    int count;
  };
  // Length 200 takes transformed samples 28 to 227, and 255 takes the first 255. Length 300 places
  // all 256 from output index 22 and leaves the rest poisoned. Length 257 places them from 0 and
  // leaves the last output element poisoned.
  for (Case const& c :
       {Case{200, 0, 28, 200}, Case{255, 0, 0, 255}, Case{300, 22, 0, 256}, Case{257, 0, 0, 256}})
  {
    SCOPED_TRACE(c.length);
    blitz::Array<Complex, 2> shortHigh = Image(c.length, 2), shortLow = Image(c.length, 2);
    h.Apply(shortHigh, shortLow, kSpace);
    blitz::Array<Complex, 2> expectedHigh = Image(c.length, 2), expectedLow = Image(c.length, 2);
    blitz::Range const to(c.first, c.first + c.count - 1);
    blitz::Range const from(c.from, c.from + c.count - 1);
    expectedHigh(to, blitz::Range::all()) = high(from, blitz::Range::all());
    expectedLow(to, blitz::Range::all()) = low(from, blitz::Range::all());
    EXPECT_TRUE(VoTest::ArrayNear(shortHigh, expectedHigh, VoTest::Elementwise(0.0)));
    EXPECT_TRUE(VoTest::ArrayNear(shortLow, expectedLow, VoTest::Elementwise(0.0)));
  }
}

TEST(HomodyneApplyTest, AcquiredSamplesOutsideTheWorkLineAreIgnored)
{
  // Half NEX with 10 samples more than needed at the start of each line, half echo with 40
  // more at the end: whatever they hold, the images are those of the lines without them.
  blitz::Array<Complex, 2> const nex = HomodyneKSpace(3, 160);
  blitz::Array<Complex, 2> longNex(3, 170, blitz::ColumnMajorArray<2>());
  // A large value outside the wanted samples would show up in any image that used it.
  longNex = Complex(1e6f, -1e6f);
  // The wanted samples sit at the end of the half-NEX lines, since half NEX drops the leading
  // samples.
  longNex(blitz::Range::all(), blitz::Range(10, 169)) = nex;

  blitz::Array<Complex, 2> const echo = HomodyneKSpace(160, 3);
  blitz::Array<Complex, 2> longEcho(200, 3, blitz::ColumnMajorArray<2>());
  longEcho = Complex(1e6f, -1e6f);
  // For half echo the extra 40 samples follow the wanted ones, past the end of the work line.
  longEcho(blitz::Range(0, 159), blitz::Range::all()) = echo;

  struct Case
  {
    Homodyne::Mode mode;
    blitz::Array<Complex, 2> kSpace, longKSpace;
    int extent0, extent1;
  };
  for (Case const& c : {Case{Homodyne::HalfNex, nex, longNex, 3, 256},
                        Case{Homodyne::HalfEcho, echo, longEcho, 256, 3}})
  {
    SCOPED_TRACE(c.mode);
    // With 2 rounds the refinement, which uses k-space again, must also ignore the extra samples.
    for (int iterations : {0, 2})
    {
      HomodyneProbe h(c.mode, 32, 4, 2, 256, iterations);
      blitz::Array<Complex, 2> high = Image(c.extent0, c.extent1),
                               low = Image(c.extent0, c.extent1);
      blitz::Array<Complex, 2> image = Image(c.extent0, c.extent1);
      h.Apply(high, low, c.kSpace);
      h.Apply(image, c.kSpace);
      HomodyneProbe other(c.mode, 32, 4, 2, 256, iterations);
      blitz::Array<Complex, 2> longHigh = Image(c.extent0, c.extent1),
                               longLow = Image(c.extent0, c.extent1);
      blitz::Array<Complex, 2> longImage = Image(c.extent0, c.extent1);
      other.Apply(longHigh, longLow, c.longKSpace);
      other.Apply(longImage, c.longKSpace);
      EXPECT_TRUE(VoTest::ArrayNear(longHigh, high, VoTest::Elementwise(0.0)));
      EXPECT_TRUE(VoTest::ArrayNear(longLow, low, VoTest::Elementwise(0.0)));
      EXPECT_TRUE(VoTest::ArrayNear(longImage, image, VoTest::Elementwise(0.0)));
    }
  }
}

TEST(HomodyneApplyTest, SlicesOfAnyLayout)
{
  // The same slice in row-major storage with other bases gives the same image.
  HomodyneProbe h(Homodyne::HalfNex, 8, 2, 0, 64, 1);
  blitz::Array<Complex, 2> const kSpace = HomodyneKSpace(5, 40);
  blitz::Array<Complex, 2> image = Image(5, 64);
  h.Apply(image, kSpace);

  // Default blitz storage is row-major; bases 2 and -3 also differ from the column-major k-space.
  blitz::Array<Complex, 2> rowMajor(blitz::Range(2, 6), blitz::Range(-3, 36));
  for (int j = 0; j < 40; ++j)
  {
    for (int i = 0; i < 5; ++i)
    {
      rowMajor(2 + i, j - 3) = kSpace(i, j);
    }
  }
  // The output is based at 1 and 7 and is also row-major.
  blitz::Array<Complex, 2> other(blitz::Range(1, 5), blitz::Range(7, 70));
  other = Poison;
  h.Apply(other, rowMajor);
  // Values reads both by logical position, so layouts and bases drop out of the comparison.
  EXPECT_TRUE(VoTest::ArrayNear(Values(other), Values(image), VoTest::Elementwise(0.0)));
}

// ---------------------------------------------------------------------------------------------
// Phase correction

TEST(HomodynePhaseCorrectionTest, WorkedValues)
{
  // High-pass values against low-pass values, and the single-precision results.
  std::vector<Complex> const high = {{1, 1}, {3, 4}, {1, 0}, {5, 5}};
  std::vector<Complex> const low = {{0, 2}, {3, 4}, {-2, 0}, {0, 0}};
  // Each value is Re(high times conj(low)) / |low|, the high-pass value projected on the low-pass
  // phase: (1 + i)(-2i)/2 = 1, (3 + 4i)(3 - 4i)/5 = 5, and 1 times (-2)/2 = -1. A zero low-pass
  // value gives 0. The exact floats carry the code's single-precision rounding.
  std::vector<float> const expected = {1.00000048f, 4.99999952f, -1.00000048f, 0.0f};

  // Centre 2, width 1, window width 0 and line size 4, matching the 4-element lines.
  HomodyneProbe h(Homodyne::HalfEcho, 2, 1, 0, 4, 0);
  blitz::Array<Complex, 1> highLine(4), lowLine(4);
  for (int i = 0; i < 4; ++i)
  {
    highLine(i) = high[i];
    lowLine(i) = low[i];
  }
  h.ApplyPhaseCorrection(highLine, lowLine);
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_EQ(highLine(i).real(), expected[i]) << i;
    EXPECT_EQ(highLine(i).imag(), 0.0f) << i;
    // The imaginary part is +0, not -0.
    EXPECT_FALSE(std::signbit(highLine(i).imag())) << i;
  }
  // The member form also leaves |low| in the magnitude line: 2, 5, 2, 0.
  EXPECT_TRUE(VoTest::ArrayNear(h.MagnitudeLine(), {2, 5, 2, 0}, VoTest::Elementwise(0.0)));

  // The whole-image form pairs elements by position, whatever the layouts.
  blitz::Array<Complex, 2> highImage(2, 2, blitz::ColumnMajorArray<2>());
  blitz::Array<Complex, 2> lowImage(blitz::Range(1, 2), blitz::Range(5, 6));  // row-major
  for (int k = 0; k < 4; ++k)
  {
    highImage(k % 2, k / 2) = high[k];
    lowImage(1 + k % 2, 5 + k / 2) = low[k];
  }
  // The static form uses no member scratch line and pairs elements by position within each array's
  // own bounds.
  Homodyne::ApplyPhaseCorrection(highImage, lowImage);
  for (int k = 0; k < 4; ++k)
  {
    Complex const z = highImage(k % 2, k / 2);
    EXPECT_EQ(z.real(), expected[k]) << k;
    EXPECT_EQ(z.imag(), 0.0f) << k;
    EXPECT_FALSE(std::signbit(z.imag())) << k;
  }
}

TEST(HomodynePhaseCorrectionTest, Refusals)
{
  {
    blitz::Array<Complex, 2> high = Image(3, 4), low = Image(3, 5);
    // In the first pass the second extents differ (4 against 5); in the second, after high is
    // resized to 4 by 5, the first extents differ (4 against 3).
    for (int swap = 0; swap < 2; ++swap)
    {
      EXPECT_EQ(ReconMessage([&] { Homodyne::ApplyPhaseCorrection(high, low); }),
                "Homodyne::ApplyPhaseCorrection: High and low-pass images not the same shape.");
      EXPECT_TRUE(
          VoTest::ArrayNear(high, Image(high.extent(0), high.extent(1)), VoTest::Elementwise(0.0)));
      high.resize(4, 5);
      high = Poison;
    }
    blitz::Array<Complex, 2> emptyHigh(0, 5), emptyLow(0, 5);
    // Empty images of equal shape are accepted.
    EXPECT_EQ(ReconMessage([&] { Homodyne::ApplyPhaseCorrection(emptyHigh, emptyLow); }), "");
  }
  {
    // The magnitude scratch line has the work-line length, and so must the low-pass line.
    HomodyneProbe h(Homodyne::HalfEcho, 2, 1, 0, 3, 0);
    blitz::Array<Complex, 1> high(3), low(4);
    high = Poison;
    low = Complex(1.0f, 2.0f);
    // The refusal leaves the high-pass line untouched and the magnitude line at 3 elements.
    EXPECT_EQ(ReconMessage([&] { h.ApplyPhaseCorrection(high, low); }),
              "Homodyne::ApplyPhaseCorrection: Magnitude line[3] and low-pass line[4] are not the "
              "same size.");
    EXPECT_TRUE(VoTest::ArrayNear(high, std::vector<Complex>(3, Poison), VoTest::Elementwise(0.0)));
    EXPECT_EQ(h.MagnitudeLine().extent(0), 3);
  }
}

// ---------------------------------------------------------------------------------------------
// Refinement rounds

// A half-echo reconstructor of 8-sample lines set up for 8 acquired samples at centre 3: the
// acquired samples 0 .. 5 land on work-line indices 2 .. 7.
struct Rounds
{
  // Half echo, centre 3, width 1, window width 0 and 8-sample lines; Setup gets 8 by 1 k-space and
  // an 8 by 1 image.
  explicit Rounds(int iterations) : h(Homodyne::HalfEcho, 3, 1, 0, 8, iterations), kSpace(8)
  {
    h.Setup(8, 1, 8, 1);
    for (int i = 0; i < 8; ++i)
    {
      kSpace(i) = Complex(1.0f + 0.5f * i, 0.25f * i - 1.0f);
      h.HighPassLine()(i) = Complex(std::cos(0.9f * i) + 0.1f, 0.0f);
      h.LowPassLine()(i) = Complex(2.0f + std::sin(0.3f * i), 0.5f * std::cos(1.1f * i));
    }
    // The value 17 marks the magnitude line, so a test can see whether a round refilled it.
    h.MagnitudeLine() = 17.0f;
  }

  HomodyneProbe h;
  blitz::Array<Complex, 1> kSpace;
};

TEST(HomodyneIterateTest, NoRoundsChangeNothing)
{
  // Zero or a negative number of rounds leaves both lines and the magnitude line exactly as
  // seeded.
  for (int iterations : {0, -2})
  {
    Rounds r(iterations);
    blitz::Array<Complex, 1> const high = r.h.HighPassLine().copy();
    blitz::Array<Complex, 1> const low = r.h.LowPassLine().copy();
    r.h.Iterate(r.h.HighPassLine(), r.h.LowPassLine(), r.kSpace);
    EXPECT_TRUE(VoTest::ArrayNear(r.h.HighPassLine(), high, VoTest::Elementwise(0.0)));
    EXPECT_TRUE(VoTest::ArrayNear(r.h.LowPassLine(), low, VoTest::Elementwise(0.0)));
    EXPECT_TRUE(VoTest::ArrayNear(r.h.MagnitudeLine(), std::vector<float>(8, 17.0f),
                                  VoTest::Elementwise(0.0)));
  }
}

TEST(HomodyneIterateTest, ConstantIsAddedOnceAndTheLineEndsReal)
{
  Rounds r(3);
  blitz::Array<Complex, 1> const low = r.h.LowPassLine().copy();
  r.h.Iterate(r.h.HighPassLine(), r.h.LowPassLine(), r.kSpace);
  for (int i = 0; i < 8; ++i)
  {
    // Even with three rounds, the real part rises by 1e-6 exactly once and the imaginary part not
    // at all.
    EXPECT_EQ(r.h.LowPassLine()(i).real(), low(i).real() + 1.0e-6f) << i;
    EXPECT_EQ(r.h.LowPassLine()(i).imag(), low(i).imag()) << i;
    EXPECT_EQ(r.h.HighPassLine()(i).imag(), 0.0f) << i;
    // The high-pass line ends real, with +0 imaginary parts.
    EXPECT_FALSE(std::signbit(r.h.HighPassLine()(i).imag())) << i;
    // Refilled by the last round from the low-pass line with its constant.
    EXPECT_NEAR(r.h.MagnitudeLine()(i), std::abs(r.h.LowPassLine()(i)), 1e-6f) << i;
  }
}

TEST(HomodyneIterateTest, MergeWindowWeighsMeasuredAgainstEstimate)
{
  // Window 1 everywhere: one round keeps nothing of the estimate (but the rounding of the
  // blend), so any starting line gives the same result.
  Rounds a(1), b(1);
  // A window of 1 takes only the measured samples, so a start of -3 everywhere must give the same
  // line, within an NRMSE of 1e-6.
  a.h.MergeWindow() = 1.0f;
  b.h.MergeWindow() = 1.0f;
  b.h.HighPassLine() = Complex(-3.0f, 0.0f);
  a.h.Iterate(a.h.HighPassLine(), a.h.LowPassLine(), a.kSpace);
  b.h.Iterate(b.h.HighPassLine(), b.h.LowPassLine(), b.kSpace);
  EXPECT_TRUE(VoTest::ArrayNear(a.h.HighPassLine(), b.h.HighPassLine(), VoTest::Nrmse(1e-6)));

  // Window 0 everywhere: the estimate goes round unchanged; with a real positive low-pass line
  // the line comes back as it was, up to rounding.
  Rounds c(2);
  c.h.MergeWindow() = 0.0f;
  // A real positive low-pass line has zero phase, so the phase correction keeps a real line as it
  // is and only rounding remains, within 2e-6.
  c.h.LowPassLine() = Complex(10.0f, 0.0f);
  blitz::Array<Complex, 1> const start = c.h.HighPassLine().copy();
  c.h.Iterate(c.h.HighPassLine(), c.h.LowPassLine(), c.kSpace);
  EXPECT_TRUE(VoTest::ArrayNear(c.h.HighPassLine(), start, VoTest::Elementwise(2e-6)));
}

// ---------------------------------------------------------------------------------------------
// Synthetic slices

struct SliceCase
{
  // Prefix of the reference names, such as "nexslice.kspace".
  char const* key;
  Homodyne::Mode mode;
  int center, width, windowWidth;
  int extent0, extent1;  // of the acquired k-space; the images are 64 by 64
  // Normalised RMS error against the full-k-space image: without and with 3 refinement rounds.
  double tolerance, refinedTolerance;
};

// 40 of 64 samples along the partly sampled axis of a sharp-edged object with a smooth phase.
// Leaving the missing samples zero gives errors of 0.066 (half NEX) and 0.040 (half echo);
// the reconstructor gives 0.034 and 0.032, and 0.019 and 0.023 after 3 rounds.
SliceCase const Slices[] = {{"nexslice", Homodyne::HalfNex, 8, 1, 0, 64, 40, 0.04, 0.025},
                            {"echoslice", Homodyne::HalfEcho, 9, 1, 2, 40, 64, 0.04, 0.03}};

TEST(HomodyneSliceTest, AgreesWithNumpy)
{
  for (SliceCase const& c : Slices)
  {
    SCOPED_TRACE(c.key);
    std::string const key = c.key;
    blitz::Array<Complex, 2> const kSpace =
        Reference().ComplexArray(key + ".kspace", blitz::shape(c.extent0, c.extent1));
    // With no refinement rounds, the two-image form is compared with numpy's high- and low-pass
    // images and the one-image form with its phase-corrected image.
    Homodyne h(c.mode, c.center, c.width, c.windowWidth, 64, 0);
    blitz::Array<Complex, 2> high = Image(64, 64), low = Image(64, 64);
    h.Apply(high, low, kSpace);
    EXPECT_TRUE(
        VoTest::ArrayNear(high, Reference().ComplexValues(key + ".highpass"), VoTest::Nrmse(1e-6)));
    EXPECT_TRUE(
        VoTest::ArrayNear(low, Reference().ComplexValues(key + ".lowpass"), VoTest::Nrmse(1e-6)));

    blitz::Array<Complex, 2> image = Image(64, 64);
    h.Apply(image, kSpace);
    EXPECT_TRUE(
        VoTest::ArrayNear(image, Reference().Values(key + ".corrected"), VoTest::Nrmse(1e-6)));

    // Three rounds, compared with numpy's refined image; the image array from the previous step is
    // reused as the output.
    Homodyne refining(c.mode, c.center, c.width, c.windowWidth, 64, 3);
    refining.Apply(image, kSpace);
    EXPECT_TRUE(
        VoTest::ArrayNear(image, Reference().Values(key + ".refined"), VoTest::Nrmse(1e-6)));
  }
}

TEST(HomodyneSliceTest, ReconstructsTheFullKSpaceImage)
{
  for (SliceCase const& c : Slices)
  {
    SCOPED_TRACE(c.key);
    std::string const key = c.key;
    blitz::Array<Complex, 2> const kSpace =
        Reference().ComplexArray(key + ".kspace", blitz::shape(c.extent0, c.extent1));
    std::vector<double> const& full = Reference().Values(key + ".full");
    // The zero-filled image's error is the first bound to beat.
    double const zeroFilled =
        VoTest::Difference(Reference().Values(key + ".zerofilled"), full).nrmse;
    double previous = zeroFilled;
    for (int iterations : {0, 3})
    {
      SCOPED_TRACE(iterations);
      Homodyne h(c.mode, c.center, c.width, c.windowWidth, 64, iterations);
      blitz::Array<Complex, 2> image = Image(64, 64);
      h.Apply(image, kSpace);
      EXPECT_TRUE(VoTest::ArrayNear(
          image, full, VoTest::Nrmse(iterations == 0 ? c.tolerance : c.refinedTolerance)));
      // Better than zero filling, and better again with the refinement rounds.
      double const error = VoTest::Difference(image, full).nrmse;
      // The errors must fall strictly: zero filling first, then 0 rounds, then 3 rounds.
      EXPECT_LT(error, previous);
      previous = error;
    }
  }
}

}  // namespace
