// The coefficient estimation of one reference frame and the weighting of its neighbour
// products.
#include "Epi/NearestNeighborStaticPhaseCorrection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "Arrays/LineStatistics.h"
#include "Epi/BatchTrigonometry.h"
#include "Epi/EpiException.h"
#include "Epi/VectorWidth.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

using ComplexFrame = blitz::Array<std::complex<float>, 2>;

// The estimation has no neighbour product of the same parity as view 0 below four views.
constexpr int MinimumAveragedViews = 4;

// Checked in the order in which the messages name the problem; nothing is written before.
void CheckArguments(blitz::Array<float, 1> const& linearCoefs,
                    blitz::Array<float, 1> const& constantCoefs, int readouts, int shots)
{
  if (readouts < 2)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Error computing phase correction map, at least two readouts are "
                         "required. Actual number of readouts was: %d",
                         readouts, false);
  }
  if (shots > 1 && readouts / shots < 2)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Error computing phase correction map, at least two readouts per "
                         "snapshot are required. Actual number of readouts/snapshots was: %d/%d",
                         readouts, shots, false);
  }
  if (linearCoefs.extent(0) != constantCoefs.extent(0) || linearCoefs.extent(0) != readouts)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Input data extents do not match, linearCoefs=%d, constantCoefs=%d, "
                         "numReadouts=%d",
                         linearCoefs.extent(0), constantCoefs.extent(0), readouts, false);
  }
  int const averaged = shots > 1 ? readouts / shots : readouts;
  if (averaged < MinimumAveragedViews)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Error computing phase correction map, at least four views are required "
                         "after averaging the shots. Actual number of readouts/snapshots was: "
                         "%d/%d",
                         readouts, std::max(shots, 1), false);
  }
}

// The phase-scatter constants of the weighting.
constexpr int WindowLength = 11;
constexpr int WindowHalf = 5;
constexpr std::size_t Length = WindowLength;
constexpr float NoScatter = 3.0f;
constexpr float ScatterLimit = 0.8f;
constexpr double MagnitudeFloor = 1e-4;
constexpr float WeightFloor = 1e-6f;

// The loops of the weighting are built for every vector width (nothing is reassociated or
// contracted, so every width gives the same bits).
#define VO_WEIGHT_CLONES VO_VECTOR_CLONES

// A vanishing real part counts as a tiny positive one, whatever its sign.
inline double FlooredReal(double real)
{
  return std::fabs(real) > DBL_MIN ? real : DBL_MIN;
}

// |z| of every sample in single precision: the square root of the sum of the squares, taken in
// double, where the squares of floats are exact; std::abs for parts that are not finite.
VO_WEIGHT_CLONES void Magnitudes(float const* __restrict real, float const* __restrict imag,
                                 float* __restrict magnitude, std::size_t n)
{
  for (std::size_t k = 0; k < n; ++k)
  {
    double const r = real[k];
    double const i = imag[k];
    magnitude[k] = static_cast<float>(std::sqrt(r * r + i * i));
  }
  for (std::size_t k = 0; k < n; ++k)
  {
    if (!std::isfinite(real[k]) || !std::isfinite(imag[k]))
    {
      magnitude[k] = std::abs(std::complex<float>(real[k], imag[k]));
    }
  }
}

// conj(a) * b in double of every pair of neighbouring samples, as std::complex<double>
// multiplies them: the same operations for finite factors, and the library's product where
// that gives NaN in both parts.
VO_WEIGHT_CLONES void NeighbourProducts(float const* __restrict real, float const* __restrict imag,
                                        double* __restrict productReal,
                                        double* __restrict productImag, std::size_t products)
{
  for (std::size_t k = 0; k < products; ++k)
  {
    double const ar = real[k];
    double const ai = imag[k];
    double const br = real[k + 1];
    double const bi = imag[k + 1];
    productReal[k] = ar * br + ai * bi;
    productImag[k] = ar * bi - ai * br;
  }
  for (std::size_t k = 0; k < products; ++k)
  {
    if (std::isnan(productReal[k]) && std::isnan(productImag[k]))
    {
      std::complex<double> const product = std::conj(std::complex<double>(real[k], imag[k])) *
                                           std::complex<double>(real[k + 1], imag[k + 1]);
      productReal[k] = product.real();
      productImag[k] = product.imag();
    }
  }
}

// The local slope's sums: for every window w, the sum of the products w to w + 9 from zero in
// order, the real part floored. Taken one product index at a time over all windows, which
// keeps every window's order.
VO_WEIGHT_CLONES void SlopeSums(double const* __restrict productReal,
                                double const* __restrict productImag, double* __restrict sumReal,
                                double* __restrict sumImag, std::size_t count)
{
  for (std::size_t w = 0; w < count; ++w)
  {
    sumReal[w] = 0.0;
    sumImag[w] = 0.0;
  }
  for (std::size_t j = 0; j + 1 < Length; ++j)
  {
    for (std::size_t w = 0; w < count; ++w)
    {
      sumReal[w] += productReal[w + j];
      sumImag[w] += productImag[w + j];
    }
  }
  for (std::size_t w = 0; w < count; ++w)
  {
    sumReal[w] = FlooredReal(sumReal[w]);
  }
}

// residual(j, w) = phase(w + j) - turn(w) * (j - 5), in single precision.
VO_WEIGHT_CLONES void RemoveSlopes(float const* __restrict phase, float const* __restrict turn,
                                   float* __restrict residual, std::size_t count)
{
  for (std::size_t j = 0; j < Length; ++j)
  {
    float const offset = static_cast<float>(static_cast<int>(j) - WindowHalf);
    float* const row = residual + j * count;
    for (std::size_t w = 0; w < count; ++w)
    {
      row[w] = phase[w + j] - turn[w] * offset;
    }
  }
}

// The sums of every window's unit phasors in double, from zero in order, the real part
// floored.
VO_WEIGHT_CLONES void PhasorSums(float const* __restrict sine, float const* __restrict cosine,
                                 double* __restrict sumReal, double* __restrict sumImag,
                                 std::size_t count)
{
  for (std::size_t w = 0; w < count; ++w)
  {
    sumReal[w] = 0.0;
    sumImag[w] = 0.0;
  }
  for (std::size_t j = 0; j < Length; ++j)
  {
    for (std::size_t w = 0; w < count; ++w)
    {
      sumReal[w] += static_cast<double>(cosine[j * count + w]);
      sumImag[w] += static_cast<double>(sine[j * count + w]);
    }
  }
  for (std::size_t w = 0; w < count; ++w)
  {
    sumReal[w] = FlooredReal(sumReal[w]);
  }
}

// residual(j, w) -= turn(w), in single precision.
VO_WEIGHT_CLONES void RemoveOffsets(float const* __restrict turn, float* __restrict residual,
                                    std::size_t count)
{
  for (std::size_t j = 0; j < Length; ++j)
  {
    float* const row = residual + j * count;
    for (std::size_t w = 0; w < count; ++w)
    {
      row[w] = row[w] - turn[w];
    }
  }
}

// The spread of every window's residuals about their mean: the mean summed in single precision
// from zero, the squares (each in single precision) summed in double from zero; then the
// scatter sqrt(spread / 10) at the window's centre.
VO_WEIGHT_CLONES void Scatters(float const* __restrict residual, float* __restrict mean,
                               double* __restrict spread, float* __restrict scatter,
                               std::size_t count)
{
  for (std::size_t w = 0; w < count; ++w)
  {
    mean[w] = 0.0f;
    spread[w] = 0.0;
  }
  for (std::size_t j = 0; j < Length; ++j)
  {
    for (std::size_t w = 0; w < count; ++w)
    {
      mean[w] += residual[j * count + w];
    }
  }
  for (std::size_t w = 0; w < count; ++w)
  {
    mean[w] = mean[w] / static_cast<float>(WindowLength);
  }
  for (std::size_t j = 0; j < Length; ++j)
  {
    for (std::size_t w = 0; w < count; ++w)
    {
      float const e = residual[j * count + w] - mean[w];
      spread[w] += static_cast<double>(e * e);
    }
  }
  for (std::size_t w = 0; w < count; ++w)
  {
    scatter[w + WindowHalf] = static_cast<float>(std::sqrt(spread[w] / 10.0));
  }
}

// The storage of one line's weighting, in one piece of floats and one of doubles; every
// element is written before it is read.
struct WeightStorage
{
  explicit WeightStorage(std::size_t n)
      : windows(n > Length ? n - Length : 0),
        floats(new float[7 * n + 2 * windows + 3 * windows * Length]),
        doubles(new double[2 * n + 2 * windows])
  {
    real = floats.get();
    imag = real + n;
    magnitude = imag + n;
    phase = magnitude + n;
    scatter = phase + n;
    mask = scatter + n;
    weight = mask + n;
    turn = weight + n;
    mean = turn + windows;
    residual = mean + windows;
    sine = residual + windows * Length;
    cosine = sine + windows * Length;
    productReal = doubles.get();
    productImag = productReal + n;
    sumReal = productImag + n;
    sumImag = sumReal + windows;
  }

  std::size_t windows;
  std::unique_ptr<float[]> floats;
  std::unique_ptr<double[]> doubles;
  float* real;
  float* imag;
  float* magnitude;
  float* phase;
  float* scatter;
  float* mask;
  float* weight;
  float* turn;
  float* mean;
  float* residual;
  float* sine;
  float* cosine;
  double* productReal;
  double* productImag;
  double* sumReal;
  double* sumImag;
};

// The scatter of the phase about its local line in every window of 11 samples: scatter(c)
// for the centres c = 5 to n - 7. The windows are taken side by side, each step over all of
// them at once, with window values stored sample-major (value j of window w at j * windows +
// w); every window's sums still run over j in order.
void WindowScatters(WeightStorage& s, std::size_t n, BatchTrigonometry const& trigonometry)
{
  std::size_t const count = s.windows;
  if (count < 1)
  {
    return;
  }
  NeighbourProducts(s.real, s.imag, s.productReal, s.productImag, n - 1);

  // The local slope of every window.
  SlopeSums(s.productReal, s.productImag, s.sumReal, s.sumImag, count);
  trigonometry.Atan2ToFloat(s.sumImag, s.sumReal, s.turn, count);
  RemoveSlopes(s.phase, s.turn, s.residual, count);

  // The local offset: the angle of the sum of the unit phasors.
  std::size_t const values = count * Length;
  trigonometry.SinCos(s.residual, s.sine, s.cosine, values);
  PhasorSums(s.sine, s.cosine, s.sumReal, s.sumImag, count);
  trigonometry.Atan2ToFloat(s.sumImag, s.sumReal, s.turn, count);
  RemoveOffsets(s.turn, s.residual, count);

  // Every residual wrapped into [-pi, pi] through its unit phasor, the angle taken in double.
  trigonometry.WrapToFloat(s.residual, s.residual, values);

  Scatters(s.residual, s.mean, s.productReal, s.scatter, count);
}

// The median of three of `input` into `output` (both n floats, n of 2 or more) as
// MDArray::MedianSmoothing gives it: for values without NaN and without -0, every median is the
// middle value found by comparisons and the ends' means are plain sums; otherwise the
// library's own.
VO_WEIGHT_CLONES void MedianOfThree(float const* __restrict input, float* __restrict output,
                                    std::size_t n)
{
  bool awkward = false;
  for (std::size_t k = 0; k < n; ++k)
  {
    awkward |= std::isnan(input[k]) || (input[k] == 0.0f && std::signbit(input[k]));
  }
  if (awkward)
  {
    int const length = static_cast<int>(n);
    blitz::Array<float, 1> const in(const_cast<float*>(input), blitz::shape(length),
                                    blitz::neverDeleteData);
    blitz::Array<float, 1> out(output, blitz::shape(length), blitz::neverDeleteData);
    MDArray::MedianSmoothing<float, float>(out, in, 3);
    return;
  }
  output[0] = (input[0] + input[1]) * 0.5f;
  for (std::size_t c = 1; c + 1 < n; ++c)
  {
    float const a = input[c - 1];
    float const b = input[c];
    float const low = b < a ? b : a;
    float const high = a < b ? b : a;
    float const upper = input[c + 1] < high ? input[c + 1] : high;
    output[c] = upper < low ? low : upper;
  }
  output[n - 1] = (input[n - 2] + input[n - 1]) * 0.5f;
}

// The mean of every sample and its two neighbours (two at the ends), as a running sum.
void RunningMeanOfThree(float* output, float const* input, std::size_t n)
{
  if (n == 0)
  {
    return;
  }
  double sum = input[0];
  double count = 1.0;
  for (std::size_t k = 0; k < n; ++k)
  {
    if (k + 1 < n)
    {
      sum += input[k + 1];
      count += 1.0;
    }
    if (k >= 2)
    {
      sum -= input[k - 2];
      count -= 1.0;
    }
    output[k] = static_cast<float>(sum / count);
  }
}

// The mask of the smooth and strong samples, then (after its median) the raw weight.
VO_WEIGHT_CLONES void Mask(float const* __restrict scatter, float const* __restrict magnitude,
                           float largest, float* __restrict mask, std::size_t n)
{
  double const floor = static_cast<double>(largest) * MagnitudeFloor;
  for (std::size_t k = 0; k < n; ++k)
  {
    bool const smooth = scatter[k] < ScatterLimit;
    bool const strong = static_cast<double>(magnitude[k]) > floor;
    mask[k] = smooth && strong ? 1.0f : 0.0f;
  }
}

VO_WEIGHT_CLONES void RawWeight(float const* __restrict mask, float* __restrict scatter,
                                std::size_t n)
{
  for (std::size_t k = 0; k < n; ++k)
  {
    float const excess = scatter[k] - ScatterLimit;
    scatter[k] = excess * excess * mask[k];
  }
}

// Every sample of magnitude above 1 reduced to unit magnitude, then both parts times its weight
// scaled to the line's largest magnitude.
VO_WEIGHT_CLONES void Weigh(float* __restrict real, float* __restrict imag,
                            float const* __restrict magnitude, float const* __restrict weight,
                            float peak, float largest, std::size_t n)
{
  bool const normalise = peak > WeightFloor;
  for (std::size_t k = 0; k < n; ++k)
  {
    float w = weight[k];
    w = normalise ? w / peak : w;
    w = w * largest;
    w = w + WeightFloor;
    bool const reduce = magnitude[k] > 1.0f;
    float const r = reduce ? real[k] / magnitude[k] : real[k];
    float const i = reduce ? imag[k] / magnitude[k] : imag[k];
    real[k] = r * w;
    imag[k] = i * w;
  }
}

#undef VO_WEIGHT_CLONES

}  // namespace

void NearestNeighborStaticPhaseCorrection::ApplyPhaseCorrectionWeight(
    blitz::Array<std::complex<float>, 1>& line, int n)
{
  if (n < 1)
  {
    return;
  }
  BatchTrigonometry const trigonometry;
  std::size_t const samples = static_cast<std::size_t>(n);
  WeightStorage s(samples);
  for (int k = 0; k < n; ++k)
  {
    s.real[k] = line(k).real();
    s.imag[k] = line(k).imag();
  }
  Magnitudes(s.real, s.imag, s.magnitude, samples);
  float largest = -FLT_MAX;
  for (std::size_t k = 0; k < samples; ++k)
  {
    float const m = s.magnitude[k];
    largest = largest < m ? m : largest;  // as std::max: a NaN is passed over
  }
  trigonometry.Atan2(s.imag, s.real, s.phase, samples);
  std::fill(s.scatter, s.scatter + samples, NoScatter);
  WindowScatters(s, samples, trigonometry);

  Mask(s.scatter, s.magnitude, largest, s.mask, samples);
  if (samples >= 2)
  {
    MedianOfThree(s.mask, s.weight, samples);
    RawWeight(s.weight, s.scatter, samples);
    MedianOfThree(s.scatter, s.weight, samples);
  }
  else
  {
    // One sample: its own median, as the library gives it.
    blitz::Array<float, 1> mask(s.mask, blitz::shape(n), blitz::neverDeleteData);
    blitz::Array<float, 1> weight(s.weight, blitz::shape(n), blitz::neverDeleteData);
    blitz::Array<float, 1> scatter(s.scatter, blitz::shape(n), blitz::neverDeleteData);
    MDArray::MedianSmoothing<float, float>(weight, mask, 3);
    RawWeight(s.weight, s.scatter, samples);
    MDArray::MedianSmoothing<float, float>(weight, scatter, 3);
  }
  RunningMeanOfThree(s.scatter, s.weight, samples);
  RunningMeanOfThree(s.weight, s.scatter, samples);

  float peak = -FLT_MAX;
  for (std::size_t k = 0; k < samples; ++k)
  {
    float const w = s.weight[k];
    peak = peak < w ? w : peak;
  }
  Weigh(s.real, s.imag, s.magnitude, s.weight, peak, largest, samples);
  for (int k = 0; k < n; ++k)
  {
    line(k) = std::complex<float>(s.real[k], s.imag[k]);
  }
}

void NearestNeighborStaticPhaseCorrection::ComputePhaseCorrectionCoefficients(
    blitz::Array<float, 1>& linearCoefs, blitz::Array<float, 1>& constantCoefs,
    ComplexFrame const& data, int numShots, bool applyPhaseCorrectionWeight, bool useProjectionView)
{
  int const readouts = data.extent(1);
  CheckArguments(linearCoefs, constantCoefs, readouts, numShots);

  bool const multiShot = numShots > 1;
  int const samples = data.extent(0);
  int const half = samples / 2;

  ComplexFrame views{blitz::ColumnMajorArray<2>()};
  if (multiShot)
  {
    AverageMultiShotViewsTogether(views, data, numShots);
  }
  else
  {
    views.reference(data);  // shared, not copied; only read
  }
  int const count = views.extent(1);

  blitz::Array<float, 2> positions(samples, count, blitz::ColumnMajorArray<2>());
  for (int r = 0; r < count; ++r)
  {
    for (int i = 0; i < samples; ++i)
    {
      positions(i, r) = static_cast<float>(i) + static_cast<float>(-half);
    }
  }

  // Each view against the mean of its two neighbours; column 0 copies column 2, the nearest
  // one of the same parity, and the odd columns are conjugated so that every column measures
  // the even-minus-odd difference with the same sign.
  ComplexFrame products(samples, count - 1, blitz::ColumnMajorArray<2>());
  products = std::complex<float>(0.0f, 0.0f);
  for (int v = 1; v <= count - 2; ++v)
  {
    for (int i = 0; i < samples; ++i)
    {
      std::complex<float> const sum = views(i, v + 1) + views(i, v - 1);
      std::complex<float> const mean(sum.real() * 0.5f, sum.imag() * 0.5f);
      products(i, v) = views(i, v) * std::conj(mean);
    }
  }
  products(blitz::Range::all(), 0) = products(blitz::Range::all(), 2);
  for (int v = 1; v < count - 1; v += 2)
  {
    for (int i = 0; i < samples; ++i)
    {
      products(i, v) = std::conj(products(i, v));
    }
  }

  if (useProjectionView)
  {
    ComputeProjectionView(products);
  }
  if (applyPhaseCorrectionWeight)
  {
    for (int v = 0; v < count - 1; ++v)
    {
      blitz::Array<std::complex<float>, 1> column = products(blitz::Range::all(), v);
      ApplyPhaseCorrectionWeight(column, samples);
    }
  }

  blitz::Array<float, 2> phase(samples, count - 1, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> weights(samples, count - 1, blitz::ColumnMajorArray<2>());
  AhnChoPhaseUnwrapping(phase, weights, products);

  blitz::Array<float, 1> constant(count);
  blitz::Array<float, 1> linear(count);
  LeastSquaresFitAndNeighborAveraging(constant, linear, weights, phase, positions);

  blitz::Array<float, 1> smoothedConstant(count);
  blitz::Array<float, 1> smoothedLinear(count);
  SmoothData(smoothedConstant, smoothedLinear, constant, linear);
  for (int v = 0; v < count; v += 2)
  {
    smoothedConstant(v) = -smoothedConstant(v);
    smoothedLinear(v) = -smoothedLinear(v);
  }

  if (!multiShot)
  {
    constantCoefs = smoothedConstant;
    linearCoefs = smoothedLinear;
    return;
  }
  ReplicateMultiShotData(constantCoefs, linearCoefs, smoothedConstant, smoothedLinear, numShots);
  int const covered = count * numShots;
  if (covered < readouts)
  {
    VoSystem::Trace::Instance()->Buffer().Trace(
        VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
        "Phase correction: %d views are not a multiple of %d shots; the last %d views take the "
        "coefficients of the last complete shot group.",
        readouts, numShots, readouts - covered);
    for (int v = covered; v < readouts; ++v)
    {
      constantCoefs(v) = smoothedConstant(count - 1);
      linearCoefs(v) = smoothedLinear(count - 1);
    }
  }
}

}  // namespace Epi
}  // namespace VoRecon
