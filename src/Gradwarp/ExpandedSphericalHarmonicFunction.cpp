/*
 * Turns gradient-coil spherical-harmonic coefficients into per-pixel maps of the warped location,
 * the location error and a weight for one slice. UpdateSliceInfo or SetDimsAndScales must run
 * before any map is asked for, since only they call CalculateWedges to fill the frequency, phase
 * and slice wedges; the constructors only size them. A map is built by reducing a wedge to two
 * variables with Get2DWedge, then per row or column to one with Get1DWedge, and evaluating that
 * polynomial along the line. The weight map starts from the slice term and is multiplied in place
 * by the phase and frequency terms. AccessType::TwoD leaves out the identity and centring terms
 * that the other access types add.
 */
#include "Gradwarp/ExpandedSphericalHarmonicFunction.h"

#include "Gradwarp/WedgeLayout.h"

namespace VoRecon
{

ExpandedSphericalHarmonicFunction::ExpandedSphericalHarmonicFunction(
    GradientCoilSphericalHarmonics const& coefficients, unsigned int xSize, unsigned int ySize,
    unsigned int slices, AccessType access)
    : SphericalHarmonicExpansionBase(xSize, ySize, slices),
      myAccessType(access),
      myCoefficients(coefficients),
      myThreeDTerms(),
      myTwoDTerms(),
      myFrequencyWedge(Wedge::ThreeVariableSize),
      myPhaseWedge(Wedge::ThreeVariableSize),
      mySliceWedge(Wedge::ThreeVariableSize),
      myTwoDWedge(Wedge::TwoVariableSize),
      myOneDWedge(Wedge::OneVariableSize),
      myTransposeWork(Wedge::TwoVariableSize)
{
}

// The three computed wedges are copied, while the two-variable, one-variable and transpose work
// wedges start fresh.
ExpandedSphericalHarmonicFunction::ExpandedSphericalHarmonicFunction(
    ExpandedSphericalHarmonicFunction const& other)
    : SphericalHarmonicExpansionBase(other),
      myAccessType(other.myAccessType),
      myCoefficients(other.myCoefficients),
      myThreeDTerms(),
      myTwoDTerms(),
      myFrequencyWedge(other.myFrequencyWedge.copy()),
      myPhaseWedge(other.myPhaseWedge.copy()),
      mySliceWedge(other.mySliceWedge.copy()),
      myTwoDWedge(Wedge::TwoVariableSize),
      myOneDWedge(Wedge::OneVariableSize),
      myTransposeWork(Wedge::TwoVariableSize)
{
}

ExpandedSphericalHarmonicFunction::~ExpandedSphericalHarmonicFunction() {}

void ExpandedSphericalHarmonicFunction::UpdateSliceInfo(SliceCorners const& first,
                                                        SliceCorners const& last,
                                                        float frequencyScale, float phaseScale,
                                                        float sliceScale, Point3D const& shifts)
{
  StoreSliceInfo(first, last, frequencyScale, phaseScale, sliceScale, shifts);
  // This converts the phase-direction shift from millimetres to pixels and negates it. With 128
  // rows, a 256 mm phase FOV, scale 1 and a 10 mm shift it gives -5.
  myYShift = -shifts.y * (static_cast<float>(myYDim) / (first.PhaseFovSize() * phaseScale));
  CalculateWedges();
}

void ExpandedSphericalHarmonicFunction::SetDimsAndScales(unsigned int xSize, unsigned int ySize,
                                                         unsigned int slices, float frequencyScale,
                                                         float phaseScale, float sliceScale)
{
  StoreDimsAndScales(xSize, ySize, slices, frequencyScale, phaseScale, sliceScale);
  CalculateWedges();
}

float ExpandedSphericalHarmonicFunction::GetError(int n, blitz::Array<float, 1> const& wedge) const
{
  return Wedge::Evaluate(wedge.data(), static_cast<float>(n));
}

float ExpandedSphericalHarmonicFunction::GetErrorDerivative(
    int n, blitz::Array<float, 1> const& wedge) const
{
  return Wedge::EvaluateDerivative(wedge.data(), static_cast<float>(n));
}

blitz::Array<float, 1>& ExpandedSphericalHarmonicFunction::InPlaneWedge(int slice, ProcessMode mode)
{
  bool const frequency = mode == ProcessMode::WarpedX;
  blitz::Array<float, 1>& w2 =
      Get2DWedge(slice, frequency ? myFrequencyWedge : myPhaseWedge, !frequency);
  // These terms keep the centre pixel fixed once FillInPlaneMap adds x. With scale 2 and 128
  // pixels, 32 is added to the constant and -0.5 to the linear term, so at x = 64 the value is 32
  // - 32 + 64 = 64.
  if (myAccessType != AccessType::TwoD)
  {
    // The identity and centring terms, held in the wedges themselves by the legacy model.
    float const scale = frequency ? myFrequencyScale : myPhaseScale;
    float const size = static_cast<float>(frequency ? myXDim : myYDim);
    w2(0) += (1.0f - 1.0f / scale) * (size * 0.5f);
    w2(Wedge::Index(0, 1)) += 1.0f / scale - 1.0f;
  }
  return w2;
}

void ExpandedSphericalHarmonicFunction::FillInPlaneMap(int slice, ProcessMode mode, bool identity,
                                                       blitz::Array<float, 2>& map)
{
  CheckMap(map, myXDim, myYDim, "location");
  MapView const out(map);
  int const xSize = static_cast<int>(myXDim);
  int const ySize = static_cast<int>(myYDim);
  blitz::Array<float, 1> const& w2 = InPlaneWedge(slice, mode);
  // w1 is read after each Get1DWedge call below, which reduces w2 to the polynomial of the current
  // row or column.
  float const* const w1 = myOneDWedge.data();
  if (mode == ProcessMode::WarpedX)
  {
    // Per row y a polynomial in x; the row is written along the map's first index.
    float const shift = identity ? myXShift : 0.0f;
    for (int y = 0; y < ySize; ++y)
    {
      Get1DWedge(y, w2);
      float* const row = out.Row(y);
      for (int x = 0; x < xSize; ++x)
      {
        float const xf = static_cast<float>(x);
        float const error = Wedge::Evaluate(w1, xf);
        // The identity adds x less the shift, which turns the error into a location. Without it
        // the raw error is stored.
        row[x * out.Stride0()] = identity ? error + (xf - shift) : error;
      }
    }
    return;
  }
  // Per column x a polynomial in y.
  float const shift = identity ? myYShift : 0.0f;
  for (int x = 0; x < xSize; ++x)
  {
    Get1DWedge(x, w2);
    float* const column = out.Column(x);
    for (int y = 0; y < ySize; ++y)
    {
      float const yf = static_cast<float>(y);
      float const error = Wedge::Evaluate(w1, yf);
      column[y * out.Stride1()] = identity ? error + (yf - shift) : error;
    }
  }
}

void ExpandedSphericalHarmonicFunction::FillSliceMap(int slice, bool identity,
                                                     blitz::Array<float, 2>& map)
{
  CheckMap(map, myXDim, myYDim, "location");
  MapView const out(map);
  int const xSize = static_cast<int>(myXDim);
  int const ySize = static_cast<int>(myYDim);
  float const s = static_cast<float>(slice);
  // The slice index itself, less the slice shift, is the identity term of the slice location.
  float const added = identity ? s - mySliceShift : 0.0f;
  float inX[Wedge::OneVariableSize];
  for (int y = 0; y < ySize; ++y)
  {
    // The permuted slice wedge has y as its third variable: fixing it leaves x fast and the
    // slice slow. Fixing the slice once per row leaves one polynomial in x for the row.
    blitz::Array<float, 1> const& w2 = Get2DWedge(y, mySliceWedge, true);
    Wedge::FixSlowVariable(w2.data(), s, false, inX);
    float* const row = out.Row(y);
    for (int x = 0; x < xSize; ++x)
    {
      float const error = Wedge::Evaluate(inX, static_cast<float>(x));
      row[x * out.Stride0()] = identity ? error + added : error;
    }
  }
}

void ExpandedSphericalHarmonicFunction::GetWarpedErrorXYplane(int slice, ProcessMode mode,
                                                              blitz::Array<float, 2>& map)
{
  // The error maps take no identity term. Modes other than the three warped ones leave the map
  // unchanged.
  switch (mode)
  {
    case ProcessMode::WarpedX:
    case ProcessMode::WarpedY:
      FillInPlaneMap(slice, mode, false, map);
      break;
    case ProcessMode::WarpedZ:
      GetSliceErrorLegacy(slice, map);
      break;
    default:
      break;
  }
}

void ExpandedSphericalHarmonicFunction::GetSliceErrorLegacy(int slice, blitz::Array<float, 2>& map)
{
  FillSliceMap(slice, false, map);
}

void ExpandedSphericalHarmonicFunction::GetWarpedLocationXYplane(int slice, ProcessMode mode,
                                                                 blitz::Array<float, 2>& map)
{
  // Only the non-TwoD access types add the identity terms.
  bool const identity = myAccessType != AccessType::TwoD;
  switch (mode)
  {
    case ProcessMode::WarpedX:
    case ProcessMode::WarpedY:
      FillInPlaneMap(slice, mode, identity, map);
      break;
    case ProcessMode::WarpedZ:
      FillSliceMap(slice, identity, map);
      break;
    default:
      break;
  }
}

void ExpandedSphericalHarmonicFunction::GetSliceWarpedWeightLegacy(int slice,
                                                                   blitz::Array<float, 2>& map)
{
  CheckMap(map, myXDim, myYDim, "weight");
  MapView const out(map);
  int const xSize = static_cast<int>(myXDim);
  int const ySize = static_cast<int>(myYDim);
  float const s = static_cast<float>(slice);
  float inX[Wedge::OneVariableSize];
  for (int y = 0; y < ySize; ++y)
  {
    blitz::Array<float, 1> const& w2 = Get2DWedge(y, mySliceWedge, true);
    Wedge::FixSlowVariable(w2.data(), s, true, inX);
    float* const row = out.Row(y);
    for (int x = 0; x < xSize; ++x)
    {
      // The 1 is added to the value of the slice polynomial fixed with the flag set.
      row[x * out.Stride0()] = Wedge::Evaluate(inX, static_cast<float>(x)) + 1.0f;
    }
  }
}

void ExpandedSphericalHarmonicFunction::GetWarpedWeightXYplane(int slice,
                                                               blitz::Array<float, 2>& weightMap)
{
  GetSliceWarpedWeightLegacy(slice, weightMap);
  MapView const out(weightMap);
  int const xSize = static_cast<int>(myXDim);
  int const ySize = static_cast<int>(myYDim);
  // The legacy wedges hold the identity term already; the others add its derivative, 1.
  float const identity = myAccessType == AccessType::TwoD ? 0.0f : 1.0f;
  float const* const w1 = myOneDWedge.data();

  // The phase loop works along columns and finishes before the frequency wedge is fetched. Both
  // loops multiply into the slice weight already in the map, so their order does not change the
  // product.
  blitz::Array<float, 1> const& phase = InPlaneWedge(slice, ProcessMode::WarpedY);
  for (int x = 0; x < xSize; ++x)
  {
    Get1DWedge(x, phase);
    float* const column = out.Column(x);
    for (int y = 0; y < ySize; ++y)
    {
      column[y * out.Stride1()] *= identity + Wedge::EvaluateDerivative(w1, static_cast<float>(y));
    }
  }

  blitz::Array<float, 1> const& frequency = InPlaneWedge(slice, ProcessMode::WarpedX);
  for (int y = 0; y < ySize; ++y)
  {
    Get1DWedge(y, frequency);
    float* const row = out.Row(y);
    for (int x = 0; x < xSize; ++x)
    {
      row[x * out.Stride0()] *= identity + Wedge::EvaluateDerivative(w1, static_cast<float>(x));
    }
  }
}

void ExpandedSphericalHarmonicFunction::GetWarpedLocationAndWeightXYplane(
    int slice, blitz::Array<float, 2>& xMap, blitz::Array<float, 2>& yMap,
    blitz::Array<float, 2>& zMap, blitz::Array<float, 2>& weightMap)
{
  // The x, y and z maps come first, each from a separate call, and then the weight map.
  GetWarpedLocationXYplane(slice, ProcessMode::WarpedX, xMap);
  GetWarpedLocationXYplane(slice, ProcessMode::WarpedY, yMap);
  GetWarpedLocationXYplane(slice, ProcessMode::WarpedZ, zMap);
  GetWarpedWeightXYplane(slice, weightMap);
}

}  // namespace VoRecon
