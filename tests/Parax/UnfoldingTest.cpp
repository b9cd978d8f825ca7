// The regularized sensitivity inverse against numpy's inverse of the same normal matrices;
// the unfolding of a synthetic aliased image back to the object it came from; the row map of
// the unfolding; the aliased-data mean and the regularization estimate.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Parax/ParaxTestSupport.h"
#include "Parax/Utils.h"
#include "System/Trace/Trace.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/TraceCapture.h"

namespace
{

using ParaxTest::Complex;
using ParaxTest::NumpyFixture;
using ParaxTest::ReconMessage;
using VoRecon::Parax::Info;
namespace Utils = VoRecon::Parax::Utils;

// Sensitivities of 12 channels, 2 slice overlaps, 3 columns and 10 rows; an inverse of 8 rows
// (so y0 = 1) with an aliasing period of 3 rows; virtual coils that reach both bounds of the
// regularization (0 and 1e6 as well as ordinary values). numpy forms each pixel's sensitivity
// matrix S, the regularized normal matrix and the weights g [inv(S^H S + diag(lambda))
// S^H]_own in double precision.
char const* const InverseScript = R"(
rng = np.random.default_rng(3)
C, K, NX, NS, NY, R = 12, 2, 3, 10, 8, 3
a, b, reg, t, k0 = 0.5, 3.0, 2.0, 0.5, 1
sens = (rng.standard_normal((C, K, NX, NS)) + 1j * rng.standard_normal((C, K, NX, NS))).astype(np.complex64)
vc = rng.uniform(0.5, 2.0, (NX, NS, K)).astype(np.float32)
vc[0, 4, 0] = 0.0
vc[1, 5, 1] = 1e6
y0 = (NS - NY) // 2
out = np.zeros((NX, NY, C), np.complex128)
s64 = sens.astype(np.complex128)
for y in range(NY):
    for x in range(NX):
        yc = y0 + y
        q = yc // R
        cnt = q + 1 + (NY - 1 + y0 - y) // R
        rows = [yc + (m - q) * R for m in range(cnt)]
        S = np.array([[s64[c, k, x, Y] for k in range(K) for Y in rows] for c in range(C)])
        lam = []
        for k in range(K):
            for Y in rows:
                v = max(float(vc[x, Y, k]), 1e-6)
                w = min(reg * v * v, 1e10)
                lam.append(min(max(t * t / w, 1e-6), 65536.0))
        H = S.conj().T @ S + np.diag(lam)
        own = k0 * cnt + q
        g = np.sqrt((np.abs(s64[:, k0, x, yc]) ** 2).sum()) * a * b
        out[x, y, :] = g * (np.linalg.inv(H) @ S.conj().T)[own, :]
with h5py.File(sys.argv[1], 'w') as f:
    put(f, 'sens', sens)
    put(f, 'vc', vc)
    put(f, 'inverse', out)
)";

TEST(SensitivityInverseTest, WeightsOfTheRegularizedInverse)
{
  NumpyFixture const fixture(InverseScript);
  blitz::Array<Complex, 4> const sens = fixture.Array<Complex, 4>("sens");
  blitz::Array<float, 3> const coils = fixture.Array<float, 3>("vc");
  blitz::Array<Complex, 3> inverse(3, 8, 12);
  VoTest::TraceCapture const trace(Utils::Trace()->Buffer());
  Utils::ComputeSensitivityInverse(inverse, sens, coils, 3, 0.5f, 3.0f, 2.0f, 0.5f, 1);
  EXPECT_TRUE(
      VoTest::ArrayNear(inverse, fixture.Array<Complex, 3>("inverse"), VoTest::Nrmse(2e-5)));
  std::vector<std::string> const bodies = trace.Bodies();
  ASSERT_EQ(2u, bodies.size());
  EXPECT_NE(std::string::npos, bodies[0].find("VirtualCoil("));
  EXPECT_NE(std::string::npos, bodies[0].find(", regularizationScalar=2, tuningFactor=0.5"));
  EXPECT_EQ(0u, bodies[1].find("  VirtualCoil("));
  EXPECT_NE(std::string::npos, bodies[1].find("tuningFactorSquared=0.25"));
}

TEST(SensitivityInverseTest, WithoutAliasingEachWeightIsAScaledConjugate)
{
  // One slice position, one row per pixel: weight = g conj(s_c) / (sum |s|^2 + lambda).
  blitz::Array<Complex, 4> sens(2, 1, 1, 1);
  sens(0, 0, 0, 0) = Complex(3, 4);
  sens(1, 0, 0, 0) = Complex(0, 2);
  blitz::Array<float, 3> coils(1, 1, 1);
  struct Case
  {
    char const* name;
    float coil, scalar, tuning;
    float lambda;
  } const cases[] = {
      {"ordinary", 2.0f, 1.0f, 2.0f, 1.0f},
      {"coil 0 counts as 1e-6: lambda bounded above", 0.0f, 1.0f, 1.0f, 65536.0f},
      {"scalar 0: lambda infinite, bounded above", 2.0f, 0.0f, 1.0f, 65536.0f},
      {"tuning 0: lambda 0, bounded below", 2.0f, 1.0f, 0.0f, 1e-6f},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    coils = c.coil;
    blitz::Array<Complex, 3> inverse(1, 1, 2);
    Utils::ComputeSensitivityInverse(inverse, sens, coils, 4, 1.0f, 2.0f, c.scalar, c.tuning, 0);
    float const gain = std::sqrt(29.0f) * 2.0f;
    std::vector<std::complex<double>> const expected = {
        gain * std::conj(sens(0, 0, 0, 0)) / (29.0f + c.lambda),
        gain * std::conj(sens(1, 0, 0, 0)) / (29.0f + c.lambda)};
    EXPECT_TRUE(VoTest::ArrayNear(inverse, expected, VoTest::Elementwise(1e-9, 1e-5)));
  }
}

TEST(SensitivityInverseTest, RefusalsWriteNothing)
{
  blitz::Array<Complex, 4> sens(2, 2, 3, 6);
  sens = Complex(1, 0);
  blitz::Array<float, 3> coils(3, 6, 2);
  coils = 1;
  blitz::Array<Complex, 3> inverse(3, 6, 2);
  inverse = Complex(7, 7);
  auto const run = [&](int period, int overlap)
  {
    Utils::ComputeSensitivityInverse(inverse, sens, coils, period, 1, 1, 1, 1, overlap);
  };
  EXPECT_NE(std::string::npos,
            VoTest::ErrorOf<VoTest::AssertException>([&] { run(2, 2); })
                .find("Current slice overlap index is greater than total number of slice "
                      "overlaps!"));
  EXPECT_EQ("no core", VoTest::CoreRequestOf<VoTest::AssertException>([&] { run(2, 2); }));
  EXPECT_EQ("An aliasing period of 0 rows unfolds nothing.", ReconMessage([&] { run(0, 0); }));
  blitz::Array<float, 3> shortCoils(3, 5, 2);
  shortCoils = 1;
  EXPECT_EQ(
      "Virtual coils of 3 columns, 5 rows and 2 slice overlaps do not cover 3 columns, 6 "
      "rows and 2 slice overlaps.",
      ReconMessage(
          [&] { Utils::ComputeSensitivityInverse(inverse, sens, shortCoils, 2, 1, 1, 1, 1, 0); }));
  blitz::Array<Complex, 3> tooMany(3, 6, 3);
  EXPECT_EQ(
      "Sensitivities of 2 channels, 3 columns and 6 rows do not cover a sensitivity "
      "inverse of 3 channels, 3 columns and 6 rows.",
      ReconMessage([&]
                   { Utils::ComputeSensitivityInverse(tooMany, sens, coils, 2, 1, 1, 1, 1, 0); }));
  EXPECT_TRUE(blitz::all(inverse == Complex(7, 7)));
}

// An object of 5 columns and 16 rows seen by 6 coils, accelerated by 2: every acquired row r
// of the reduced field of view (8 rows, band starting at row 4) sums the object rows y with
// (y - 4) mod 8 = r; the reduced rows lie stretched over the 16 aliased rows (r at row 2r;
// the odd rows hold noise that must not be read). Written: sensitivities (channel, 1, x, y),
// virtual coils, the aliased images, the object, and the object times the root-sum-of-squares
// of the sensitivities (what unfolding with gains 1 recovers).
char const* const AliasingScript = R"(
rng = np.random.default_rng(8)
C, NX, L, R = 6, 5, 16, 2
d = L // R
g = (L - d) // 2
x, y = np.meshgrid(np.arange(NX), np.arange(L), indexing='ij')
sens = np.zeros((C, 1, NX, L), np.complex64)
for c in range(C):
    phase = rng.uniform(0, 2 * np.pi)
    centre = rng.uniform(0, L)
    sens[c, 0] = (np.exp(-((y - centre) / 6.0) ** 2) + 0.2) * np.exp(1j * (phase + 0.1 * x))
obj = ((1 + x + 0.3 * y) * np.exp(0.2j * y)).astype(np.complex64)
aliased = (rng.standard_normal((NX, L, C)) * 100).astype(np.complex64)
for r in range(d):
    rows = [yy for yy in range(L) if (yy - g) % d == r]
    for c in range(C):
        aliased[:, 2 * r, c] = sum(obj[:, yy] * sens[c, 0, :, yy] for yy in rows)
rss = np.sqrt((np.abs(sens[:, 0].astype(np.complex128)) ** 2).sum(axis=0))
with h5py.File(sys.argv[1], 'w') as f:
    put(f, 'sens', sens)
    put(f, 'vc', np.ones((NX, L, 1), np.float32))
    put(f, 'aliased', aliased)
    put(f, 'recovered', obj * rss)
)";

TEST(UnfoldingTest, SyntheticAliasedImageUnfoldsToTheObject)
{
  NumpyFixture const fixture(AliasingScript);
  blitz::Array<Complex, 4> const sens = fixture.Array<Complex, 4>("sens");
  blitz::Array<float, 3> const coils = fixture.Array<float, 3>("vc");
  blitz::Array<Complex, 3> const aliased = fixture.Array<Complex, 3>("aliased");
  blitz::Array<Complex, 2> const recovered = fixture.Array<Complex, 2>("recovered");
  // Regularization at its lower bound: lambda 1e-6 on the diagonal.
  blitz::Array<Complex, 3> inverse(5, 16, 6);
  Utils::ComputeSensitivityInverse(inverse, sens, coils, 8, 1.0f, 1.0f, 1.0f, 1e-4f, 0);

  blitz::Array<Complex, 2> unfolded(5, 16);
  Utils::ApplySensitivityInverse(unfolded, aliased, inverse, 2.0f, true);
  EXPECT_TRUE(VoTest::ArrayNear(unfolded, recovered, VoTest::Nrmse(1e-4)));

  // Without keeping them, odd rows come out negated.
  Utils::ApplySensitivityInverse(unfolded, aliased, inverse, 2.0f, false);
  blitz::Array<Complex, 2> alternating(recovered.copy());
  for (int y = 1; y < 16; y += 2)
  {
    alternating(blitz::Range::all(), y) *= -1.0f;
  }
  EXPECT_TRUE(VoTest::ArrayNear(unfolded, alternating, VoTest::Nrmse(1e-4)));
}

// Unit weights of channel 0 and aliased values equal to their row number show which aliased
// row (and sign) each output row takes.
std::vector<float> RowMap(int rows, float acceleration, bool keepOddRows)
{
  blitz::Array<Complex, 3> aliased(1, rows, 2);
  blitz::Array<Complex, 3> inverse(1, rows, 2);
  for (int r = 0; r < rows; ++r)
  {
    aliased(0, r, 0) = Complex(static_cast<float>(r), 0);
    aliased(0, r, 1) = Complex(1000, 0);
    inverse(0, r, 0) = Complex(1, 0);
    inverse(0, r, 1) = Complex(0, 0);
  }
  blitz::Array<Complex, 2> unfolded(1, rows);
  unfolded = Complex(99, 99);
  Utils::ApplySensitivityInverse(unfolded, aliased, inverse, acceleration, keepOddRows);
  std::vector<float> taken;
  for (int y = 0; y < rows; ++y)
  {
    taken.push_back(unfolded(0, y).real());
  }
  return taken;
}

TEST(UnfoldingTest, RowsTakenFromTheStretchedBand)
{
  // Acceleration 2, 8 rows: the band is rows 2 to 5, read at rows 4, 6, 0, 2 (all even).
  EXPECT_EQ(std::vector<float>({4, 6, 0, 2, 4, 6, 0, 2}), RowMap(8, 2.0f, true));
  // Acceleration 1: every row from itself, odd rows negated by their odd source row, and
  // negated back when odd rows are not kept.
  EXPECT_EQ(std::vector<float>({0, -1, 2, -3, 4, -5}), RowMap(6, 1.0f, true));
  EXPECT_EQ(std::vector<float>({0, 1, 2, 3, 4, 5}), RowMap(6, 1.0f, false));
  // Acceleration 3, 9 rows: band rows 3 to 5 read at 1, 4 and 7; row 1 and 7 are odd.
  EXPECT_EQ(std::vector<float>({1 * -1, 4, 7 * -1, 1 * -1, 4, 7 * -1, 1 * -1, 4, 7 * -1}),
            RowMap(9, 3.0f, true));
}

TEST(UnfoldingTest, RefusalsWriteNothing)
{
  blitz::Array<Complex, 3> aliased(4, 8, 2);
  aliased = Complex(1, 0);
  blitz::Array<Complex, 3> inverse(4, 8, 2);
  inverse = Complex(1, 0);
  blitz::Array<Complex, 2> unfolded(4, 8);
  unfolded = Complex(5, 5);
  EXPECT_EQ("Acceleration 9 leaves no acquired row of 8 aliased rows.",
            ReconMessage(
                [&] { Utils::ApplySensitivityInverse(unfolded, aliased, inverse, 9.0f, true); }));
  blitz::Array<Complex, 3> fewChannels(4, 8, 1);
  EXPECT_EQ(
      "A sensitivity inverse of 4 x 8 pixels and 1 channels does not cover 4 x 8 pixels "
      "and 2 channels.",
      ReconMessage(
          [&] { Utils::ApplySensitivityInverse(unfolded, aliased, fewChannels, 2.0f, true); }));
  blitz::Array<Complex, 2> wide(5, 8);
  EXPECT_EQ(
      "An unfolded image of 5 x 8 pixels cannot be made from aliased images of 4 x 8 "
      "pixels.",
      ReconMessage([&] { Utils::ApplySensitivityInverse(wide, aliased, inverse, 2.0f, true); }));
  EXPECT_TRUE(blitz::all(unfolded == Complex(5, 5)));
}

// ---- Regularization estimate ----

TEST(RegularizationTest, AliasedDataMean)
{
  blitz::Array<Complex, 3> aliased(2, 3, 2);
  aliased = Complex(1, 2);  // power 5 per channel, 10 per pixel
  aliased(1, 2, 1) = Complex(3, 4);
  float const mean = (5 * 10.0f + 30.0f) / 6.0f;
  EXPECT_FLOAT_EQ(mean, Utils::AliasedDataMean(aliased, 0.0f));
  EXPECT_FLOAT_EQ(mean, Utils::AliasedDataMean(aliased, -2.0f));
  EXPECT_FLOAT_EQ(mean / 4.0f, Utils::AliasedDataMean(aliased, 4.0f));
}

TEST(RegularizationTest, EstimateBoundedBySnrLimits)
{
  Info info;
  info.phaseAcceleration = 2.0f;
  info.sliceAcceleration = 2.0f;
  info.snrMin = 2.0f;
  info.snrMax = 50.0f;
  info.maxChannelWeight = 0.5f;
  info.snrScalar = 1.5f;
  blitz::Array<float, 3> calibration(2, 2, 2);
  calibration = 3.0f;
  // snr = sqrt(3600 / 4) / 3 / 0.5 * 1.5 = 30.
  struct Case
  {
    char const* name;
    float calibrationValue, aliasedMean, divisor, snrMin, maxChannelWeight, expected;
  } const cases[] = {
      {"inside the limits", 3.0f, 3600.0f, 0.0f, 2.0f, 0.5f, 900.0f},
      {"divided", 3.0f, 3600.0f, 4.0f, 2.0f, 0.5f, 225.0f},
      {"above the upper limit", 0.5f, 3600.0f, 0.0f, 2.0f, 0.5f, 2500.0f},
      {"below the lower limit", 3.0f, 0.04f, 0.0f, 2.0f, 0.5f, 4.0f},
      {"below the lower limit, divided", 3.0f, 0.04f, 2.0f, 2.0f, 0.5f, 2.0f},
      {"calibration mean 0 keeps the upper limit", 0.0f, 3600.0f, 0.0f, 2.0f, 0.5f, 2500.0f},
      {"channel weight 0 keeps the upper limit", 3.0f, 3600.0f, 0.0f, 2.0f, 0.0f, 2500.0f},
      {"inverted limits give the upper one", 3.0f, 3600.0f, 0.0f, 80.0f, 0.5f, 2500.0f},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    calibration = c.calibrationValue;
    info.snrMin = c.snrMin;
    info.maxChannelWeight = c.maxChannelWeight;
    EXPECT_FLOAT_EQ(c.expected,
                    Utils::EstimateRegularization(calibration, c.aliasedMean, c.divisor, info));
  }
  VoTest::TraceCapture const trace(Utils::Trace()->Buffer());
  calibration = 3.0f;
  info.snrMin = 2.0f;
  info.maxChannelWeight = 0.5f;
  Utils::EstimateRegularization(calibration, 3600.0f, 0.0f, info);
  EXPECT_EQ(std::vector<std::string>({"Initial approx SNR=30.000000, AliasedDataMean=3600.000000, "
                                      "Acceleration=4.00, CalMean=3.000000, "
                                      "MaxChannelWeight=0.500000"}),
            trace.Bodies());
}

}  // namespace
