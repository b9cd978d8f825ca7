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

// A vanishing real part counts as a tiny positive one, whatever its sign.
double FlooredReal(double real)
{
  return std::fabs(real) > DBL_MIN ? real : DBL_MIN;
}

// conj(a) * b in double, as std::complex<double> multiplies them: the same operations for
// finite factors, and the library's product where that gives NaN in both parts.
inline void ConjugateProduct(std::complex<float> a, std::complex<float> b, double& real,
                             double& imag)
{
  double const ar = a.real();
  double const ai = a.imag();
  double const br = b.real();
  double const bi = b.imag();
  real = ar * br + ai * bi;
  imag = ar * bi - ai * br;
  if (std::isnan(real) && std::isnan(imag))
  {
    std::complex<double> const product =
        std::conj(std::complex<double>(ar, ai)) * std::complex<double>(br, bi);
    real = product.real();
    imag = product.imag();
  }
}

// |z| in single precision: the square root of the sum of the squares, taken in double, where
// the squares of floats are exact; std::abs for parts that are not finite.
inline float Magnitude(std::complex<float> z)
{
  if (!std::isfinite(z.real()) || !std::isfinite(z.imag()))
  {
    return std::abs(z);
  }
  double const real = z.real();
  double const imag = z.imag();
  return static_cast<float>(std::sqrt(real * real + imag * imag));
}

// The scatter of the phase about its local line in every window of 11 samples: scatter(c)
// for the centres c = 5 to n - 7. The windows are taken side by side, each step over all of
// them at once, with window values stored sample-major (value j of window w at j * windows +
// w); every window's sums still run over j in order.
void WindowScatters(blitz::Array<std::complex<float>, 1> const& line,
                    std::vector<float> const& phase, blitz::Array<float, 1>& scatter, int n,
                    BatchTrigonometry const& trigonometry)
{
  int const windows = n - WindowLength;
  if (windows < 1)
  {
    return;
  }
  std::size_t const count = static_cast<std::size_t>(windows);
  std::size_t const length = WindowLength;
  std::size_t const values = count * length;
  std::size_t const products = static_cast<std::size_t>(n - 1);

  // All work storage in two pieces, every element written before it is read.
  std::unique_ptr<double[]> const wide(new double[2 * products + 2 * count]);
  double* const productReal = wide.get();
  double* const productImag = productReal + products;
  double* const sumReal = productImag + products;
  double* const sumImag = sumReal + count;
  std::unique_ptr<float[]> const narrow(new float[2 * count + 3 * values]);
  float* const turn = narrow.get();
  float* const mean = turn + count;
  float* const residual = mean + count;
  float* const sine = residual + values;
  float* const cosine = sine + values;

  // Products of neighbouring samples, each shared by the windows that hold both samples.
  for (std::size_t k = 0; k < products; ++k)
  {
    int const i = static_cast<int>(k);
    ConjugateProduct(line(i), line(i + 1), productReal[k], productImag[k]);
  }

  // The local slope of every window.
  for (std::size_t w = 0; w < count; ++w)
  {
    double real = 0.0;
    double imag = 0.0;
    for (std::size_t j = 0; j + 1 < Length; ++j)
    {
      real += productReal[w + j];
      imag += productImag[w + j];
    }
    sumReal[w] = FlooredReal(real);
    sumImag[w] = imag;
  }
  trigonometry.Atan2ToFloat(sumImag, sumReal, turn, count);
  for (std::size_t j = 0; j < length; ++j)
  {
    float const offset = static_cast<float>(static_cast<int>(j) - WindowHalf);
    float* const row = residual + j * count;
    for (std::size_t w = 0; w < count; ++w)
    {
      row[w] = phase[w + j] - turn[w] * offset;
    }
  }

  // The local offset: the angle of the sum of the unit phasors.
  trigonometry.SinCos(residual, sine, cosine, values);
  for (std::size_t w = 0; w < count; ++w)
  {
    double real = 0.0;
    double imag = 0.0;
    for (std::size_t j = 0; j < Length; ++j)
    {
      real += static_cast<double>(cosine[j * count + w]);
      imag += static_cast<double>(sine[j * count + w]);
    }
    sumReal[w] = FlooredReal(real);
    sumImag[w] = imag;
  }
  trigonometry.Atan2ToFloat(sumImag, sumReal, turn, count);
  for (std::size_t j = 0; j < length; ++j)
  {
    float* const row = residual + j * count;
    for (std::size_t w = 0; w < count; ++w)
    {
      row[w] = row[w] - turn[w];
    }
  }

  // Every residual wrapped into [-pi, pi] through its unit phasor, the angle taken in double.
  trigonometry.WrapToFloat(residual, residual, values);

  // The spread of the residuals about their mean: the mean summed in single precision, the
  // squares (each in single precision) in double.
  double* const squares = sumReal;
  for (std::size_t w = 0; w < count; ++w)
  {
    float sum = 0.0f;
    for (std::size_t j = 0; j < Length; ++j)
    {
      sum += residual[j * count + w];
    }
    float const mean = sum / static_cast<float>(WindowLength);
    double spread = 0.0;
    for (std::size_t j = 0; j < Length; ++j)
    {
      float const e = residual[j * count + w] - mean;
      spread += static_cast<double>(e * e);
    }
    squares[w] = spread;
  }
  for (std::size_t w = 0; w < count; ++w)
  {
    scatter(static_cast<int>(w) + WindowHalf) = static_cast<float>(std::sqrt(squares[w] / 10.0));
  }
}

// The mean of every sample and its two neighbours (two at the ends), as a running sum.
void RunningMeanOfThree(blitz::Array<float, 1>& output, blitz::Array<float, 1> const& input)
{
  int const n = input.extent(0);
  if (n == 0)
  {
    return;
  }
  double sum = input(0);
  double count = 1.0;
  for (int k = 0; k < n; ++k)
  {
    if (k + 1 < n)
    {
      sum += input(k + 1);
      count += 1.0;
    }
    if (k - 2 >= 0)
    {
      sum -= input(k - 2);
      count -= 1.0;
    }
    output(k) = static_cast<float>(sum / count);
  }
}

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
  std::vector<float> phase(samples);
  std::vector<float> real(samples);
  std::vector<float> imag(samples);
  blitz::Array<float, 1> scatter(n);
  blitz::Array<float, 1> mask(n);
  blitz::Array<float, 1> weight(n);
  blitz::Array<float, 1> magnitude(n);  // |line(k)|, taken once for the three uses below
  float largest = -FLT_MAX;
  for (int k = 0; k < n; ++k)
  {
    real[static_cast<std::size_t>(k)] = line(k).real();
    imag[static_cast<std::size_t>(k)] = line(k).imag();
    float const m = Magnitude(line(k));
    magnitude(k) = m;
    largest = largest < m ? m : largest;  // as std::max: a NaN is passed over
  }
  trigonometry.Atan2(imag.data(), real.data(), phase.data(), samples);
  scatter = NoScatter;
  WindowScatters(line, phase, scatter, n, trigonometry);

  for (int k = 0; k < n; ++k)
  {
    bool const smooth = scatter(k) < ScatterLimit;
    bool const strong =
        static_cast<double>(magnitude(k)) > static_cast<double>(largest) * MagnitudeFloor;
    mask(k) = smooth && strong ? 1.0f : 0.0f;
  }
  MDArray::MedianSmoothing<float, float>(weight, mask, 3);
  mask = weight;

  for (int k = 0; k < n; ++k)
  {
    float const excess = scatter(k) - ScatterLimit;
    scatter(k) = excess * excess * mask(k);
  }
  MDArray::MedianSmoothing<float, float>(weight, scatter, 3);
  RunningMeanOfThree(scatter, weight);
  RunningMeanOfThree(weight, scatter);

  float peak = -FLT_MAX;
  for (int k = 0; k < n; ++k)
  {
    float const w = weight(k);
    peak = peak < w ? w : peak;
  }
  for (int k = 0; k < n; ++k)
  {
    float w = weight(k);
    if (peak > WeightFloor)
    {
      w = w / peak;
    }
    w = w * largest;
    w = w + WeightFloor;
    std::complex<float> z = line(k);
    if (magnitude(k) > 1.0f)
    {
      z = std::complex<float>(z.real() / magnitude(k), z.imag() / magnitude(k));
    }
    line(k) = std::complex<float>(z.real() * w, z.imag() * w);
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
