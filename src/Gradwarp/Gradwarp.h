// The resampling work object of gradient-warp correction: it replaces every pixel of an image
// by the image (or volume) value at the warped location that a distortion functor gives for
// it, times the weight of the local change of pixel area, in place.
#pragma once

#include <vector>

#include <blitz/array.h>
#include <blitz/tinyvec2.h>

#include "Gradwarp/SphericalHarmonicFunctor.h"

namespace VoRecon
{

// Images are float arrays of the extents (x size, y size) given at construction, the first
// index along x (frequency), the second along y (phase); any other extent is refused with the
// reconstruction exception before anything is written. Images of another storage are corrected
// through a column-major copy. Every map buffer is allocated once, here.
//
// Map positions: the non-separable and volume forms read positions counted from 0 along each
// axis, the separable forms positions counted from 1 and clipped into [1, n + 2047/2048]. The
// in-plane forms take the origin of the functor's maps (0 or 1) and shift them to their own
// convention, so that no form reads a map one sample off.
//
// A form called with `recompute` false reuses the maps that the same form kept from its last
// call; when the object is new or another form has used the buffers since, it computes them
// anyway. One thread at a time per object.
class Gradwarp
{
public:
  // The support of the interpolation kernels, in samples.
  static int const ourKernelSupport = 4;

  // Both sizes at least 2.
  Gradwarp(int xSize, int ySize);
  ~Gradwarp();
  Gradwarp(Gradwarp const&) = delete;
  Gradwarp& operator=(Gradwarp const&) = delete;

  int XSize() const { return myXSize; }
  int YSize() const { return myYSize; }

  // Non-separable bicubic resampling with the functor's maps of `slice`, asked for on every
  // call; pixels whose 4 x 4 neighbourhood leaves the image become 0.
  void Apply2DGradwarp(blitz::Array<float, 2>& image, SphericalHarmonicFunctor& functor,
                       unsigned int slice, int mapOrigin = 0);
  // The same with the caller's buffers (image extents each); touches no member.
  void TwoDUnwarpNonSeperable(blitz::Array<float, 2>& image, SphericalHarmonicFunctor& functor,
                              unsigned int slice, blitz::Array<float, 2>& xMap,
                              blitz::Array<float, 2>& yMap, blitz::Array<float, 2>& out,
                              int mapOrigin = 0) const;

  // Separable resampling, along y and then along x, with the spacing of the warped positions as
  // the weight; the maps are those of slice 0.
  void ApplyLegacy2DGradwarp(blitz::Array<float, 2>& image, SphericalHarmonicFunctor& functor,
                             bool recompute, int mapOrigin = 1);
  // The same result through the legacy line interpolator.
  void ApplyLegacy2DGradwarpWithLegacyInterp(blitz::Array<float, 2>& image,
                                             SphericalHarmonicFunctor& functor, bool recompute,
                                             int mapOrigin = 1);

  // Volume forms: `out` takes the value of the slab `volume` (x size by y size by any number of
  // slices, slab index 0 being stack slice `firstSlice`) at the warped location of each pixel,
  // times the weight. Cubic convolution along all three axes, or in plane with a cubic B-spline
  // through the plane. The functor forms keep their maps, already shifted by firstSlice.
  void Apply3DGradwarp(blitz::Array<float, 2>& out, SphericalHarmonicFunctor& functor,
                       blitz::Array<float, 3> const& volume, unsigned int slice,
                       unsigned int firstSlice, bool recompute);
  void Apply3DGradwarpWithBiCubicInPlaneAndBsplineForSlice(blitz::Array<float, 2>& out,
                                                           SphericalHarmonicFunctor& functor,
                                                           blitz::Array<float, 3> const& volume,
                                                           unsigned int slice,
                                                           unsigned int firstSlice, bool recompute);
  // The same with maps computed beforehand (z in stack slices); the maps are not changed.
  void Apply3DGradwarpPrecomputedMaps(blitz::Array<float, 2>& out,
                                      blitz::Array<float, 3> const& volume, unsigned int firstSlice,
                                      blitz::Array<float, 2> const& xMap,
                                      blitz::Array<float, 2> const& yMap,
                                      blitz::Array<float, 2> const& zMap,
                                      blitz::Array<float, 2> const& weightMap);
  void Apply3DGradwarpPrecomputedMapsWithBiCubicInPlaneAndBsplineForSlice(
      blitz::Array<float, 2>& out, blitz::Array<float, 3> const& volume, unsigned int firstSlice,
      blitz::Array<float, 2> const& xMap, blitz::Array<float, 2> const& yMap,
      blitz::Array<float, 2> const& zMap, blitz::Array<float, 2> const& weightMap);

  // The input slices (stack numbering) that output slice `slice` needs: two below the floor of
  // its smallest and two above the ceiling of its largest z location, clamped into the stack.
  static void GetMinMaxDependencyForSlice(int slice, SphericalHarmonicFunctor& functor,
                                          blitz::TinyVector<int, 2>& range);
  // The union of the ranges of the output slices `first` and `last` (only those two evaluated).
  static void GetSliceDomain(blitz::TinyVector<int, 2>& domain, SphericalHarmonicFunctor& functor,
                             int first, int last);

private:
  // Which form's maps the buffers hold.
  enum class KeptMaps
  {
    None,
    Separable,
    SeparableLegacyInterp,
    Volume
  };

  void CheckImage(blitz::Array<float, 2> const& image, char const* form) const;
  void CheckPlane(blitz::Array<float, 2> const& map, char const* name, char const* form) const;
  void CheckVolume(blitz::Array<float, 3> const& volume, char const* form) const;
  // The warped positions along one axis for the separable forms: counted from 1, clipped into
  // [1, n + 2047/2048].
  void SeparablePositions(SphericalHarmonicFunctor& functor,
                          SphericalHarmonicFunctor::ProcessMode mode, int mapOrigin,
                          blitz::Array<float, 2>& map) const;
  // For every pixel the first tap of its position in the padded lines and its kernel row.
  void SeparableTaps();
  void SeparableCorrection(float* image);
  void LegacyInterpCorrection(blitz::Array<float, 2>& image);
  template <class Resample>
  void VolumeFunctorForm(blitz::Array<float, 2>& out, SphericalHarmonicFunctor& functor,
                         blitz::Array<float, 3> const& volume, unsigned int slice,
                         unsigned int firstSlice, bool recompute, char const* form,
                         Resample&& resample);
  template <class Resample>
  void VolumePrecomputedForm(blitz::Array<float, 2>& out, blitz::Array<float, 3> const& volume,
                             unsigned int firstSlice, blitz::Array<float, 2> const& xMap,
                             blitz::Array<float, 2> const& yMap, blitz::Array<float, 2> const& zMap,
                             blitz::Array<float, 2> const& weightMap, char const* form,
                             Resample&& resample);

  int myXSize;
  int myYSize;
  blitz::Array<float, 2> myXMap;
  blitz::Array<float, 2> myYMap;
  blitz::Array<float, 2> myZMap;
  blitz::Array<float, 2> myWeightMap;
  blitz::Array<float, 2> myXWeightMap;
  // The separable form's taps, per pixel: the offset of the first tap in the padded lines and
  // the offset of the kernel row, along y and along x.
  std::vector<int> myYTaps;
  std::vector<int> myYRows;
  std::vector<int> myXTaps;
  std::vector<int> myXRows;
  // The image with its edge rows repeated along y (one before, two after), and the first pass
  // with its edge samples repeated along x: every tap lies inside them.
  std::vector<float> myPaddedAlongY;         // x size by y size + 3
  std::vector<float> myPaddedAlongX;         // x size + 3 by y size
  blitz::Array<float, 2> myTransposedImage;  // y size by x size
  blitz::Array<float, 2> myTransposedYMap;   // y size by x size
  blitz::Array<float, 1> myWorkLine;         // the longer side + 3
  KeptMaps myKeptMaps;
};

}  // namespace VoRecon
