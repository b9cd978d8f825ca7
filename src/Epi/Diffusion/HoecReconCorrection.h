// High-order eddy-current correction of reconstructed diffusion EPI images: per phase and slice
// location the field of the phase's diffusion gradients (a polynomial in the slice's read, phase
// and slice coordinates) becomes a displacement along the phase-encoding direction; every line
// along it is resampled at the displaced positions (four-tap cubic convolution, ends repeated)
// and every pixel multiplied by the derivative of the displaced position.
#pragma once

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

class HoecReconCorrection
{
public:
  // The proton gyromagnetic ratio, hertz per gauss.
  static constexpr float GyroMagRatio = 4257.6f;

  // Reads the parameters and precomputes everything that does not depend on the image; with
  // "HoecEnabled" false only that one is read. Refused: NumPhases below 1, a fit order below 0,
  // fewer than 2 phase positions or 1 read position, parameter arrays with too few rows or
  // columns, negative basis exponents, and slice locations whose phase pixel size is 0.
  explicit HoecReconCorrection(VoRecon::Control::ProcessingControl const& control);
  ~HoecReconCorrection();

  void Initialize(VoRecon::Control::ProcessingControl const& control);
  void ObtainReadPhaseSliceAxes(VoRecon::Control::ProcessingControl const& control);
  bool NeedHoecReconCorrection(int phase) const;
  void ObtainDistortedPhaseGrid(int phase, int slice);
  void ObtainIntensityCorrectionFactor(int phase, int slice);
  void ApplyGeometryAndIntensityCorrection(blitz::Array<float, 2>& image);
  // Corrects the image (TransformXRes x TransformYRes) of a phase and slice location in place
  // when its phase needs it; an image of another size, or a phase or slice outside the scan,
  // is refused.
  void Apply(blitz::Array<float, 2>& image, int phase, int slice);

  bool Enabled() const { return myHoecEnabled; }
  int NumTerms() const { return myNumTerms; }
  float DisplacementScale() const { return myDisplacementScale; }
  blitz::Array<float, 2> const& DistortedPhaseGrid() const { return myDistortedPhaseGrid; }
  blitz::Array<float, 2> const& IntensityFactor() const { return myIntensityFactor; }
  blitz::Array<float, 2> const& PhaseAxis() const { return myPhaseAxis; }
  blitz::Array<float, 1> const& PhasePixelSize() const { return myPhasePixelSize; }
  int NumSliceLocations() const { return myNumSliceLocations; }

private:
  void Require(int phase, int slice) const;

  bool myHoecEnabled;
  int myViewOrderFlag;
  int myFitOrder;
  int myNumTerms;
  float myInPlaneAcceleration;
  float myPhaseFovCm;
  int myEchoSpacing;
  int myNumPhases;
  int myXRes;
  int myYRes;
  int myNumSliceLocations;
  blitz::Array<float, 2> myGradientAmplitudes;
  blitz::Array<float, 2> myReconCoefficients;
  blitz::Array<float, 2> myReadAxis;
  blitz::Array<float, 2> myPhaseAxis;
  blitz::Array<float, 1> mySliceAxis;
  blitz::Array<int, 2> myBasisExponents;
  bool myIsDiffusionEpi;
  float myDisplacementScale;
  blitz::Array<float, 2> myPhaseTermCoefficients;
  blitz::Array<float, 2> mySliceTermFactors;
  blitz::Array<float, 1> myPhasePixelSize;
  blitz::Array<float, 2> myDistortedPhaseGrid;
  blitz::Array<int, 1> myPhaseExponents;
  blitz::Array<int, 1> myReadExponents;
  blitz::Array<int, 1> myPhaseDerivativeExponents;
  blitz::Array<float, 2> myIntensityFactor;
  blitz::Array<float, 2> myCorrectedImage;
};

}  // namespace Diffusion
}  // namespace Epi
}  // namespace VoRecon
