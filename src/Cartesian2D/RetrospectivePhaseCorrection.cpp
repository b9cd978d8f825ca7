/*
 * Estimates a linear and a constant phase error for every view from reference echo trains, and
 * removes them from data lines as phase ramps. ComputeCoefficients checks its inputs and sizes the
 * shared workspace. For each channel it averages over the trains the per-echo estimates of
 * ComputeCoefficientsSingleChannel. That method estimates the noise, scales the k-space and
 * applies a centred inverse transform along x, takes each echo's phase against echo 0, weights it
 * by clipped magnitude, and fits the echoes that stand above the noise. The averages go through
 * the fitting check and are mapped to views by the view table, subject to the rejection mode.
 * ApplyCoefficients then multiplies each line by exp(i(x b + a)). The workspace members are shared
 * by all these steps, so calls on one object must not overlap.
 */
#include "Cartesian2D/RetrospectivePhaseCorrection.h"

#include "Arrays/Positions.h"
#include "Arrays/BlockCopy.h"
#include "Arrays/Fourier.h"
#include "Arrays/LineFit.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"

#include <cmath>

namespace VoRecon
{
namespace Cartesian2D
{
namespace
{

typedef std::complex<float> Complex;

// A view's weighted mean phasor deviation above this fails the fitting check.
float const FitLimit = 0.3f;
// A view is fitted only when its mean magnitude exceeds this many noise levels.
float const NoiseFactor = 3.0f;
// The noise level is the band magnitude over this divisor.
float const NoiseDivisor = 1.1287f;

using MDArray::Detail::ZeroBased;

// Gives the array new zeroed-free, column-major, zero-based storage of the extents unless it
// already has them; contents are kept only in that case.
template <typename T, int N>
void Resize(blitz::Array<T, N>& array, blitz::TinyVector<int, N> const& extents)
{
  // Only extents are compared. An array that already has the right extents keeps its storage
  // order, its base and its values, including a base set by reindexSelf.
  for (int d = 0; d < N; ++d)
  {
    if (array.extent(d) != extents(d))
    {
      blitz::Array<T, N> fresh(extents, blitz::ColumnMajorArray<N>());
      array.reference(fresh);
      return;
    }
  }
}

// The x position of sample 0 of a line of n samples: x_i = i + 2 - trunc(n / 2).
int FirstPosition(int n)
{
  // For n = 256 the positions run from -126 to 129, so sample 128 sits at x = 2. For n = 7 they
  // run from -1 to 5.
  return 2 - n / 2;
}

// Textbook single-precision complex product.
inline Complex Multiply(Complex a, Complex b)
{
  return Complex(a.real() * b.real() - a.imag() * b.imag(),
                 a.real() * b.imag() + a.imag() * b.real());
}

// a times the conjugate of b, in the same form.
inline Complex MultiplyConjugate(Complex a, Complex b)
{
  return Multiply(a, Complex(b.real(), -b.imag()));
}

// The echoes t * n .. t * n + n - 1 of one channel (n of 1 or more), all readout samples.
blitz::Array<Complex, 2> EchoTrain(blitz::Array<Complex, 3> const& data, int t, int n, int c)
{
  // For t = 1 and n = 8 this is echoes 8 to 15 of channel c, taken with every readout sample.
  return data(blitz::Range::all(), blitz::Range(t * n, t * n + n - 1), c);
}

}  // namespace

// Namespace-scope definitions of the static constexpr members; they are needed wherever a member
// is odr-used before C++17.
constexpr float RetrospectivePhaseCorrection::ourNoiseStartIndexFactor;
constexpr float RetrospectivePhaseCorrection::ourNoiseEndIndexFactor;
constexpr float RetrospectivePhaseCorrection::ourNoiseWindowSizeFactor;

// ---------------------------------------------------------------------------------------------
// Set-up

RetrospectivePhaseCorrection::RetrospectivePhaseCorrection(
    Control::ProcessingControl const& control, FseViewTable const& viewTable)
    : myPhase(blitz::ColumnMajorArray<2>()),
      myMagnitude(blitz::ColumnMajorArray<2>()),
      myNoiseWorkspace(blitz::ColumnMajorArray<2>()),
      myPhaseResidual(blitz::ColumnMajorArray<2>()),
      myFittedPhase(blitz::ColumnMajorArray<2>()),
      myPhaseScratch(blitz::ColumnMajorArray<2>()),
      myPhaseDifference(blitz::ColumnMajorArray<2>()),
      myResidualPhasor(blitz::ColumnMajorArray<2>()),
      myHybridData(blitz::ColumnMajorArray<2>()),
      myCoefficients(blitz::ColumnMajorArray<3>()),
      myRationalScalingFactor(control.Value<float>("RationalScalingFactor")),
      myAcquiredYRes(control.Value<int>("AcquiredYRes")),
      myFseViewTable(viewTable),
      myComputationMode(control.ValueStrict<ComputationMode>("RetroPcComputationMode")),
      myChannelRejectionMode(control.ValueStrict<ChannelRejectionMode>("RetroPcRejectionMode")),
      myNumRefEchoTrains(control.ValueStrict<int>("NumRefEchoTrains")),
      myTransformXRes(control.ValueStrict<int>("TransformXRes"))
{
}

void RetrospectivePhaseCorrection::InitializeWorkspace(blitz::Array<Complex, 2> const& echoTrain,
                                                       int numChannels)
{
  // The readout length and the echo count come from the first train's extents.
  InitializeWorkspace(echoTrain.extent(0), echoTrain.extent(1), numChannels);
}

void RetrospectivePhaseCorrection::InitializeWorkspace(int readoutSamples, int views,
                                                       int numChannels)
{
  // The hybrid and phase maps are TransformXRes long whatever the readout length. The coefficient
  // store spans AcquiredYRes views, while the per-echo arrays span the echo positions of one
  // train.
  int const x = myTransformXRes;
  int const y = myAcquiredYRes;
  if (x < 0 || y < 0 || numChannels < 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Workspace extents cannot be negative. TransformXRes[%d] "
                         "AcquiredYRes[%d] channels[%d]",
                         x, y, numChannels, true);
  }
  typedef blitz::TinyVector<int, 1> Extent1;
  typedef blitz::TinyVector<int, 2> Extent2;
  Resize(myCoefficients, blitz::TinyVector<int, 3>(2, y, numChannels));
  Resize(myHybridData, Extent2(x, views));
  Resize(myBackgroundNoise, Extent1(views));
  Resize(myMeanMagnitude, Extent1(views));
  Resize(myLinearPhase, Extent1(views));
  Resize(myConstantPhase, Extent1(views));
  Resize(myFitMetric, Extent1(views));
  Resize(myMagnitudeSum, Extent1(views));
  Resize(myPhase, Extent2(x, views));
  Resize(myMagnitude, Extent2(x, views));
  Resize(myPhaseDifference, Extent2(x, views));
  Resize(myNoiseWorkspace, Extent2(readoutSamples, views));
  Resize(myPhaseResidual, Extent2(x, views));
  Resize(myFittedPhase, Extent2(x, views));
  Resize(myPhaseScratch, Extent2(x, views));
  Resize(myResidualPhasor, Extent2(x, views));
}

// ---------------------------------------------------------------------------------------------
// Coefficients over channels

void RetrospectivePhaseCorrection::ComputeCoefficients(blitz::Array<Complex, 3>& data,
                                                       blitz::Array<int, 1> const& viewTable)
{
  int const trains = myNumRefEchoTrains;
  if (trains < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "At least one reference echo train is needed. NumRefEchoTrains[%d]",
                         trains, true);
  }
  if (myAcquiredYRes < 0 || myTransformXRes < 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Coefficient extents cannot be negative. AcquiredYRes[%d] "
                         "TransformXRes[%d]",
                         myAcquiredYRes, myTransformXRes, true);
  }
  // Integer division drops any extra echoes: 17 echoes in 2 trains gives n = 8, and echo 16 is
  // never used.
  int const n = data.extent(1) / trains;
  int const channels = data.extent(2);
  // Empty readouts are refused only when some channel has echoes, because only then does the noise
  // estimate need samples.
  if (channels > 0 && n > 0 && data.extent(0) < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Reference echoes have no readout samples. Reference data[%d by %d by %d]",
                         data.extent(0), data.extent(1), data.extent(2), true);
  }
  if (viewTable.extent(0) < myAcquiredYRes)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "View table has fewer entries than views. View table[%d] "
                         "AcquiredYRes[%d]",
                         viewTable.extent(0), myAcquiredYRes, true);
  }
  // Entries are read from 0 whatever the table's base, and each must name an echo position in [0,
  // n). When n is 0, any view fails this check.
  blitz::Array<int, 1> const table = ZeroBased(viewTable);
  for (int v = 0; v < myAcquiredYRes; ++v)
  {
    if (table(v) < 0 || table(v) >= n)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "View table entry is not an echo position. View[%d] entry[%d] "
                           "echo positions[%d]",
                           v, table(v), n, true);
    }
  }

  // The workspace is sized for this data before any estimate, and it keeps its storage across
  // calls when the extents repeat.
  InitializeWorkspace(data.extent(0), n, channels);
  // The store is zeroed first, so the += below leaves exactly one echo's estimate in each view.
  myCoefficients = 0.0f;
  blitz::Array<Complex, 3> const reference = ZeroBased(data);
  float const divisor = static_cast<float>(trains);
  for (int c = 0; c < channels; ++c)
  {
    // The accumulators restart for each channel, so channels never mix.
    myLinearPhase = 0.0f;
    myConstantPhase = 0.0f;
    for (int t = 0; t < trains && n > 0; ++t)
    {
      // Each train adds its own estimate to the accumulators; the loops below divide the sums by
      // the train count.
      ComputeCoefficientsSingleChannel(EchoTrain(reference, t, n, c));
    }
    for (int e = 0; e < n; ++e)
    {
      myConstantPhase(e) = myConstantPhase(e) / divisor;
    }
    for (int e = 0; e < n; ++e)
    {
      myLinearPhase(e) = myLinearPhase(e) / divisor;
    }
    // The averaged coefficients are checked against the phase and magnitude maps, which hold the
    // last train's values.
    bool const failed = PerformFittingCheck(myLinearPhase, myConstantPhase, myPhase, myMagnitude);
    // NoRejection keeps a channel even when its check fails.
    if (!failed || myChannelRejectionMode == ChannelRejectionMode::NoRejection)
    {
      for (int v = 0; v < myAcquiredYRes; ++v)
      {
        // View v takes the estimate of echo table(v), so views that share an echo position get the
        // same pair.
        int const e = table(v);
        myCoefficients(0, v, c) += myConstantPhase(e);
        myCoefficients(1, v, c) += myLinearPhase(e);
      }
    }
    else if (myChannelRejectionMode == ChannelRejectionMode::RejectChannel)
    {
      for (int v = 0; v < myAcquiredYRes; ++v)
      {
        myCoefficients(0, v, c) = 0.0f;
        myCoefficients(1, v, c) = 0.0f;
      }
    }
    else if (myChannelRejectionMode == ChannelRejectionMode::RejectAllChannels)
    {
      // All channels are zeroed, including those already stored, and the channels after this one
      // are not processed.
      myCoefficients = 0.0f;
      return;
    }
  }
}

void RetrospectivePhaseCorrection::ComputeCoefficients(blitz::Array<Complex, 3>& data)
{
  // Calling without a stored view table is refused.
  if (myViewTable.extent(0) == 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "No view table is stored; the coefficients need a view table. "
                         "AcquiredYRes[%d]",
                         myAcquiredYRes, true);
  }
  ComputeCoefficients(data, myViewTable);
}

blitz::Array<float, 2> RetrospectivePhaseCorrection::Coefficients(int channel) const
{
  // Channel counts from 0 whatever the store's base, because the plane is taken at the lower bound
  // plus the channel.
  if (channel >= 0 && channel < myCoefficients.extent(2))
  {
    if (myCoefficients.numElements() == 0)
    {
      // No lines: nothing to share.
      return blitz::Array<float, 2>(myCoefficients.extent(0), myCoefficients.extent(1),
                                    blitz::ColumnMajorArray<2>());
    }
    return ZeroBased(blitz::Array<float, 2>(myCoefficients(blitz::Range::all(), blitz::Range::all(),
                                                           myCoefficients.lbound(2) + channel)));
  }
  // An out-of-range channel is refused, unless the store holds nothing at all; then an empty 0 by
  // 0 plane comes back instead.
  if (myCoefficients.numElements() == 0)
  {
    return blitz::Array<float, 2>(0, 0, blitz::ColumnMajorArray<2>());
  }
  throw ReconException(VO_CODE_LOCATION,
                       "Channel is outside the coefficient store. Channel[%d] channels[%d]",
                       channel, myCoefficients.extent(2), true);
}

void RetrospectivePhaseCorrection::CompareViewTables(blitz::Array<int, 1> const& newViewTable) const
{
  int const n = newViewTable.extent(0);
  int const m = myViewTable.extent(0);
  if (n != m)
  {
    VoSystem::Trace::Instance()->Buffer().Trace(
        VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
        "View table size mismatch: NewViewTable: %d, OldViewTable: %d", n, m);
    throw ReconException(VO_CODE_LOCATION, "View table size mismatch.", true);
  }
  // Entries are compared by position from each table's own lower bound. Tables with different
  // bases but equal entries therefore match.
  for (int i = 0; i < n; ++i)
  {
    int const updated = newViewTable(newViewTable.lbound(0) + i);
    int const stored = myViewTable(myViewTable.lbound(0) + i);
    if (updated != stored)
    {
      VoSystem::Trace::Instance()->Buffer().Trace(
          VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
          "View table entry mismatch: NewViewTable: %d, OldViewTable: %d for index: %d", updated,
          stored, i);
      throw ReconException(VO_CODE_LOCATION, "View table entry mismatch.", true);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Applying coefficients

void RetrospectivePhaseCorrection::ApplyCoefficients(blitz::Array<Complex, 2>& data,
                                                     blitz::Array<float, 2> const& coefficients)
{
  int const views = coefficients.extent(1);
  // A plane with no views leaves the data untouched, whatever the data's shape.
  if (views == 0)
  {
    return;
  }
  // Row 0 is the constant term and row 1 the slope. Only the first `views` lines are corrected;
  // any later lines are left unchanged.
  if (coefficients.extent(0) < 2 || views > data.extent(1))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Coefficient plane does not fit the data. Plane[%d by %d] data[%d by %d]",
                         coefficients.extent(0), views, data.extent(0), data.extent(1), true);
  }
  int const n = data.extent(0);
  float const x0 = static_cast<float>(FirstPosition(n));
  blitz::Array<Complex, 2> lines = ZeroBased(data);
  blitz::Array<float, 2> const plane = ZeroBased(coefficients);
  blitz::Array<Complex, 1> work(n);
  for (int v = 0; v < views; ++v)
  {
    float const a = plane(0, v);
    float const b = plane(1, v);
    for (int i = 0; i < n; ++i)
    {
      // The sample's position is i + x0, matching the positions used in the fits. With n = 256, b
      // = 0.01 and a = 0.1, sample 0 sits at x = -126 and gets phi = -1.26 + 0.1 = -1.16 rad.
      float const phi = (static_cast<float>(i) + x0) * b + a;
      work(i) = std::exp(Complex(0.0f, phi));
    }
    for (int i = 0; i < n; ++i)
    {
      lines(i, v) = Multiply(work(i), lines(i, v));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Background noise

void RetrospectivePhaseCorrection::CalculateBackgroundNoise(blitz::Array<float, 1>& noise,
                                                            blitz::Array<Complex, 2> const& data)
{
  int const n = data.extent(0);
  int const m = data.extent(1);
  // The workspace must already have the data's shape, so InitializeWorkspace has to run first.
  // Data with views but no samples is refused.
  if (noise.extent(0) != m || myNoiseWorkspace.extent(0) != n || myNoiseWorkspace.extent(1) != m ||
      (n < 1 && m > 0))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Noise estimate needs a workspace of the data's shape and readout "
                         "samples. Data[%d by %d] workspace[%d by %d] levels[%d]",
                         n, m, myNoiseWorkspace.extent(0), myNoiseWorkspace.extent(1),
                         noise.extent(0), true);
  }
  if (m == 0)
  {
    return;
  }
  blitz::Array<Complex, 2> const samples = ZeroBased(data);
  blitz::Array<float, 2> power = ZeroBased(myNoiseWorkspace);
  blitz::Array<float, 1> levels = ZeroBased(noise);
  for (int i = 0; i < m; ++i)
  {
    for (int j = 0; j < n; ++j)
    {
      float const a = std::abs(samples(j, i));
      power(j, i) = a * a;
    }
  }

  float const nf = static_cast<float>(n);
  // The window is at least 1 sample. Both windows index the power map directly, so the factors
  // must keep s1 + w and s2 + w within n.
  int w = static_cast<int>(nf * ourNoiseWindowSizeFactor);
  if (w <= 0)
  {
    w = 1;
  }
  int const s1 = static_cast<int>(nf * ourNoiseStartIndexFactor);
  int const s2 = static_cast<int>(nf * ourNoiseEndIndexFactor);
  for (int i = 0; i < m; ++i)
  {
    // Sums are taken in double over [s1, s1 + w) and then [s2, s2 + w), giving the total power of
    // 2w samples per view.
    double sum = 0.0;
    for (int j = s1; j < s1 + w; ++j)
    {
      sum += static_cast<double>(power(j, i));
    }
    levels(i) = static_cast<float>(sum);
  }
  for (int i = 0; i < m; ++i)
  {
    double sum = 0.0;
    for (int j = s2; j < s2 + w; ++j)
    {
      sum += static_cast<double>(power(j, i));
    }
    levels(i) = static_cast<float>(static_cast<double>(levels(i)) + sum);
  }
  // Dividing by 2w / n gives n times the mean power. With n = 256, w = 8 and unit power, the 16
  // samples sum to 16 and d is 0.0625, so the level is 256 before the square root, 16 after it.
  float const d = (static_cast<float>(w) + static_cast<float>(w)) / nf;
  for (int i = 0; i < m; ++i)
  {
    levels(i) = levels(i) / d;
  }
  for (int i = 0; i < m; ++i)
  {
    levels(i) = std::sqrt(levels(i));
  }
  for (int i = 0; i < m; ++i)
  {
    levels(i) = levels(i) / NoiseDivisor;
  }
  for (int i = 0; i < m; ++i)
  {
    // The level is scaled by the same rational factor that TransformToXKy applies to the data, so
    // the two stay comparable.
    levels(i) = levels(i) * myRationalScalingFactor;
  }
}

// ---------------------------------------------------------------------------------------------
// Least squares and the fitting check

blitz::Array<float, 1> RetrospectivePhaseCorrection::PositionColumn() const
{
  if (myFittedPhase.extent(1) < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The fitting workspace has no column for the x positions. "
                         "Workspace[%d by %d]",
                         myFittedPhase.extent(0), myFittedPhase.extent(1), true);
  }
  // The positions are written into the first column of the fitting workspace, which must have at
  // least one column and TransformXRes rows.
  blitz::Array<float, 1> x = ZeroBased(
      blitz::Array<float, 1>(myFittedPhase(blitz::Range::all(), myFittedPhase.lbound(1))));
  int const c = FirstPosition(x.extent(0));
  for (int j = 0; j < x.extent(0); ++j)
  {
    // x_j = j + FirstPosition(n), the same positions used by ApplyCoefficients and
    // PerformFittingCheck.
    x(j) = static_cast<float>(j + c);
  }
  return x;
}

blitz::TinyVector<float, 2> RetrospectivePhaseCorrection::ComputeCoefficientsLeastSquares(
    blitz::Array<float, 1> const& phase, blitz::Array<float, 1> const& weights) const
{
  blitz::Array<float, 1> const x = PositionColumn();
  blitz::TinyVector<float, 2> result(0.0f, 0.0f);
  // The weighted fit gives the slope in element 0 and the intercept in element 1, the order that
  // ComputeCoefficientsSingleChannel adds into linear and constant.
  MDArray::LeastSquaresFit<float, 1>(result, x, phase, weights);
  return result;
}

bool RetrospectivePhaseCorrection::PerformFittingCheck(blitz::Array<float, 1>& linear,
                                                       blitz::Array<float, 1>& constant,
                                                       blitz::Array<float, 2> const& phase,
                                                       blitz::Array<float, 2> const& magnitude)
{
  int const n = myFittedPhase.extent(0);
  int const views = myFittedPhase.extent(1);
  auto const isMap = [n, views](auto const& a)
  {
    return a.extent(0) == n && a.extent(1) == views;
  };
  // Every map must have the workspace's shape, and every per-view array one entry per echo, before
  // anything is computed.
  if (!isMap(phase) || !isMap(magnitude) || !isMap(myPhaseResidual) || !isMap(myPhaseScratch) ||
      !isMap(myResidualPhasor) || linear.extent(0) != views || constant.extent(0) != views ||
      myFitMetric.extent(0) != views || myMagnitudeSum.extent(0) != views)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Fitting check needs maps of the workspace's shape. Workspace[%d by %d] "
                         "phase[%d by %d]",
                         n, views, phase.extent(0), phase.extent(1), true);
  }
  int const c = FirstPosition(n);
  if (n == 0 || views == 0)
  {
    return false;  // nothing to check; Blitz++ cannot rebase an array without storage
  }
  // The fitted-phase workspace is rebased so that its first index equals the first x position. The
  // loop below can then use k as both index and position. Resize keeps this base on later calls.
  myFittedPhase.reindexSelf(blitz::TinyVector<int, 2>(c, 0));

  blitz::Array<float, 1> const b = ZeroBased(linear);
  blitz::Array<float, 1> const a = ZeroBased(constant);
  blitz::Array<float, 2> const measured = ZeroBased(phase);
  blitz::Array<float, 2> const weights = ZeroBased(magnitude);
  blitz::Array<float, 2> residual = ZeroBased(myPhaseResidual);
  blitz::Array<Complex, 2> phasor = ZeroBased(myResidualPhasor);
  blitz::Array<float, 2> deviation = ZeroBased(myPhaseScratch);
  blitz::Array<float, 1> metric = ZeroBased(myFitMetric);
  blitz::Array<float, 1> weightSum = ZeroBased(myMagnitudeSum);

  for (int v = 0; v < views; ++v)
  {
    // The line b x + a is evaluated at each x position.
    for (int k = c; k < c + n; ++k)
    {
      myFittedPhase(k, v) = static_cast<float>(k) * b(v) + a(v);
    }
  }
  for (int v = 0; v < views; ++v)
  {
    for (int j = 0; j < n; ++j)
    {
      residual(j, v) = measured(j, v) - myFittedPhase(c + j, v);
    }
  }
  for (int v = 0; v < views; ++v)
  {
    for (int j = 0; j < n; ++j)
    {
      // e^(i r) - 1 has magnitude 2|sin(r / 2)|, so a residual and the same residual plus a whole
      // turn count alike.
      phasor(j, v) = Complex(std::cos(residual(j, v)), std::sin(residual(j, v)));
    }
  }
  for (int v = 0; v < views; ++v)
  {
    for (int j = 0; j < n; ++j)
    {
      phasor(j, v) = Complex(phasor(j, v).real() - 1.0f, phasor(j, v).imag());
    }
  }
  for (int v = 0; v < views; ++v)
  {
    for (int j = 0; j < n; ++j)
    {
      deviation(j, v) = std::abs(phasor(j, v));
    }
  }
  for (int v = 0; v < views; ++v)
  {
    for (int j = 0; j < n; ++j)
    {
      // The deviation is weighted by the clipped magnitude, so weak samples count less.
      deviation(j, v) = deviation(j, v) * weights(j, v);
    }
  }
  for (int v = 0; v < views; ++v)
  {
    double sum = 0.0;
    double total = 0.0;
    for (int j = 0; j < n; ++j)
    {
      sum += static_cast<double>(deviation(j, v));
      total += static_cast<double>(weights(j, v));
    }
    metric(v) = static_cast<float>(sum);
    weightSum(v) = static_cast<float>(total);
  }
  for (int v = 0; v < views; ++v)
  {
    // This gives the weighted mean deviation. A uniform residual of 0.3 rad gives 2 sin 0.15 ≈
    // 0.299, just inside the limit. A view whose weights sum to 0 gives NaN, which never exceeds
    // the limit.
    metric(v) = metric(v) / weightSum(v);
  }
  for (int v = 0; v < views; ++v)
  {
    // A single view over the limit fails the whole channel.
    if (metric(v) > FitLimit)
    {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// One echo train

void RetrospectivePhaseCorrection::TransformToXKy(blitz::Array<Complex, 2>& xky,
                                                  blitz::Array<Complex, 2> const& kspace) const
{
  // The output is cleared first, so the margins around the centred k-space are zero-filled.
  xky = Complex(0.0f, 0.0f);
  // The offsets centre the k-space in the output. For a 256-sample output and 200 readout samples
  // the offset is 28; along the echoes it is 0, since both have n columns.
  blitz::TinyVector<int, 2> const offset((xky.extent(0) - kspace.extent(0)) / 2,
                                         (xky.extent(1) - kspace.extent(1)) / 2);
  MDArray::Center(xky, kspace, offset);
  if (xky.numElements() == 0)
  {
    return;
  }
  blitz::Array<Complex, 2> lines = ZeroBased(xky);
  Complex const scale(myRationalScalingFactor, 0.0f);
  int const n = lines.extent(0);
  int const views = lines.extent(1);
  for (int v = 0; v < views; ++v)
  {
    for (int i = 0; i < n; ++i)
    {
      lines(i, v) = Multiply(lines(i, v), scale);
    }
  }
  // Alternating signs before and after the transform put both origins at the line's centre.
  auto const negateOdd = [&lines, n, views]()
  {
    for (int v = 0; v < views; ++v)
    {
      for (int i = 1; i < n; i += 2)
      {
        lines(i, v) = -lines(i, v);
      }
    }
  };
  negateOdd();
  // The inverse transform runs along the readout only, leaving the echoes in ky.
  MDArray::Fourier::Ifft<float, 2>(xky, 0);
  negateOdd();
}

void RetrospectivePhaseCorrection::ComputeCoefficientsSingleChannel(
    blitz::Array<Complex, 2> const& data)
{
  // Noise comes from the raw readout samples, before the scaling and transform below.
  CalculateBackgroundNoise(myBackgroundNoise, data);
  TransformToXKy(myHybridData, data);

  int const n = myHybridData.extent(0);
  int const views = myHybridData.extent(1);
  blitz::Array<Complex, 2> const hybrid = ZeroBased(myHybridData);
  blitz::Array<Complex, 2> products = ZeroBased(myPhaseDifference);
  blitz::Array<float, 2> phase = ZeroBased(myPhase);
  blitz::Array<float, 2> magnitude = ZeroBased(myMagnitude);
  blitz::Array<float, 1> mean = ZeroBased(myMeanMagnitude);
  blitz::Array<float, 1> const noise = ZeroBased(myBackgroundNoise);
  blitz::Array<float, 1> linear = ZeroBased(myLinearPhase);
  blitz::Array<float, 1> constant = ZeroBased(myConstantPhase);

  for (int v = 0; v < views; ++v)
  {
    for (int i = 0; i < n; ++i)
    {
      // Each echo's phase is taken against echo 0, so echo 0 always has phase 0 and fits to a zero
      // pair.
      products(i, v) = MultiplyConjugate(hybrid(i, 0), hybrid(i, v));
    }
  }
  for (int v = 0; v < views; ++v)
  {
    for (int i = 0; i < n; ++i)
    {
      phase(i, v) = std::atan2(products(i, v).imag(), products(i, v).real());
    }
  }
  for (int v = 0; v < views; ++v)
  {
    for (int i = 0; i < n; ++i)
    {
      magnitude(i, v) = std::abs(hybrid(i, v));
    }
  }
  // The mean divides by TransformXRes, which is the hybrid line length n.
  float const count = static_cast<float>(myTransformXRes);
  for (int v = 0; v < views; ++v)
  {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
      sum += static_cast<double>(magnitude(i, v));
    }
    mean(v) = static_cast<float>(sum) / count;
  }
  for (int v = 0; v < views; ++v)
  {
    for (int i = 0; i < n; ++i)
    {
      // Clipping the weights at the view's mean keeps a few bright samples from dominating the
      // fit.
      magnitude(i, v) = std::min(magnitude(i, v), mean(v));
    }
  }
  for (int v = 0; v < views; ++v)
  {
    for (int i = 0; i < n; ++i)
    {
      float const w = magnitude(i, v);
      float const phi = phase(i, v);
      // The product map is reused to hold the weighted phasors w e^(i phi) that the AhnCho
      // estimators take.
      products(i, v) = Complex(w * std::cos(phi), w * std::sin(phi));
    }
  }

  for (int v = 0; v < views; ++v)
  {
    // A view is fitted only when its mean magnitude is above NoiseFactor noise levels. A NaN
    // comparison also skips the view, and a skipped view adds nothing to the accumulators.
    if (!(mean(v) > NoiseFactor * noise(v)))
    {
      continue;
    }
    blitz::Array<float, 1> const phaseColumn = phase(blitz::Range::all(), v);
    blitz::Array<float, 1> const weightColumn = magnitude(blitz::Range::all(), v);
    blitz::Array<Complex, 1> line = products(blitz::Range::all(), v);
    blitz::TinyVector<float, 2> estimate(0.0f, 0.0f);
    switch (myComputationMode)
    {
      case ComputationMode::AhnCho:
        estimate = MDArray::AhnCho<float>(line, 1);
        break;
      case ComputationMode::LeastSquares:
        estimate = ComputeCoefficientsLeastSquares(phaseColumn, weightColumn);
        break;
      case ComputationMode::LeastSquaresPlusAhnCho:
        estimate = ComputeCoefficientsLeastSquaresPlusAhnCho(phaseColumn, weightColumn, line);
        break;
      default:
        // No estimator: the accumulators stay as they are.
        continue;
    }
    // The estimates are added rather than stored, so ComputeCoefficients gets the sum over trains
    // and divides it afterwards.
    linear(v) += estimate(0);
    constant(v) += estimate(1);
  }
}

blitz::TinyVector<float, 2> RetrospectivePhaseCorrection::ComputeCoefficientsLeastSquaresPlusAhnCho(
    blitz::Array<float, 1> const& phase, blitz::Array<float, 1> const& weights,
    blitz::Array<Complex, 1>& line) const
{
  // AhnCho gives the first slope s and intercept c; a weighted least-squares fit of what they
  // leave over then refines them.
  blitz::TinyVector<float, 2> const first = MDArray::AhnCho<float>(line, 1);
  float const s = first(0);
  float const c = first(1);
  blitz::Array<float, 1> const x = PositionColumn();
  int const n = x.extent(0);
  if (phase.extent(0) != n || myPhaseScratch.extent(0) != n || myPhaseScratch.extent(1) < 1)
  {
    // Without a residual of the workspace's length the fit has nothing to add.
    return first;
  }
  blitz::Array<float, 1> residual = ZeroBased(
      blitz::Array<float, 1>(myPhaseScratch(blitz::Range::all(), myPhaseScratch.lbound(1))));
  blitz::Array<float, 1> const phi = ZeroBased(phase);
  for (int k = 0; k < n; ++k)
  {
    residual(k) = s * x(k);
  }
  for (int k = 0; k < n; ++k)
  {
    residual(k) = residual(k) + c;
  }
  for (int k = 0; k < n; ++k)
  {
    residual(k) = -residual(k);
  }
  for (int k = 0; k < n; ++k)
  {
    // residual = phi - (s x + c). For s = 0.01, c = 0.1 and x = 2, a measured phase of 0.15 leaves
    // 0.03.
    residual(k) = residual(k) + phi(k);
  }
  blitz::TinyVector<float, 2> fit(0.0f, 0.0f);
  MDArray::LeastSquaresFit<float, 1>(fit, x, residual, weights);
  // The fitted correction is added to the first estimate, element by element.
  return blitz::TinyVector<float, 2>(s + fit(0), c + fit(1));
}

}  // namespace Cartesian2D
}  // namespace VoRecon
