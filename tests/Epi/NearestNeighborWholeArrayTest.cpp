// The weighting and the Ahn-Cho unwrapping take their sines, cosines and arctangents over whole
// arrays (all windows of a line, all samples of a frame) and keep their sums in working arrays.
// Here each is checked, bit for bit, against its steps written out one window or one sample at
// a time, with the same element functions: a window or sample taken out of order, or a sum
// taken in another order, shows as a different bit.

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Arrays/ComplexToReal.h"
#include "Arrays/LineStatistics.h"
#include "Epi/BatchTrigonometry.h"
#include "Epi/EpiTestSupport.h"
#include "Epi/NearestNeighborStaticPhaseCorrection.h"

namespace
{

using EpiTest::ColumnMajorFrame;
using EpiTest::Complex;
using EpiTest::Frame;
using EpiTest::SameBits;
using VoRecon::Epi::BatchTrigonometry;
using VoRecon::Epi::NearestNeighborStaticPhaseCorrection;

// The element functions, one element at a time.
struct Elements
{
  // Each helper below calls the batch routine with a count of one, so the results come from the
  // same element functions the whole-array code uses.
  BatchTrigonometry trigonometry;

  float Atan2(float y, float x) const
  {
    float angle;
    trigonometry.Atan2(&y, &x, &angle, 1);
    return angle;
  }
  float Atan2InDouble(double y, double x) const
  {
    float angle;
    trigonometry.Atan2ToFloat(&y, &x, &angle, 1);
    return angle;
  }
  void SinCos(float angle, float& sine, float& cosine) const
  {
    trigonometry.SinCos(&angle, &sine, &cosine, 1);
  }
};

// Any real part whose magnitude is at most DBL_MIN, including 0, -0 and tiny negatives, is
// replaced by +DBL_MIN before the arctangent; for example, -1e-310 becomes DBL_MIN.
double Floored(double real)
{
  return std::fabs(real) > DBL_MIN ? real : DBL_MIN;
}

float Magnitude(Complex z)
{
  double const re = z.real();
  double const im = z.imag();
  // The squares are summed in double and the root is rounded to float only at the end.
  return static_cast<float>(std::sqrt(re * re + im * im));
}

// The running mean of three: the entering sample added, the leaving one subtracted.
blitz::Array<float, 1> RunningMeanOfThree(blitz::Array<float, 1> const& in)
{
  // The window at k covers k-1 through k+1, clipped at the ends. Sample 0 averages in(0) and
  // in(1), the last sample averages two values, and a one-sample line returns its only value.
  int const n = in.extent(0);
  blitz::Array<float, 1> out(n);
  // The sum is carried in double and changed by one add and one subtract per step, so the bits
  // depend on this exact order.
  double sum = n > 0 ? in(0) : 0.0;
  double count = 1.0;
  for (int k = 0; k < n; ++k)
  {
    if (k + 1 < n)
    {
      sum += in(k + 1);
      count += 1.0;
    }
    if (k >= 2)
    {
      sum -= in(k - 2);
      count -= 1.0;
    }
    out(k) = static_cast<float>(sum / count);
  }
  return out;
}

// The weighting of one line, window by window.
void WeightOneWindowAtATime(blitz::Array<Complex, 1>& line, int n)
{
  Elements const f;
  std::vector<float> p(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
  {
    // The phase of every sample, taken once before any window looks at it.
    p[static_cast<std::size_t>(k)] = f.Atan2(line(k).imag(), line(k).real());
  }
  blitz::Array<float, 1> s(n);
  // A sample with no full window keeps 3, above the 0.8 threshold, so it is never marked.
  s = 3.0f;
  // Window centres c run from 5 to n-7, so each window spans c-5 through c+5 and none reaches the
  // last sample. Lines shorter than 12 samples have no window.
  for (int c = 5; c <= n - 7; ++c)
  {
    std::complex<double> w[11];
    float e[11];
    for (int j = 0; j < 11; ++j)
    {
      w[j] = std::complex<double>(line(c - 5 + j).real(), line(c - 5 + j).imag());
      e[j] = p[static_cast<std::size_t>(c - 5 + j)];
    }
    // The sum of conj(w_j) w_{j+1} over the 10 neighbour pairs; its angle theta is the mean phase
    // step within the window.
    std::complex<double> lag(0.0, 0.0);
    for (int j = 0; j < 10; ++j)
    {
      lag += std::conj(w[j]) * w[j + 1];
    }
    float const theta = f.Atan2InDouble(lag.imag(), Floored(lag.real()));
    std::complex<double> total(0.0, 0.0);
    for (int j = 0; j < 11; ++j)
    {
      // Removing theta times the distance from the window centre flattens a local phase ramp, so a
      // smooth line leaves nearly equal residuals.
      e[j] = e[j] - theta * static_cast<float>(j - 5);
      float sine;
      float cosine;
      f.SinCos(e[j], sine, cosine);
      total += std::complex<double>(cosine, sine);
    }
    // phi is the circular mean of the flattened phases.
    float const phi = f.Atan2InDouble(total.imag(), Floored(total.real()));
    float sum = 0.0f;
    for (int j = 0; j < 11; ++j)
    {
      float sine;
      float cosine;
      f.SinCos(e[j] - phi, sine, cosine);
      // Rebuilding each residual through its sine and cosine wraps it into the arctangent's range
      // around phi.
      e[j] = f.Atan2InDouble(sine, cosine);
      // Accumulated in float, in the order j = 0 to 10.
      sum += e[j];
    }
    float const mean = sum / 11.0f;
    double squares = 0.0;
    for (int j = 0; j < 11; ++j)
    {
      float const d = e[j] - mean;
      squares += d * d;
    }
    // The sample standard deviation of the 11 wrapped residuals, divided by 10.
    s(c) = static_cast<float>(std::sqrt(squares / 10.0));
  }
  float largest = -FLT_MAX;
  for (int k = 0; k < n; ++k)
  {
    largest = std::max(largest, Magnitude(line(k)));
  }
  blitz::Array<float, 1> b(n);
  for (int k = 0; k < n; ++k)
  {
    // A sample is strong when its magnitude exceeds 1e-4 of the line's largest, compared in
    // double.
    bool const strong = double{Magnitude(line(k))} > double{largest} * 1e-4;
    b(k) = s(k) < 0.8f && strong ? 1.0f : 0.0f;
  }
  blitz::Array<float, 1> smoothed(n);
  // The median of three drops isolated marks and fills isolated gaps.
  MDArray::MedianSmoothing<float, float>(smoothed, b, 3);
  for (int k = 0; k < n; ++k)
  {
    // A marked sample weighs (s - 0.8) squared; an unmarked one weighs zero.
    s(k) = (s(k) - 0.8f) * (s(k) - 0.8f) * smoothed(k);
  }
  MDArray::MedianSmoothing<float, float>(smoothed, s, 3);
  blitz::Array<float, 1> const weight = RunningMeanOfThree(RunningMeanOfThree(smoothed));
  float peak = -FLT_MAX;
  for (int k = 0; k < n; ++k)
  {
    peak = std::max(peak, weight(k));
  }
  for (int k = 0; k < n; ++k)
  {
    // When the peak is at most 1e-6, as on an all-zero or all-rough line, the weight is left
    // unnormalised.
    float w = peak > 1e-6f ? weight(k) / peak : weight(k);
    // The weight is scaled to the largest magnitude, with 1e-6 added so that no sample goes to
    // zero.
    w = w * largest + 1e-6f;
    Complex z = line(k);
    float const m = Magnitude(z);
    // Phasors above unit magnitude are normalised; smaller ones keep their magnitude.
    if (m > 1.0f)
    {
      z = Complex(z.real() / m, z.imag() / m);
    }
    line(k) = Complex(z.real() * w, z.imag() * w);
  }
}

// The unwrapping of a frame, sample by sample.
void UnwrapOneSampleAtATime(blitz::Array<float, 2>& phase, blitz::Array<float, 2>& weights,
                            Frame const& products)
{
  Elements const f;
  int const samples = products.extent(0);
  int const pairs = products.extent(1);
  // The lag sums run over every readout neighbour of every column, in double, column by column.
  double lagReal = 0.0;
  double lagImag = 0.0;
  for (int v = 0; v < pairs; ++v)
  {
    for (int x = 0; x + 1 < samples; ++x)
    {
      // conj(next) times this has the angle of minus the step, so the negated arctangent below
      // gives the mean phase step per sample.
      Complex const lag = std::conj(products(x + 1, v)) * products(x, v);
      lagReal += lag.real();
      lagImag += lag.imag();
    }
  }
  float const slope = -std::atan2(static_cast<float>(lagImag), static_cast<float>(lagReal));
  auto const ramp = [&](int x)
  {
    // The ramp is centred on sample samples/2, using integer division.
    return slope * static_cast<float>(x - samples / 2);
  };
  // The weights are the magnitudes of the products.
  MDArray::ComplexToReal<float, 2>(weights, products, MDArray::DataType::Magnitude);
  double sineSum = 0.0;
  double cosineSum = 0.0;
  for (int v = 0; v < pairs; ++v)
  {
    for (int x = 0; x < samples; ++x)
    {
      // The phase with the global ramp removed.
      phase(x, v) = f.Atan2(products(x, v).imag(), products(x, v).real()) - ramp(x);
      float sine;
      float cosine;
      f.SinCos(phase(x, v), sine, cosine);
      // The magnitude-weighted sine and cosine sums give offset, the weighted circular mean of the
      // flattened phases.
      sineSum += weights(x, v) * sine;
      cosineSum += weights(x, v) * cosine;
    }
  }
  float const offset = std::atan2(static_cast<float>(sineSum), static_cast<float>(cosineSum));
  for (int v = 0; v < pairs; ++v)
  {
    for (int x = 0; x < samples; ++x)
    {
      float value = phase(x, v) - offset;
      // A difference of exactly 0 becomes FLT_MIN before the sine and cosine.
      value = value == 0.0f ? FLT_MIN : value;
      float sine;
      float cosine;
      f.SinCos(value, sine, cosine);
      // Each phase is wrapped around offset, and the ramp and offset are added back.
      phase(x, v) = f.Atan2(sine, cosine) + ramp(x) + offset;
    }
  }
  // The first row of column 0 is scaled by 1e-8 from x = 0 through min(pairs, samples - 1),
  // inclusive; a 37 by 9 frame covers x = 0 through 9, and 1 by 1 covers x = 0 only.
  for (int x = 0; x <= std::min(pairs, samples - 1); ++x)
  {
    weights(x, 0) *= 1e-8f;
  }
}

// A line or frame column with smooth stretches, phase jumps, a run of zeros, magnitudes on
// both sides of 1 and a real part that vanishes.
Complex Sample(int k, int column)
{
  // Samples 9 and 10 of every 17 are zero, giving a run of zeros.
  if (k % 17 == 9 || k % 17 == 10)
  {
    return Complex(0.0f, 0.0f);
  }
  // The magnitudes range from 0.3 to 2.3, so they fall on both sides of 1.
  float const magnitude = 0.3f + 2.0f * std::fabs(std::sin(0.11f * static_cast<float>(k + column)));
  float theta = 0.37f * static_cast<float>(k) - 2.9f + 0.5f * static_cast<float>(column);
  // In one stretch of seven samples out of three, depending on the column, noise is added to the
  // phase.
  if ((k / 7 + column) % 3 == 2)
  {
    theta += 1.9f * std::sin(3.1f * static_cast<float>(k * k));  // rough
  }
  // Sample 4 lies on the negative imaginary axis, so its real part is exactly zero.
  if (k == 4)
  {
    return Complex(0.0f, -magnitude);
  }
  return magnitude * Complex(std::cos(theta), std::sin(theta));
}

TEST(WholeArraySteps, TheWeightingIsItsWindowsOneAtATime)
{
  // 0 and 1 have no windows, 11 has none, 12 has one and 13 has two; the longer lines mix every
  // stretch. n % 5 picks a different column of phases for each length.
  for (int n : {0, 1, 11, 12, 13, 19, 40, 160})
  {
    SCOPED_TRACE(n);
    blitz::Array<Complex, 1> line(n);
    for (int k = 0; k < n; ++k)
    {
      line(k) = Sample(k, n % 5);
    }
    blitz::Array<Complex, 1> expected = line.copy();
    WeightOneWindowAtATime(expected, n);
    NearestNeighborStaticPhaseCorrection::ApplyPhaseCorrectionWeight(line, n);
    for (int k = 0; k < n; ++k)
    {
      // SameBits compares representations, so a sum taken in another order fails even when it is
      // close.
      EXPECT_TRUE(SameBits(line(k).real(), expected(k).real()) &&
                  SameBits(line(k).imag(), expected(k).imag()))
          << k << ": " << line(k) << " against " << expected(k);
    }
  }
}

TEST(WholeArraySteps, TheUnwrappingIsItsSamplesOneAtATime)
{
  struct Shape
  {
    int samples;
    int pairs;
  };
  // 1 by 1 has no neighbour pair, so the lag sums stay at zero.
  for (Shape const shape : {Shape{1, 1}, Shape{5, 3}, Shape{37, 9}, Shape{160, 12}})
  {
    SCOPED_TRACE(std::to_string(shape.samples) + " x " + std::to_string(shape.pairs));
    Frame products = ColumnMajorFrame(shape.samples, shape.pairs);
    for (int v = 0; v < shape.pairs; ++v)
    {
      for (int x = 0; x < shape.samples; ++x)
      {
        products(x, v) = Sample(x, v);
      }
    }
    // Every output uses column-major storage, like the products.
    blitz::Array<float, 2> phase(shape.samples, shape.pairs, blitz::ColumnMajorArray<2>());
    blitz::Array<float, 2> weights(shape.samples, shape.pairs, blitz::ColumnMajorArray<2>());
    blitz::Array<float, 2> expectedPhase(shape.samples, shape.pairs, blitz::ColumnMajorArray<2>());
    blitz::Array<float, 2> expectedWeights(shape.samples, shape.pairs,
                                           blitz::ColumnMajorArray<2>());
    UnwrapOneSampleAtATime(expectedPhase, expectedWeights, products);
    NearestNeighborStaticPhaseCorrection::AhnChoPhaseUnwrapping(phase, weights, products);
    for (int v = 0; v < shape.pairs; ++v)
    {
      for (int x = 0; x < shape.samples; ++x)
      {
        EXPECT_TRUE(SameBits(phase(x, v), expectedPhase(x, v)))
            << x << ", " << v << ": " << phase(x, v) << " against " << expectedPhase(x, v);
        EXPECT_TRUE(SameBits(weights(x, v), expectedWeights(x, v))) << x << ", " << v;
      }
    }
  }
}

}  // namespace
