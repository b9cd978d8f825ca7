// The retrospective phase correction of fast-spin-echo scans: the phase errors of each echo
// position are estimated from reference echo trains and removed from (x, ky) data.
#pragma once

#include <complex>
#include <cstdint>

#include <blitz/array.h>

#include "Cartesian2D/FseViewTable.h"

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Cartesian2D
{

// From reference data (readout samples x the echoes of every reference echo train x channels)
// it estimates for every echo position a constant phase and a phase linear along x, relative
// to the first echo of the train, averages them over the trains, checks the straight-line
// model of every channel against its measured phase and spreads the result onto the acquired
// views through a view table: one coefficient plane per channel, row 0 the constant phase
// (radians), row 1 the linear phase (radians per x sample). The linear phase is evaluated at
// the positions x_i = i + 2 - trunc(Nx / 2) of an x line of Nx samples everywhere.
// The workspace is sized once per echo-train shape and reused. One thread at a time.
class RetrospectivePhaseCorrection
{
public:
  typedef std::complex<float> Complex;

  // Which estimator turns one view's data into its (linear, constant) phase pair. Stored
  // numbers are kept as they stand; any other number selects no estimator.
  enum class ComputationMode : std::int32_t
  {
    AhnCho = 66,
    LeastSquares = 106,
    LeastSquaresPlusAhnCho = 146
  };

  // What becomes of a channel whose fits fail the fitting check.
  enum class ChannelRejectionMode : std::int32_t
  {
    NoRejection = 23,
    RejectChannel = 473,
    RejectAllChannels = 836
  };

  // The noise bands of a readout of n samples start at n times the first two factors and are
  // n times the third long.
  static constexpr float ourNoiseStartIndexFactor = 0.05f;
  static constexpr float ourNoiseEndIndexFactor = 0.75f;
  static constexpr float ourNoiseWindowSizeFactor = 0.2f;

  // Reads "RationalScalingFactor" and "AcquiredYRes" (converting), keeps a copy of the view
  // table, then reads "RetroPcComputationMode", "RetroPcRejectionMode" (as their own
  // enumerations), "NumRefEchoTrains" and "TransformXRes" (as int, exactly). Nothing is
  // validated or allocated; the first missing or mistyped parameter ends construction with the
  // lookup's exception.
  RetrospectivePhaseCorrection(Control::ProcessingControl const& control,
                               FseViewTable const& viewTable);

  RetrospectivePhaseCorrection(RetrospectivePhaseCorrection const&) = delete;
  RetrospectivePhaseCorrection& operator=(RetrospectivePhaseCorrection const&) = delete;

  // Gives the workspace the extents for echo trains of the given one's shape and the
  // coefficient store (2, AcquiredYRes, numChannels). Arrays that already have their extents
  // keep storage and contents. Negative extents are refused with a recon exception.
  void InitializeWorkspace(blitz::Array<Complex, 2> const& echoTrain, int numChannels);

  // Fills the coefficient store from reference data; entry v of the view table is the echo
  // position (0 .. n-1) of acquired view v. Refuses, before anything is written, a
  // "NumRefEchoTrains" below 1, negative "AcquiredYRes" or "TransformXRes", reference echoes
  // without readout samples, a view table shorter than "AcquiredYRes" and a table entry
  // outside the echo positions. A failing channel is handled by the rejection mode only.
  void ComputeCoefficients(blitz::Array<Complex, 3>& data, blitz::Array<int, 1> const& viewTable);
  // The same with the object's own view table; refused while that table is empty.
  void ComputeCoefficients(blitz::Array<Complex, 3>& data);

  // The 2 x AcquiredYRes plane of one channel, sharing the store's elements; an empty plane
  // while the store holds no channel. A channel outside the store is refused.
  blitz::Array<float, 2> Coefficients(int channel) const;

  // Returns when the table equals the stored one; otherwise traces the first difference at
  // error level and throws the recon exception "View table size mismatch." or "View table
  // entry mismatch.".
  void CompareViewTables(blitz::Array<int, 1> const& newViewTable) const;

  // Multiplies sample i of line v of (x, ky) data by exp(i (plane(0, v) + plane(1, v) x_i))
  // for the plane's columns; lines beyond them are left alone. A non-empty plane with fewer
  // than 2 rows or more columns than the data has lines is refused before anything changes.
  static void ApplyCoefficients(blitz::Array<Complex, 2>& data,
                                blitz::Array<float, 2> const& coefficients);

  // Per view (column of data) the magnitude that noise alone would have after the x
  // transform, from two bands of readout samples clear of the echo centre. The workspace must
  // have been sized for data of this shape; a violated precondition is refused.
  void CalculateBackgroundNoise(blitz::Array<float, 1>& noise,
                                blitz::Array<Complex, 2> const& data);

  // Weighted least-squares line through one view's phase against x: (slope, intercept), or
  // (0, 0) for a degenerate fit or lines of other lengths. Writes the x positions into column
  // 0 of the fitted-phase workspace.
  blitz::TinyVector<float, 2> ComputeCoefficientsLeastSquares(
      blitz::Array<float, 1> const& phase, blitz::Array<float, 1> const& weights) const;

  // True when the weighted mean phasor deviation of some view's straight-line model from the
  // measured phase exceeds 0.3. The terms are only read.
  bool PerformFittingCheck(blitz::Array<float, 1>& linear, blitz::Array<float, 1>& constant,
                           blitz::Array<float, 2> const& phase,
                           blitz::Array<float, 2> const& magnitude);

  // Adds the estimates of the qualifying views of one echo train to the per-echo accumulators.
  void ComputeCoefficientsSingleChannel(blitz::Array<Complex, 2> const& data);

  // Zero-pads one echo train to the x size, scales it and inverse-transforms it along x with
  // the origin at the centre.
  void TransformToXKy(blitz::Array<Complex, 2>& xky, blitz::Array<Complex, 2> const& kspace) const;

  // The Ahn-Cho estimate of the line (which is left de-ramped) plus a weighted least-squares
  // fit of the phase it leaves unexplained: (linear, constant).
  blitz::TinyVector<float, 2> ComputeCoefficientsLeastSquaresPlusAhnCho(
      blitz::Array<float, 1> const& phase, blitz::Array<float, 1> const& weights,
      blitz::Array<Complex, 1>& line) const;

protected:
  // Sizes the workspace from the echo-train extents alone.
  void InitializeWorkspace(int readoutSamples, int views, int numChannels);
  // The x positions of the fitted-phase workspace's length in its column 0, as a zero-based
  // view.
  blitz::Array<float, 1> PositionColumn() const;

  blitz::Array<float, 1> myBackgroundNoise;
  blitz::Array<float, 1> myMeanMagnitude;
  blitz::Array<float, 1> myLinearPhase;
  blitz::Array<float, 1> myConstantPhase;
  blitz::Array<float, 1> myFitMetric;
  blitz::Array<float, 1> myMagnitudeSum;
  blitz::Array<float, 2> myPhase;
  blitz::Array<float, 2> myMagnitude;
  blitz::Array<float, 2> myNoiseWorkspace;
  blitz::Array<float, 2> myPhaseResidual;
  blitz::Array<float, 2> myFittedPhase;
  blitz::Array<float, 2> myPhaseScratch;
  blitz::Array<Complex, 2> myPhaseDifference;
  blitz::Array<Complex, 2> myResidualPhasor;
  blitz::Array<Complex, 2> myHybridData;
  blitz::Array<float, 3> myCoefficients;
  // Nothing fills it: the one-argument computation refuses to run on it while it is empty.
  blitz::Array<int, 1> myViewTable;
  float myRationalScalingFactor;
  int myAcquiredYRes;
  FseViewTable myFseViewTable;
  ComputationMode myComputationMode;
  ChannelRejectionMode myChannelRejectionMode;
  int myNumRefEchoTrains;
  int myTransformXRes;
};

// Registers the two settings as parameter value kinds for XML archives (their holders'
// export keys); returns true. Code that stores them calls it, so that the registering unit
// is linked into every program that does.
bool RegisterRetrospectivePhaseCorrectionHolders();

}  // namespace Cartesian2D
}  // namespace VoRecon
