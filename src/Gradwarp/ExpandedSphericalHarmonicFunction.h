// The distortion functor that evaluates the gradient coils' field error up to fifth order
// through polynomials in the pixel indices (wedges) computed once per slice geometry.
#pragma once

#include <cstdint>

#include <blitz/array.h>
#include <blitz/tinyvec2.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Gradwarp/GradientCoilSphericalHarmonics.h"
#include "Gradwarp/GradientHarmonicsThreeD.h"
#include "Gradwarp/GradientHarmonicsTwoD.h"
#include "Gradwarp/SphericalHarmonicExpansionBase.h"

namespace VoRecon
{

// For a slice geometry three 56-entry wedges hold the displacement along the frequency, the
// phase and the slice direction, in pixels, as polynomials in p (the y pixel index), q (the x
// pixel index) and r (the slice index in the stack); the slice wedge is stored with p and r
// exchanged. A map request only evaluates them: per row (or column) the wedge is reduced to
// one variable, per pixel a six-term polynomial is evaluated, and nothing is allocated.
class ExpandedSphericalHarmonicFunction : public SphericalHarmonicExpansionBase
{
public:
  enum class AccessType : std::int32_t
  {
    // The legacy two-dimensional model: location maps counted from 1, with the identity and
    // centring terms held in the wedges; shifts not applied; millimetres / 10.
    TwoD = 1,
    // The three-dimensional model: maps counted from 0, identity and centring added during
    // evaluation, shifts subtracted; millimetres x 0.1.
    ThreeD = 2
  };

  // Computes no wedge: UpdateSliceInfo or SetDimsAndScales must come first.
  ExpandedSphericalHarmonicFunction(GradientCoilSphericalHarmonics const& coefficients,
                                    unsigned int xSize, unsigned int ySize, unsigned int slices,
                                    AccessType access);
  // Copies the settings, the geometry and the three wedges; the term generators and the work
  // wedges start afresh.
  ExpandedSphericalHarmonicFunction(ExpandedSphericalHarmonicFunction const& other);
  ~ExpandedSphericalHarmonicFunction() override;

  void UpdateSliceInfo(SliceCorners const& first, SliceCorners const& last, float frequencyScale,
                       float phaseScale, float sliceScale, Point3D const& shifts) override;
  void SetDimsAndScales(unsigned int xSize, unsigned int ySize, unsigned int slices,
                        float frequencyScale, float phaseScale, float sliceScale) override;
  void GetWarpedLocationAndWeightXYplane(int slice, blitz::Array<float, 2>& xMap,
                                         blitz::Array<float, 2>& yMap, blitz::Array<float, 2>& zMap,
                                         blitz::Array<float, 2>& weightMap) override;
  // Modes outside 1 to 3 leave the map unchanged.
  void GetWarpedLocationXYplane(int slice, ProcessMode mode, blitz::Array<float, 2>& map) override;
  void GetWarpedWeightXYplane(int slice, blitz::Array<float, 2>& weightMap) override;

  // --- Geometry and wedges ---

  // One coordinate of a point in centimetres.
  float GetXCm(Point3D const& point) const;
  float GetYCm(Point3D const& point) const;
  float GetZCm(Point3D const& point) const;
  // v = (a - b) / d per component, in centimetres.
  void GetVector(Point3D const& a, Point3D const& b, float d, blitz::TinyVector<float, 3>& v) const;
  // The Euclidean length, summed in double precision.
  float GetVectorMagnitude(blitz::TinyVector<float, 3> const& v) const;
  // The steps (centimetres per pixel or slice), their unit vectors, and their lengths times
  // the scales; a zero length counts as 1.
  void GetVectorsForInitialization(blitz::TinyVector<float, 3>& frequencyStep,
                                   blitz::TinyVector<float, 3>& phaseStep,
                                   blitz::TinyVector<float, 3>& sliceStep,
                                   blitz::TinyVector<float, 3>& frequencyUnit,
                                   blitz::TinyVector<float, 3>& phaseUnit,
                                   blitz::TinyVector<float, 3>& sliceUnit, float& frequencyLength,
                                   float& phaseLength, float& sliceLength) const;
  // Adds the two-dimensional model's terms into the gradient wedges X, Y and Z (plane r^0).
  void GetWedgesLegacyErrorModel(blitz::Array<float, 1>& x, blitz::Array<float, 1>& y,
                                 blitz::Array<float, 1>& z,
                                 blitz::TinyVector<float, 3> const& frequencyStep,
                                 blitz::TinyVector<float, 3> const& phaseStep);
  // Adds the three-dimensional model's terms.
  void GetWedgesFromErrorModel(blitz::Array<float, 1>& x, blitz::Array<float, 1>& y,
                               blitz::Array<float, 1>& z,
                               blitz::TinyVector<float, 3> const& frequencyStep,
                               blitz::TinyVector<float, 3> const& phaseStep,
                               blitz::TinyVector<float, 3> const& sliceStep);
  // out = (unit . (X, Y, Z)) / length, entry by entry.
  void RotateCoefficients(blitz::Array<float, 1> const& x, blitz::Array<float, 1> const& y,
                          blitz::Array<float, 1> const& z, blitz::TinyVector<float, 3> const& unit,
                          float length, blitz::Array<float, 1>& out) const;
  // Recomputes the three wedges from the coefficients, the size, the scales and the corners.
  void CalculateWedges();
  // Exchanges the first and third variable of a three-variable wedge (out and in distinct).
  void PermuteWedge(blitz::Array<float, 1>& out, blitz::Array<float, 1> const& in) const;
  // Exchanges the two variables of a two-variable wedge in place.
  void TransposeTwoDWedge(blitz::Array<float, 1>& wedge);
  // w with its third variable fixed at s: w's first variable fast when swap is clear, its
  // second when set. The result is the functor's work wedge, valid until the next call.
  blitz::Array<float, 1>& Get2DWedge(int s, blitz::Array<float, 1> const& wedge, bool swap);
  // A two-variable wedge with its fast variable fixed at n: a polynomial in the slow one.
  blitz::Array<float, 1>& Get1DWedge(int n, blitz::Array<float, 1> const& wedge);
  // Prints the first n blocks of a wedge to standard output, fixed with 8 decimals.
  void PrintWedge(blitz::Array<float, 1> const& wedge, int n) const;

  // --- Evaluation ---

  // The one-variable wedge at n, and its derivative.
  float GetError(int n, blitz::Array<float, 1> const& wedge) const;
  float GetErrorDerivative(int n, blitz::Array<float, 1> const& wedge) const;
  // The error map of one mode (location without the identity terms of access ThreeD).
  void GetWarpedErrorXYplane(int slice, ProcessMode mode, blitz::Array<float, 2>& map);
  // The slice-direction error map.
  void GetSliceErrorLegacy(int slice, blitz::Array<float, 2>& map);
  // The slice factor of the weight: 1 plus the derivative of the slice error along the slice.
  void GetSliceWarpedWeightLegacy(int slice, blitz::Array<float, 2>& map);

  blitz::Array<float, 1> const& FrequencyWedge() const { return myFrequencyWedge; }
  blitz::Array<float, 1> const& PhaseWedge() const { return myPhaseWedge; }
  blitz::Array<float, 1> const& SliceWedge() const { return mySliceWedge; }
  float XShift() const { return myXShift; }
  float YShift() const { return myYShift; }

private:
  // The location (with identity terms when asked) or error map of one in-plane mode.
  void FillInPlaneMap(int slice, ProcessMode mode, bool identity, blitz::Array<float, 2>& map);
  // The slice-direction map, with s - slice shift added when asked.
  void FillSliceMap(int slice, bool identity, blitz::Array<float, 2>& map);
  // The in-plane wedge of one mode with the slice fixed, with the access-ThreeD identity and
  // centring terms.
  blitz::Array<float, 1>& InPlaneWedge(int slice, ProcessMode mode);

  AccessType myAccessType;
  GradientCoilSphericalHarmonics myCoefficients;
  GradientHarmonicsThreeD myThreeDTerms;
  GradientHarmonicsTwoD myTwoDTerms;
  blitz::Array<float, 1> myFrequencyWedge;
  blitz::Array<float, 1> myPhaseWedge;
  blitz::Array<float, 1> mySliceWedge;
  blitz::Array<float, 1> myTwoDWedge;
  blitz::Array<float, 1> myOneDWedge;
  blitz::Array<float, 1> myTransposeWork;
};

}  // namespace VoRecon
