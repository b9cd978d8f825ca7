/*
 * Turns each phase's diffusion gradient amplitudes into a polynomial displacement along the phase
 * direction and undoes it on reconstructed images. Initialize reads and checks the parameter
 * tables once. It precomputes per-phase term coefficients, per-location slice factors and each
 * location's read and phase axes. Apply checks the phase and location and skips phases without
 * gradients. It then fills the distorted grid and intensity factor for that pair and resamples the
 * image with them. The grid, factor and corrected image are work buffers overwritten on every
 * call, so ApplyGeometryAndIntensityCorrection must follow both Obtain calls for the same phase
 * and location.
 */
#include "Epi/Diffusion/HoecReconCorrection.h"

#include <cmath>
#include <limits>

#include "Arrays/Interpolation.h"
#include "Common/ReconException.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Control/ProcessingControl.h"
#include "Epi/RvControlSource.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{
namespace Diffusion
{

namespace
{

// Square-and-multiply over the bits of the exponent's magnitude; 1 for exponent 0.
float IntegerPower(float base, int exponent)
{
  // Negating exponent + 1 before adding 1 keeps the most negative int from overflowing. Example:
  // exponent 5, binary 101, multiplies base^1 by base^4, so base 2 gives 32; exponent -2 gives 1 /
  // base^2.
  unsigned int n = exponent < 0 ? static_cast<unsigned int>(-(exponent + 1)) + 1u
                                : static_cast<unsigned int>(exponent);
  float result = 1.0f;
  float factor = base;
  while (n != 0)
  {
    if ((n & 1u) != 0)
    {
      result *= factor;
    }
    factor *= factor;
    n >>= 1;
  }
  return exponent < 0 ? 1.0f / result : result;
}

// The shared data of a stored array, re-indexed from 0 in both dimensions when it is not.
template <class T>
blitz::Array<T, 2> FromZero(blitz::Array<T, 2> const& stored)
{
  // The data is shared, so the index loops from 0 below hold whatever lower bounds the control's
  // arrays carry.
  blitz::Array<T, 2> view(stored);
  view.reindexSelf(blitz::TinyVector<int, 2>(0, 0));
  return view;
}

}  // namespace

// Out-of-class definition of the static member, needed when it is odr-used before C++17.
constexpr float HoecReconCorrection::GyroMagRatio;

HoecReconCorrection::HoecReconCorrection(VoRecon::Control::ProcessingControl const& control)
    : myHoecEnabled(false),
      myViewOrderFlag(1),
      myFitOrder(3),
      myNumTerms(20),
      myInPlaneAcceleration(1.0f),
      myPhaseFovCm(22.0f),
      myEchoSpacing(796),
      myNumPhases(0),
      myXRes(0),
      myYRes(0),
      myNumSliceLocations(0),
      myIsDiffusionEpi(false),
      myDisplacementScale(1.0f)
{
  Initialize(control);
}

HoecReconCorrection::~HoecReconCorrection() {}

void HoecReconCorrection::Initialize(VoRecon::Control::ProcessingControl const& control)
{
  myHoecEnabled = control.ValueStrict<bool>("HoecEnabled");
  if (!myHoecEnabled)
  {
    return;
  }
  // Flag 1 for any order other than top-down; it negates the displacement scale below.
  myViewOrderFlag = control.ValueStrict<VoRecon::Epi::RvControlSource::ViewOrder>("ViewOrder") !=
                            VoRecon::Epi::RvControlSource::ViewOrder::TopDown
                        ? 1
                        : 0;
  myInPlaneAcceleration = control.Value<float>("HoecInPlaneAcceleration");
  myPhaseFovCm =
      (control.Value<float>("FieldOfView") * control.Value<float>("PhasePixelScaling")) / 10.0f;
  myNumPhases = control.Value<int>("NumPhases");
  myXRes = control.Value<int>("TransformXRes");
  myYRes = control.Value<int>("TransformYRes");
  int const slices = control.Value<int>("NumSlices");
  if (myNumPhases < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "NumPhases is %d: the slice locations of eddy-current correction cannot "
                         "be counted.",
                         myNumPhases, false);
  }
  // Integer division: 60 slices over 3 phases give 20 locations, and a remainder is dropped.
  myNumSliceLocations = slices / myNumPhases;
  myIsDiffusionEpi = control.ValueStrict<bool>("IsDiffusionEpi");
  myFitOrder = control.Value<int>("HoecFitOrder");
  myEchoSpacing = control.Value<int>("EchoSpacing");
  if (myFitOrder < 0 || myXRes < 1 || myYRes < 2)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Eddy-current correction needs a fit order of 0 or more and images of at "
                         "least 1 x 2 pixels, not order %d on %d x %d.",
                         myFitOrder, myXRes, myYRes, false);
  }
  myGradientAmplitudes.reference(
      FromZero(control.ValueStrict<blitz::Array<float, 2>>("DiffusionGradientAmplitudes")));
  myReconCoefficients.reference(
      FromZero(control.ValueStrict<blitz::Array<float, 2>>("HoecReconCoefficients")));
  // The count of monomials read^a phase^b slice^c with a + b + c at most the fit order: order 3
  // gives 5 * 4 * 6 / 6 = 20.
  myNumTerms = (myFitOrder + 2) * (myFitOrder + 1) * (myFitOrder + 3) / 6;
  myBasisExponents.reference(
      FromZero(control.ValueStrict<blitz::Array<int, 2>>("HoecBasisExponents")));
  struct Rows
  {
    char const* name;
    int rows;
    int columns;
    int needed;
  };
  // Amplitudes need a row per phase, the other tables a row per term, all at least 3 columns; in
  // the exponent table column 0 is read, 1 phase and 2 slice.
  Rows const rows[] = {
      {"DiffusionGradientAmplitudes", myGradientAmplitudes.extent(0),
       myGradientAmplitudes.extent(1), myNumPhases},
      {"HoecReconCoefficients", myReconCoefficients.extent(0), myReconCoefficients.extent(1),
       myNumTerms},
      {"HoecBasisExponents", myBasisExponents.extent(0), myBasisExponents.extent(1), myNumTerms},
  };
  for (Rows const& r : rows)
  {
    if (r.rows < r.needed || r.columns < 3)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "%s holds %d x %d values; eddy-current correction needs %d x 3.", r.name,
                           r.rows, r.columns, r.needed, false);
    }
  }
  // With no negative exponent, IntegerPower never takes a reciprocal, so a zero coordinate cannot
  // give an infinity.
  for (int t = 0; t < myNumTerms; ++t)
  {
    for (int d = 0; d < 3; ++d)
    {
      if (myBasisExponents(t, d) < 0)
      {
        throw ReconException(VO_CODE_LOCATION,
                             "HoecBasisExponents: term %d has the negative exponent %d.", t,
                             myBasisExponents(t, d), false);
      }
    }
  }

  // Needs the location count and both resolutions set above, and fills mySliceAxis, which the
  // slice factors below read.
  ObtainReadPhaseSliceAxes(control);

  // Scale = acceleration / (FOV * GyroMagRatio * 1e-6 * echo spacing). Example: FOV 22,
  // EchoSpacing 796 and acceleration 1 give 22 * 4257.6 * 796e-6 ≈ 74.56 and a scale of about
  // 0.01341; each flip below negates it.
  float const fovRatio = myPhaseFovCm * GyroMagRatio;
  double const product = static_cast<double>(fovRatio) * 0.000001 *
                         static_cast<double>(static_cast<float>(myEchoSpacing));
  myDisplacementScale = static_cast<float>(static_cast<double>(myInPlaneAcceleration) / product);
  if (myViewOrderFlag == 1)
  {
    myDisplacementScale = -myDisplacementScale;
  }
  if (control.ValueStrict<bool>("PhaseFlip"))
  {
    myDisplacementScale = -myDisplacementScale;
  }

  myPhaseTermCoefficients.resize(myNumPhases, myNumTerms);
  // Each coefficient is the term's recon coefficients weighted by the phase's three amplitudes,
  // divided by the scale (about times 74.56 in the example); all-zero amplitudes give all-zero
  // coefficients.
  for (int p = 0; p < myNumPhases; ++p)
  {
    for (int t = 0; t < myNumTerms; ++t)
    {
      float const sum = (myGradientAmplitudes(p, 0) * myReconCoefficients(t, 0) +
                         myGradientAmplitudes(p, 1) * myReconCoefficients(t, 1)) +
                        myGradientAmplitudes(p, 2) * myReconCoefficients(t, 2);
      myPhaseTermCoefficients(p, t) = sum / myDisplacementScale;
    }
  }
  mySliceTermFactors.resize(myNumSliceLocations, myNumTerms);
  // The slice coordinate is constant within a location, so its power is taken once here, not per
  // pixel.
  for (int s = 0; s < myNumSliceLocations; ++s)
  {
    for (int t = 0; t < myNumTerms; ++t)
    {
      mySliceTermFactors(s, t) = IntegerPower(mySliceAxis(s), myBasisExponents(t, 2));
    }
  }
  myDistortedPhaseGrid.resize(myXRes, myYRes);
  myPhaseExponents.resize(myNumTerms);
  myReadExponents.resize(myNumTerms);
  myPhaseDerivativeExponents.resize(myNumTerms);
  for (int t = 0; t < myNumTerms; ++t)
  {
    myPhaseExponents(t) = myBasisExponents(t, 1);
    myReadExponents(t) = myBasisExponents(t, 0);
    // The b = 0 terms are skipped where this is used, so -1 is never raised.
    myPhaseDerivativeExponents(t) = myBasisExponents(t, 1) - 1;
  }
  myIntensityFactor.resize(myXRes, myYRes);
  myCorrectedImage.resize(myXRes, myYRes);
}

void HoecReconCorrection::ObtainReadPhaseSliceAxes(
    VoRecon::Control::ProcessingControl const& control)
{
  VoRecon::SliceInfoTable const& table = control.ValueStrict<VoRecon::SliceInfoTable>("SliceTable");
  float const frequencyScaling = control.ValueStrict<float>("FrequencyPixelScaling");
  float const phaseScaling = control.ValueStrict<float>("PhasePixelScaling");
  myReadAxis.resize(myNumSliceLocations, myXRes);
  myPhaseAxis.resize(myNumSliceLocations, myYRes);
  mySliceAxis.resize(myNumSliceLocations);
  myPhasePixelSize.resize(myNumSliceLocations);
  for (int s = 0; s < myNumSliceLocations; ++s)
  {
    // Upper-left, upper-right and lower-left corners of the location's acquired slice, scaled by
    // the pixel scalings; components 0, 1 and 2 serve as read, phase and slice coordinates, each
    // times 0.1.
    VoRecon::SliceCorners const corners = table.AcquiredSliceCorners(static_cast<unsigned int>(s))
                                              .ScaledSliceCorners(frequencyScaling, phaseScaling);
    blitz::TinyVector<float, 3> ul, ur, ll;
    corners.ConvertToLogical(ul, ur, ll);
    float const read0 = 0.1f * ul(0);
    // Read positions run linearly from the upper-left to the upper-right corner; a single read
    // position gets step 0.
    float const readStep =
        myXRes > 1 ? (0.1f * ur(0) - 0.1f * ul(0)) / static_cast<float>(myXRes - 1) : 0.0f;
    for (int i = 0; i < myXRes; ++i)
    {
      myReadAxis(s, i) = static_cast<float>(i) * readStep + read0;
    }
    // Phase positions run from the negated upper-left to the negated lower-left coordinate over
    // YRes - 1 steps. Example: corner values 110 and -110 with 128 lines start at -11 with step 22
    // / 127 ≈ 0.173.
    float const phase0 = -0.1f * ul(1);
    float const phaseStep = (-0.1f * ll(1) - phase0) / static_cast<float>(myYRes - 1);
    for (int j = 0; j < myYRes; ++j)
    {
      myPhaseAxis(s, j) = static_cast<float>(j) * phaseStep + phase0;
    }
    myPhasePixelSize(s) = myPhaseAxis(s, 1) - myPhaseAxis(s, 0);
    mySliceAxis(s) = -0.1f * ul(2);
    // The grid conversion divides by this size, so zero or non-finite values are refused.
    if (!(std::isfinite(myPhasePixelSize(s)) && myPhasePixelSize(s) != 0.0f))
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Slice location %d has a phase pixel size of %g cm: its upper-left and "
                           "lower-left corners give no phase direction.",
                           s, myPhasePixelSize(s), false);
    }
  }
}

bool HoecReconCorrection::NeedHoecReconCorrection(int phase) const
{
  if (!myIsDiffusionEpi || !myHoecEnabled)
  {
    return false;
  }
  // Amplitudes below the smallest normal float, zeros and denormals, count as zero. The phase is
  // not range-checked here; Apply checks it first.
  float const smallest = std::numeric_limits<float>::min();
  bool const allZero = std::fabs(myGradientAmplitudes(phase, 0)) < smallest &&
                       std::fabs(myGradientAmplitudes(phase, 1)) < smallest &&
                       std::fabs(myGradientAmplitudes(phase, 2)) < smallest;
  return !allZero;
}

void HoecReconCorrection::ObtainDistortedPhaseGrid(int phase, int slice)
{
  Require(phase, slice);
  for (int y = 0; y < myYRes; ++y)
  {
    for (int x = 0; x < myXRes; ++x)
    {
      // Starts at the undistorted position and adds every term coefficient * slice factor * read^a
      // * phase^b.
      float v = myPhaseAxis(slice, y);
      for (int t = 0; t < myNumTerms; ++t)
      {
        v = myPhaseTermCoefficients(phase, t) * mySliceTermFactors(slice, t) *
                IntegerPower(myReadAxis(slice, x), myBasisExponents(t, 0)) *
                IntegerPower(myPhaseAxis(slice, y), myBasisExponents(t, 1)) +
            v;
      }
      // A fractional pixel index along the phase axis: with no field v is the axis value and the
      // index is exactly y.
      myDistortedPhaseGrid(x, y) = (v - myPhaseAxis(slice, 0)) / myPhasePixelSize(slice);
    }
  }
}

void HoecReconCorrection::ObtainIntensityCorrectionFactor(int phase, int slice)
{
  Require(phase, slice);
  for (int y = 0; y < myYRes; ++y)
  {
    for (int x = 0; x < myXRes; ++x)
    {
      // Derivative of the displaced position along the phase axis, 1 plus each b * coefficient *
      // slice factor * read^a * phase^(b-1), so every pixel is scaled by the local stretch.
      float f = 1.0f;
      for (int t = 0; t < myNumTerms; ++t)
      {
        if (myPhaseExponents(t) > 0)
        {
          f = myPhaseTermCoefficients(phase, t) * mySliceTermFactors(slice, t) *
                  static_cast<float>(myPhaseExponents(t)) *
                  IntegerPower(myReadAxis(slice, x), myReadExponents(t)) *
                  IntegerPower(myPhaseAxis(slice, y), myPhaseDerivativeExponents(t)) +
              f;
        }
      }
      myIntensityFactor(x, y) = f;
    }
  }
}

void HoecReconCorrection::ApplyGeometryAndIntensityCorrection(blitz::Array<float, 2>& image)
{
  if (image.extent(0) != myXRes || image.extent(1) != myYRes)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Eddy-current correction works on images of %d x %d pixels, not %d x %d.",
                         myXRes, myYRes, image.extent(0), image.extent(1), false);
  }
  blitz::Range const all = blitz::Range::all();
  // The input stays untouched until the copy below, since every line is resampled into the
  // separate buffer first.
  for (int x = 0; x < myXRes; ++x)
  {
    blitz::Array<float, 1> line = myCorrectedImage(x, all);
    blitz::Array<float, 1> const input = image(image.lbound(0) + x, all);
    blitz::Array<float, 1> const positions = myDistortedPhaseGrid(x, all);
    MDArray::Interpolate<MDArray::InterpolationEdgeHandling::Clamp,
                         MDArray::InterpolationKernel::CubicConvolution, float>(line, input,
                                                                                positions);
  }
  myCorrectedImage *= myIntensityFactor;
  for (int y = 0; y < myYRes; ++y)
  {
    for (int x = 0; x < myXRes; ++x)
    {
      // Written at the image's own lower bounds, which need not be 0.
      image(image.lbound(0) + x, image.lbound(1) + y) = myCorrectedImage(x, y);
    }
  }
}

void HoecReconCorrection::Apply(blitz::Array<float, 2>& image, int phase, int slice)
{
  if (!myHoecEnabled)
  {
    return;
  }
  // Checked before NeedHoecReconCorrection, which indexes the amplitude table by phase unchecked.
  Require(phase, slice);
  if (!NeedHoecReconCorrection(phase))
  {
    return;
  }
  if (image.extent(0) != myXRes || image.extent(1) != myYRes)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Eddy-current correction works on images of %d x %d pixels, not %d x %d.",
                         myXRes, myYRes, image.extent(0), image.extent(1), false);
  }
  ObtainDistortedPhaseGrid(phase, slice);
  ObtainIntensityCorrectionFactor(phase, slice);
  ApplyGeometryAndIntensityCorrection(image);
}

void HoecReconCorrection::Require(int phase, int slice) const
{
  if (phase < 0 || phase >= myNumPhases || slice < 0 || slice >= myNumSliceLocations)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Eddy-current correction has phases 0 to %d and slice locations 0 to %d; "
                         "phase %d, slice %d is not among them.",
                         myNumPhases - 1, myNumSliceLocations - 1, phase, slice, false);
  }
}

}  // namespace Diffusion
}  // namespace Epi
}  // namespace VoRecon
