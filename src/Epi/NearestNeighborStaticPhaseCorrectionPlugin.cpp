#include "Epi/NearestNeighborStaticPhaseCorrectionPlugin.h"

#include "Arrays/Fourier.h"
#include "Control/ProcessingControl.h"
#include "Epi/EpiException.h"
#include "Epi/NearestNeighborStaticPhaseCorrection.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

using ComplexFrame = blitz::Array<std::complex<float>, 2>;

// Visits every element of the frame with its readout index, through the storage when it is
// column-major and contiguous, else by index.
template <class Visit>
void ForEach(ComplexFrame& frame, Visit visit)
{
  int const samples = frame.extent(0);
  int const views = frame.extent(1);
  if (frame.stride(0) == 1 && frame.stride(1) == samples)
  {
    std::complex<float>* z = frame.data();
    for (int y = 0; y < views; ++y, z += samples)
    {
      for (int x = 0; x < samples; ++x)
      {
        visit(z[x], x, y);
      }
    }
    return;
  }
  int const x0 = frame.lbound(0);
  int const y0 = frame.lbound(1);
  for (int y = 0; y < views; ++y)
  {
    for (int x = 0; x < samples; ++x)
    {
      visit(frame(x0 + x, y0 + y), x, y);
    }
  }
}

// Negates every element of even readout index, in every view.
void Chop(ComplexFrame& frame)
{
  ForEach(frame,
          [](std::complex<float>& z, int x, int)
          {
            if (x % 2 == 0)
            {
              z = std::complex<float>(-z.real(), -z.imag());
            }
          });
}

}  // namespace

NearestNeighborStaticPhaseCorrectionPlugin::NearestNeighborStaticPhaseCorrectionPlugin(
    VoRecon::Control::ProcessingControl const& control)
    : PhaseCorrectionPluginBase(control),
      myApplyPhaseCorrectionWeight(control.Value<bool>("ApplyPhaseCorrectionWeight")),
      myUseProjectionViewForPhaseCorrection(
          control.Value<bool>("UseProjectionViewForPhaseCorrection"))
{
}

NearestNeighborStaticPhaseCorrectionPlugin::NearestNeighborStaticPhaseCorrectionPlugin(
    int xRes, int yRes, bool applyPhaseCorrectionWeight, bool useProjectionViewForPhaseCorrection)
    : PhaseCorrectionPluginBase(static_cast<unsigned int>(xRes), static_cast<unsigned int>(yRes)),
      myApplyPhaseCorrectionWeight(applyPhaseCorrectionWeight),
      myUseProjectionViewForPhaseCorrection(useProjectionViewForPhaseCorrection)
{
}

NearestNeighborStaticPhaseCorrectionPlugin::~NearestNeighborStaticPhaseCorrectionPlugin() {}

void NearestNeighborStaticPhaseCorrectionPlugin::ComputeNearestNeighborStaticCoefficients(
    blitz::Array<float, 1>& linearCoefs, blitz::Array<float, 1>& constantCoefs,
    ComplexFrame const& data, int numShots) const
{
  NearestNeighborStaticPhaseCorrection::ComputePhaseCorrectionCoefficients(
      linearCoefs, constantCoefs, data, numShots, myApplyPhaseCorrectionWeight,
      myUseProjectionViewForPhaseCorrection);
}

void NearestNeighborStaticPhaseCorrectionPlugin::ApplyPhaseCorrection(
    ComplexFrame& frame, blitz::Array<float, 1> const& linearCoefs,
    blitz::Array<float, 1> const& constantCoefs)
{
  int const samples = myPhaseCorrectionMap.extent(0);
  int const views = myPhaseCorrectionMap.extent(1);
  if (frame.extent(0) != samples || frame.extent(1) != views)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Phase correction of a frame of %d readout samples by %d views with a "
                         "map of %d by %d is refused.",
                         frame.extent(0), frame.extent(1), samples, views, false);
  }
  ComplexFrame const& map = ComputePhaseCorrectionMapFromCoefficients(linearCoefs, constantCoefs);

  Chop(frame);
  MDArray::Fourier::Ifft<float, 2>(frame, 0);
  std::complex<float> const* m = map.data();  // column-major and contiguous
  ForEach(frame,
          [m, samples](std::complex<float>& z, int x, int y)
          {
            std::complex<float> const w = m[x + samples * y];
            z = std::complex<float>(z.real() * w.real() - z.imag() * w.imag(),
                                    z.real() * w.imag() + z.imag() * w.real());
          });
  MDArray::Fourier::Fft<float, 2>(frame, 0);
  // The second chop and the division by X in one pass; negating first and dividing after
  // gives the same bits as the two steps apart.
  float const scale = static_cast<float>(samples);
  ForEach(frame,
          [scale](std::complex<float>& z, int x, int)
          {
            float const sign = x % 2 == 0 ? -1.0f : 1.0f;
            z = std::complex<float>((sign * z.real()) / scale, (sign * z.imag()) / scale);
          });
}

}  // namespace Epi
}  // namespace VoRecon
