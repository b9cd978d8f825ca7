// The distortion functor of gradient-warp correction: for every pixel of a slice, where its
// content was actually encoded (warped x, y and slice positions in pixels) and the intensity
// weight of the stretch.
#pragma once

#include <cstdint>

#include <blitz/array.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"

namespace VoRecon
{

// Maps are caller-owned float arrays of extent (GetXDim(), GetYDim()), the first index the
// frequency (x) pixel, the second the phase (y) pixel, both from 0; a functor never resizes
// them and refuses a map of another extent. One instance serves one thread at a time.
class SphericalHarmonicFunctor
{
public:
  // The coordinate that GetWarpedLocationXYplane writes.
  enum class ProcessMode : std::int32_t
  {
    WarpedX = 1,  // frequency direction
    WarpedY = 2,  // phase direction
    WarpedZ = 3   // slice direction
  };

  SphericalHarmonicFunctor() = default;
  SphericalHarmonicFunctor(SphericalHarmonicFunctor const&) = delete;
  SphericalHarmonicFunctor& operator=(SphericalHarmonicFunctor const&) = delete;
  virtual ~SphericalHarmonicFunctor();

  // Sets the slice geometry (in-plane correction: the one slice's corners twice; volume
  // correction: the first and last slice of the stack) and prepares the tables. The scales
  // turn the corners' frequency and phase field of view into the one the image's pixels span;
  // the shift is the slice's in-plane shift in millimetres. A zero or non-finite field of
  // view or scale, non-finite corners, or an image below 2 pixels along x or y is refused.
  virtual void UpdateSliceInfo(SliceCorners const& first, SliceCorners const& last,
                               float frequencyScale, float phaseScale, float sliceScale,
                               Point3D const& shifts) = 0;
  // Replaces the image size and the scales, keeping the slice geometry.
  virtual void SetDimsAndScales(unsigned int xSize, unsigned int ySize, unsigned int slices,
                                float frequencyScale, float phaseScale, float sliceScale) = 0;
  // The three location maps and the weight map of one slice.
  virtual void GetWarpedLocationAndWeightXYplane(int slice, blitz::Array<float, 2>& xMap,
                                                 blitz::Array<float, 2>& yMap,
                                                 blitz::Array<float, 2>& zMap,
                                                 blitz::Array<float, 2>& weightMap) = 0;
  virtual void GetWarpedLocationXYplane(int slice, ProcessMode mode,
                                        blitz::Array<float, 2>& map) = 0;
  virtual void GetWarpedWeightXYplane(int slice, blitz::Array<float, 2>& weightMap) = 0;
  virtual unsigned int GetXDim() const = 0;
  virtual unsigned int GetYDim() const = 0;
  virtual unsigned int GetZDim() const = 0;

protected:
  // The refusals of UpdateSliceInfo and SetDimsAndScales (the corners are checked only when
  // given).
  static void CheckGeometry(SliceCorners const* first, SliceCorners const* last, unsigned int xSize,
                            unsigned int ySize, float frequencyScale, float phaseScale,
                            float sliceScale);
  // Refuses a map whose extent is not (xSize, ySize).
  static void CheckMap(blitz::Array<float, 2> const& map, unsigned int xSize, unsigned int ySize,
                       char const* name);
};

}  // namespace VoRecon
