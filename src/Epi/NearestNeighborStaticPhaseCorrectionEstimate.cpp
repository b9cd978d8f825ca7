// The coefficient estimation of one reference frame and the weighting of its neighbour
// products.
#include "Epi/NearestNeighborStaticPhaseCorrection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Arrays/LineStatistics.h"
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
constexpr float NoScatter = 3.0f;
constexpr float ScatterLimit = 0.8f;
constexpr double MagnitudeFloor = 1e-4;
constexpr float WeightFloor = 1e-6f;

// A vanishing real part counts as a tiny positive one, whatever its sign.
double FlooredReal(double real)
{
  return std::fabs(real) > DBL_MIN ? real : DBL_MIN;
}

// The scatter of the phase about its local line in the window of 11 samples from `first`.
float WindowScatter(blitz::Array<std::complex<float>, 1> const& line,
                    blitz::Array<float, 1> const& phase, int first)
{
  std::complex<double> w[WindowLength];
  float e[WindowLength];
  for (int j = 0; j < WindowLength; ++j)
  {
    std::complex<float> const z = line(first + j);
    w[j] = std::complex<double>(z.real(), z.imag());
    e[j] = phase(first + j);
  }
  std::complex<double> lag(0.0, 0.0);
  for (int j = 0; j + 1 < WindowLength; ++j)
  {
    lag += std::conj(w[j]) * w[j + 1];
  }
  float const slope = static_cast<float>(std::atan2(lag.imag(), FlooredReal(lag.real())));
  for (int j = 0; j < WindowLength; ++j)
  {
    e[j] = e[j] - slope * static_cast<float>(j - WindowHalf);
  }

  std::complex<double> total(0.0, 0.0);
  for (int j = 0; j < WindowLength; ++j)
  {
    w[j] = std::complex<double>(std::cos(e[j]), std::sin(e[j]));
    total += w[j];
  }
  float const offset = static_cast<float>(std::atan2(total.imag(), FlooredReal(total.real())));
  for (int j = 0; j < WindowLength; ++j)
  {
    e[j] = e[j] - offset;
  }

  float sum = 0.0f;
  for (int j = 0; j < WindowLength; ++j)
  {
    w[j] = std::complex<double>(std::cos(e[j]), std::sin(e[j]));
    e[j] = static_cast<float>(std::atan2(w[j].imag(), w[j].real()));
    sum += e[j];
  }
  float const mean = sum / static_cast<float>(WindowLength);
  double squares = 0.0;
  for (int j = 0; j < WindowLength; ++j)
  {
    e[j] = e[j] - mean;
    squares += e[j] * e[j];
  }
  return static_cast<float>(std::sqrt(squares / 10.0));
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
  blitz::Array<float, 1> phase(n);
  blitz::Array<float, 1> scatter(n);
  blitz::Array<float, 1> mask(n);
  blitz::Array<float, 1> weight(n);
  blitz::Array<float, 1> magnitude(n);  // |line(k)|, taken once for the three uses below
  for (int k = 0; k < n; ++k)
  {
    phase(k) = std::atan2(line(k).imag(), line(k).real());
    magnitude(k) = std::abs(line(k));
  }
  scatter = NoScatter;
  for (int centre = WindowHalf; centre <= n - 7; ++centre)
  {
    scatter(centre) = WindowScatter(line, phase, centre - WindowHalf);
  }

  float largest = -FLT_MAX;
  for (int k = 0; k < n; ++k)
  {
    largest = std::max(largest, magnitude(k));
  }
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
    peak = std::max(peak, weight(k));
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
