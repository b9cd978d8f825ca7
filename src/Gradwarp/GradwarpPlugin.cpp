/*
 * Corrects gradient-warp distortion by resampling images through a Gradwarp resampler driven by a
 * spherical-harmonic functor. Each constructor resets state through Configure, takes coefficients
 * (from a file source or a built-in coil set) and pixel scalings, and calls Init last; Init builds
 * the functor and prepares it for the whole slice stack. In-plane runs prepare the functor again
 * for one slice and cache that slice's description, so an identical next slice reuses the maps.
 * Volume runs return the functor to the stack when an in-plane run moved it, and cache the
 * (output, first) slice pair. Each run ends with ZeroOutFOV and the void-pixel map dump.
 */
#include "Gradwarp/GradwarpPlugin.h"

#include <cmath>
#include <limits>
#include <memory>

#include "Arrays/Positions.h"
#include "Common/ReconException.h"
#include "Common/SliceInfoTable.h"
#include "Gradwarp/ExpandedSphericalHarmonicFunction.h"
#include "Gradwarp/GradientUtils.h"
#include "Gradwarp/GradwarpTraces.h"
#include "Gradwarp/RecursiveSphericalHarmonicExpansion.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

// Tolerance of ScalesMatch and Scale: the smallest positive normal float, so only differences of
// zero or in the denormal range count as equal.
float const SmallestNormal = std::numeric_limits<float>::min();

bool ScalesMatch(float left, float right)
{
  // A NaN difference fails the comparison.
  return std::fabs(left - right) <= SmallestNormal;
}

// The midpoint of the upper-right and lower-left corners; SliceInfo takes the shift between two
// such centres.
Point3D Centre(SliceCorners const& corners)
{
  return (corners.UR + corners.LL) * 0.5f;
}

// The pixel scaling times the second field of view over the first, or the pixel scaling alone
// when the first is (next to) zero.
float Scale(float pixelScaling, float second, float first)
{
  // Example: a scaling of 1.0, a second field of 240 and a first of 200 give 1.2. A first field of
  // 0 or a denormal would blow up the ratio, so the scaling is kept as it is.
  if (first == 0.0f || std::fabs(first) <= SmallestNormal)
  {
    return pixelScaling;
  }
  return pixelScaling * second / first;
}

// The index of the last line zeroed at each edge of an axis of n lines for a pixel scaling s:
// none (0) unless s is below 1, and at most the whole axis.
unsigned int Band(float s, int n)
{
  // NaN also lands here and clears nothing.
  if (!(s < 1.0f))
  {
    return 0;
  }
  // Example: s = 0.9 and n = 256 give floor(12.8) = 12, so ZeroOutFOV clears 13 lines at each
  // edge; s = 0.995 gives 0, and nothing is cleared.
  float const band = std::floor((1.0f - s) * static_cast<float>(n) * 0.5f);
  // Clamped so that ZeroOutFOV's ranges stay inside the axis; a negative s reaches this and clears
  // the whole axis.
  if (band >= static_cast<float>(n - 1))
  {
    return static_cast<unsigned int>(n - 1);
  }
  return static_cast<unsigned int>(band);
}

// Level 2 lines of the plugin, from the caller's site.
void TraceInfo(VoSystem::CodeLocation const& site, char const* format, unsigned int slice)
{
  GradwarpPlugin::Trace()->Buffer().Trace(VoSystem::TraceLevel::Info, site, format, slice);
}

void TraceInfo(VoSystem::CodeLocation const& site, char const* text)
{
  GradwarpPlugin::Trace()->Buffer().Trace(VoSystem::TraceLevel::Info, site, text);
}

// Each volume run traces one of these lines to name the interpolation it chose.
char const* const HighResolutionKernelLine =
    "3D Gradwarp with high resolution kernel (Bi-cubic interp)";
char const* const BSplineKernelLine =
    "3D Gradwarp with Bi-Cubic interp in plane and B-spline interp through plane";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Slice information

GradwarpPlugin::ProcessingSliceInfo::ProcessingSliceInfo()
    : corners(),
      shift(0.0f, 0.0f, 0.0f, Point3D::Units::Millimeters),
      frequencyScale(1.0f),
      phaseScale(1.0f),
      sliceScale(1.0f)
{
}

GradwarpPlugin::ProcessingSliceInfo::ProcessingSliceInfo(SliceCorners const& corners,
                                                         float frequencyScale, float phaseScale,
                                                         float sliceScale, Point3D const& shift)
    : corners(corners),
      shift(shift),
      frequencyScale(frequencyScale),
      phaseScale(phaseScale),
      sliceScale(sliceScale)
{
}

bool GradwarpPlugin::ProcessingSliceInfo::operator==(ProcessingSliceInfo const& other) const
{
  // Corners and shift use their own equality, the scales the ScalesMatch tolerance; PrepareSlice
  // reuses the maps only when all five match.
  return corners == other.corners && shift == other.shift &&
         ScalesMatch(frequencyScale, other.frequencyScale) &&
         ScalesMatch(phaseScale, other.phaseScale) && ScalesMatch(sliceScale, other.sliceScale);
}

// ---------------------------------------------------------------------------------------------
// Configuration

GradwarpPlugin::GradwarpPlugin(Control::ProcessingControl const& control, GradwarpMode mode,
                               boost::shared_ptr<GradwarpFileSource> const& source)
    : myMode(mode)
{
  // Coefficients and scalings must be in place before Init, which reads both.
  ConfigureWithSource(control, source);
  Init(control, control.Value<int>("ImageXRes"), control.Value<int>("ImageYRes"));
}

// The mode comes from the control and the image size from the caller.
GradwarpPlugin::GradwarpPlugin(Control::ProcessingControl const& control,
                               boost::shared_ptr<GradwarpFileSource> const& source, int xSize,
                               int ySize)
    : myMode(control.ValueStrict<GradwarpMode>("GradwarpMode"))
{
  ConfigureWithSource(control, source);
  Init(control, xSize, ySize);
}

GradwarpPlugin::GradwarpPlugin(Control::ProcessingControl const& control,
                               boost::shared_ptr<GradwarpFileSource> const& source)
    : myMode(control.ValueStrict<GradwarpMode>("GradwarpMode"))
{
  ConfigureWithSource(control, source);
  Init(control, control.Value<int>("ImageXRes"), control.Value<int>("ImageYRes"));
}

GradwarpPlugin::GradwarpPlugin(Control::ProcessingControl const& control, GradwarpMode mode,
                               GradientType gradientType)
    : myMode(mode)
{
  // Built-in coefficients of the named coil take the place of a file source; FillMyCoefficients
  // runs after Configure, which resets the coefficients.
  Configure(control);
  ReadScalings(control);
  FillMyCoefficients(gradientType);
  Init(control, control.Value<int>("ImageXRes"), control.Value<int>("ImageYRes"));
}

GradwarpPlugin::~GradwarpPlugin() {}

void GradwarpPlugin::ConfigureWithSource(Control::ProcessingControl const& control,
                                         boost::shared_ptr<GradwarpFileSource> const& source)
{
  Configure(control);
  // Checked after Configure, so a missing source throws once the options have been read and the
  // coefficients reset.
  if (!source)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "GradwarpPlugin needs a coefficient source; none was given.", false);
  }
  // Taken by value, so the plugin keeps its own copy of the record.
  myCoefficients = source->Coefficients();
  ReadScalings(control);
}

void GradwarpPlugin::Configure(Control::ProcessingControl const& control)
{
  myFunctionType =
      control.ValueStrict<GradwarpSphericalHarmonicFunType>("GradwarpSphericalHarmonicFunType");
  myTwoDInterpType = control.ValueStrict<Gradwarp2DInterpType>("Gradwarp2DInterpType");
  myInterpolationType = control.ValueStrict<InterpolationType>("InterpolationType");
  // Cleared here; each constructor fills the coefficients afterwards, and Init sets the sizes and
  // the stack flag.
  myCoefficients = GradientCoilSphericalHarmonics{};
  myXSize = 0;
  myYSize = 0;
  myFunctorOnStack = false;
}

void GradwarpPlugin::ReadScalings(Control::ProcessingControl const& control)
{
  myFrequencyPixelScaling = control.Value<float>("FrequencyPixelScaling");
  myPhasePixelScaling = control.Value<float>("PhasePixelScaling");
  // The shared map store from which RunWithPreComputedMaps reads its records.
  myErrorMaps = GradwarpErrorMaps::Instance();
  myVoidPixelMapBaseFilename = VoidPixelMapBaseFilename(control);
}

void GradwarpPlugin::Init(Control::ProcessingControl const& control, int xSize, int ySize)
{
  // Everything is built aside and taken over at the end: a failure leaves the plugin as it was.
  std::unique_ptr<Gradwarp> gradwarp(new Gradwarp(xSize, ySize));
  SliceInfoTable const& table = control.ValueStrict<SliceInfoTable>("SliceTable");
  unsigned int const slices = table.GeometricSliceLocations();

  HarmonicsExpansions expansions;
  GradientUtils::Convert(expansions, myCoefficients);
  GradwarpSphericalHarmonicFunType functionType = myFunctionType;
  // An expansion of order above 5 whose gradwarpType isn't 2 is always evaluated recursively,
  // whatever the control asked. The choice is stored in myFunctionType only at the end, and
  // MapOrigin, ZeroOutFOV and the in-plane Run all follow it.
  if (expansions.order > 5 && expansions.gradwarpType != 2)
  {
    functionType = GradwarpSphericalHarmonicFunType::Recursive;
  }

  std::unique_ptr<SphericalHarmonicFunctor> functor;
  unsigned int const x = static_cast<unsigned int>(xSize);
  unsigned int const y = static_cast<unsigned int>(ySize);
  if (functionType != GradwarpSphericalHarmonicFunType::Recursive)
  {
    // The access type follows the mode: two-dimensional for TwoD, three-dimensional otherwise.
    functor.reset(new ExpandedSphericalHarmonicFunction(
        myCoefficients, x, y, slices,
        myMode == GradwarpMode::TwoD ? ExpandedSphericalHarmonicFunction::AccessType::TwoD
                                     : ExpandedSphericalHarmonicFunction::AccessType::ThreeD));
    TraceInfo(VO_CODE_LOCATION,
              "Gradwarp: Error map prep done using Expanded Spherical Harmonic function");
  }
  else
  {
    // Read only on this path, and used only in TwoD mode, where it selects the Jacobian variant.
    bool const jacobian = control.ValueStrict<bool>("TwoDJacobianInRecurSphFuncEnabled");
    RecursiveSphericalHarmonicExpansion::AccessType access =
        RecursiveSphericalHarmonicExpansion::AccessType::ThreeD;
    if (myMode == GradwarpMode::TwoD)
    {
      access = jacobian ? RecursiveSphericalHarmonicExpansion::AccessType::TwoDWithJacobian
                        : RecursiveSphericalHarmonicExpansion::AccessType::TwoD;
    }
    functor.reset(new RecursiveSphericalHarmonicExpansion(myCoefficients, x, y, slices, access));
    TraceInfo(VO_CODE_LOCATION,
              "Gradwarp: Error map prep done using Recursive Spherical Harmonic Expansion");
  }

  // The stack description: the first slice's axis scales (the in-plane ones multiplied by the
  // pixel scalings) and its shifts. PrepareStack reuses it after in-plane runs.
  ProcessingSliceInfo const stack(table.FirstSliceCorners(),
                                  table.FirstFrequencyAxisScale() * myFrequencyPixelScaling,
                                  table.FirstPhaseAxisScale() * myPhasePixelScaling,
                                  table.FirstSliceAxisScale(), table.FirstSliceShifts());
  SliceCorners const last = table.LastSliceCorners();
  // Prepared from the first to the last slice corners; myFunctorOnStack records this state below.
  functor->UpdateSliceInfo(stack.corners, last, stack.frequencyScale, stack.phaseScale,
                           stack.sliceScale, stack.shift);

  myGradwarp.reset(gradwarp.release());
  myFunctor.reset(functor.release());
  myFunctionType = functionType;
  myXSize = xSize;
  myYSize = ySize;
  myStackInfo = stack;
  myStackLastCorners = last;
  myFunctorOnStack = true;
  // A new functor and resampler hold no slice maps yet.
  myCachedSliceInfo.reset();
  myCachedVolumeSlice.reset();
}

std::string GradwarpPlugin::VoidPixelMapBaseFilename(Control::ProcessingControl const& control)
{
  // Example: exam 12 and series 3 give "VoidPixelMap_Ex12_Ser3".
  unsigned int const exam = control.Value<unsigned int>("ExamNumber");
  unsigned int const series = control.Value<unsigned int>("SeriesNumber");
  return "VoidPixelMap_Ex" + std::to_string(exam) + "_Ser" + std::to_string(series);
}

void GradwarpPlugin::FillMyCoefficients(GradientType gradientType)
{
  switch (gradientType)
  {
    case GradientType::SULEK:
      GradientUtils::FillSULEKGradientCoefficients(myCoefficients);
      break;
    case GradientType::DINEK:
      GradientUtils::FillDINEKGradientCoefficients(myCoefficients);
      break;
    case GradientType::TAVEK:
      GradientUtils::FillTAVEKGradientCoefficients(myCoefficients);
      break;
    // Every value not listed above gets the TAVON set.
    default:
      GradientUtils::FillTAVONGradientCoefficients(myCoefficients);
      break;
  }
}

boost::shared_ptr<VoSystem::Trace>& GradwarpPlugin::Trace()
{
  return GradwarpTraces::Correction();
}

// ---------------------------------------------------------------------------------------------
// Runs

GradwarpPlugin::ProcessingSliceInfo GradwarpPlugin::SliceInfo(SliceCorners const& first,
                                                              SliceCorners const& second) const
{
  // Example: identical corners give a zero shift and scales equal to the pixel scalings. A second
  // frequency field of 240 against a first of 200 multiplies the frequency scaling by 1.2. The
  // slice scale is always 1.
  Point3D const shift = Centre(second) - Centre(first);
  float const frequencyScale =
      Scale(myFrequencyPixelScaling, second.FrequencyFovSize(), first.FrequencyFovSize());
  float const phaseScale = Scale(myPhasePixelScaling, second.PhaseFovSize(), first.PhaseFovSize());
  return ProcessingSliceInfo(first, frequencyScale, phaseScale, 1.0f, shift);
}

int GradwarpPlugin::MapOrigin() const
{
  // 1 only for a non-recursive functor in TwoD mode, otherwise 0; the value is passed to each
  // in-plane apply call.
  return myFunctionType != GradwarpSphericalHarmonicFunType::Recursive &&
                 myMode == GradwarpMode::TwoD
             ? 1
             : 0;
}

void GradwarpPlugin::CheckImage(blitz::Array<float, 2> const& image, char const* form) const
{
  // The sizes must equal those given to Init; form names the calling run in the message.
  if (image.extent(0) != myXSize || image.extent(1) != myYSize)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "GradwarpPlugin %s: the image has %d x %d pixels, the plugin was set up "
                         "for %d x %d.",
                         form, image.extent(0), image.extent(1), myXSize, myYSize, false);
  }
}

bool GradwarpPlugin::PrepareSlice(unsigned int outputSlice, SliceCorners const& first,
                                  SliceCorners const& second, char const* cachedLine)
{
  ProcessingSliceInfo const info = SliceInfo(first, second);
  // A match means the functor still holds this slice's maps, so the false result tells the caller
  // not to recompute them.
  if (myCachedSliceInfo && *myCachedSliceInfo == info)
  {
    TraceInfo(VO_CODE_LOCATION, cachedLine, outputSlice);
    return false;
  }
  // Until the functor is prepared, it serves neither the cached slice nor the stack.
  myCachedSliceInfo.reset();
  myFunctorOnStack = false;
  // The first corners serve as both ends, so the functor covers this one slice; the second corners
  // affect only the shift and the scales.
  myFunctor->UpdateSliceInfo(first, first, info.frequencyScale, info.phaseScale, info.sliceScale,
                             info.shift);
  // Recorded only after the update has returned.
  myCachedSliceInfo = info;
  return true;
}

void GradwarpPlugin::PrepareStack()
{
  // The functor leaves the cached slice, so the next in-plane run recomputes even for the same
  // corners.
  myCachedSliceInfo.reset();
  myFunctor->UpdateSliceInfo(myStackInfo.corners, myStackLastCorners, myStackInfo.frequencyScale,
                             myStackInfo.phaseScale, myStackInfo.sliceScale, myStackInfo.shift);
  myFunctorOnStack = true;
}

void GradwarpPlugin::Run(blitz::Array<float, 2>& image, unsigned int outputSlice,
                         SliceCorners const& first, SliceCorners const& second)
{
  // Nothing happens outside TwoD mode, and the image is left as it was.
  if (myMode != GradwarpMode::TwoD)
  {
    return;
  }
  CheckImage(image, "in-plane run");
  bool const recompute = PrepareSlice(outputSlice, first, second,
                                      "2DGW - Using cached error maps with output slice: %d");
  // Recursive or non-separable runs go to Apply2DGradwarp with the slice number. The separable
  // expanded path takes the recompute flag instead and reuses its maps when the flag is false.
  if (myFunctionType == GradwarpSphericalHarmonicFunType::Recursive ||
      myTwoDInterpType == Gradwarp2DInterpType::NonSeparable)
  {
    myGradwarp->Apply2DGradwarp(image, *myFunctor, outputSlice, MapOrigin());
  }
  else
  {
    myGradwarp->ApplyLegacy2DGradwarp(image, *myFunctor, recompute, MapOrigin());
  }
  ZeroOutFOV(image);
  // In-plane runs pass 0 as the second argument; volume runs pass the volume's depth.
  DumpVoidPixelMap(outputSlice, 0);
}

void GradwarpPlugin::Run(blitz::Array<float, 2>& image, SliceCorners const& corners,
                         unsigned int outputSlice)
{
  // The same corners at both ends give a zero shift and scales equal to the pixel scalings.
  Run(image, outputSlice, corners, corners);
}

void GradwarpPlugin::RunWithLegacyInterp(blitz::Array<float, 2>& image, unsigned int outputSlice,
                                         SliceCorners const& first, SliceCorners const& second)
{
  // Unlike Run, this has no mode check, so it runs in either mode.
  CheckImage(image, "in-plane run with the legacy interpolator");
  bool const recompute = PrepareSlice(
      outputSlice, first, second,
      "2DGW with Legacy Interpolation - Using cached error maps with output slice: %d");
  myGradwarp->ApplyLegacy2DGradwarpWithLegacyInterp(image, *myFunctor, recompute, MapOrigin());
  ZeroOutFOV(image);
  DumpVoidPixelMap(outputSlice, 0);
}

void GradwarpPlugin::RunWithLegacyInterp(blitz::Array<float, 2>& image, SliceCorners const& corners,
                                         unsigned int outputSlice)
{
  RunWithLegacyInterp(image, outputSlice, corners, corners);
}

void GradwarpPlugin::Run(blitz::Array<float, 2>& image, blitz::Array<float, 3> const& volume,
                         unsigned int outputSlice, unsigned int firstSlice)
{
  if (myMode != GradwarpMode::ThreeD)
  {
    return;
  }
  CheckImage(image, "volume run");
  std::pair<unsigned int, unsigned int> const key(outputSlice, firstSlice);
  // Recompute unless the same output and first slice were those of the last completed volume run.
  bool recompute = !(myCachedVolumeSlice && *myCachedVolumeSlice == key);
  if (!myFunctorOnStack)
  {
    // An in-plane run has prepared the functor for its slice since.
    myCachedVolumeSlice.reset();
    PrepareStack();
    recompute = true;
  }
  // Only traces; the recompute flag is still passed on below.
  if (!recompute)
  {
    TraceInfo(VO_CODE_LOCATION, "3DGW - Using cached error maps with output slice: %d",
              outputSlice);
  }
  // Cleared before applying and set again only after the call returns, so a throw leaves no key
  // claiming valid maps.
  myCachedVolumeSlice.reset();
  // BiCubic selects the high-resolution kernel; any other type takes the B-spline path through the
  // plane, as the traced lines say.
  if (myInterpolationType == InterpolationType::BiCubic)
  {
    TraceInfo(VO_CODE_LOCATION, HighResolutionKernelLine);
    myGradwarp->Apply3DGradwarp(image, *myFunctor, volume, outputSlice, firstSlice, recompute);
  }
  else
  {
    TraceInfo(VO_CODE_LOCATION, BSplineKernelLine);
    myGradwarp->Apply3DGradwarpWithBiCubicInPlaneAndBsplineForSlice(
        image, *myFunctor, volume, outputSlice, firstSlice, recompute);
  }
  myCachedVolumeSlice = key;
  ZeroOutFOV(image);
  DumpVoidPixelMap(outputSlice, static_cast<unsigned int>(volume.extent(2)));
}

void GradwarpPlugin::RunWithPreComputedMaps(blitz::Array<float, 2>& image,
                                            blitz::Array<float, 3> const& volume,
                                            unsigned int mapIndex, unsigned int firstSlice)
{
  if (myMode != GradwarpMode::ThreeD)
  {
    return;
  }
  CheckImage(image, "volume run with computed maps");
  // The record for mapIndex comes from the shared store; this path uses neither the functor nor
  // the volume cache.
  boost::shared_ptr<GradwarpErrorMap const> const record = myErrorMaps->Record(mapIndex);
  blitz::Array<float, 3> const& locations = record->myLocations;
  // Planes 0, 1 and 2 of the last index are passed as x, y and z.
  blitz::Array<float, 2> const x = locations(blitz::Range::all(), blitz::Range::all(), 0);
  blitz::Array<float, 2> const y = locations(blitz::Range::all(), blitz::Range::all(), 1);
  blitz::Array<float, 2> const z = locations(blitz::Range::all(), blitz::Range::all(), 2);
  if (myInterpolationType == InterpolationType::BiCubic)
  {
    TraceInfo(VO_CODE_LOCATION, HighResolutionKernelLine);
    myGradwarp->Apply3DGradwarpPrecomputedMaps(image, volume, firstSlice, x, y, z,
                                               record->myWeights);
  }
  else
  {
    TraceInfo(VO_CODE_LOCATION, BSplineKernelLine);
    myGradwarp->Apply3DGradwarpPrecomputedMapsWithBiCubicInPlaneAndBsplineForSlice(
        image, volume, firstSlice, x, y, z, record->myWeights);
  }
  ZeroOutFOV(image);
  // The map index is passed where the other runs pass the output slice.
  DumpVoidPixelMap(mapIndex, static_cast<unsigned int>(volume.extent(2)));
}

bool GradwarpPlugin::IsZeroOutFovRequired() const
{
  // Only a recursive functor, whether the control chose it or Init forced it, needs the edge bands
  // cleared.
  return myFunctionType == GradwarpSphericalHarmonicFunType::Recursive;
}

void GradwarpPlugin::ZeroOutFOV(blitz::Array<float, 2>& image) const
{
  if (!IsZeroOutFovRequired())
  {
    return;
  }
  blitz::Array<float, 2> view = MDArray::Detail::ZeroBased(image);
  int const nx = view.extent(0);
  int const ny = view.extent(1);
  // An image with an empty axis has nothing to clear.
  if (nx < 1 || ny < 1)
  {
    return;
  }
  unsigned int const nf = Band(myFrequencyPixelScaling, nx);
  unsigned int const np = Band(myPhasePixelScaling, ny);
  blitz::Range const all = blitz::Range::all();
  if (nf > 0)
  {
    int const band = static_cast<int>(nf);
    // Ranges are inclusive: with a band of 12 on 256 lines, rows 0 to 12 and 243 to 255 are
    // cleared.
    view(blitz::Range(0, band), all) = 0.0f;
    view(blitz::Range(nx - 1 - band, nx - 1), all) = 0.0f;
  }
  if (np > 0)
  {
    int const band = static_cast<int>(np);
    view(all, blitz::Range(0, band)) = 0.0f;
    view(all, blitz::Range(ny - 1 - band, ny - 1)) = 0.0f;
  }
}

}  // namespace VoRecon
