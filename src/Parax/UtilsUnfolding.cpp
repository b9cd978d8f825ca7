// The regularized sensitivity inverse, the regularization estimate and the unfolding of
// aliased channel images with the inverse's weights.
#include "Parax/Utils.h"

#include <cmath>
#include <vector>

#include "Common/ReconException.h"
#include "Math/LinearAlgebra/LinearSystem.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Trace/Trace.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Parax
{
namespace Utils
{

namespace
{

typedef std::complex<float> Complex;

// Bounds of the regularization: of the virtual coil before squaring, of the weight, and of
// the term added to the diagonal of the normal matrix.
float const MinimumVirtualCoil = 1e-6f;
float const MaximumWeight = 1e10f;
float const MinimumDiagonal = 1e-6f;
float const MaximumDiagonal = 65536.0f;

// The work storage of the inverse, reallocated only when the number of variables changes.
struct Work
{
  // -1 matches no count of variables, so the first Size call always allocates.
  int variables = -1;
  std::vector<Complex> sensitivity;  // channels x variables, column-major
  std::vector<Complex> normal;       // variables x variables, column-major
  std::vector<Complex> inverse;      // variables x variables, column-major
  std::vector<float> regularization;

  // Resizing zero-fills all four buffers. When n is unchanged, sensitivity, normal and
  // regularization are rewritten in full for each pixel anyway.
  void Size(int channels, int n)
  {
    if (n == variables)
    {
      return;
    }
    variables = n;
    sensitivity.assign(static_cast<std::size_t>(channels) * n, Complex());
    normal.assign(static_cast<std::size_t>(n) * n, Complex());
    inverse.assign(static_cast<std::size_t>(n) * n, Complex());
    regularization.assign(static_cast<std::size_t>(n), 0.0f);
  }
};

}  // namespace

void ComputeSensitivityInverse(blitz::Array<Complex, 3>& inverse,
                               blitz::Array<Complex, 4> const& sensitivities,
                               blitz::Array<float, 3> const& virtualCoils, int aliasingPeriod,
                               float gainA, float gainB, float regularizationScalar,
                               float tuningFactor, int sliceOverlap)
{
  VoSystem::TraceBuffer& trace = Trace()->Buffer();
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "VirtualCoil(%x) .data=%x, regularizationScalar=%d, tuningFactor=%d",
              static_cast<void const*>(&virtualCoils),
              static_cast<void const*>(virtualCoils.data()), regularizationScalar, tuningFactor);
  int const overlaps = sensitivities.extent(1);
  if (sliceOverlap >= overlaps || sliceOverlap < 0)
  {
    throw VoSystem::AssertException(
        VO_CODE_LOCATION,
        "Current slice overlap index is greater than total number of slice overlaps!", false);
  }
  float const tuningSquared = tuningFactor * tuningFactor;
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "  VirtualCoil(%x) .data=%x, regularizationScalar=%d, tuningFactorSquared=%d",
              static_cast<void const*>(&virtualCoils),
              static_cast<void const*>(virtualCoils.data()), regularizationScalar, tuningSquared);

  // The inverse's extents set the pixel grid and the channel count. y0 centres its rows in the
  // sensitivities' rows. Example: 64 rows for ny = 48 give y0 = 8, so output row y reads
  // sensitivity row y + 8.
  int const nx = inverse.extent(0);
  int const ny = inverse.extent(1);
  int const channels = inverse.extent(2);
  int const rows = sensitivities.extent(3);
  int const y0 = (rows - ny) / 2;
  // What the loops below reach must exist: refused before anything is written. Alias rows
  // reach up to row ny - 1 + 2 y0.
  if (aliasingPeriod < 1)
  {
    throw ReconException(VO_CODE_LOCATION, "An aliasing period of %d rows unfolds nothing.",
                         aliasingPeriod, false);
  }
  if (rows < ny || sensitivities.extent(0) < channels || sensitivities.extent(2) < nx)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Sensitivities of %d channels, %d columns and %d rows do not cover a "
                         "sensitivity inverse of %d channels, %d columns and %d rows.",
                         sensitivities.extent(0), sensitivities.extent(2), rows, channels, nx, ny,
                         false);
  }
  // Alias rows reach at most yc + floor((ny - 1 + y0 - y) / period) period, which is no more than
  // ny - 1 + 2 y0, so the virtual coils must reach that row.
  if (virtualCoils.extent(0) < nx || virtualCoils.extent(1) < ny + 2 * y0 ||
      virtualCoils.extent(2) < overlaps)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Virtual coils of %d columns, %d rows and %d slice overlaps do not cover "
                         "%d columns, %d rows and %d slice overlaps.",
                         virtualCoils.extent(0), virtualCoils.extent(1), virtualCoils.extent(2), nx,
                         ny + 2 * y0, overlaps, false);
  }

  // One work area serves the whole call. It is reallocated only when the aliased-row count differs
  // from the previous output row's.
  Work work;
  for (int y = 0; y < ny; ++y)
  {
    // q counts the whole periods between row 0 and yc. The second term counts those from yc up to
    // row ny - 1 + 2 y0. Example: ny 48, y0 8, period 16, y 20: yc = 28, q = 1, count = 1 + 1 + 35
    // / 16 = 4, rows 12, 28, 44 and 60.
    int const yc = y0 + y;
    int const q = yc / aliasingPeriod;
    int const count = q + 1 + (ny - 1 + y0 - y) / aliasingPeriod;
    int const n = count * overlaps;
    // own is the pixel's own variable: the block of its slice overlap, offset by q alias rows.
    int const own = sliceOverlap * count + q;
    work.Size(channels, n);
    for (int x = 0; x < nx; ++x)
    {
      // The gain uses only the pixel's own sensitivities at its slice overlap, not those of the
      // rows aliased onto it.
      float power = 0.0f;
      for (int c = 0; c < channels; ++c)
      {
        Complex const s = sensitivities(c, sliceOverlap, x, yc);
        power += s.real() * s.real() + s.imag() * s.imag();
      }
      float const gain = std::sqrt(power) * gainA * gainB;

      // Variables: slice-overlap position major, alias row minor.
      for (int k = 0; k < overlaps; ++k)
      {
        for (int m = 0; m < count; ++m)
        {
          int const j = k * count + m;
          int const row = yc + (m - q) * aliasingPeriod;
          for (int c = 0; c < channels; ++c)
          {
            work.sensitivity[static_cast<std::size_t>(j) * channels + c] =
                sensitivities(c, k, x, row);
          }
          // Clamping the coil below before squaring bounds the weight, so a small coil value
          // yields a large regularization tuning^2 / w. Example: scalar 100 and v = 0.1 give w =
          // 1, so lambda equals tuning^2.
          float v = virtualCoils(x, row, k);
          if (v < MinimumVirtualCoil)
          {
            v = MinimumVirtualCoil;
          }
          float w = regularizationScalar * v * v;
          if (w > MaximumWeight)
          {
            w = MaximumWeight;
          }
          work.regularization[j] = tuningSquared / w;
        }
      }

      // The element-wise conjugate of S^H S: row j, column i holds sum_c conj(S(c, i)) S(c, j).
      for (int i = 0; i < n; ++i)
      {
        Complex const* si = &work.sensitivity[static_cast<std::size_t>(i) * channels];
        for (int j = 0; j < n; ++j)
        {
          Complex const* sj = &work.sensitivity[static_cast<std::size_t>(j) * channels];
          Complex sum(0.0f, 0.0f);
          for (int c = 0; c < channels; ++c)
          {
            sum += std::conj(si[c]) * sj[c];
          }
          work.normal[static_cast<std::size_t>(i) * n + j] = sum;
        }
      }
      // Only the real part of the diagonal grows, by lambda clamped to [1e-6, 65536]. Adding a
      // positive diagonal to S^H S makes it positive definite even where the sensitivities vanish,
      // as the positive-definite inversion requires.
      for (int j = 0; j < n; ++j)
      {
        float const lambda = work.regularization[j];
        float const added = lambda < MinimumDiagonal
                                ? MinimumDiagonal
                                : (lambda > MaximumDiagonal ? MaximumDiagonal : lambda);
        Complex& diagonal = work.normal[static_cast<std::size_t>(j) * n + j];
        diagonal = Complex(diagonal.real() + added, diagonal.imag());
      }
      // Invert is given the normal matrix and the inverse buffer, both n by n in column-major
      // order, treated as a full positive-definite matrix.
      VoMath::Invert<VoMath::StorageOrder::ColumnMajor, VoMath::MatrixType::PositiveDefinite,
                     VoMath::MatrixStorage::Full, Complex>(work.inverse.data(), work.normal.data(),
                                                           n);

      // Row own of the inverse of S^H S + lambda, times S^H: column own of the conjugate's
      // inverse.
      Complex const* column = &work.inverse[static_cast<std::size_t>(own) * n];
      for (int c = 0; c < channels; ++c)
      {
        Complex sum(0.0f, 0.0f);
        for (int j = 0; j < n; ++j)
        {
          sum +=
              std::conj(work.sensitivity[static_cast<std::size_t>(j) * channels + c]) * column[j];
        }
        // Every (x, y, channel) of the inverse is written. Sensitivity rows and virtual-coil
        // entries that no alias row reaches are never read.
        inverse(x, y, c) = gain * sum;
      }
    }
  }
}

float AliasedDataMean(blitz::Array<Complex, 3> const& aliased, float divisor)
{
  float sum = 0.0f;
  for (int row = 0; row < aliased.extent(1); ++row)
  {
    for (int x = 0; x < aliased.extent(0); ++x)
    {
      float power = 0.0f;
      for (int c = 0; c < aliased.extent(2); ++c)
      {
        Complex const v = aliased(x, row, c);
        power += v.real() * v.real() + v.imag() * v.imag();
      }
      sum += power;
    }
  }
  // The mean divides by the pixel count, not by pixels times channels. Example: two channels of
  // power 1 at every pixel give 2. A divisor of 0 or below leaves the mean undivided.
  float mean = sum / static_cast<float>(aliased.extent(0) * aliased.extent(1));
  if (divisor > 0.0f)
  {
    mean = mean / divisor;
  }
  return mean;
}

float EstimateRegularization(blitz::Array<float, 3> const& calibration, float aliasedDataMean,
                             float divisor, Info const& info)
{
  float sum = 0.0f;
  for (int i = 0; i < calibration.extent(0); ++i)
    for (int j = 0; j < calibration.extent(1); ++j)
      for (int k = 0; k < calibration.extent(2); ++k)
      {
        sum += calibration(i, j, k);
      }
  float const calibrationMean =
      sum /
      static_cast<float>(calibration.extent(0) * calibration.extent(1) * calibration.extent(2));
  // Example: mean 400, R = 4, calibration mean 2, channel weight 1, scalar 1 give snr = sqrt(100)
  // / 2 = 5. A zero divisor among these skips the estimate, which then starts at snrMax.
  float const acceleration = info.phaseAcceleration * info.sliceAcceleration;
  float snr = info.snrMax;
  if (calibrationMean != 0.0f && acceleration != 0.0f && info.maxChannelWeight != 0.0f)
  {
    snr = std::sqrt(aliasedDataMean / acceleration) / calibrationMean / info.maxChannelWeight *
          info.snrScalar;
  }
  Trace()->Buffer().Trace(
      VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
      "Initial approx SNR=%f, AliasedDataMean=%f, Acceleration=%2.2f, CalMean=%f, "
      "MaxChannelWeight=%f",
      snr, aliasedDataMean, acceleration, calibrationMean, info.maxChannelWeight);
  // The limits apply after the trace, so the trace shows the unbounded estimate. snrMin applies
  // first, so snrMax wins when the limits cross.
  if (snr < info.snrMin)
  {
    snr = info.snrMin;
  }
  if (snr > info.snrMax)
  {
    snr = info.snrMax;
  }
  // Example: snr 5 and divisor 5 give 25 / 5 = 5.
  return divisor != 0.0f ? snr * snr / divisor : snr * snr;
}

void ApplySensitivityInverse(blitz::Array<Complex, 2>& unfolded,
                             blitz::Array<Complex, 3> const& aliased,
                             blitz::Array<Complex, 3> const& inverse, float acceleration,
                             bool keepOddRows)
{
  int const rows = aliased.extent(1);
  int const channels = aliased.extent(2);
  int const columns = unfolded.extent(0);
  // band = rows / R, the number of rows holding the acquired reduced field of view. A not-a-number
  // band fails the test below as well.
  float const band = (1.0f / acceleration) * static_cast<float>(rows);
  // At least one row must be acquired, and every read below must exist.
  if (!(band >= 1.0f))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Acceleration %g leaves no acquired row of %d aliased rows.", acceleration,
                         rows, false);
  }
  if (unfolded.extent(1) < rows || aliased.extent(0) < columns)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "An unfolded image of %d x %d pixels cannot be made from aliased images "
                         "of %d x %d pixels.",
                         columns, unfolded.extent(1), aliased.extent(0), rows, false);
  }
  if (inverse.extent(0) < columns || inverse.extent(1) < rows || inverse.extent(2) < channels)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "A sensitivity inverse of %d x %d pixels and %d channels does not cover "
                         "%d x %d pixels and %d channels.",
                         inverse.extent(0), inverse.extent(1), inverse.extent(2), columns, rows,
                         channels, false);
  }
  unfolded = Complex(0.0f, 0.0f);
  // d acquired rows start at row g. Example: 64 rows at R = 4 give d = 16 and g = 24.
  int const d = static_cast<int>(band);
  int const g = (rows - d) / 2;
  for (int y = 0; y < rows; ++y)
  {
    // y folded into the acquired band [g, g + d) by whole steps of d.
    int const r = ((y - g) % d + d) % d;
    // r - d / 2 is scaled by rows / d about the centre row, so position stays in [0, rows).
    // Example, rows 64, d 16: y = 24 gives r = 0 and row 0; y = 30 gives r = 6 and row 24; y = 0
    // gives r = 8 and row 32.
    float const position = static_cast<float>((r - d / 2) * rows) / static_cast<float>(d) +
                           static_cast<float>(rows / 2);
    int const row = static_cast<int>(position);
    // The sign depends on the parity of the stretched aliased row that is read, not on y.
    float const sign = row % 2 == 0 ? 1.0f : -1.0f;
    for (int c = 0; c < channels; ++c)
    {
      for (int x = 0; x < columns; ++x)
      {
        // Channels accumulate into the image zeroed above. Columns of the aliased images and the
        // inverse beyond the unfolded width are not read.
        unfolded(x, y) += (sign * aliased(x, row, c)) * inverse(x, y, c);
      }
    }
    // The negation comes after the channel sum, so it flips the whole unfolded pixel on odd output
    // rows.
    if (!keepOddRows && y % 2 == 1)
    {
      for (int x = 0; x < columns; ++x)
      {
        unfolded(x, y) = -unfolded(x, y);
      }
    }
  }
}

}  // namespace Utils
}  // namespace Parax
}  // namespace VoRecon
