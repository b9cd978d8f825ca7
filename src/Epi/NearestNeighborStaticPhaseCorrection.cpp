// The building blocks of the coefficient estimation: shot averaging, the projection view, the
// line fits with neighbour averaging, smoothing, shot replication, the Ahn-Cho unwrapping and
// the alignment of the constant coefficients across channels.
#include "Epi/NearestNeighborStaticPhaseCorrection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "Arrays/ComplexToReal.h"
#include "Arrays/LineFit.h"
#include "Arrays/LineStatistics.h"
#include "Epi/BatchTrigonometry.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

using ComplexFrame = blitz::Array<std::complex<float>, 2>;

constexpr int SmoothingWidth = 15;

// The weighted straight-line fit of one view pair; a rejected fit counts as (0, 0).
blitz::TinyVector<float, 2> FitColumn(blitz::Array<float, 2> const& positions,
                                      blitz::Array<float, 2> const& phase,
                                      blitz::Array<float, 2> const& weights, int column)
{
  blitz::TinyVector<float, 2> fit(0.0f, 0.0f);
  blitz::Array<float, 1> const x = positions(blitz::Range::all(), column);
  blitz::Array<float, 1> const y = phase(blitz::Range::all(), column);
  blitz::Array<float, 1> const w = weights(blitz::Range::all(), column);
  MDArray::LeastSquaresFit<float, 1>(fit, x, y, w);
  return fit;
}

// The median of an odd count of values. Values that do not order (NaN) are placed after
// every number, so that the selection always stays within the values.
float OddMedian(std::vector<float> values)
{
  auto const before = [](float a, float b)
  {
    return std::isnan(b) ? !std::isnan(a) : (!std::isnan(a) && a < b);
  };
  std::size_t const middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end(), before);
  return values[middle];
}

bool IsFlipped(int view, unsigned int runLength)
{
  return runLength > 0 && (static_cast<unsigned int>(view) / runLength) % 2 == 1;
}

}  // namespace

void NearestNeighborStaticPhaseCorrection::AverageMultiShotViewsTogether(ComplexFrame& output,
                                                                         ComplexFrame const& input,
                                                                         int numShots)
{
  int const samples = input.extent(0);
  int const groups = input.extent(1) / numShots;
  if (output.extent(0) != samples || output.extent(1) != groups)
  {
    output.reference(ComplexFrame(samples, groups, blitz::ColumnMajorArray<2>()));
  }
  // Only complete groups: the trailing views of an incomplete one are left to the caller.
  float const divisor = static_cast<float>(numShots);
  for (int group = 0; group < groups; ++group)
  {
    for (int x = 0; x < samples; ++x)
    {
      std::complex<float> sum(0.0f, 0.0f);
      for (int shot = 0; shot < numShots; ++shot)
      {
        sum += input(x, group * numShots + shot);
      }
      output(x, group) = std::complex<float>(sum.real() / divisor, sum.imag() / divisor);
    }
  }
}

void NearestNeighborStaticPhaseCorrection::ComputeProjectionView(ComplexFrame& frame)
{
  int const samples = frame.extent(0);
  int const columns = frame.extent(1);
  float const divisor = static_cast<float>(columns - 1);
  for (int x = 0; x < samples; ++x)
  {
    std::complex<float> sum(0.0f, 0.0f);
    for (int v = 0; v < columns; ++v)
    {
      sum += frame(x, v);
    }
    std::complex<float> const projection(sum.real() / divisor, sum.imag() / divisor);
    for (int v = 0; v < columns; ++v)
    {
      frame(x, v) = projection;
    }
  }
}

void NearestNeighborStaticPhaseCorrection::LeastSquaresFitAndNeighborAveraging(
    blitz::Array<float, 1>& constantCoefs, blitz::Array<float, 1>& linearCoefs,
    blitz::Array<float, 2>& weights, blitz::Array<float, 2> const& phase,
    blitz::Array<float, 2> const& positions)
{
  int const views = positions.extent(1);
  if (views < 2)
  {
    return;  // no view pair
  }
  if (views == 2)
  {
    // One pair and no neighbour to average with: both views get its fit, halved.
    blitz::TinyVector<float, 2> const fit = FitColumn(positions, phase, weights, 0);
    linearCoefs(0) = linearCoefs(1) = fit(0) * 0.5f;
    constantCoefs(0) = constantCoefs(1) = fit(1) * 0.5f;
    return;
  }
  blitz::TinyVector<float, 2> previous = FitColumn(positions, phase, weights, 0);
  for (int view = 1; view <= views - 2; ++view)
  {
    blitz::TinyVector<float, 2> const current = FitColumn(positions, phase, weights, view);
    linearCoefs(view) = (current(0) + previous(0)) * 0.5f * 0.5f;
    constantCoefs(view) = (current(1) + previous(1)) * 0.5f * 0.5f;
    previous = current;
  }
  int const n = constantCoefs.extent(0);
  int const m = linearCoefs.extent(0);
  constantCoefs(0) = constantCoefs(1);
  constantCoefs(n - 1) = constantCoefs(n - 2);
  linearCoefs(0) = linearCoefs(1);
  linearCoefs(m - 1) = linearCoefs(m - 2);
}

void NearestNeighborStaticPhaseCorrection::SmoothData(blitz::Array<float, 1>& constantOut,
                                                      blitz::Array<float, 1>& linearOut,
                                                      blitz::Array<float, 1>& constantIn,
                                                      blitz::Array<float, 1>& linearIn)
{
  int const n = linearIn.extent(0);
  if (n < 1)
  {
    return;
  }
  blitz::Array<float, 1> const t = MDArray::Linspace<float>(0.0f, static_cast<float>(n - 1), n);
  blitz::Range const used(0, n - 1);
  MDArray::QuadraticSmoothing<float, float, float>(constantOut, t, constantIn, SmoothingWidth);
  constantIn(used) = constantOut(used);
  MDArray::QuadraticSmoothing<float, float, float>(constantOut, t, constantIn, SmoothingWidth);
  MDArray::QuadraticSmoothing<float, float, float>(linearOut, t, linearIn, SmoothingWidth);
  linearIn(used) = linearOut(used);
  MDArray::QuadraticSmoothing<float, float, float>(linearOut, t, linearIn, SmoothingWidth);
}

void NearestNeighborStaticPhaseCorrection::ReplicateMultiShotData(
    blitz::Array<float, 1>& first, blitz::Array<float, 1>& second,
    blitz::Array<float, 1> const& firstIn, blitz::Array<float, 1> const& secondIn, int numShots)
{
  int const groups = firstIn.extent(0);
  for (int group = 0; group < groups; ++group)
  {
    for (int shot = 0; shot < numShots; ++shot)
    {
      first(group * numShots + shot) = firstIn(group);
      second(group * numShots + shot) = secondIn(group);
    }
  }
}

void NearestNeighborStaticPhaseCorrection::AhnChoPhaseUnwrapping(blitz::Array<float, 2>& phase,
                                                                 blitz::Array<float, 2>& weights,
                                                                 ComplexFrame& products)
{
  int const samples = products.extent(0);
  int const pairs = products.extent(1);

  // First-order term: the angle of the lag-one products conj(P(x + 1)) P(x) summed over the
  // whole frame, in double and rounded to single precision.
  double lagReal = 0.0;
  double lagImag = 0.0;
  for (int v = 0; v < pairs; ++v)
  {
    for (int x = 0; x + 1 < samples; ++x)
    {
      std::complex<float> const lag = std::conj(products(x + 1, v)) * products(x, v);
      lagReal += lag.real();
      lagImag += lag.imag();
    }
  }
  float const slope = -std::atan2(static_cast<float>(lagImag), static_cast<float>(lagReal));

  int const half = samples / 2;
  auto const ramp = [slope, half](int x)
  {
    return slope * static_cast<float>(x - half);
  };

  MDArray::ComplexToReal<float, 2>(weights, products, MDArray::DataType::Magnitude);

  // The element-wise functions run over all samples at once, in working arrays of the frame's
  // elements in column order (the order of the sums).
  BatchTrigonometry const trigonometry;
  std::size_t const count =
      static_cast<std::size_t>(std::max(samples, 0)) * static_cast<std::size_t>(std::max(pairs, 0));
  auto const inColumnOrder = [samples, pairs](auto step)
  {
    std::size_t i = 0;
    for (int v = 0; v < pairs; ++v)
    {
      for (int x = 0; x < samples; ++x, ++i)
      {
        step(x, v, i);
      }
    }
  };
  std::unique_ptr<float[]> const work(new float[3 * count]);
  float* const real = work.get();
  float* const imag = real + count;
  float* const cosine = imag + count;
  inColumnOrder(
      [&](int x, int v, std::size_t i)
      {
        real[i] = products(x, v).real();
        imag[i] = products(x, v).imag();
      });
  float* const residual = real;  // each angle replaces its real part
  trigonometry.Atan2(imag, real, residual, count);

  // Raw phase with the ramp removed, and the zero-order term from the weighted phasors.
  inColumnOrder([&](int x, int, std::size_t i) { residual[i] = residual[i] - ramp(x); });
  float* const sine = imag;
  trigonometry.SinCos(residual, sine, cosine, count);
  double sineSum = 0.0;
  double cosineSum = 0.0;
  inColumnOrder(
      [&](int x, int v, std::size_t i)
      {
        float const w = weights(x, v);
        sineSum += w * sine[i];
        cosineSum += w * cosine[i];
      });
  float const offset = std::atan2(static_cast<float>(sineSum), static_cast<float>(cosineSum));

  float* const value = residual;
  for (std::size_t i = 0; i < count; ++i)
  {
    value[i] = value[i] - offset;
    if (value[i] == 0.0f)
    {
      value[i] = FLT_MIN;
    }
  }
  trigonometry.SinCos(value, sine, cosine, count);
  float* const wrapped = value;
  trigonometry.Atan2(sine, cosine, wrapped, count);
  inColumnOrder([&](int x, int v, std::size_t i) { phase(x, v) = wrapped[i]; });

  // The first samples of view pair 0 hardly count in its fit: indices 0 to N (the pair
  // count), clamped to the column.
  if (pairs > 0)
  {
    int const last = std::min(pairs, samples - 1);
    for (int x = 0; x <= last; ++x)
    {
      weights(x, 0) *= 1e-8f;
    }
  }

  for (int v = 0; v < pairs; ++v)
  {
    for (int x = 0; x < samples; ++x)
    {
      phase(x, v) = phase(x, v) + ramp(x);
      phase(x, v) = phase(x, v) + offset;
    }
  }
}

void NearestNeighborStaticPhaseCorrection::PhaseAlignment(blitz::Array<float, 2>& constantCoefs,
                                                          unsigned int runLength)
{
  int const views = constantCoefs.extent(0);
  int const channels = constantCoefs.extent(1);
  if (views == 0 || channels == 0)
  {
    return;
  }
  int const v0 = constantCoefs.lbound(0);
  int const c0 = constantCoefs.lbound(1);
  auto const at = [&](int v, int c) -> float&
  {
    return constantCoefs(v0 + v, c0 + c);
  };

  // Doubled, with the sign of the flipped runs taken out: the wrap below then works modulo pi.
  for (int v = 0; v < views; ++v)
  {
    float const sign = IsFlipped(v, runLength) ? -1.0f : 1.0f;
    for (int c = 0; c < channels; ++c)
    {
      at(v, c) = sign * (2.0f * at(v, c));
    }
  }

  // Medians of odd counts: an even count leaves out its last view, and its last channel.
  int const medianViews = views % 2 == 1 ? views : views - 1;
  int const medianChannels = channels % 2 == 1 ? channels : channels - 1;
  std::vector<float> channelMedians;
  for (int c = 0; c < medianChannels; ++c)
  {
    std::vector<float> column;
    for (int v = 0; v < medianViews; ++v)
    {
      column.push_back(at(v, c));
    }
    channelMedians.push_back(OddMedian(column));
  }
  float const reference = OddMedian(channelMedians);

  // The wrap over all elements at once, in working arrays in column order.
  std::size_t const count = static_cast<std::size_t>(views) * static_cast<std::size_t>(channels);
  std::unique_ptr<float[]> const work(new float[3 * count]);
  float* const d = work.get();
  float* const sine = d + count;
  float* const cosine = sine + count;
  std::size_t i = 0;
  for (int c = 0; c < channels; ++c)
  {
    for (int v = 0; v < views; ++v)
    {
      d[i++] = at(v, c) - reference;
    }
  }
  BatchTrigonometry const trigonometry;
  trigonometry.SinCos(d, sine, cosine, count);
  float* const angle = d;
  trigonometry.Atan2(sine, cosine, angle, count);
  i = 0;
  for (int c = 0; c < channels; ++c)
  {
    for (int v = 0; v < views; ++v)
    {
      float const sign = IsFlipped(v, runLength) ? -1.0f : 1.0f;
      float const wrapped = angle[i++] + reference;
      at(v, c) = sign * (0.5f * wrapped);
    }
  }
}

}  // namespace Epi
}  // namespace VoRecon
