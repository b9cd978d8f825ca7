// What the two spherical-harmonic distortion functors keep alike: the image size, the
// field-of-view scales, the in-plane shifts and the slice geometry, stored after the checks of
// the functor interface, and strided writes into a caller's map.
#pragma once

#include <cstddef>

#include <blitz/array.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Gradwarp/SphericalHarmonicFunctor.h"

namespace VoRecon
{

// A functor's UpdateSliceInfo and SetDimsAndScales begin with the stores here and then
// recompute the functor's own tables from these members.
class SphericalHarmonicExpansionBase : public SphericalHarmonicFunctor
{
public:
  unsigned int GetXDim() const override { return myXDim; }
  unsigned int GetYDim() const override { return myYDim; }
  unsigned int GetZDim() const override { return myZDim; }

protected:
  // Scales 1, shifts 0, the corners at the origin.
  SphericalHarmonicExpansionBase(unsigned int xSize, unsigned int ySize, unsigned int slices);
  // Copies the size, the scales, the shifts and the corners.
  SphericalHarmonicExpansionBase(SphericalHarmonicExpansionBase const& other);
  ~SphericalHarmonicExpansionBase() override;

  // Checks the geometry, keeps the corners and the scales, and sets the x shift in pixels
  // (x size / (frequency field of view x scale) x shifts.x) and the slice shift (0). The
  // y shift is the functor's to set: the two round it in different orders.
  void StoreSliceInfo(SliceCorners const& first, SliceCorners const& last, float frequencyScale,
                      float phaseScale, float sliceScale, Point3D const& shifts);
  // Checks the size and the scales, then keeps them.
  void StoreDimsAndScales(unsigned int xSize, unsigned int ySize, unsigned int slices,
                          float frequencyScale, float phaseScale, float sliceScale);

  // Strided access to a caller's map, from its first element.
  class MapView
  {
  public:
    explicit MapView(blitz::Array<float, 2>& map)
        : myOrigin(&map(map.lbound(0), map.lbound(1))),
          myStride0(map.stride(0)),
          myStride1(map.stride(1))
    {
    }
    float& operator()(int i, int j) const { return myOrigin[i * myStride0 + j * myStride1]; }
    float* Column(int x) const { return myOrigin + x * myStride0; }
    float* Row(int y) const { return myOrigin + y * myStride1; }
    std::ptrdiff_t Stride0() const { return myStride0; }
    std::ptrdiff_t Stride1() const { return myStride1; }

  private:
    float* myOrigin;
    std::ptrdiff_t myStride0;
    std::ptrdiff_t myStride1;
  };

  unsigned int myXDim;
  unsigned int myYDim;
  unsigned int myZDim;
  float myFrequencyScale;
  float myPhaseScale;
  float mySliceScale;
  float myXShift;  // pixels
  float myYShift;
  float mySliceShift;
  SliceCorners myFirstSliceCorners;
  SliceCorners myLastSliceCorners;
};

}  // namespace VoRecon
