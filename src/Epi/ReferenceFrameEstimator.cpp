/*
 * Estimates phase-correction values for one reference frame. Run copies the used views (those
 * after the extra top frames) into a reused buffer, then inverse transforms each readout, with a
 * chop before and after. It scales the result and passes it to the plugin, which fills one linear
 * and one constant coefficient per view. The signal measure is the mean magnitude of one view
 * divided by the channel weight.
 */
#include "Epi/ReferenceFrameEstimator.h"

#include <cmath>
#include <cstddef>

#include "Arrays/Fourier.h"
#include "Epi/EpiException.h"
#include "Epi/FramePasses.h"
#include "Epi/NearestNeighborStaticPhaseCorrectionPlugin.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{

ReferenceFrameEstimator::ReferenceFrameEstimator(
    NearestNeighborStaticPhaseCorrectionPlugin const& plugin, Settings const& settings,
    int readoutSamples)
    : myPlugin(plugin), mySettings(settings), myTransform(), myData(blitz::ColumnMajorArray<2>())
{
  // With no readout length or no views there is no plan, and Run always uses the unplanned
  // transform.
  if (readoutSamples > 0 && settings.views > 0)
  {
    myTransform = std::make_unique<InverseTransform>(readoutSamples, settings.views);
  }
}

ReferenceFrameEstimator::~ReferenceFrameEstimator() {}

void ReferenceFrameEstimator::Run(blitz::Array<std::complex<float>, 2> const& frame,
                                  float channelWeight, Estimate& estimate,
                                  std::string const& frameName)
{
  int const views = mySettings.views;
  int const first = mySettings.extraFramesTop;
  // For example, ExtraFramesTop 2 and 64 views need at least 66 views in the frame.
  if (frame.extent(1) < first + views)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "%s has %d views, fewer than ExtraFramesTop %d + AcquiredYRes %d.",
                         frameName, frame.extent(1), first, views, false);
  }
  int const samples = frame.extent(0);
  // The buffer is reallocated only when the shape changes, so frames of the same size reuse its
  // storage.
  if (myData.extent(0) != samples || myData.extent(1) != views)
  {
    myData.reference(
        blitz::Array<std::complex<float>, 2>(samples, views, blitz::ColumnMajorArray<2>()));
  }
  // The frame's columns from lbound+first through lbound+first+views-1 are copied into the buffer.
  myData = frame(blitz::Range::all(),
                 blitz::Range(frame.lbound(1) + first, frame.lbound(1) + first + views - 1));

  // Chopped on both sides, the inverse transform along the readout is centred.
  float* const values = reinterpret_cast<float*>(myData.data());
  std::size_t const lineCount = static_cast<std::size_t>(views);
  std::size_t const lineSamples = static_cast<std::size_t>(samples);
  FramePasses::NegateEvenReadout(values, lineSamples, lineCount);
  // The planned transform is used only if its length matches this frame's readout; otherwise the
  // transform runs along dimension 0 without a plan.
  if (myTransform && myTransform->Length() == samples)
  {
    myTransform->Execute(myData.data());
  }
  else
  {
    MDArray::Fourier::Ifft<float, 2>(myData, 0);
  }
  FramePasses::NegateEvenReadout(values, lineSamples, lineCount);
  myData *= mySettings.scale;

  // The plugin writes one value per view into each vector.
  estimate.linear.resize(views);
  estimate.constant.resize(views);
  myPlugin.ComputeNearestNeighborStaticCoefficients(estimate.linear, estimate.constant, myData,
                                                    mySettings.shots);
  float sum = 0.0f;
  for (int x = 0; x < samples; ++x)
  {
    sum += std::abs(myData(x, mySettings.snrView));
  }
  // With zero readout samples the mean is 0 rather than a division by zero.
  float const mean = samples > 0 ? sum / static_cast<float>(samples) : 0.0f;
  estimate.snr = mean / channelWeight;
}

}  // namespace Epi
}  // namespace VoRecon
