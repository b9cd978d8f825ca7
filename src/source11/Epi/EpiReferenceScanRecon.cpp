#include "source11/Epi/EpiReferenceScanRecon.h"

#include <complex>
#include <iostream>

#include <blitz/array.h>
#include <boost/numeric/conversion/cast.hpp>

#include "Arrays/Fourier.h"
#include "Arrays/LineStatistics.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "Epi/NearestNeighborStaticPhaseCorrection.h"
#include "Epi/NearestNeighborStaticPhaseCorrectionPlugin.h"
#include "Epi/PhaseCorrectionReferenceFile.h"
#include "Legacy/Pfile.h"
#include "System/Utilities/CodeLocation.h"
#include "source11/Epi/EpiProcessingControl.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

using ComplexFrame = blitz::Array<std::complex<float>, 2>;

// The parameters of the pipeline, read once.
struct ReferenceSettings
{
  int yRes;
  int extraFramesTop;
  float scale;
  int shots;
  bool phaseAlignment;
  blitz::Array<float, 1> channelWeights;
  int snrView;
};

ReferenceSettings ReadSettings(VoRecon::Control::ProcessingControl const& control)
{
  ReferenceSettings settings;
  settings.yRes = control.Value<int>("AcquiredYRes");
  settings.extraFramesTop = control.Value<int>("ExtraFramesTop");
  settings.scale = control.Value<float>("RationalScalingFactor");
  settings.shots = boost::numeric_cast<int>(control.Value<unsigned int>("NumberOfShots"));
  settings.phaseAlignment = control.Value<bool>("PhaseAlignmentEnabled");
  settings.channelWeights.reference(
      control.ValueStrict<blitz::Array<float, 1>>("NormalizedChannelWeights"));
  settings.snrView = control.ValueStrict<int>("ViewToUseForMaxChannelSnrComputation");
  return settings;
}

void CheckSettings(ReferenceSettings const& settings, int channels, std::string const& file)
{
  if (settings.yRes < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Reference scan of Pfile [%s]: AcquiredYRes %d leaves no view to use.",
                         file, settings.yRes, false);
  }
  if (settings.extraFramesTop < 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Reference scan of Pfile [%s]: ExtraFramesTop %d is negative.", file,
                         settings.extraFramesTop, false);
  }
  if (settings.channelWeights.extent(0) < channels)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Reference scan of Pfile [%s]: NormalizedChannelWeights holds %d weights "
                         "for %d channels.",
                         file, settings.channelWeights.extent(0), channels, false);
  }
  if (settings.snrView < 0 || settings.snrView >= settings.yRes)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Reference scan of Pfile [%s]: ViewToUseForMaxChannelSnrComputation %d "
                         "is outside the views 0 to %d of AcquiredYRes.",
                         file, settings.snrView, settings.yRes - 1, false);
  }
}

// Multiplies the elements at even readout indices by -1: with it on both sides, the inverse
// transform along the readout is centred.
void Chop(ComplexFrame& data)
{
  for (int v = 0; v < data.extent(1); ++v)
  {
    for (int x = 0; x < data.extent(0); x += 2)
    {
      data(x, v) = -data(x, v);
    }
  }
}

}  // namespace

void EpiReferenceScanRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile)
{
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
      MakeEpiProcessingControl(*pfile);
  EpiReferenceScanRecon(pfile, *control);
}

void EpiReferenceScanRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile,
                           VoRecon::Control::ProcessingControl const& control)
{
  std::string const file = pfile->File().string();
  ReferenceSettings const settings = ReadSettings(control);
  int const slices = pfile->SliceCount();
  int const channels = pfile->ChannelCount();
  CheckSettings(settings, channels, file);

  NearestNeighborStaticPhaseCorrectionPlugin const plugin(control);
  PhaseCorrectionReferenceFile reference(control,
                                         PhaseCorrectionReferenceFile::RefFileAccessMode::Write);
  if (slices > static_cast<int>(reference.NumberOfSlices()) ||
      channels > static_cast<int>(reference.NumberOfChannels()))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Reference scan of Pfile [%s]: %d slices and %d channels do not fit a "
                         "reference file of %u slice locations (SliceTable) and %u channels "
                         "(NumChannels).",
                         file, slices, channels, reference.NumberOfSlices(),
                         reference.NumberOfChannels(), false);
  }

  int const yRes = settings.yRes;
  blitz::Array<float, 1> linear(yRes);
  blitz::Array<float, 1> constant(yRes);
  blitz::Array<float, 1> snr(std::max(channels, 0));
  blitz::Array<int, 1> maximumSnrChannels(std::max(slices, 0));
  for (int s = 0; s < slices; ++s)
  {
    snr = 0.0f;
    blitz::Array<float, 2> constants(yRes, std::max(channels, 0), blitz::ColumnMajorArray<2>());
    for (int c = 0; c < channels; ++c)
    {
      std::cout << "Processing Slice " << s << " : Channel " << c << std::endl;
      ComplexFrame const frame = pfile->KSpaceData<float>(s, 0, c, 0);
      if (frame.extent(1) < settings.extraFramesTop + yRes)
      {
        throw ReconException(VO_CODE_LOCATION,
                             "Reference scan of Pfile [%s]: the frame of slice %d, channel %d has "
                             "%d views, fewer than ExtraFramesTop %d + AcquiredYRes %d.",
                             file, s, c, frame.extent(1), settings.extraFramesTop, yRes, false);
      }
      ComplexFrame data(frame.extent(0), yRes, blitz::ColumnMajorArray<2>());
      data = frame(blitz::Range::all(),
                   blitz::Range(frame.lbound(1) + settings.extraFramesTop,
                                frame.lbound(1) + settings.extraFramesTop + yRes - 1));
      Chop(data);
      MDArray::Fourier::Ifft<float, 2>(data, 0);
      Chop(data);
      data *= settings.scale;

      plugin.ComputeNearestNeighborStaticCoefficients(linear, constant, data, settings.shots);
      reference.LinearCoefficients(linear, static_cast<unsigned int>(s),
                                   static_cast<unsigned int>(c));
      reference.ConstantCoefficients(constant, static_cast<unsigned int>(s),
                                     static_cast<unsigned int>(c));
      constants(blitz::Range::all(), c) = constant;

      float sum = 0.0f;
      for (int x = 0; x < data.extent(0); ++x)
      {
        sum += std::abs(data(x, settings.snrView));
      }
      float const mean = data.extent(0) > 0 ? sum / static_cast<float>(data.extent(0)) : 0.0f;
      snr(c) = mean / settings.channelWeights(settings.channelWeights.lbound(0) + c);
    }
    if (settings.phaseAlignment)
    {
      NearestNeighborStaticPhaseCorrection::PhaseAlignment(constants, 1);
      for (int c = 0; c < channels; ++c)
      {
        blitz::Array<float, 1> column(yRes);
        column = constants(blitz::Range::all(), c);
        reference.ConstantCoefficients(column, static_cast<unsigned int>(s),
                                       static_cast<unsigned int>(c));
      }
    }
    maximumSnrChannels(s) = channels > 0 ? MDArray::FindMaxPosition<float>(snr) : 0;
  }
  reference.MaximumSnrChannels(maximumSnrChannels);
  reference.Write();
}

}  // namespace Epi
}  // namespace VoRecon
