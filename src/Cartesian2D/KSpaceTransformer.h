// The k-space transform of the two-dimensional Cartesian reconstruction: one slice of k-space
// is zero-filled, filtered and inverse-transformed to a complex image in two stages, with
// homodyne partial-Fourier reconstruction as the second stage of partly sampled data.
#pragma once

#include "Cartesian2D/Homodyne.h"
#include "Cartesian2D/KSpaceFilter.h"
#include "Math/Transformer.h"

#include <blitz/array.h>
#include <boost/noncopyable.hpp>
#include <boost/scoped_ptr.hpp>

#include <complex>

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Cartesian2D
{

// Dimension 0 is x (readout, kx), dimension 1 y (phase encoding, ky), for k-space and images
// alike. The filter goes into the first stage; the stage order follows the partial-Fourier
// switches and the shape. The caller gives the images their extents; lines are centred into
// the transform lengths and out of them. One thread at a time.
class KSpaceTransformer : private boost::noncopyable
{
public:
  typedef std::complex<float> Complex;

  // A one-dimensional unnormalised inverse transform of fixed length, run on strided lines.
  class Transformer
  {
  public:
    explicit Transformer(int size);

    // Centres the input line into the transform (each taken element multiplied by the weight
    // of the same index), transforms, and centres the result into the output line.
    void Execute(blitz::Array<Complex, 1>& out, blitz::Array<Complex, 1> const& in,
                 blitz::Array<Complex, 1> const& weights) const;
    void Execute(blitz::Array<Complex, 1>& out, blitz::Array<Complex, 1> const& in) const;

    int Length() const { return myTransformer.Length(); }

  private:
    VoMath::Transformer<VoMath::TransformDirection::Inverse, Complex,
                        VoMath::TransformScheme::Estimate, Complex>
        myTransformer;
  };

  // Transform lengths "TransformXRes" and "TransformYRes".
  explicit KSpaceTransformer(Control::ProcessingControl const& control);
  // Transform lengths given.
  KSpaceTransformer(Control::ProcessingControl const& control, int xSize, int ySize);
  // Fermi settings given; the rational scaling factor read only when asked for.
  KSpaceTransformer(Control::ProcessingControl const& control, float fermiWidth, float fermiRadius,
                    float fermiEccentricity, bool useRationalScalingFactor);
  virtual ~KSpaceTransformer();

  // Makes the homodyne reconstructor of half-NEX (preferred) or half-echo data; nothing for
  // fully sampled data.
  void InitializeHomodyne(Control::ProcessingControl const& control);

  // One slice into one image (zero fill, half-echo centre estimate, filter, two stages in the
  // chosen order, flip along y when asked).
  void Apply(blitz::Array<Complex, 2>& image, blitz::Array<Complex, 2> const& kSpace, bool flip);
  // One slice into the homodyne high-pass and low-pass images; throws the recon exception
  // "Homodyne not enabled. Invalid function." without a homodyne reconstructor.
  void Apply(blitz::Array<Complex, 2>& image, blitz::Array<Complex, 2>& lowPassImage,
             blitz::Array<Complex, 2> const& kSpace, bool flip);
  // Sets the homodyne centre of the reconstructor and the filter, when there is a
  // reconstructor.
  void CenterToEdge(int center);

protected:
  // X stage (filtered) then Y stage, homodyne or plain; the retrospective phase correction
  // between them when switched on.
  void ApplyXY(blitz::Array<Complex, 2>& image, blitz::Array<Complex, 2> const& kSpace,
               blitz::Array<Complex, 2> const& filter) const;
  void ApplyXY(blitz::Array<Complex, 2>& image, blitz::Array<Complex, 2>& lowPassImage,
               blitz::Array<Complex, 2> const& kSpace,
               blitz::Array<Complex, 2> const& filter) const;
  // Y stage (filtered) then X stage, homodyne or plain.
  void ApplyYX(blitz::Array<Complex, 2>& image, blitz::Array<Complex, 2> const& kSpace,
               blitz::Array<Complex, 2> const& filter) const;
  void ApplyYX(blitz::Array<Complex, 2>& image, blitz::Array<Complex, 2>& lowPassImage,
               blitz::Array<Complex, 2> const& kSpace,
               blitz::Array<Complex, 2> const& filter) const;
  // The second stage along the dimension (1: y lines, 0: x lines) from the first stage's
  // intermediate: with that transform skipped the intermediate alone (moved into the image
  // when the k-space has more lines than the image), else homodyne or the plain transform.
  void ApplySecondStage(blitz::Array<Complex, 2>& image,
                        blitz::Array<Complex, 2> const& intermediate,
                        blitz::Array<Complex, 2> const& kSpace, int dimension) const;
  // The first stages: every line of the k-space along one dimension, weighted by the filter,
  // into the intermediate; that is a view of the image's centre columns (rows) when the
  // k-space has no more lines than the image, else an array of its own.
  void ApplyX(blitz::Array<Complex, 2>& intermediate, blitz::Array<Complex, 2> const& image,
              blitz::Array<Complex, 2> const& kSpace, blitz::Array<Complex, 2> const& filter) const;
  void ApplyY(blitz::Array<Complex, 2>& intermediate, blitz::Array<Complex, 2> const& image,
              blitz::Array<Complex, 2> const& kSpace, blitz::Array<Complex, 2> const& filter) const;
  // The k-space placed at the zero-fill offset in the zero-filled extents. A negative
  // zero-filled extent is refused with a recon exception.
  void ZerofillKSpace(blitz::Array<Complex, 2>& zerofilled,
                      blitz::Array<Complex, 2> const& kSpace) const;

  blitz::Array<float, 2> myRetroPcCoefficients;
  boost::scoped_ptr<Homodyne> myHomodyne;
  KSpaceFilter myKSpaceFilter;
  Transformer myXTransformer;
  Transformer myYTransformer;
  int myZerofilledXRes;
  int myZerofilledYRes;
  int myZerofillXOffset;
  int myZerofillYOffset;
  int myHomodyneCenter;
  bool myZeroFillPartialKx;
  bool myZeroFillPartialKy;
  bool myHalfNex;
  bool myHalfEcho;
  bool mySkipXTransform;
  bool mySkipYTransform;
  // Nothing switches it on: the coefficients between the stages are a hook for callers.
  bool myRetroPcEnabled;
};

}  // namespace Cartesian2D
}  // namespace VoRecon
