// The calibration computations of one slice against numpy: the virtual coil, the sensitivity
// ratios with their sign pattern and parity, the whole weighted calibration, and the
// re-apodization by FFT; with their extent checks and the cases the formulas single out.
#include "Parax/Calibration.h"

#include <cmath>
#include <functional>
#include <utility>
#include <limits>
#include <string>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include "Parax/ParaxTestSupport.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"

namespace
{

using ParaxTest::Complex;
using ParaxTest::NumpyFixture;
using ParaxTest::ReconMessage;
using VoRecon::Parax::Calibration;

// Channel images of 6 x 5 pixels and 4 channels (one pixel 0 in every channel, one tiny),
// weights, and the numpy virtual coils and ratios: of the images, and of the weighted images
// for even and odd parity.
char const* const SliceScript = R"(
rng = np.random.default_rng(11)
X, Y, C = 6, 5, 4
data = (rng.standard_normal((X, Y, C)) + 1j * rng.standard_normal((X, Y, C))).astype(np.complex64)
data[0, 0, :] = 0
data[2, 3, :] = 1e-8
w = rng.uniform(0.5, 2.0, C).astype(np.float32)
x, y = np.meshgrid(np.arange(X), np.arange(Y), indexing='ij')
s = np.where((x + y) % 2 == 0, -1.0, 1.0)[..., None]

def coil(images):
    return np.maximum(np.sqrt((np.abs(images.astype(np.complex128)) ** 2).sum(axis=2)), 1e-6)

vc = coil(data)
weighted = data.astype(np.complex128) / w
vcw = coil(weighted)
with h5py.File(sys.argv[1], 'w') as f:
    put(f, 'data', data)
    put(f, 'weights', w)
    put(f, 'vc', vc)
    put(f, 'ratios', s * data / vc[..., None])
    put(f, 'vcWeighted', vcw)
    put(f, 'ratiosWeighted', s * weighted / vcw[..., None])
)";

class CalibrationSliceTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { fixture.reset(new NumpyFixture(SliceScript)); }
  static void TearDownTestSuite() { fixture.reset(); }
  static std::unique_ptr<NumpyFixture> fixture;
};

std::unique_ptr<NumpyFixture> CalibrationSliceTest::fixture;

TEST_F(CalibrationSliceTest, VirtualCoilIsTheFlooredRootSumOfSquares)
{
  blitz::Array<Complex, 3> const data = fixture->Array<Complex, 3>("data");
  blitz::Array<float, 2> coil(6, 5);
  coil = -1;
  Calibration::ComputeVirtualCoil(coil, data);
  EXPECT_TRUE(
      VoTest::ArrayNear(coil, fixture->Array<float, 2>("vc"), VoTest::Elementwise(1e-12, 2e-6)));
  EXPECT_EQ(1e-6f, coil(0, 0));
  EXPECT_EQ(1e-6f, coil(2, 3));
}

TEST_F(CalibrationSliceTest, RatiosAreSignedImagesOverTheVirtualCoil)
{
  blitz::Array<Complex, 3> const data = fixture->Array<Complex, 3>("data");
  blitz::Array<float, 2> const coil = fixture->Array<float, 2>("vc");
  blitz::Array<Complex, 3> const expected = fixture->Array<Complex, 3>("ratios");
  // Only a positive odd parity inverts the signs.
  struct Case
  {
    int parity;
    float sign;
  } const cases[] = {{0, 1}, {2, 1}, {-1, 1}, {-4, 1}, {1, -1}, {3, -1}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.parity);
    blitz::Array<Complex, 3> ratios(6, 5, 4);
    Calibration::ComputeSensitivityRatios(ratios, coil, data, c.parity);
    blitz::Array<Complex, 3> signedExpected(expected.shape());
    signedExpected = c.sign * expected;
    EXPECT_TRUE(VoTest::ArrayNear(ratios, signedExpected, VoTest::Elementwise(1e-6, 2e-6)));
  }
}

TEST_F(CalibrationSliceTest, ComputeWeightsTheImagesFirst)
{
  blitz::Array<Complex, 3> const data = fixture->Array<Complex, 3>("data");
  blitz::Array<float, 1> const weights = fixture->Array<float, 1>("weights");
  blitz::Array<Complex, 3> const expected = fixture->Array<Complex, 3>("ratiosWeighted");
  // Every odd parity, negative ones included, inverts the signs here.
  struct Case
  {
    int parity;
    float sign;
  } const cases[] = {{0, 1}, {-2, 1}, {1, -1}, {-1, -1}, {-3, -1}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.parity);
    blitz::Array<Complex, 3> ratios(6, 5, 4);
    blitz::Array<float, 2> coil(6, 5);
    Calibration::Compute(ratios, coil, data, weights, c.parity);
    EXPECT_TRUE(VoTest::ArrayNear(coil, fixture->Array<float, 2>("vcWeighted"),
                                  VoTest::Elementwise(1e-12, 2e-6)));
    blitz::Array<Complex, 3> signedExpected(expected.shape());
    signedExpected = c.sign * expected;
    EXPECT_TRUE(VoTest::ArrayNear(ratios, signedExpected, VoTest::Elementwise(1e-6, 2e-6)));
  }
}

TEST(CalibrationComputeTest, WorkedPixels)
{
  // One channel of weight 2 holding 6+8i at (0, 0) and (1, 0): virtual coil 5, ratio -0.6-0.8i
  // where x + y is even and +0.6+0.8i where it is odd.
  blitz::Array<Complex, 3> data(2, 1, 1);
  data = Complex(6, 8);
  blitz::Array<float, 1> weights(1);
  weights = 2;
  blitz::Array<Complex, 3> ratios(2, 1, 1);
  blitz::Array<float, 2> coil(2, 1);
  Calibration::Compute(ratios, coil, data, weights, 0);
  EXPECT_TRUE(VoTest::ArrayNear(coil, {5, 5}, VoTest::Elementwise(1e-6)));
  EXPECT_EQ(Complex(-0.6f, -0.8f), ratios(0, 0, 0));
  EXPECT_EQ(Complex(0.6f, 0.8f), ratios(1, 0, 0));

  // No channels: the floor everywhere.
  blitz::Array<Complex, 3> none(3, 2, 0);
  blitz::Array<Complex, 3> noRatios(3, 2, 0);
  blitz::Array<float, 1> noWeights(0);
  blitz::Array<float, 2> floor(3, 2);
  Calibration::Compute(noRatios, floor, none, noWeights, 0);
  EXPECT_TRUE(blitz::all(floor == 1e-6f));
  floor = 7;
  Calibration::ComputeVirtualCoil(floor, none);
  EXPECT_TRUE(blitz::all(floor == 1e-6f));
  Calibration::ComputeSensitivityRatios(noRatios, floor, none, 1);
  EXPECT_EQ(0, noRatios.numElements());

  // 3+4i gives 5; 1 channel everywhere and 2 in the coil give -0.5 / +0.5.
  blitz::Array<Complex, 3> single(1, 1, 1);
  single = Complex(3, 4);
  blitz::Array<float, 2> five(1, 1);
  Calibration::ComputeVirtualCoil(five, single);
  EXPECT_EQ(5.0f, five(0, 0));
  blitz::Array<Complex, 3> ones(2, 2, 3);
  ones = Complex(1, 0);
  blitz::Array<float, 2> twos(2, 2);
  twos = 2;
  blitz::Array<Complex, 3> halves(2, 2, 3);
  Calibration::ComputeSensitivityRatios(halves, twos, ones, 0);
  EXPECT_EQ(Complex(-0.5f, 0), halves(0, 0, 2));
  EXPECT_EQ(Complex(-0.5f, 0), halves(1, 1, 2));
  EXPECT_EQ(Complex(0.5f, 0), halves(0, 1, 2));
  EXPECT_EQ(Complex(0.5f, 0), halves(1, 0, 2));
}

TEST(CalibrationComputeTest, ExtentChecksComeFirstAndInOrder)
{
  struct Case
  {
    char const* name;
    int dataX, dataY, dataC, coilX, coilY, ratioX, ratioY, ratioC, weights;
    std::string compute, ratios, coil;
  } const cases[] = {
      {"weights of 7 against 8 channels", 64, 64, 8, 64, 64, 64, 64, 8, 7,
       "Channel size mismatch. Channel Weights=7, Channel Data=8, Sensitivity Ratios=8.", "", ""},
      {"ratios of 7 channels, x differing too", 64, 64, 8, 60, 64, 64, 64, 7, 7,
       "Channel size mismatch. Channel Weights=7, Channel Data=8, Sensitivity Ratios=7.",
       "Channel size mismatch. Channel Data=8, Sensitivity Ratios=7.",
       "X-Res size mismatch. Channel Data=64, Virtual Coil=60."},
      {"x and y of the coil differ", 64, 64, 8, 60, 32, 64, 64, 8, 8,
       "X-Res size mismatch. Channel Data=64, Virtual Coil=60, Sensitivity Ratios=64.",
       "X-Res size mismatch. Channel Data=64, Virtual Coil=60, Sensitivity Ratios=64.",
       "X-Res size mismatch. Channel Data=64, Virtual Coil=60."},
      {"y of the coil differs", 64, 64, 8, 64, 32, 64, 64, 8, 8,
       "Y-Res size mismatch. Channel Data=64, Virtual Coil=32, Sensitivity Ratios=64.",
       "Y-Res size mismatch. Channel Data=64, Virtual Coil=32, Sensitivity Ratios=64.",
       "Y-Res size mismatch. Channel Data=64, Virtual Coil=32."},
      {"y of the ratios differs", 64, 64, 8, 64, 64, 64, 63, 8, 8,
       "Y-Res size mismatch. Channel Data=64, Virtual Coil=64, Sensitivity Ratios=63.",
       "Y-Res size mismatch. Channel Data=64, Virtual Coil=64, Sensitivity Ratios=63.", ""},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    blitz::Array<Complex, 3> data(c.dataX, c.dataY, c.dataC);
    data = Complex(1, 1);
    blitz::Array<float, 1> weights(c.weights);
    weights = 1;
    blitz::Array<Complex, 3> ratios(c.ratioX, c.ratioY, c.ratioC);
    blitz::Array<float, 2> coil(c.coilX, c.coilY);
    auto const compute = [&]
    {
      Calibration::Compute(ratios, coil, data, weights, 0);
    };
    auto const computeRatios = [&]
    {
      Calibration::ComputeSensitivityRatios(ratios, coil, data, 0);
    };
    auto const computeCoil = [&]
    {
      Calibration::ComputeVirtualCoil(coil, data);
    };
    // Each refusal names the first disagreement, asks for a core and leaves the outputs.
    std::pair<std::string, std::function<void()>> const refusals[] = {
        {c.compute, compute}, {c.ratios, computeRatios}, {c.coil, computeCoil}};
    for (auto const& refusal : refusals)
    {
      if (refusal.first.empty())
      {
        continue;
      }
      ratios = Complex(9, 9);
      coil = 9;
      EXPECT_EQ(refusal.first, ReconMessage(refusal.second));
      EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(refusal.second));
      EXPECT_TRUE(blitz::all(ratios == Complex(9, 9)));
      EXPECT_TRUE(blitz::all(coil == 9.0f));
    }
  }
}

// Channel images of 9 x 8 pixels and 3 channels, and their re-apodization from a Fermi
// window of radius 4 and width 1.5 to one of radius 9, by numpy's FFT.
char const* const ApodizationScript = R"(
rng = np.random.default_rng(5)
X, Y, C = 9, 8, 3
radius, width = 4.0, 1.5
data = (rng.standard_normal((X, Y, C)) + 1j * rng.standard_normal((X, Y, C))).astype(np.complex64)
x, y = np.meshgrid(np.arange(X), np.arange(Y), indexing='ij')
r = np.sqrt(((x - X // 2) ** 2 + (y - Y // 2) ** 2).astype(np.float64))
window = (1 + np.exp((r - radius) / width)) / (1 + np.exp((r - 9) / width))
out = np.fft.ifft2(np.fft.fft2(data.astype(np.complex128), axes=(0, 1)) * window[..., None],
                   axes=(0, 1))
with h5py.File(sys.argv[1], 'w') as f:
    put(f, 'data', data)
    put(f, 'apodized', out)
)";

TEST(CalibrationApodizationTest, WindowQuotientAppliedInKSpace)
{
  NumpyFixture const fixture(ApodizationScript);
  blitz::Array<Complex, 3> const data = fixture.Array<Complex, 3>("data");
  blitz::Array<Complex, 3> const before = data.copy();
  // An output of other extents is resized.
  blitz::Array<Complex, 3> out(1, 1, 1);
  Calibration::GenerateAlternatelyApodizedCalData(out, data, 4.0f, 1.5f);
  ASSERT_TRUE(blitz::all(data.shape() == out.shape()));
  EXPECT_TRUE(VoTest::ArrayNear(out, fixture.Array<Complex, 3>("apodized"), VoTest::Nrmse(1e-6)));
  EXPECT_TRUE(VoTest::ArrayNear(data, before, VoTest::Elementwise(0)));

  // Radius 9 divides the window by itself: the images come back.
  Calibration::GenerateAlternatelyApodizedCalData(out, data, 9.0f, 1.5f);
  EXPECT_TRUE(VoTest::ArrayNear(out, data, VoTest::Nrmse(1e-6)));

  // No channels: the output takes the extents and nothing else.
  blitz::Array<Complex, 3> none(9, 8, 0);
  Calibration::GenerateAlternatelyApodizedCalData(out, none, 4.0f, 1.5f);
  EXPECT_TRUE(blitz::all(none.shape() == out.shape()));
}

TEST(CalibrationApodizationTest, QuotientsBeyondTheFloatRange)
{
  blitz::Array<Complex, 3> data(64, 64, 1);
  data = Complex(1, 0);
  blitz::Array<Complex, 3> out;
  // exp((r - radius) / width) overflows while the radius-9 term stays finite.
  EXPECT_THROW(Calibration::GenerateAlternatelyApodizedCalData(out, data, -5000.0f, 50.0f),
               boost::numeric::positive_overflow);
  // Both overflow (every pixel lies within 8 samples of the centre): the quotient is not a
  // number and reaches every output element.
  blitz::Array<Complex, 3> small(8, 8, 1);
  small = Complex(1, 0);
  Calibration::GenerateAlternatelyApodizedCalData(out, small, 100.0f, -0.01f);
  EXPECT_TRUE(std::isnan(out(3, 5, 0).real()));
  EXPECT_TRUE(std::isnan(out(0, 0, 0).imag()));
}

}  // namespace
