/*
 * Builds the correction plugin on the base's phasor map. The constructors size the map, refusing
 * negative extents, and then plan the readout transforms once for it. Estimation is handed to
 * NearestNeighborStaticPhaseCorrection with the plugin's two switches. Correction chops the frame,
 * inverse transforms along the readout, multiplies by the base's map, transforms forward and chops
 * again. The frame's strides decide between a flat contiguous path and an indexed one.
 */
#include "Epi/NearestNeighborStaticPhaseCorrectionPlugin.h"

#include "Arrays/Fourier.h"
#include "Control/ProcessingControl.h"
#include "Epi/EpiException.h"
#include "Epi/FramePasses.h"
#include "Epi/NearestNeighborStaticPhaseCorrection.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

using ComplexFrame = blitz::Array<std::complex<float>, 2>;

// Converts an extent for the base's unsigned constructor. A negative one is refused here, where a
// plain cast would wrap it to a huge unsigned count.
unsigned int MapExtent(int extent)
{
  if (extent < 0)
  {
    throw ReconException(VO_CODE_LOCATION, "The phase-correction map cannot have %d samples.",
                         extent, false);
  }
  return static_cast<unsigned int>(extent);
}

}  // namespace

// The base reads the map's extents from the control before the switches are read. MakeTransforms
// then relies on the map already having its final size.
NearestNeighborStaticPhaseCorrectionPlugin::NearestNeighborStaticPhaseCorrectionPlugin(
    VoRecon::Control::ProcessingControl const& control)
    : PhaseCorrectionPluginBase(control),
      myApplyPhaseCorrectionWeight(control.Value<bool>("ApplyPhaseCorrectionWeight")),
      myUseProjectionViewForPhaseCorrection(
          control.Value<bool>("UseProjectionViewForPhaseCorrection"))
{
  MakeTransforms();
}

NearestNeighborStaticPhaseCorrectionPlugin::NearestNeighborStaticPhaseCorrectionPlugin(
    int xRes, int yRes, bool applyPhaseCorrectionWeight, bool useProjectionViewForPhaseCorrection)
    : PhaseCorrectionPluginBase(MapExtent(xRes), MapExtent(yRes)),
      myApplyPhaseCorrectionWeight(applyPhaseCorrectionWeight),
      myUseProjectionViewForPhaseCorrection(useProjectionViewForPhaseCorrection)
{
  MakeTransforms();
}

// Plans both batch transforms for lines of the map's sample count, one line per view. With either
// extent zero nothing is planned and both pointers stay empty. ApplyPhaseCorrection copes with
// this only because it returns before the transforms when the map is empty.
void NearestNeighborStaticPhaseCorrectionPlugin::MakeTransforms()
{
  int const samples = myPhaseCorrectionMap.extent(0);
  int const views = myPhaseCorrectionMap.extent(1);
  if (samples > 0 && views > 0)
  {
    myInverseTransform = std::make_unique<InverseTransform>(samples, views);
    myForwardTransform = std::make_unique<ForwardTransform>(samples, views);
  }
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
  // Taken before the empty-map return and before the frame is touched. Short coefficient vectors
  // therefore throw while the frame is still unchanged. The map returned may be the one kept from
  // an earlier call with the same coefficients.
  ComplexFrame const& map = MapOfCoefficients(linearCoefs, constantCoefs);
  if (samples == 0 || views == 0)
  {
    return;
  }

  // The planned transforms and the flat passes assume column-major lines of contiguous samples,
  // that is strides 1 and samples. A transposed or sliced frame takes the indexed path instead.
  if (frame.stride(0) != 1 || frame.stride(1) != samples)
  {
    // Another layout: the same steps by index, with transforms planned for its strides.
    int const x0 = frame.lbound(0);
    int const y0 = frame.lbound(1);
    auto const each = [&](auto step)
    {
      for (int y = 0; y < views; ++y)
      {
        for (int x = 0; x < samples; ++x)
        {
          step(frame(x0 + x, y0 + y), x, y);
        }
      }
    };
    // The chop negates the even readout indices: with 4 samples, indices 0 and 2 flip sign and 1
    // and 3 keep it.
    each([](std::complex<float>& z, int x, int) { z = x % 2 == 0 ? -z : z; });
    MDArray::Fourier::Ifft<float, 2>(frame, 0);
    each([&map](std::complex<float>& z, int x, int y)
         { z = FramePasses::Product(z.real(), z.imag(), map(x, y).real(), map(x, y).imag()); });
    MDArray::Fourier::Fft<float, 2>(frame, 0);
    // The division by the readout length is folded into the second chop, so it costs no extra
    // pass.
    float const scale = static_cast<float>(samples);
    each(
        [scale](std::complex<float>& z, int x, int)
        {
          bool const even = x % 2 == 0;
          z = std::complex<float>(FramePasses::ChoppedQuotient(z.real(), even, scale),
                                  FramePasses::ChoppedQuotient(z.imag(), even, scale));
        });
    return;
  }

  // Column-major and contiguous: flat passes over the elements and the batch transforms on
  // the frame itself. In the float view, element i of a line belongs to readout index i / 2.
  float* const values = reinterpret_cast<float*>(frame.data());
  float const* const phasors = reinterpret_cast<float const*>(map.data());
  int const lineValues = 2 * samples;
  std::size_t const count = static_cast<std::size_t>(lineValues) * static_cast<std::size_t>(views);
  float const scale = static_cast<float>(samples);
  FramePasses::NegateEvenReadout(values, static_cast<std::size_t>(samples),
                                 static_cast<std::size_t>(views));
  // Both transforms work in place on the frame's own buffer.
  myInverseTransform->Execute(frame.data());
  FramePasses::MultiplyBy(values, phasors, count);
  myForwardTransform->Execute(frame.data());
  FramePasses::ChopAndDivideReadout(values, static_cast<std::size_t>(samples),
                                    static_cast<std::size_t>(views), scale);
}

}  // namespace Epi
}  // namespace VoRecon
