// The complex k-space filter of the two-dimensional Cartesian transform: a Fermi window placed
// for the acquisition's partial-Fourier mode, times a shift-and-chop phase ramp and the
// rational scaling factor, with blanked x edges; generated per shape and cached.
#pragma once

#include <complex>

#include <blitz/array.h>
#include <boost/noncopyable.hpp>

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Cartesian2D
{

class KSpaceTransformer;

// Settings are read once at construction. One cached filter per sign of the half-sample y
// offset, regenerated when the requested shape or the homodyne centre changes. Dimension 0 is
// x (readout), dimension 1 y (phase encoding). One thread at a time.
class KSpaceFilter : private boost::noncopyable
{
public:
  typedef std::complex<float> Complex;

  // How the Fermi window is placed and scaled. The numbers are stored as they stand.
  enum FilterMode : int
  {
    HalfNexData = 1345,
    HalfEchoData = 5683,
    ThreeQuarterNexData = 2345,
    FullData = 8439
  };

  // Reads the mode, "FermiWidth", "FermiRadius", "FermiEccentricity", "RationalScalingFactor",
  // then the shifts, transform sizes, blanking, homodyne centre, Wiener settings and switches.
  explicit KSpaceFilter(Control::ProcessingControl const& control);
  // The Fermi settings given; "RationalScalingFactor" read only when asked for (else 1).
  KSpaceFilter(Control::ProcessingControl const& control, float fermiWidth, float fermiRadius,
               float fermiEccentricity, bool useRationalScalingFactor);

  // The mode that "HalfNex", "HalfEcho" and "ThreeQuarterNexData" (read in this order, up to
  // the first that is true) select.
  static int GetMode(Control::ProcessingControl const& control);

  // The cached filter of the shape, generated first when the shape or the homodyne centre
  // changed since the last generation. The reference stays valid with the filter object.
  blitz::Array<Complex, 2> const& Data(blitz::TinyVector<int, 2> const& shape,
                                       bool negativeHalfPixelShift);
  // Multiplies the k-space by the filter of its shape, in place.
  void Apply(blitz::Array<Complex, 2>& kspace, bool negativeHalfPixelShift);

  // Fills the filter of the array's extents from the settings. Settings that leave the
  // placed window without samples (a half-NEX centre at or beyond the y extent, a half-echo
  // window shifted before its start) are refused with a recon exception before anything is
  // written.
  void GenerateFilter(blitz::Array<Complex, 2>& filter, bool negativeHalfPixelShift) const;

  // Weights the ky lines of three-quarter-NEX data (about 2 where the mirror line is missing,
  // about 1 elsewhere, rolling off at the end). Changes the window's elements in place.
  static void ApplyThreeQuarterNexScale(blitz::Array<float, 2> const& window);
  // Multiplies each ky line by the Wiener-type factor of its echo's T2 decay, in place.
  static void ApplyWienerFilterModification(blitz::Array<float, 2> const& window, int offset,
                                            float echoSpacing, float t2, float a, float b);

  int Mode() const { return myMode; }
  int HomodyneCenter() const { return myHomodyneCenter; }

protected:
  // The owning transformer sets the homodyne centre directly.
  friend class KSpaceTransformer;

  blitz::Array<Complex, 2>& Cache(bool negativeHalfPixelShift);

  blitz::Array<Complex, 2> myFilter;
  blitz::Array<Complex, 2> myNegativeShiftFilter;
  int myMode;
  float myFermiWidth;
  float myFermiRadius;
  float myFermiEccentricity;
  float myRationalScalingFactor;
  float myFrequencyShift;
  float myPhaseShift;
  int myTransformXRes;
  int myTransformYRes;
  int myBlankPointsLeft;
  int myBlankPointsRight;
  int myHomodyneCenter;
  // The homodyne centre of the last generation, for both caches.
  int myFilterHomodyneCenter;
  int myWienerFilterOffset;
  float myWienerFilterEchoSpacing;
  float myWienerFilterT2;
  float myWienerFilterA;
  float myWienerFilterB;
  bool myChopX;
  bool myChopY;
  bool mySkipFermiFilter;
  bool mySkipPhaseShiftFilter;
  bool mySkipTransformAndRationalScaling;
  bool myWienerFilterEnabled;

private:
  // The window of the filter's extents: the placed Fermi window, scaled for the mode, or ones.
  void FillWindow(blitz::Array<float, 2>& window) const;
};

}  // namespace Cartesian2D
}  // namespace VoRecon
