// The algorithms of EPI static (Nyquist-ghost) phase correction: from one reference frame of
// one slice and channel, whose readout is already in the centred spatial domain, one linear
// and one constant phase coefficient per view.
#pragma once

#include <complex>

#include <blitz/array.h>

namespace VoRecon
{
namespace Epi
{

// Stateless: every operation is a static function of its arguments. Frames are indexed
// (readout sample, view); view-pair arrays have one column per pair of neighbouring views;
// coefficients are per view, the constant in radians, the linear in radians per readout
// sample about the centred position x - X/2. Only ComputePhaseCorrectionCoefficients checks
// its arguments; the building blocks rely on the shapes it gives them.
class NearestNeighborStaticPhaseCorrection
{
public:
  NearestNeighborStaticPhaseCorrection() {}

  // Estimates the coefficients of every view of the frame (X samples by R views) into the
  // two vectors, which must have R elements each; numShots of 1 or less is a single shot.
  // Throws the recon exception, before writing anything, for fewer than two views, fewer
  // than two views per shot, vectors of the wrong length, or fewer than four views left
  // after averaging the shots. A view count that is not a multiple of the shot count gives
  // the trailing views the coefficients of the last complete shot group (traced).
  static void ComputePhaseCorrectionCoefficients(blitz::Array<float, 1>& linearCoefs,
                                                 blitz::Array<float, 1>& constantCoefs,
                                                 blitz::Array<std::complex<float>, 2> const& data,
                                                 int numShots, bool applyPhaseCorrectionWeight,
                                                 bool useProjectionView);

  // Rewrites one line of n neighbour products in place: the phase of every sample is kept,
  // its magnitude replaced by a weight that favours samples whose phase is locally linear and
  // whose magnitude is not negligible.
  static void ApplyPhaseCorrectionWeight(blitz::Array<std::complex<float>, 1>& line, int n);

  // Column j of the output (resized to X by V/S when its shape differs) becomes the mean of
  // input views j*S .. j*S+S-1, for the complete groups only.
  static void AverageMultiShotViewsTogether(blitz::Array<std::complex<float>, 2>& output,
                                            blitz::Array<std::complex<float>, 2> const& input,
                                            int numShots);

  // Every column becomes the sum of all N columns divided by N - 1.
  static void ComputeProjectionView(blitz::Array<std::complex<float>, 2>& frame);

  // Per-view coefficients from weighted line fits of the view pairs: view R gets the mean of
  // the fits of the pairs (R-1, R) and (R, R+1), halved; the end views copy their neighbours.
  // positions has one column per view, weights and phase one per view pair.
  static void LeastSquaresFitAndNeighborAveraging(blitz::Array<float, 1>& constantCoefs,
                                                  blitz::Array<float, 1>& linearCoefs,
                                                  blitz::Array<float, 2>& weights,
                                                  blitz::Array<float, 2> const& phase,
                                                  blitz::Array<float, 2> const& positions);

  // Each output is its input smoothed twice by the 15-sample quadratic smoother; each input
  // is left holding the once-smoothed values. The outputs must be sized like the inputs.
  static void SmoothData(blitz::Array<float, 1>& constantOut, blitz::Array<float, 1>& linearOut,
                         blitz::Array<float, 1>& constantIn, blitz::Array<float, 1>& linearIn);

  // first[b*S + k] = firstIn[b] and second[b*S + k] = secondIn[b] for every b of firstIn and
  // k below S.
  static void ReplicateMultiShotData(blitz::Array<float, 1>& first, blitz::Array<float, 1>& second,
                                     blitz::Array<float, 1> const& firstIn,
                                     blitz::Array<float, 1> const& secondIn, int numShots);

  // The phase of every view-pair sample (phase must have the products' shape), unwrapped
  // along the readout against one frame-wide Ahn-Cho model, and the magnitudes as fit
  // weights (weights is resized to the products' shape when it differs).
  static void AhnChoPhaseUnwrapping(blitz::Array<float, 2>& phase, blitz::Array<float, 2>& weights,
                                    blitz::Array<std::complex<float>, 2>& products);

  // Moves every constant coefficient (views by channels) by a multiple of pi so that, with the
  // sign of the runs of runLength views taken out, all channels share one branch.
  static void PhaseAlignment(blitz::Array<float, 2>& constantCoefs, unsigned int runLength);
};

}  // namespace Epi
}  // namespace VoRecon
