// The phase-correction map, the correction of k-space frames, and the end-to-end removal of
// the N/2 ghost with coefficients estimated from a reference frame.

#include <cmath>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Arrays/Fourier.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Epi/EpiTestSupport.h"
#include "Epi/NearestNeighborStaticPhaseCorrection.h"
#include "Epi/NearestNeighborStaticPhaseCorrectionPlugin.h"
#include "Epi/PhaseCorrectionPluginBase.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using EpiTest::ColumnMajorFrame;
using EpiTest::Complex;
using EpiTest::Frame;
using EpiTest::Parity;
using EpiTest::ReferenceFrame;
using EpiTest::Vector;
using VoRecon::Control::Param;
using VoRecon::Control::ProcessingControl;
using VoRecon::Epi::NearestNeighborStaticPhaseCorrection;
using VoRecon::Epi::NearestNeighborStaticPhaseCorrectionPlugin;
using VoRecon::Epi::PhaseCorrectionPluginBase;
using VoTest::ArrayNear;
using VoTest::Elementwise;
using VoTest::ErrorOf;
using VoTest::Nrmse;
using VoTest::ReconException;

// Used in double for the Fourier sums and the shift coefficients.
double const TwoPi = 6.283185307179586;

// Builds the six parameters the plugin reads, by name. The constructor test shows that a missing
// one is refused with its name; AcquiredYRes sets the map's second extent.
boost::shared_ptr<ProcessingControl> PluginControl(bool linear, bool constant, int xRes, int yRes,
                                                   bool weight = false, bool projection = false)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("ApplyLinearPhaseCorrection", linear));
  control->Add(boost::make_shared<Param>("ApplyConstantPhaseCorrection", constant));
  control->Add(boost::make_shared<Param>("AcquiredXRes", xRes));
  control->Add(boost::make_shared<Param>("AcquiredYRes", yRes));
  control->Add(boost::make_shared<Param>("ApplyPhaseCorrectionWeight", weight));
  control->Add(boost::make_shared<Param>("UseProjectionViewForPhaseCorrection", projection));
  return control;
}

// ---------------------------------------------------------------------------------------
// The map

TEST(PhaseCorrectionMap, ElementsFollowTheSwitches)
{
  // Each case sets the two switches, the map's sample count and the coefficient vectors. The map
  // always has 3 views.
  struct Case
  {
    char const* name;
    bool linear;
    bool constant;
    int samples;
    std::vector<float> lin;
    std::vector<float> con;
  };
  // One linear coefficient too many: the extra value is not used.
  std::vector<float> const lin = {0.1f, -0.2f, 0.05f, 99.0f};
  std::vector<float> const con = {0.7f, 1.5f, -2.0f};
  // On 160 samples, these slopes bring the linear term to about 230 to 250 rad at the ends.
  std::vector<float> const steep = {2.9f, -3.1f, 0.013f};
  std::vector<float> const far = {200.0f, 1e-3f, -0.5f};  // beyond 1e4 rad at the ends
  for (Case const& c : std::vector<Case>{{"Both", true, true, 4, lin, con},
                                         {"OddLength", true, true, 5, lin, con},
                                         {"LinearOnly", true, false, 4, lin, con},
                                         {"ConstantOnly", false, true, 4, lin, con},
                                         {"Neither", false, false, 4, lin, con},
                                         {"OneSample", true, true, 1, lin, con},
                                         {"LongSteepLines", true, true, 160, steep, con},
                                         {"FarAngles", true, true, 160, far, {3.0f, -1e4f, 2.0f}}})
  {
    SCOPED_TRACE(c.name);
    // With AcquiredYRes of 3, the map is c.samples by 3.
    PhaseCorrectionPluginBase base(*PluginControl(c.linear, c.constant, c.samples, 3));
    blitz::Array<Complex, 2>& map =
        base.ComputePhaseCorrectionMapFromCoefficients(Vector(c.lin), Vector(c.con));
    // The returned reference is the stored map itself, not a copy.
    EXPECT_EQ(&map, &base.PhaseCorrectionMap());
    ASSERT_EQ(map.extent(0), c.samples);
    ASSERT_EQ(map.extent(1), 3);
    // The single-precision angle of each element, its phasor computed in double.
    std::vector<Complex> expected;
    for (int y = 0; y < 3; ++y)
    {
      for (int x = 0; x < c.samples; ++x)
      {
        float theta = 0.0f;
        // The linear angle is centred on samples/2 by integer division. For example, OddLength
        // with y = 1 and x = 4 gives (4 - 2)(-0.2) + 1.5 = 1.1 rad, and one sample gives x - 0 =
        // 0. Only the first three linear values are read.
        theta = c.linear ? static_cast<float>(x - c.samples / 2) * c.lin[y] : theta;
        theta = c.constant ? theta + c.con[y] : theta;
        expected.push_back(Complex(static_cast<float>(std::cos(static_cast<double>(theta))),
                                   static_cast<float>(std::sin(static_cast<double>(theta)))));
      }
    }
    // Within one unit in the last place of values up to 1.
    EXPECT_TRUE(ArrayNear(map, expected, Elementwise(1.2e-7)));
  }
}

TEST(PhaseCorrectionMap, ReadVectorsMustCoverEveryViewAndOthersAreNotRead)
{
  PhaseCorrectionPluginBase both(*PluginControl(true, true, 4, 3));
  blitz::Array<float, 1> const three = Vector({0, 0, 0});
  blitz::Array<float, 1> const two = Vector({0, 0});
  blitz::Array<float, 1> const none(0);
  // A constant vector shorter than the view count is refused with both counts in the message.
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { both.ComputePhaseCorrectionMapFromCoefficients(three, two); }),
      testing::HasSubstr("The phase-correction map has 3 views, but only 2 constant coefficients "
                         "were given."));
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { both.ComputePhaseCorrectionMapFromCoefficients(two, three); }),
      testing::HasSubstr("has 3 views, but only 2 linear coefficients were given."));

  // With neither term enabled, empty vectors are accepted and all 12 elements are exactly 1.
  PhaseCorrectionPluginBase neither(*PluginControl(false, false, 4, 3));
  blitz::Array<Complex, 2> const& ones =
      neither.ComputePhaseCorrectionMapFromCoefficients(none, none);
  EXPECT_TRUE(ArrayNear(ones, std::vector<Complex>(12, Complex(1.0f, 0.0f)), Elementwise(0.0)));

  // Constant only: the empty linear vector is not read, so nothing is thrown.
  PhaseCorrectionPluginBase constantOnly(*PluginControl(false, true, 4, 3));
  EXPECT_EQ(ErrorOf<ReconException>(
                [&] { constantOnly.ComputePhaseCorrectionMapFromCoefficients(none, three); }),
            "");

  // A default-constructed base has an empty map.
  PhaseCorrectionPluginBase empty;
  EXPECT_EQ(empty.ComputePhaseCorrectionMapFromCoefficients(none, none).numElements(), 0);
}

TEST(PhaseCorrectionMap, AKeptReferenceSeesTheNextComputation)
{
  PhaseCorrectionPluginBase base(4u, 2u);
  // Copy-constructing a blitz array shares storage rather than copying it, so kept sees whatever
  // the next computation writes into the same map.
  blitz::Array<Complex, 2> kept =
      base.ComputePhaseCorrectionMapFromCoefficients(Vector({0.0f, 0.0f}), Vector({0.0f, 0.0f}));
  base.ComputePhaseCorrectionMapFromCoefficients(Vector({0.0f, 0.0f}), Vector({1.0f, 2.0f}));
  // Sample 3 of view 1 carries the constant 2.0 of the second computation.
  EXPECT_NEAR(std::arg(kept(3, 1)), 2.0f, 1e-6f);
}

TEST(PhaseCorrectionPlugin, ParametersAndNegativeSizes)
{
  NearestNeighborStaticPhaseCorrectionPlugin const plugin(
      *PluginControl(false, true, 8, 4, true, false));
  // The getters echo the control parameters, and the map is AcquiredXRes by AcquiredYRes.
  EXPECT_FALSE(plugin.ApplyLinearPhaseCorrection());
  EXPECT_TRUE(plugin.ApplyConstantPhaseCorrection());
  EXPECT_TRUE(plugin.ApplyPhaseCorrectionWeight());
  EXPECT_FALSE(plugin.UseProjectionViewForPhaseCorrection());
  EXPECT_EQ(plugin.PhaseCorrectionMap().extent(0), 8);
  EXPECT_EQ(plugin.PhaseCorrectionMap().extent(1), 4);

  boost::shared_ptr<ProcessingControl> const missing = PluginControl(true, true, 8, 4);
  // With one parameter removed, construction must fail with an error that names it.
  missing->Erase("UseProjectionViewForPhaseCorrection");
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { NearestNeighborStaticPhaseCorrectionPlugin p(*missing); }),
      testing::HasSubstr("UseProjectionViewForPhaseCorrection"));
  EXPECT_THAT(
      ErrorOf<ReconException>(
          [&] { NearestNeighborStaticPhaseCorrectionPlugin p(*PluginControl(true, true, -8, 4)); }),
      testing::HasSubstr("parameter AcquiredXRes is negative"));
  // The direct constructor refuses a negative size with its own message.
  EXPECT_THAT(ErrorOf<ReconException>(
                  [&] { NearestNeighborStaticPhaseCorrectionPlugin p(16, -1, false, false); }),
              testing::HasSubstr("The phase-correction map cannot have -1 samples."));
}

TEST(PhaseCorrectionPlugin, EstimationUsesThePluginsOwnSwitches)
{
  // A frame on which weighting and projection change the estimate.
  Frame frame = ReferenceFrame(64, 16, 1, 0.01f, 0.3f);
  for (int v = 0; v < 16; ++v)
  {
    for (int x = 0; x < 64; ++x)
    {
      // Multiplies each view by a factor that depends on the view and on x², which changes what
      // weighting and projection see.
      frame(x, v) *= Complex(std::cos(0.05f * x * (v % 3)), std::sin(0.002f * x * x));
    }
  }
  // Matches the explicit call below with weighting off and projection on, so these constructor
  // flags must reach the estimate.
  NearestNeighborStaticPhaseCorrectionPlugin const plugin(64, 16, false, true);
  blitz::Array<float, 1> linear(16), constant(16), linearRef(16), constantRef(16), linearOther(16),
      constantOther(16);
  plugin.ComputeNearestNeighborStaticCoefficients(linear, constant, frame, 1);
  NearestNeighborStaticPhaseCorrection::ComputePhaseCorrectionCoefficients(linearRef, constantRef,
                                                                           frame, 1, false, true);
  NearestNeighborStaticPhaseCorrection::ComputePhaseCorrectionCoefficients(
      linearOther, constantOther, frame, 1, true, false);
  EXPECT_TRUE(ArrayNear(linear, linearRef, Elementwise(0.0)));
  EXPECT_TRUE(ArrayNear(constant, constantRef, Elementwise(0.0)));
  // The other combination must differ by more than 1e-4 in at least one constant, which proves
  // that the switches matter on this frame.
  EXPECT_FALSE(ArrayNear(constant, constantOther, Elementwise(1e-4)));
}

// ---------------------------------------------------------------------------------------
// Correcting frames

Frame KSpace(int samples, int views)
{
  Frame frame = ColumnMajorFrame(samples, views);
  for (int v = 0; v < views; ++v)
  {
    for (int x = 0; x < samples; ++x)
    {
      // Deterministic values with no symmetry, differing across both samples and views.
      frame(x, v) = Complex(std::sin(0.3f * x + v), std::cos(0.17f * x * v) - 0.2f);
    }
  }
  return frame;
}

TEST(PhaseCorrectionPlugin, ZeroCoefficientsOrNoTermsLeaveTheFrame)
{
  Frame const original = KSpace(16, 4);
  for (bool terms : {true, false})
  {
    NearestNeighborStaticPhaseCorrectionPlugin plugin(*PluginControl(terms, terms, 16, 4));
    Frame frame = original.copy();
    // With both switches off, even nonzero coefficients must leave the frame.
    plugin.ApplyPhaseCorrection(frame, Vector({1, 2, 3, 4}), Vector({4, 3, 2, 1}));
    if (!terms)
    {
      EXPECT_TRUE(ArrayNear(frame, original, Nrmse(1e-6)));
    }
    // Assignment copies the values back into frame's own storage.
    frame = original;
    plugin.ApplyPhaseCorrection(frame, Vector({0, 0, 0, 0}), Vector({0, 0, 0, 0}));
    EXPECT_TRUE(ArrayNear(frame, original, Nrmse(1e-6)));
  }
}

TEST(PhaseCorrectionPlugin, AConstantTermRotatesEachView)
{
  NearestNeighborStaticPhaseCorrectionPlugin plugin(*PluginControl(false, true, 16, 3));
  Frame const original = KSpace(16, 3);
  Frame frame = original.copy();
  std::vector<float> const con = {0.4f, 3.14159265f, -1.0f};
  // The linear values of 9 are ignored because the linear switch is off; each view turns by its
  // constant, one of them about pi.
  plugin.ApplyPhaseCorrection(frame, Vector({9, 9, 9}), Vector(con));
  std::vector<Complex> expected;
  for (int v = 0; v < 3; ++v)
  {
    for (int x = 0; x < 16; ++x)
    {
      expected.push_back(original(x, v) * std::polar(1.0f, con[static_cast<std::size_t>(v)]));
    }
  }
  EXPECT_TRUE(ArrayNear(frame, expected, Nrmse(1e-6)));
}

TEST(PhaseCorrectionPlugin, ALinearTermOfWholeTurnsShiftsTheReadout)
{
  int const samples = 16;
  NearestNeighborStaticPhaseCorrectionPlugin plugin(*PluginControl(true, false, samples, 3));
  Frame const original = KSpace(samples, 3);
  Frame frame = original.copy();
  std::vector<int> const shifts = {1, -3, 0};
  std::vector<float> lin;
  for (int m : shifts)
  {
    // A coefficient of 2πm/N per sample; with N = 16 and m = 1 it is about 0.3927 rad.
    lin.push_back(static_cast<float>(TwoPi * m / samples));
  }
  plugin.ApplyPhaseCorrection(frame, Vector(lin), Vector({0, 0, 0}));
  std::vector<Complex> expected;
  for (int v = 0; v < 3; ++v)
  {
    for (int k = 0; k < samples; ++k)
    {
      // The expected frame is the original shifted circularly by m samples. For m = -3, sample 14
      // takes original sample 1.
      int const from = ((k - shifts[static_cast<std::size_t>(v)]) % samples + samples) % samples;
      expected.push_back(original(from, v));
    }
  }
  EXPECT_TRUE(ArrayNear(frame, expected, Nrmse(2e-6)));
}

TEST(PhaseCorrectionPlugin, OneSamplePerViewIsMultipliedByItsMapElement)
{
  // With one sample the centre is 0/… that is, 1/2 = 0, so the linear term vanishes and only the
  // constant turns each element.
  NearestNeighborStaticPhaseCorrectionPlugin plugin(*PluginControl(true, true, 1, 2));
  Frame frame = ColumnMajorFrame(1, 2);
  frame(0, 0) = Complex(1.0f, 2.0f);
  frame(0, 1) = Complex(-3.0f, 0.5f);
  plugin.ApplyPhaseCorrection(frame, Vector({5.0f, 7.0f}), Vector({0.5f, -1.0f}));
  EXPECT_TRUE(ArrayNear(frame,
                        std::vector<Complex>{Complex(1.0f, 2.0f) * std::polar(1.0f, 0.5f),
                                             Complex(-3.0f, 0.5f) * std::polar(1.0f, -1.0f)},
                        Elementwise(1e-6)));
}

// A plugin keeps the map of its last coefficients for the next frame: a run of frames with
// coefficients that repeat, change in one bit (+0 to -0) or return, and a map changed through
// the writable reference in between, give the bits of a fresh plugin per frame.
TEST(PhaseCorrectionPlugin, ARepeatedMapGivesTheBitsOfAFreshOne)
{
  struct Step
  {
    std::vector<float> lin;
    std::vector<float> con;
    bool spoil;  // the map is taken for writing and changed before the frame
  };
  // The steps repeat a set, flip the last constant from +0 to -0, spoil the map, return to +0,
  // change one linear value to 0.31, and return again.
  std::vector<Step> const steps = {{{0.1f, -0.2f, 0.3f}, {0.5f, -0.6f, 0.0f}, false},
                                   {{0.1f, -0.2f, 0.3f}, {0.5f, -0.6f, 0.0f}, false},
                                   {{0.1f, -0.2f, 0.3f}, {0.5f, -0.6f, -0.0f}, false},
                                   {{0.1f, -0.2f, 0.3f}, {0.5f, -0.6f, -0.0f}, true},
                                   {{0.1f, -0.2f, 0.3f}, {0.5f, -0.6f, 0.0f}, false},
                                   {{0.1f, -0.2f, 0.31f}, {0.5f, -0.6f, 0.0f}, false},
                                   {{0.1f, -0.2f, 0.3f}, {0.5f, -0.6f, 0.0f}, false}};
  // Run once with the linear term and once without, since each switch changes which coefficients
  // reach the map.
  for (bool linear : {true, false})
  {
    NearestNeighborStaticPhaseCorrectionPlugin kept(*PluginControl(linear, true, 16, 3));
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
      SCOPED_TRACE(std::to_string(i) + (linear ? " with the linear term" : " constant only"));
      Step const& step = steps[i];
      if (step.spoil)
      {
        // Writes 2 into every map element through the returned reference; the next frame with the
        // same coefficients must still match a fresh plugin.
        kept.ComputePhaseCorrectionMapFromCoefficients(Vector(step.lin), Vector(step.con)) =
            Complex(2.0f, 0.0f);
      }
      NearestNeighborStaticPhaseCorrectionPlugin fresh(*PluginControl(linear, true, 16, 3));
      Frame frame = KSpace(16, 3);
      Frame expected = frame.copy();
      kept.ApplyPhaseCorrection(frame, Vector(step.lin), Vector(step.con));
      fresh.ApplyPhaseCorrection(expected, Vector(step.lin), Vector(step.con));
      // Both the corrected frame and the kept map must equal the fresh ones bit for bit.
      EXPECT_TRUE(ArrayNear(frame, expected, Elementwise(0.0)));
      EXPECT_TRUE(
          ArrayNear(kept.PhaseCorrectionMap(), fresh.PhaseCorrectionMap(), Elementwise(0.0)));
    }
  }
}

TEST(PhaseCorrectionPlugin, FramesOfOtherExtentsAreRefusedUntouched)
{
  NearestNeighborStaticPhaseCorrectionPlugin plugin(*PluginControl(true, true, 16, 4));
  // One view too many, then one sample too few, for a 16 by 4 map.
  for (auto const& shape : std::vector<std::pair<int, int>>{{16, 5}, {15, 4}})
  {
    Frame frame = KSpace(shape.first, shape.second);
    Frame const before = frame.copy();
    EXPECT_THAT(
        ErrorOf<ReconException>(
            [&] {
              plugin.ApplyPhaseCorrection(frame, Vector({0, 0, 0, 0, 0}), Vector({0, 0, 0, 0, 0}));
            }),
        testing::HasSubstr("Phase correction of a frame of " + std::to_string(shape.first) +
                           " readout samples by " + std::to_string(shape.second) +
                           " views with a map of 16 by 4 is refused."));
    // A refused frame must keep every bit.
    EXPECT_TRUE(ArrayNear(frame, before, Elementwise(0.0)));
  }
}

TEST(PhaseCorrectionPlugin, FramesInOtherLayoutsAreCorrectedAlike)
{
  NearestNeighborStaticPhaseCorrectionPlugin plugin(*PluginControl(true, true, 16, 4));
  blitz::Array<float, 1> const lin = Vector({0.1f, -0.05f, 0.2f, 0.0f});
  blitz::Array<float, 1> const con = Vector({0.3f, 0.2f, -0.1f, 1.0f});
  Frame columnMajor = KSpace(16, 4);
  // blitz's default storage is row-major, so this frame's layout differs from the column-major
  // original.
  Frame rowMajor(16, 4);
  rowMajor = columnMajor;
  // Column-major but starting one element into its storage: another alignment.
  std::vector<Complex> storage(16 * 4 + 1);
  // The vector owns the memory, so the array is told never to free it; it starts one element in.
  Frame shifted(storage.data() + 1, blitz::shape(16, 4), blitz::neverDeleteData,
                blitz::ColumnMajorArray<2>());
  shifted = columnMajor;
  plugin.ApplyPhaseCorrection(columnMajor, lin, con);
  plugin.ApplyPhaseCorrection(rowMajor, lin, con);
  plugin.ApplyPhaseCorrection(shifted, lin, con);
  // Every layout must give the same values within 1e-6.
  EXPECT_TRUE(ArrayNear(rowMajor, columnMajor, Elementwise(1e-6)));
  EXPECT_TRUE(ArrayNear(shifted, columnMajor, Elementwise(1e-6)));
}

// ---------------------------------------------------------------------------------------
// End to end: estimate from a reference frame, remove the N/2 ghost

// The readout (index x, position x - X/2) by phase-encode line (m, frequency m - Y/2) hybrid
// space of an object confined to the middle half of the field of view in y, and its images.
class GhostPhantom
{
public:
  GhostPhantom(int samples, int lines) : mySamples(samples), myLines(lines) {}

  float Object(int x, int y) const
  {
    // The object is an ellipse with semi-axes of 0.35X and 0.22Y about the centre; for Y = 64 it
    // covers y = 18 through 46, inside the band 16 to 47 that GhostToSignal counts as signal.
    double const px = (x - mySamples / 2) / (0.35 * mySamples);
    double const py = (y - myLines / 2) / (0.22 * myLines);
    double const r = px * px + py * py;
    return r < 1.0 ? static_cast<float>(1.0 + 0.5 * std::cos(3.0 * px) * py) : 0.0f;
  }

  // Hybrid space: the object transformed along y.
  Frame Hybrid() const
  {
    Frame hybrid = ColumnMajorFrame(mySamples, myLines);
    for (int m = 0; m < myLines; ++m)
    {
      for (int x = 0; x < mySamples; ++x)
      {
        std::complex<double> sum(0.0, 0.0);
        for (int y = 0; y < myLines; ++y)
        {
          // A centred DFT along y, with frequency m - Y/2, summed directly in double.
          double const angle = -TwoPi * (m - myLines / 2) * (y - myLines / 2) / myLines;
          sum += static_cast<double>(Object(x, y)) * std::polar(1.0, angle);
        }
        hybrid(x, m) = Complex(static_cast<float>(sum.real()), static_cast<float>(sum.imag()));
      }
    }
    return hybrid;
  }

  // k-space whose readout lines the correction takes back to the hybrid lines:
  // chop(FFT(hybrid)) / X.
  Frame KSpace(Frame const& hybrid) const
  {
    Frame k = hybrid.copy();
    // A readout FFT along dimension 0 followed by the sign (-1)^(x+1) and division by X; even x
    // take -1.
    MDArray::Fourier::Fft<float, 2>(k, 0);
    for (int m = 0; m < myLines; ++m)
    {
      for (int x = 0; x < mySamples; ++x)
      {
        float const sign = x % 2 == 0 ? -1.0f : 1.0f;
        k(x, m) *= sign / static_cast<float>(mySamples);
      }
    }
    return k;
  }

  // The image of a k-space frame: back to hybrid space, then inverse along the lines.
  blitz::Array<float, 2> Image(Frame const& kspace) const
  {
    Frame hybrid = kspace.copy();
    for (int m = 0; m < myLines; ++m)
    {
      for (int x = 0; x < mySamples; x += 2)
      {
        // Only even x are negated, because odd x carried the factor +1.
        hybrid(x, m) = -hybrid(x, m);
      }
    }
    MDArray::Fourier::Ifft<float, 2>(hybrid, 0);
    blitz::Array<float, 2> image(mySamples, myLines, blitz::ColumnMajorArray<2>());
    for (int y = 0; y < myLines; ++y)
    {
      for (int x = 0; x < mySamples; ++x)
      {
        std::complex<double> sum(0.0, 0.0);
        for (int m = 0; m < myLines; ++m)
        {
          // The inverse centred DFT along the lines, divided by Y; the image is its magnitude.
          double const angle = TwoPi * (m - myLines / 2) * (y - myLines / 2) / myLines;
          std::complex<double> const h(hybrid(x, m).real(), hybrid(x, m).imag());
          sum += h * std::polar(1.0, angle);
        }
        image(x, y) = static_cast<float>(std::abs(sum) / myLines);
      }
    }
    return image;
  }

  // Energy outside the object's band of y (where only the N/2 ghost lands) over the energy
  // inside it.
  double GhostToSignal(blitz::Array<float, 2> const& image) const
  {
    double ghost = 0.0;
    double signal = 0.0;
    for (int y = 0; y < myLines; ++y)
    {
      // The signal band is y from Y/4 up to 3Y/4; the ghost shifted by Y/2 lands in the rest.
      bool const inBand = y >= myLines / 4 && y < 3 * myLines / 4;
      for (int x = 0; x < mySamples; ++x)
      {
        double const e = static_cast<double>(image(x, y)) * image(x, y);
        (inBand ? signal : ghost) += e;
      }
    }
    return ghost / signal;
  }

private:
  int mySamples;
  int myLines;
};

struct GhostCase
{
  char const* name;
  float a;
  float b;
  bool weight;
  bool projection;
};

class GhostRemoval : public testing::TestWithParam<GhostCase>
{
};

TEST_P(GhostRemoval, BelowOnePercentAfterCorrection)
{
  GhostCase const& c = GetParam();
  // 96 readout samples by 64 phase-encode lines.
  int const samples = 96;
  int const lines = 64;
  GhostPhantom const phantom(samples, lines);
  Frame const hybrid = phantom.Hybrid();
  NearestNeighborStaticPhaseCorrectionPlugin plugin(
      *PluginControl(true, true, samples, lines, c.weight, c.projection));

  // The odd/even error exp(i sigma(m) (a x' + b)), put in through the correction itself.
  Frame corrupted = phantom.KSpace(hybrid);
  std::vector<float> errorLinear;
  std::vector<float> errorConstant;
  for (int m = 0; m < lines; ++m)
  {
    errorLinear.push_back(Parity(m) * c.a);
    errorConstant.push_back(Parity(m) * c.b);
  }
  // Applying the error as coefficients injects exp(i sigma(m) (a x' + b)) into each line.
  plugin.ApplyPhaseCorrection(corrupted, Vector(errorLinear), Vector(errorConstant));
  double const before = phantom.GhostToSignal(phantom.Image(corrupted));

  // The reference scan: the centre line (no phase encoding) in every view, with the error.
  Frame reference = ColumnMajorFrame(samples, lines);
  for (int v = 0; v < lines; ++v)
  {
    for (int x = 0; x < samples; ++x)
    {
      // The reference repeats the zero-frequency hybrid line in every view, with sign Parity(v)
      // and x' = x - samples/2.
      float const theta = Parity(v) * (c.a * static_cast<float>(x - samples / 2) + c.b);
      reference(x, v) = hybrid(x, lines / 2) * std::polar(1.0f, theta);
    }
  }
  blitz::Array<float, 1> linear(lines);
  blitz::Array<float, 1> constant(lines);
  // One shot, so each view is its own group, with the plugin's own weighting and projection
  // switches.
  plugin.ComputeNearestNeighborStaticCoefficients(linear, constant, reference, 1);
  plugin.ApplyPhaseCorrection(corrupted, linear, constant);
  double const after = phantom.GhostToSignal(phantom.Image(corrupted));

  double const clean = phantom.GhostToSignal(phantom.Image(phantom.KSpace(hybrid)));
  // The uncorrupted round trip shows no ghost, so any ghost seen must come from the injected
  // error.
  EXPECT_LT(clean, 1e-8);
  EXPECT_GT(before, 0.10);
  EXPECT_LT(after, 0.01);
  EXPECT_LT(after, 1e-6);  // in fact the error is cancelled to single-precision rounding
}

// Weighting and projection are each tried alone, along with a case that has negative errors.
INSTANTIATE_TEST_SUITE_P(PhaseCorrectionPlugin, GhostRemoval,
                         testing::Values(GhostCase{"ConstantAndLinear", 0.015f, 0.4f, false, false},
                                         GhostCase{"Negative", -0.02f, -0.5f, false, false},
                                         GhostCase{"Weighted", 0.015f, 0.4f, true, false},
                                         GhostCase{"ProjectionView", 0.01f, 0.6f, false, true}),
                         [](testing::TestParamInfo<GhostCase> const& info)
                         { return info.param.name; });

}  // namespace
