// The distortion functor that evaluates the gradient coils' spherical-harmonic expansion of
// any order up to 10 pixel by pixel, with the three-term recursions of the Legendre
// functions.
#pragma once

#include <cstdint>

#include <blitz/array.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Gradwarp/GradientCoilSphericalHarmonics.h"
#include "Gradwarp/GradientUtils.h"
#include "Gradwarp/SphericalHarmonicExpansionBase.h"
#include "System/Trace/Trace.h"

namespace VoRecon
{

// For each pixel: its physical position (centimetres), the positions that the three
// distorted gradient fields encode for it, the difference mapped back into pixels of the
// image; the product of the three diagonal field derivatives is the weight. Gradwarp type 3
// gives the identity maps and a weight of 1.
class RecursiveSphericalHarmonicExpansion : public SphericalHarmonicExpansionBase
{
public:
  // How a pixel is placed and which weight the weight operations return; any other value
  // behaves like TwoD.
  enum class AccessType : std::int32_t
  {
    TwoDWithJacobian = 9283,  // in-plane; weight from finite differences of the x and y maps
    TwoD = 2346,              // in-plane; analytic weight
    ThreeD = 5721             // in-plane plus the slice's offset within the stack
  };

  // Reads and normalises the coefficients; UpdateSliceInfo must follow before any map.
  RecursiveSphericalHarmonicExpansion(GradientCoilSphericalHarmonics const& coefficients,
                                      unsigned int xSize, unsigned int ySize, unsigned int slices,
                                      AccessType access);
  ~RecursiveSphericalHarmonicExpansion() override;

  void UpdateSliceInfo(SliceCorners const& first, SliceCorners const& last, float frequencyScale,
                       float phaseScale, float sliceScale, Point3D const& shifts) override;
  void SetDimsAndScales(unsigned int xSize, unsigned int ySize, unsigned int slices,
                        float frequencyScale, float phaseScale, float sliceScale) override;
  void GetWarpedLocationAndWeightXYplane(int slice, blitz::Array<float, 2>& xMap,
                                         blitz::Array<float, 2>& yMap, blitz::Array<float, 2>& zMap,
                                         blitz::Array<float, 2>& weightMap) override;
  // Mode 1, 2, 3 write x, y, z; any other mode writes 0.
  void GetWarpedLocationXYplane(int slice, ProcessMode mode, blitz::Array<float, 2>& map) override;
  void GetWarpedWeightXYplane(int slice, blitz::Array<float, 2>& weightMap) override;

  // The warped position (pixels) and the analytic weight of pixel (i, j) of slice k.
  void GetDistortedLocation(int i, int j, int k, float& x, float& y, float& z, float& weight) const;

  // The normalised coefficients and the order in use.
  HarmonicsExpansions const& Coefficients() const { return myCoefficients; }

  // "GradwarpRecursiveSphericalHarmonicExpansion", shared by every instance.
  static VoSystem::Trace& Trace();

private:
  void ReadGradientCoilCoefficients(GradientCoilSphericalHarmonics const& coefficients);
  void PrepForCalculation();
  // Visits the pixels of slice k, j outer and i inner, with their warped values (the
  // identity for gradwarp type 3).
  template <class Visitor>
  void VisitPixels(int k, Visitor&& visit) const;
  // Replaces the weight with the product of the backward differences of the x and y maps.
  void ReplaceWeightWithDifferences(blitz::Array<float, 2> const& xMap,
                                    blitz::Array<float, 2> const& yMap,
                                    blitz::Array<float, 2>& weightMap);

  AccessType myAccessType;
  HarmonicsExpansions myCoefficients;

  // Geometry, in centimetres.
  float myFrequencySpacing;
  float myPhaseSpacing;
  float mySliceSpacing;
  float myFrequencyFactor;  // 1 / (spacing x scale)
  float myPhaseFactor;
  float mySliceFactor;
  float myCentre[3];
  float myDirections[3][3];  // rows: frequency, phase and slice unit vectors
  float myTransposedDirections[3][3];
  float myDeltaOffset;  // the DELTA added to y (gradwarp type 4), signed by the geometry

  // Work arrays of the finite-difference weight.
  blitz::Array<float, 2> myXWork;
  blitz::Array<float, 2> myYWork;
  blitz::Array<float, 2> myDx;
  blitz::Array<float, 2> myDy;
};

}  // namespace VoRecon
