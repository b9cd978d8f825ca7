// The phase-correction estimate of one slice and channel of a reference scan, from its raw
// k-space frame: the views after the extra top frames, their readout inverse transformed about
// the centre and scaled, the linear and constant coefficients of every view, and the channel's
// signal measure (the mean magnitude of one view, divided by the channel's weight).
#pragma once

#include <complex>
#include <memory>
#include <string>

#include <blitz/array.h>

#include "Math/BatchTransformer.h"

namespace VoRecon
{
namespace Epi
{

class NearestNeighborStaticPhaseCorrectionPlugin;

// One object per thread: it keeps its readout transform and its frame buffer. The plugin,
// which gives the estimator's switches, must outlive it.
class ReferenceFrameEstimator
{
public:
  struct Settings
  {
    int views;           // "AcquiredYRes": the views used
    int extraFramesTop;  // "ExtraFramesTop": the views before them
    float scale;         // "RationalScalingFactor"
    int shots;           // "NumberOfShots"
    int snrView;         // "ViewToUseForMaxChannelSnrComputation", 0 to views - 1
  };

  struct Estimate
  {
    blitz::Array<float, 1> linear;
    blitz::Array<float, 1> constant;
    float snr = 0.0f;
  };

  // The transform is planned for frames of readoutSamples (none for 0); a frame of another
  // readout length is transformed without a plan of its own.
  ReferenceFrameEstimator(NearestNeighborStaticPhaseCorrectionPlugin const& plugin,
                          Settings const& settings, int readoutSamples);
  ~ReferenceFrameEstimator();
  ReferenceFrameEstimator(ReferenceFrameEstimator const&) = delete;
  ReferenceFrameEstimator& operator=(ReferenceFrameEstimator const&) = delete;

  // The estimate of a frame (readout samples by views) into `estimate`, whose vectors get one
  // value per view used. A frame with fewer views than the extra and the used ones is the
  // recon exception, its message beginning with frameName (which names the frame's file, slice
  // and channel).
  void Run(blitz::Array<std::complex<float>, 2> const& frame, float channelWeight,
           Estimate& estimate, std::string const& frameName);

private:
  using InverseTransform =
      VoMath::BatchTransformer<VoMath::TransformDirection::Inverse, std::complex<float>>;

  NearestNeighborStaticPhaseCorrectionPlugin const& myPlugin;
  Settings mySettings;
  std::unique_ptr<InverseTransform> myTransform;
  blitz::Array<std::complex<float>, 2> myData;
};

}  // namespace Epi
}  // namespace VoRecon
