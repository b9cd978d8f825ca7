/*
 * Averages the repeated acquisitions of one slice in the image domain after removing each one's
 * slowly varying phase. ProcessAndAccumulate checks the shape and lays the k-space into the first
 * lines of a zeroed full matrix. It weights a copy with a Gaussian window centred on the magnitude
 * peak, transforms both to images, rotates the full image by the negative phase of the windowed
 * one and adds it to the sum. CombinedKSpace transforms the sum back in place, divides it by the
 * count and crops it. The sum persists across calls, so the order is Reset, ProcessAndAccumulate
 * for each average, CombinedKSpace, then Reset again before reuse.
 */
#include "Epi/Diffusion/ComplexImageNex.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "Arrays/Fourier.h"
#include "Common/ReconException.h"
#include "Control/ParamKey.h"
#include "Control/ProcessingControl.h"
#include "Core/Windows.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{
namespace Diffusion
{

namespace
{

typedef std::complex<float> Complex;

float const DefaultFilterParam = 0.125f;

// Tests presence first, so the optional parameter is read with ValueStrict only when its entry
// exists.
bool Holds(VoRecon::Control::ProcessingControl const& control, std::string const& name)
{
  return control.Collection().Entries().count(VoRecon::Control::ParamKey(name)) != 0;
}

}  // namespace

ComplexImageNex::ComplexImageNex(VoRecon::Control::ProcessingControl const& control)
    : myFilterCenter(0, 0),
      myFilter(blitz::ColumnMajorArray<2>()),
      myMagnitude(blitz::ColumnMajorArray<2>()),
      myLowResPhase(blitz::ColumnMajorArray<2>()),
      myLowResImage(blitz::ColumnMajorArray<2>()),
      myImage(blitz::ColumnMajorArray<2>()),
      myAccumulator(blitz::ColumnMajorArray<2>()),
      myAcquiredYRes(control.ValueStrict<int>("AcquiredYRes")),
      myFilterParam(0.0f),
      myNexCount(0),
      myFullyAcquiredYRes(0),
      myFilterGenerated(false)
{
  myFilterParam = DefaultFilterParam;
  if (Holds(control, "ComplexNexFilterParam"))
  {
    float const value = control.ValueStrict<float>("ComplexNexFilterParam");
    if (value > 0.0f)
    {
      myFilterParam = value;
    }
  }
  Construct(control);
}

ComplexImageNex::ComplexImageNex(VoRecon::Control::ProcessingControl const& control,
                                 float filterParam)
    : myFilterCenter(0, 0),
      myFilter(blitz::ColumnMajorArray<2>()),
      myMagnitude(blitz::ColumnMajorArray<2>()),
      myLowResPhase(blitz::ColumnMajorArray<2>()),
      myLowResImage(blitz::ColumnMajorArray<2>()),
      myImage(blitz::ColumnMajorArray<2>()),
      myAccumulator(blitz::ColumnMajorArray<2>()),
      myAcquiredYRes(control.ValueStrict<int>("AcquiredYRes")),
      myFilterParam(filterParam),
      myNexCount(0),
      myFullyAcquiredYRes(0),
      myFilterGenerated(false)
{
  Construct(control);
}

ComplexImageNex::~ComplexImageNex() {}

void ComplexImageNex::Construct(VoRecon::Control::ProcessingControl const& control)
{
  // Must run before the check below, which compares the acquired lines with the full matrix.
  DetermineFullyAcquiredYRes(control);
  myFilterCenter = 0, 0;
  int const x = control.ValueStrict<int>("VrgfInterpolatedXRes");
  // Every work array is X by Yfull, so the acquired lines must fit within Yfull.
  if (x < 1 || myFullyAcquiredYRes < 1 || myAcquiredYRes < 1 ||
      myAcquiredYRes > myFullyAcquiredYRes)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Complex averaging needs a full matrix of at least one sample and the "
                         "%d acquired lines: %d x %d cannot hold them.",
                         myAcquiredYRes, x, myFullyAcquiredYRes, false);
  }
  // The accumulator and magnitude arrays stay empty here; InitializeWorkspace sizes them on the
  // first average.
  myFilter.resize(x, myFullyAcquiredYRes);
  myLowResImage.resize(x, myFullyAcquiredYRes);
  myImage.resize(x, myFullyAcquiredYRes);
  myLowResPhase.resize(x, myFullyAcquiredYRes);
}

void ComplexImageNex::DetermineFullyAcquiredYRes(VoRecon::Control::ProcessingControl const& control)
{
  if (control.ValueStrict<bool>("Homodyne"))
  {
    // Example: 60 acquired lines with HomodyneCenter 12 give 2 * 48 = 96 lines.
    myFullyAcquiredYRes =
        2 * (control.ValueStrict<int>("AcquiredYRes") - control.ValueStrict<int>("HomodyneCenter"));
  }
  else if (control.ValueStrict<bool>("ZeroFillPartialKy"))
  {
    myFullyAcquiredYRes = control.ValueStrict<int>("ZerofilledYRes");
  }
  else
  {
    myFullyAcquiredYRes = myAcquiredYRes;
  }
}

void ComplexImageNex::Reset()
{
  if (myAccumulator.numElements() > 0)
  {
    myAccumulator = Complex(0.0f, 0.0f);
  }
  myNexCount = 0;
}

void ComplexImageNex::InitializeWorkspace(blitz::Array<Complex, 2> const& kspace)
{
  if (myMagnitude.extent(0) != kspace.extent(0) || myMagnitude.extent(1) != kspace.extent(1))
  {
    myMagnitude.resize(kspace.extent(0), kspace.extent(1));
  }
  // Zeroing only on resize keeps the running sum across averages of the same shape.
  if (myAccumulator.extent(0) != myFilter.extent(0) ||
      myAccumulator.extent(1) != myFilter.extent(1))
  {
    myAccumulator.resize(myFilter.extent(0), myFilter.extent(1));
    myAccumulator = Complex(0.0f, 0.0f);
  }
}

void ComplexImageNex::ComputeCenteredGaussianFilter(blitz::Array<Complex, 2> const& kspace)
{
  // Magnitudes are stored from index 0 whatever the input's lower bounds; the strict comparison
  // keeps the first of equal maxima.
  int const n0 = kspace.extent(0);
  int const n1 = kspace.extent(1);
  int const b0 = kspace.lbound(0);
  int const b1 = kspace.lbound(1);
  blitz::TinyVector<int, 2> peak(0, 0);
  float largest = std::numeric_limits<float>::lowest();
  for (int i0 = 0; i0 < n0; ++i0)
  {
    for (int i1 = 0; i1 < n1; ++i1)
    {
      Complex const z = kspace(b0 + i0, b1 + i1);
      float const value = std::sqrt(z.real() * z.real() + z.imag() * z.imag());
      myMagnitude(i0, i1) = value;
      if (value > largest)
      {
        largest = value;
        peak = i0, i1;
      }
    }
  }
  // A peak coordinate further than extent * fraction / 2 (truncated) from extent / 2 falls back to
  // the centre. Example: extent 128 and fraction 0.125 give limit 8 and centre 64, so a peak at 70
  // stays and one at 80 becomes 64. Acquired line i1 sits at full-matrix line i1, so both are
  // measured in the full matrix.
  for (int k = 0; k < 2; ++k)
  {
    int const extent = myFilter.extent(k);
    int const centre = extent / 2;
    int const limit = static_cast<int>(static_cast<float>(extent) * myFilterParam * 0.5f);
    if (limit < std::abs(peak(k) - centre))
    {
      peak(k) = centre;
    }
  }
  // The window is rebuilt only when its centre moves, so averages with the same peak reuse it.
  if (!myFilterGenerated || peak(0) != myFilterCenter(0) || peak(1) != myFilterCenter(1))
  {
    VoRecon::Windows::Gaussian(myFilter, myFilterParam, peak);
    myFilterCenter = peak;
    myFilterGenerated = true;
  }
}

// For an even extent the sign pattern shifts the transform's output by half the extent, so
// chopping before and after makes the array centre act as the origin in both domains.
void ComplexImageNex::ChopToCenterTransform(blitz::Array<Complex, 2> const& data) const
{
  // The handle is read-only; the elements are changed through a view of the same storage.
  blitz::Array<Complex, 2> view(data);
  for (int i1 = 0; i1 < view.extent(1); ++i1)
  {
    for (int i0 = 0; i0 < view.extent(0); ++i0)
    {
      if ((i0 + i1) % 2 != 0)
      {
        Complex& z = view(view.lbound(0) + i0, view.lbound(1) + i1);
        z = -z;
      }
    }
  }
}

void ComplexImageNex::ToImage(blitz::Array<Complex, 2>& data) const
{
  // The count covers the whole X by Yfull matrix, zero-filled lines included.
  float const count = static_cast<float>(data.numElements());
  ChopToCenterTransform(data);
  MDArray::Fourier::Ifft<float, 2>(data);
  ChopToCenterTransform(data);
  data /= count;
}

void ComplexImageNex::ProcessAndAccumulate(blitz::Array<Complex, 2> const& kspace)
{
  int const lines = kspace.extent(1);
  // Fewer lines than Yfull are allowed; the remaining lines stay zero from the fills below.
  if (kspace.extent(0) != myFilter.extent(0) || lines < 1 || lines > myFilter.extent(1))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Complex averaging takes k-space of %d samples by 1 to %d lines, not "
                         "%d x %d.",
                         myFilter.extent(0), myFilter.extent(1), kspace.extent(0), lines, false);
  }
  InitializeWorkspace(kspace);
  ComputeCenteredGaussianFilter(kspace);
  int const n0 = kspace.extent(0);
  int const b0 = kspace.lbound(0);
  int const b1 = kspace.lbound(1);
  // Cleared on each call, so lines past this average's count carry nothing from an earlier one.
  myLowResImage = Complex(0.0f, 0.0f);
  myImage = Complex(0.0f, 0.0f);
  for (int i1 = 0; i1 < lines; ++i1)
  {
    for (int i0 = 0; i0 < n0; ++i0)
    {
      Complex const z = kspace(b0 + i0, b1 + i1);
      myLowResImage(i0, i1) = myFilter(i0, i1) * z;
      myImage(i0, i1) = z;
    }
  }
  ToImage(myLowResImage);
  ToImage(myImage);
  for (int i1 = 0; i1 < myImage.extent(1); ++i1)
  {
    for (int i0 = 0; i0 < myImage.extent(0); ++i0)
    {
      Complex const low = myLowResImage(i0, i1);
      // atan2 gives 0 where the low-resolution image is exactly zero, so such pixels are added
      // unrotated.
      float const phase = std::atan2(low.imag(), low.real());
      myLowResPhase(i0, i1) = phase;
      // This leaves each image's smooth phase at zero, so averages that differ only in that phase
      // add instead of partly cancelling.
      myImage(i0, i1) *= std::exp(Complex(0.0f, -phase));
      myAccumulator(i0, i1) += myImage(i0, i1);
    }
  }
  ++myNexCount;
}

blitz::Array<Complex, 2> ComplexImageNex::CombinedKSpace()
{
  if (myAccumulator.numElements() == 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Complex averaging has no average to combine: no k-space was processed.",
                         false);
  }
  // The sum is replaced by its k-space, so a second call would transform it again.
  ChopToCenterTransform(myAccumulator);
  MDArray::Fourier::Fft<float, 2>(myAccumulator);
  ChopToCenterTransform(myAccumulator);
  // With no averages since Reset the division is by 1, leaving the zeroed sum.
  myAccumulator /= static_cast<float>(myNexCount < 1 ? 1 : myNexCount);
  return myAccumulator(blitz::Range::all(), blitz::Range(0, myAcquiredYRes - 1));
}

}  // namespace Diffusion
}  // namespace Epi
}  // namespace VoRecon
