/*
 * Regrids a frame of acquired readout samples by views through one matrix product with the kernel.
 * K (interpolated by acquired) times the frame (acquired by views) gives an interpolated-by-views
 * result. Construction reads the extents from the control and enables the plugin only when a
 * kernel is given. It then sizes the plugin's own buffer, makes sure the kernel has been read, and
 * shares the kernel's matrix. Both apply methods check the shapes before the product. One writes
 * into the buffer and returns it; the other writes into the caller's array. A disabled plugin
 * passes the frame through unchanged.
 */
#include "Cartesian2D/RampSamplingPlugin.h"

#include "Arrays/Contiguous.h"
#include "Arrays/MatrixProduct.h"
#include "Cartesian2D/RampSamplingKernel.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

using ReconException = VoSystem::CommonExceptionBaseT<VoRecon::ReconExceptionInfo>;
using ComplexFrame = blitz::Array<std::complex<float>, 2>;

}  // namespace

RampSamplingPlugin::RampSamplingPlugin()
    : myResampledImage(blitz::ColumnMajorArray<2>()),
      myRampSamplingKernelMatrix(blitz::ColumnMajorArray<2>()),
      myAcquiredYRes(0),
      myInterpolatedXRes(0),
      myEnabled(false)
{
}

RampSamplingPlugin::RampSamplingPlugin(boost::shared_ptr<RampSamplingKernel> const& kernel,
                                       VoRecon::Control::ProcessingControl const& control)
    : myRampSamplingKernel(kernel),
      myResampledImage(blitz::ColumnMajorArray<2>()),
      myRampSamplingKernelMatrix(blitz::ColumnMajorArray<2>()),
      myAcquiredYRes(control.Value<int>("AcquiredYRes")),
      myInterpolatedXRes(control.Value<int>("VrgfInterpolatedXRes")),
      myEnabled(false)
{
  control.Value<bool>("RampSamplingEnabled");  // must be present, decides nothing
  // With no kernel the plugin stays disabled and its buffer empty, though the two extents read
  // from the control are kept.
  if (!myRampSamplingKernel)
  {
    return;
  }
  // Negative extents are refused only when a kernel is given, before anything is sized.
  if (myInterpolatedXRes < 0 || myAcquiredYRes < 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Ramp sampling cannot produce %d interpolated points by %d views.",
                         myInterpolatedXRes, myAcquiredYRes, false);
  }
  myEnabled = true;
  // The buffer takes its extents from the control, not from the kernel. A kernel whose row count
  // differs is caught at the first apply by ValidateMatrixShapes.
  myResampledImage.resize(myInterpolatedXRes, myAcquiredYRes);
  if (!myRampSamplingKernel->ReadOnce())
  {
    myRampSamplingKernel->LatestValue();
  }
  // The matrix array refers to the kernel's cached storage; no elements are copied.
  myRampSamplingKernelMatrix.reference(myRampSamplingKernel->CurrentMatrix());
}

RampSamplingPlugin::~RampSamplingPlugin()
{
  myRampSamplingKernelMatrix.free();
  myResampledImage.free();
  myRampSamplingKernel.reset();
}

void RampSamplingPlugin::ValidateMatrixShapes(ComplexFrame const& imageToResample) const
{
  // All three extents must agree. For example, a 256 by 128 kernel needs a frame of 128 samples by
  // AcquiredYRes views and a buffer of 256 by AcquiredYRes.
  if (myRampSamplingKernelMatrix.extent(0) != myResampledImage.extent(0) ||
      imageToResample.extent(1) != myResampledImage.extent(1) ||
      myRampSamplingKernelMatrix.extent(1) != imageToResample.extent(0))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Matrix size mismatch for ramp sampling. myRampSamplingKernelMatrix.firstDim=%d "
        "myResampledImage.firstDim=%d : imageToResample.secondDim=%d "
        "myResampledImage.secondDim=%d : myRampSamplingKernelMatrix.secondDim=%d "
        "imageToResample.firstDim=%d",
        myRampSamplingKernelMatrix.extent(0), myResampledImage.extent(0), imageToResample.extent(1),
        myResampledImage.extent(1), myRampSamplingKernelMatrix.extent(1), imageToResample.extent(0),
        true);
  }
}

ComplexFrame const& RampSamplingPlugin::ApplyRampSampling(ComplexFrame const& imageToResample)
{
  if (!myEnabled)
  {
    return imageToResample;
  }
  ValidateMatrixShapes(imageToResample);
  // The product overwrites the whole buffer, so the frame returned by the previous call is lost.
  MDArray::Multiply<std::complex<float>>(myResampledImage, myRampSamplingKernelMatrix,
                                         imageToResample);
  return myResampledImage;
}

void RampSamplingPlugin::ApplyRampSampling(ComplexFrame const& imageToResample,
                                           ComplexFrame& target)
{
  if (myEnabled)
  {
    ValidateMatrixShapes(imageToResample);
  }
  // x is the row count that target must have: the kernel's interpolated rows when enabled, the
  // frame's own rows when disabled.
  int const x = myEnabled ? myResampledImage.extent(0) : imageToResample.extent(0);
  // A strided or non-contiguous target is refused here, before anything is written into it.
  if (target.extent(0) != x || target.extent(1) != imageToResample.extent(1) ||
      !MDArray::IsContiguous(target))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Ramp sampling into an array of %d x %d elements that is not a "
                         "contiguous column-major array of %d x %d is refused.",
                         target.extent(0), target.extent(1), x, imageToResample.extent(1), false);
  }
  if (!myEnabled)
  {
    // The elements are copied into target's own storage, not shared with the frame.
    target = imageToResample;
    return;
  }
  // The product goes straight into target, and the plugin's buffer is left untouched.
  MDArray::Multiply<std::complex<float>>(target, myRampSamplingKernelMatrix, imageToResample);
}

}  // namespace VoRecon
