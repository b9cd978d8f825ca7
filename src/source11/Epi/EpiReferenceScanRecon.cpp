#include "source11/Epi/EpiReferenceScanRecon.h"

#include <algorithm>
#include <complex>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/numeric/conversion/cast.hpp>

#include "Arrays/LineStatistics.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "Epi/NearestNeighborStaticPhaseCorrection.h"
#include "Epi/NearestNeighborStaticPhaseCorrectionPlugin.h"
#include "Epi/PhaseCorrectionReferenceFile.h"
#include "Epi/ReferenceFrameEstimator.h"
#include "Legacy/Pfile.h"
#include "System/Utilities/CodeLocation.h"
#include "source11/Epi/EpiProcessingControl.h"
#include "source11/Epi/ExportPool.h"
#include "source11/Epi/Interruption.h"
#include "source11/Epi/MemoryLimit.h"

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

// The threads asked for (0: one per processor the process may use), no more than there are
// estimates, nor than a memory limit holds with the frames of `frameBytes` that each works on.
unsigned int ReferenceThreads(unsigned int threads, std::size_t estimates, std::uint64_t frameBytes)
{
  unsigned int const wanted = threads > 0 ? threads : ProcessorCount();
  return ThreadsWithinMemoryLimit(
      static_cast<unsigned int>(std::max<std::size_t>(1, std::min<std::size_t>(wanted, estimates))),
      8 * frameBytes);
}

}  // namespace

void EpiReferenceScanRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile)
{
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
      MakeEpiProcessingControl(*pfile);
  EpiReferenceScanRecon(pfile, *control, 0);
}

void EpiReferenceScanRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile,
                           VoRecon::Control::ProcessingControl const& control, unsigned int threads)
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

  // Every slice and channel is estimated on its own, side by side; what joins the channels
  // of a slice (the alignment, the best channel) follows once all of them are done.
  std::size_t const estimates = static_cast<std::size_t>(std::max(slices, 0)) *
                                static_cast<std::size_t>(std::max(channels, 0));
  std::vector<ReferenceFrameEstimator::Estimate> results(estimates);
  // The progress of every slice: the channels still to be estimated, and whether an estimate
  // failed.
  std::mutex progressLock;
  std::condition_variable progressMade;
  std::vector<int> channelsLeft(static_cast<std::size_t>(std::max(slices, 0)), channels);
  std::vector<char> sliceFailed(channelsLeft.size(), 0);
  unsigned int const threadCount = ReferenceThreads(
      threads, estimates,
      sizeof(std::complex<float>) * static_cast<std::uint64_t>(std::max(0, settings.yRes)) *
          static_cast<std::uint64_t>(pfile->XRes()));
  ReferenceFrameEstimator::Settings const estimatorSettings = {
      settings.yRes, settings.extraFramesTop, settings.scale, settings.shots, settings.snrView};
  std::vector<std::unique_ptr<ReferenceFrameEstimator>> estimators(threadCount);
  for (std::unique_ptr<ReferenceFrameEstimator>& estimator : estimators)
  {
    estimator = std::make_unique<ReferenceFrameEstimator>(plugin, estimatorSettings,
                                                          static_cast<int>(pfile->XRes()));
  }
  auto const estimate = [&](unsigned int worker, int s, int c)
  {
    ThrowIfInterrupted();
    ComplexFrame const frame = pfile->KSpaceData<float>(s, 0, c, 0);
    estimators[worker]->Run(frame, settings.channelWeights(settings.channelWeights.lbound(0) + c),
                            results[static_cast<std::size_t>(s * channels + c)],
                            "Reference scan of Pfile [" + file + "]: the frame of slice " +
                                std::to_string(s) + ", channel " + std::to_string(c));
  };
  // A slice is complete once all of its channels are: this thread joins its channels, stores
  // them and adds the slice to the reference file being built in memory while the workers
  // estimate later slices. A failed estimate marks its slice; the pool then reports the
  // earliest failure.
  auto const estimateAndCount = [&](unsigned int worker, int s, int c)
  {
    std::size_t const slice = static_cast<std::size_t>(s);
    auto const count = [&](bool failed)
    {
      std::lock_guard<std::mutex> const guard(progressLock);
      --channelsLeft[slice];
      sliceFailed[slice] = sliceFailed[slice] != 0 || failed ? 1 : 0;
      progressMade.notify_all();
    };
    try
    {
      estimate(worker, s, c);
    }
    catch (...)
    {
      count(true);
      throw;
    }
    count(false);
  };

  PhaseCorrectionReferenceFile::MemoryWrite write(reference);
  blitz::Array<float, 1> snr(std::max(channels, 0));
  blitz::Array<int, 1> maximumSnrChannels(std::max(slices, 0));
  int joined = 0;
  auto const join = [&](int s)
  {
    blitz::Array<float, 2> constants(settings.yRes, std::max(channels, 0),
                                     blitz::ColumnMajorArray<2>());
    for (int c = 0; c < channels; ++c)
    {
      ReferenceFrameEstimator::Estimate const& result =
          results[static_cast<std::size_t>(s * channels + c)];
      reference.LinearCoefficients(result.linear, static_cast<unsigned int>(s),
                                   static_cast<unsigned int>(c));
      reference.ConstantCoefficients(result.constant, static_cast<unsigned int>(s),
                                     static_cast<unsigned int>(c));
      constants(blitz::Range::all(), c) = result.constant;
      snr(c) = result.snr;
    }
    if (settings.phaseAlignment)
    {
      NearestNeighborStaticPhaseCorrection::PhaseAlignment(constants, 1);
      for (int c = 0; c < channels; ++c)
      {
        blitz::Array<float, 1> column(settings.yRes);
        column = constants(blitz::Range::all(), c);
        reference.ConstantCoefficients(column, static_cast<unsigned int>(s),
                                       static_cast<unsigned int>(c));
      }
    }
    maximumSnrChannels(s) = channels > 0 ? MDArray::FindMaxPosition<float>(snr) : 0;
    write.AddSlice(static_cast<unsigned int>(s));
  };
  // Joins the complete slices in order; with wait, waits for the next one. False once a slice
  // failed: the pool tells why.
  auto const joinComplete = [&](bool wait)
  {
    while (joined < slices)
    {
      std::size_t const next = static_cast<std::size_t>(joined);
      {
        std::unique_lock<std::mutex> guard(progressLock);
        if (wait)
        {
          progressMade.wait(guard,
                            [&] { return channelsLeft[next] == 0 || sliceFailed[next] != 0; });
        }
        if (sliceFailed[next] != 0)
        {
          return false;
        }
        if (channelsLeft[next] != 0)
        {
          return true;
        }
      }
      join(joined);
      ++joined;
    }
    return true;
  };

  // Declared after everything its jobs use: when this thread leaves by an exception (a signal,
  // a failed join), the pool waits for the running jobs before any of it goes.
  ExportPool pool(threadCount);
  for (int s = 0; s < slices; ++s)
  {
    for (int c = 0; c < channels; ++c)
    {
      ThrowIfInterrupted();
      // One write per line: the trace printer's thread writes to standard output as well.
      std::cout << ("Processing Slice " + std::to_string(s) + " : Channel " + std::to_string(c) +
                    '\n')
                << std::flush;
      if (!pool.Submit([&estimateAndCount, s, c](unsigned int w) { estimateAndCount(w, s, c); }))
      {
        pool.Finish();
      }
    }
    joinComplete(false);
  }
  // With one thread the estimates ran as they were submitted; with more, the slices still
  // running are joined as they complete.
  if (pool.Threads() > 1)
  {
    joinComplete(true);
  }
  pool.Finish();
  // Every estimate has succeeded here: the slices not joined yet are.
  joinComplete(false);

  reference.MaximumSnrChannels(maximumSnrChannels);
  ThrowIfInterrupted();
  write.Commit();
}

}  // namespace Epi
}  // namespace VoRecon
