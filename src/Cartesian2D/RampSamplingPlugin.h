// Regridding of ramp-sampled EPI readouts onto the interpolated readout grid: one complex
// matrix product of the kernel with the whole frame.
#pragma once

#include <complex>

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

class RampSamplingKernel;

// Enabled exactly when built with a kernel. The output buffer is sized once and rewritten by
// every call, so one object serves one caller at a time.
class RampSamplingPlugin
{
public:
  // Disabled, sizes 0.
  RampSamplingPlugin();
  // Reads "AcquiredYRes", "VrgfInterpolatedXRes" and "RampSamplingEnabled" (which does not
  // decide anything: the kernel does), then takes the kernel's matrix, reading it first when
  // it was not read yet.
  RampSamplingPlugin(boost::shared_ptr<RampSamplingKernel> const& kernel,
                     VoRecon::Control::ProcessingControl const& control);
  virtual ~RampSamplingPlugin();

  // The frame (readout samples by views, any layout) regridded: a reference to the plugin's
  // own buffer, which the next call overwrites; the frame itself when disabled. A frame whose
  // shape does not fit the kernel and the buffer is refused, and the buffer keeps its values.
  virtual blitz::Array<std::complex<float>, 2> const& ApplyRampSampling(
      blitz::Array<std::complex<float>, 2> const& imageToResample);
  // The same regridding written straight into `target` (a plane of a larger array, say),
  // which must have the regridded extents and be stored contiguously in column-major order;
  // the frame copied there when disabled. Anything else is refused and `target` unchanged.
  void ApplyRampSampling(blitz::Array<std::complex<float>, 2> const& imageToResample,
                         blitz::Array<std::complex<float>, 2>& target);

  int InterpolatedXRes() const { return myInterpolatedXRes; }
  bool IsEnabled() const { return myEnabled; }

  // The shape check that every product runs first.
  void ValidateMatrixShapes(blitz::Array<std::complex<float>, 2> const& imageToResample) const;

private:
  boost::shared_ptr<RampSamplingKernel> myRampSamplingKernel;
  blitz::Array<std::complex<float>, 2> myResampledImage;
  blitz::Array<std::complex<float>, 2> myRampSamplingKernelMatrix;
  int myAcquiredYRes;
  int myInterpolatedXRes;
  bool myEnabled;
};

}  // namespace VoRecon
