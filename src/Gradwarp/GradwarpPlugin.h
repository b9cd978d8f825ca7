// The driver of gradient-warp correction: configured from the processing control with the
// gradient coils' coefficients, a distortion functor and a resampler, it corrects one image in
// place per run, in plane for one slice or through the plane from a stack of slices, and
// reuses the slice's maps across images of one geometry.
#pragma once

#include <string>
#include <utility>

#include <blitz/array.h>
#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/GradientType.h"
#include "Common/Gradwarp2DInterpType.h"
#include "Common/GradwarpMode.h"
#include "Common/GradwarpSphericalHarmonicFunType.h"
#include "Common/InterpolationType.h"
#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceDependencyMap.h"
#include "Control/ProcessingControl.h"
#include "Gradwarp/GradientCoilSphericalHarmonics.h"
#include "Gradwarp/Gradwarp.h"
#include "Gradwarp/GradwarpErrorMaps.h"
#include "Gradwarp/GradwarpFileSource.h"
#include "Gradwarp/SphericalHarmonicFunctor.h"
#include "System/Trace/Trace.h"

namespace VoRecon
{

// Parameters are read without defaults ("GradwarpMode" for the forms without a mode,
// "GradwarpSphericalHarmonicFunType", "Gradwarp2DInterpType", "InterpolationType",
// "FrequencyPixelScaling", "PhasePixelScaling", "ExamNumber", "SeriesNumber", "ImageXRes",
// "ImageYRes" unless sizes are given, "SliceTable", and "TwoDJacobianInRecurSphFuncEnabled" for
// the recursive functor); a missing one ends construction with the store's exception. One
// thread at a time per plugin; the error-map cache is the process's and guards itself.
//
// Images have the size given to Init (any other is refused), the first index along x
// (frequency), the second along y (phase).
class GradwarpPlugin : private boost::noncopyable
{
public:
  // The geometry for which the functor is prepared by an in-plane run.
  class ProcessingSliceInfo
  {
  public:
    // Three corners at the origin, no shift, scales 1.
    ProcessingSliceInfo();
    ProcessingSliceInfo(SliceCorners const& corners, float frequencyScale, float phaseScale,
                        float sliceScale, Point3D const& shift);
    ProcessingSliceInfo(ProcessingSliceInfo const& other) = default;
    ProcessingSliceInfo& operator=(ProcessingSliceInfo const& other) = default;

    // Equal corners and shifts, and scales within the smallest normal float of each other (a
    // NaN never equal).
    bool operator==(ProcessingSliceInfo const& other) const;
    bool operator!=(ProcessingSliceInfo const& other) const { return !(*this == other); }

    SliceCorners corners;
    Point3D shift;
    float frequencyScale;
    float phaseScale;
    float sliceScale;
  };

  // Mode given, coefficients from the file source, size "ImageXRes" x "ImageYRes".
  GradwarpPlugin(Control::ProcessingControl const& control, GradwarpMode mode,
                 boost::shared_ptr<GradwarpFileSource> const& source);
  // Mode "GradwarpMode", coefficients from the file source, size given.
  GradwarpPlugin(Control::ProcessingControl const& control,
                 boost::shared_ptr<GradwarpFileSource> const& source, int xSize, int ySize);
  // Mode "GradwarpMode", coefficients from the file source, size "ImageXRes" x "ImageYRes".
  GradwarpPlugin(Control::ProcessingControl const& control,
                 boost::shared_ptr<GradwarpFileSource> const& source);
  // Mode given, the built-in coefficients of a coil model, size "ImageXRes" x "ImageYRes".
  GradwarpPlugin(Control::ProcessingControl const& control, GradwarpMode mode,
                 GradientType gradientType);
  virtual ~GradwarpPlugin();

  // Builds the resampler and the functor for images of xSize x ySize and prepares the functor
  // for the stack of "SliceTable" (first to last slice). Coefficients above the fifth order
  // of a model other than the fifth-order polynomial always take the recursive functor. The
  // caches start empty: the next run of either kind prepares its maps.
  void Init(Control::ProcessingControl const& control, int xSize, int ySize);

  // "VoidPixelMap_Ex" + exam number + "_Ser" + series number.
  static std::string VoidPixelMapBaseFilename(Control::ProcessingControl const& control);
  // Replaces the coefficients with the built-in set of a coil model (TAVON for an unknown one).
  void FillMyCoefficients(GradientType gradientType);
  // The "Gradwarp" trace (100 entries) of every plugin, shared with the error-map cache.
  static boost::shared_ptr<VoSystem::Trace>& Trace();

  // In-plane correction of one image when the mode is TwoD: the functor is prepared on the
  // first corner set (the acquired slice) with the scales and shift that make the second (the
  // image's field of view), unless it already is; separable resampling, or non-separable
  // with the recursive functor or NonSeparable configured.
  void Run(blitz::Array<float, 2>& image, unsigned int outputSlice, SliceCorners const& first,
           SliceCorners const& second);
  void Run(blitz::Array<float, 2>& image, SliceCorners const& corners, unsigned int outputSlice);
  // In-plane correction through the legacy line interpolator, whatever the mode.
  void RunWithLegacyInterp(blitz::Array<float, 2>& image, unsigned int outputSlice,
                           SliceCorners const& first, SliceCorners const& second);
  void RunWithLegacyInterp(blitz::Array<float, 2>& image, SliceCorners const& corners,
                           unsigned int outputSlice);
  // Volume correction of output slice `outputSlice` from the slab `volume` whose slice 0 is
  // stack slice `firstSlice`, when the mode is ThreeD. The maps are kept for the next run of
  // the same output slice and first slice.
  void Run(blitz::Array<float, 2>& image, blitz::Array<float, 3> const& volume,
           unsigned int outputSlice, unsigned int firstSlice);
  // Volume correction with the error-map cache's record `mapIndex` (computed beforehand, as
  // FillDependencyMap does), when the mode is ThreeD.
  void RunWithPreComputedMaps(blitz::Array<float, 2>& image, blitz::Array<float, 3> const& volume,
                              unsigned int mapIndex, unsigned int firstSlice);

  ProcessingSliceInfo SliceInfo(SliceCorners const& first, SliceCorners const& second) const;
  bool IsZeroOutFovRequired() const;
  // With the recursive functor, zeroes the edges outside the field of view scaled by the pixel
  // scalings: floor((1 - s) n / 2) + 1 lines at each edge of an axis whose scaling s is below 1
  // (the whole axis from s at or below 0 on).
  void ZeroOutFOV(blitz::Array<float, 2>& image) const;

  // When the debug snapshot "ImageCut" is on, writes the void pixels of a slice (1 where the
  // warped location lies in the data, 0 where it does not) to
  // <base file name>_slice<slice>.h5; the slice range is tested only for two or more
  // reference images.
  void DumpVoidPixelMap(unsigned int slice, unsigned int references) const;
  // Adds, for every acquired slice of "SliceTable", the range of slices its corrected image
  // draws on, from the error-map cache (computed here if needed); with "MedalEnabled" the first
  // and last "MedalOriginalKissoffs" slices are never drawn on. Ranges are clamped in signed
  // arithmetic; kissoffs that leave no slice between them are refused.
  void FillDependencyMap(SliceDependencyMap& map, Control::ProcessingControl const& control) const;
  // Sets up the error-map cache's worker with numThreads threads (more than 1).
  void PrepDistributedErrorMapCals(unsigned long numThreads) const;

  GradwarpMode Mode() const { return myMode; }
  GradwarpSphericalHarmonicFunType FunctionType() const { return myFunctionType; }
  Gradwarp2DInterpType TwoDInterpType() const { return myTwoDInterpType; }
  InterpolationType Interpolation() const { return myInterpolationType; }
  GradientCoilSphericalHarmonics const& Coefficients() const { return myCoefficients; }
  SphericalHarmonicFunctor const& Functor() const { return *myFunctor; }
  std::string const& BaseFilename() const { return myVoidPixelMapBaseFilename; }

private:
  // The steps every constructor shares: the enumerations first, then, after the coefficients,
  // the pixel scalings, the error-map cache and the base file name.
  void Configure(Control::ProcessingControl const& control);
  void ReadScalings(Control::ProcessingControl const& control);
  // The shared steps of the constructors given a coefficient source, which must not be empty.
  void ConfigureWithSource(Control::ProcessingControl const& control,
                           boost::shared_ptr<GradwarpFileSource> const& source);
  // The position of the first sample in the functor's in-plane maps: 1 for the expanded
  // function of in-plane access, else 0.
  int MapOrigin() const;
  void CheckImage(blitz::Array<float, 2> const& image, char const* form) const;
  // The in-plane runs' shared steps; true when the functor had to be prepared.
  bool PrepareSlice(unsigned int outputSlice, SliceCorners const& first, SliceCorners const& second,
                    char const* cachedLine);
  // Prepares the functor for the stack again after an in-plane run prepared it for a slice.
  void PrepareStack();

  GradwarpMode myMode;
  GradwarpSphericalHarmonicFunType myFunctionType;
  Gradwarp2DInterpType myTwoDInterpType;
  InterpolationType myInterpolationType;
  GradientCoilSphericalHarmonics myCoefficients;
  float myFrequencyPixelScaling;
  float myPhasePixelScaling;
  int myXSize;
  int myYSize;
  // The stack geometry of Init, and whether the functor is prepared for it.
  ProcessingSliceInfo myStackInfo;
  SliceCorners myStackLastCorners;
  bool myFunctorOnStack;
  // The volume runs' cache: (output slice, first slice) of the maps the resampler keeps.
  boost::optional<std::pair<unsigned int, unsigned int>> myCachedVolumeSlice;
  // The in-plane runs' cache: the geometry the functor is prepared for.
  boost::optional<ProcessingSliceInfo> myCachedSliceInfo;
  boost::scoped_ptr<Gradwarp> myGradwarp;
  boost::scoped_ptr<SphericalHarmonicFunctor> myFunctor;
  boost::shared_ptr<GradwarpErrorMaps> myErrorMaps;
  std::string myVoidPixelMapBaseFilename;
};

}  // namespace VoRecon
