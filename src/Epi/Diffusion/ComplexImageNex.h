// Complex averaging of the repeated acquisitions (NEX) of one diffusion-weighted EPI slice:
// each average's image has the phase of its low-resolution image (the k-space weighted by a
// Gaussian window on the k-space peak) removed before the images are summed; the sum goes back
// to k-space divided by the number of averages, cropped to the acquired lines.
#pragma once

#include <complex>

#include <blitz/array.h>

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Epi
{
namespace Diffusion
{

// Arrays are column-major, indexed (readout sample, phase-encoding line) from 0; X is
// "VrgfInterpolatedXRes", Yfull the full matrix's lines (2 ("AcquiredYRes" - "HomodyneCenter")
// with "Homodyne", "ZerofilledYRes" with "ZeroFillPartialKy", else "AcquiredYRes").
class ComplexImageNex
{
public:
  // The filter fraction is "ComplexNexFilterParam" when the control holds a positive one, else
  // 0.125. A full matrix with no sample or no line, or fewer lines than "AcquiredYRes", is
  // refused.
  explicit ComplexImageNex(VoRecon::Control::ProcessingControl const& control);
  // The filter fraction as given.
  ComplexImageNex(VoRecon::Control::ProcessingControl const& control, float filterParam);
  ~ComplexImageNex();

  // Zeroes the sum and the count; the window stays.
  void Reset();
  // Adds the phase-corrected image of one average's k-space (X samples by 1 to Yfull lines,
  // any other shape refused); the input is not changed.
  void ProcessAndAccumulate(blitz::Array<std::complex<float>, 2> const& kspace);
  // The sum in k-space divided by the count (by 1 for none), lines 0 to "AcquiredYRes" - 1, as
  // a view sharing the object's storage; converts the sum in place.
  blitz::Array<std::complex<float>, 2> CombinedKSpace();

  // Multiplies element (i0, i1) by (-1)^(i0 + i1) in place.
  void ChopToCenterTransform(blitz::Array<std::complex<float>, 2> const& data) const;

  float FilterParam() const { return myFilterParam; }
  int FullyAcquiredYRes() const { return myFullyAcquiredYRes; }
  int NexCount() const { return myNexCount; }
  blitz::Array<float, 2> const& Filter() const { return myFilter; }
  blitz::TinyVector<int, 2> const& FilterCenter() const { return myFilterCenter; }

private:
  void Construct(VoRecon::Control::ProcessingControl const& control);
  void DetermineFullyAcquiredYRes(VoRecon::Control::ProcessingControl const& control);
  void InitializeWorkspace(blitz::Array<std::complex<float>, 2> const& kspace);
  void ComputeCenteredGaussianFilter(blitz::Array<std::complex<float>, 2> const& kspace);
  // Chop, inverse transform, chop and division by the element count.
  void ToImage(blitz::Array<std::complex<float>, 2>& data) const;

  blitz::TinyVector<int, 2> myFilterCenter;
  blitz::Array<float, 2> myFilter;
  blitz::Array<float, 2> myMagnitude;
  blitz::Array<float, 2> myLowResPhase;
  blitz::Array<std::complex<float>, 2> myLowResImage;
  blitz::Array<std::complex<float>, 2> myImage;
  blitz::Array<std::complex<float>, 2> myAccumulator;
  int myAcquiredYRes;
  float myFilterParam;
  int myNexCount;
  int myFullyAcquiredYRes;
  // Whether the window holds values yet: the first peak generates it wherever it lies.
  bool myFilterGenerated;
};

}  // namespace Diffusion
}  // namespace Epi
}  // namespace VoRecon
