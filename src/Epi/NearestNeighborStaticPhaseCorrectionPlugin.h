// The EPI static (Nyquist-ghost) phase correction as the pipelines see it: coefficients
// estimated from a reference frame, and coefficients applied to a k-space frame.
#pragma once

#include <complex>
#include <memory>

#include <blitz/array.h>

#include "Epi/PhaseCorrectionPluginBase.h"
#include "Math/BatchTransformer.h"

namespace VoRecon
{
namespace Epi
{

// Adds the two estimator switches to the base, and the readout transforms of the correction,
// planned once for frames of the map's extents. One object serves one thread at a time:
// every correction rewrites the base's map.
class NearestNeighborStaticPhaseCorrectionPlugin : public PhaseCorrectionPluginBase
{
public:
  // The base from the control, then "ApplyPhaseCorrectionWeight" and
  // "UseProjectionViewForPhaseCorrection".
  explicit NearestNeighborStaticPhaseCorrectionPlugin(
      VoRecon::Control::ProcessingControl const& control);
  // A map of xRes by yRes with both terms on, and the two estimator switches.
  NearestNeighborStaticPhaseCorrectionPlugin(int xRes, int yRes, bool applyPhaseCorrectionWeight,
                                             bool useProjectionViewForPhaseCorrection);
  ~NearestNeighborStaticPhaseCorrectionPlugin();
  NearestNeighborStaticPhaseCorrectionPlugin(NearestNeighborStaticPhaseCorrectionPlugin const&) =
      delete;
  NearestNeighborStaticPhaseCorrectionPlugin& operator=(
      NearestNeighborStaticPhaseCorrectionPlugin const&) = delete;

  // The estimation of NearestNeighborStaticPhaseCorrection with this plugin's switches; the
  // frame's readout is already in the centred spatial domain.
  void ComputeNearestNeighborStaticCoefficients(blitz::Array<float, 1>& linearCoefs,
                                                blitz::Array<float, 1>& constantCoefs,
                                                blitz::Array<std::complex<float>, 2> const& data,
                                                int numShots) const;

  // Corrects the k-space frame in place: chop, inverse transform along the readout, times
  // the map of the two vectors, forward transform, chop, divided by the readout length. A
  // frame whose extents differ from the map's is refused before anything is changed.
  void ApplyPhaseCorrection(blitz::Array<std::complex<float>, 2>& frame,
                            blitz::Array<float, 1> const& linearCoefs,
                            blitz::Array<float, 1> const& constantCoefs);

  bool ApplyPhaseCorrectionWeight() const { return myApplyPhaseCorrectionWeight; }
  bool UseProjectionViewForPhaseCorrection() const { return myUseProjectionViewForPhaseCorrection; }

private:
  using InverseTransform =
      VoMath::BatchTransformer<VoMath::TransformDirection::Inverse, std::complex<float>>;
  using ForwardTransform =
      VoMath::BatchTransformer<VoMath::TransformDirection::Forward, std::complex<float>>;

  void MakeTransforms();

  bool myApplyPhaseCorrectionWeight;
  bool myUseProjectionViewForPhaseCorrection;
  // Empty for an empty map.
  std::unique_ptr<InverseTransform> myInverseTransform;
  std::unique_ptr<ForwardTransform> myForwardTransform;
};

}  // namespace Epi
}  // namespace VoRecon
