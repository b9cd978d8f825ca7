/*
 * Evaluates the gradient coils' distortion pixel by pixel. The constructor normalises the
 * per-order coefficients. UpdateSliceInfo or SetDimsAndScales first stores geometry in the base,
 * then PrepForCalculation derives the centre, unit directions, spacings and pixel factors in
 * centimetres. GetDistortedLocation uses these to place a pixel physically, runs the recursions up
 * to the stored order for the distorted fields and their diagonal derivatives, and projects the
 * displacement back into pixels. VisitPixels drives it over a slice for the three map operations,
 * and the finite-difference weight reuses member work arrays, so those calls change the object.
 */
#include "Gradwarp/RecursiveSphericalHarmonicExpansion.h"

#include "Arrays/Difference.h"
#include "Gradwarp/GradwarpTraces.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

// ReadGradientCoilCoefficients reads this many entries from each SCALE array and from each table
// below, one per order.
constexpr int MaxOrder = GradientCoilSphericalHarmonics::Orders;

// The normalisation of orders 2 to 10 (index n - 1): the x and y coefficients are divided by
// the first, the z coefficients multiplied by the second.
constexpr float TesseralDivisor[MaxOrder] = {1.0f,   3.0f,    1.5f,    2.5f,       1.875f,
                                             2.625f, 0.4375f, 0.5625f, 0.3515625f, 0.4296875f};
// Entry 0 of both tables is never read: order 1 is taken as SCALE + 1 without normalisation.
constexpr float ZonalFactor[MaxOrder] = {1.0f,  2.0f,  2.0f,   8.0f,   8.0f,
                                         16.0f, 16.0f, 128.0f, 128.0f, 256.0f};

// A step between corners: the step per pixel, its length (1 when it is zero) and its unit
// direction.
void Step(Point3D const& delta, float divisor, float (&direction)[3], float& spacing)
{
  Point3D const step(delta.x / divisor, delta.y / divisor, delta.z / divisor,
                     Point3D::Units::Millimeters);
  spacing = step.Length();
  // A zero step arises for a single-slice stack, whose first and last corners coincide. Spacing 1
  // avoids dividing by zero and leaves the direction as the zero vector, so that axis adds nothing
  // to positions or projections.
  if (GradientUtils::IsZeroCoefficient(spacing))
  {
    spacing = 1.0f;
  }
  direction[0] = step.x / spacing;
  direction[1] = step.y / spacing;
  direction[2] = step.z / spacing;
}

void EnsureWorkArray(blitz::Array<float, 2>& work, unsigned int xSize, unsigned int ySize)
{
  // Resizes only when the size changes, so repeated slices reuse the storage; every caller
  // overwrites all entries before reading them.
  if (work.extent(0) != static_cast<int>(xSize) || work.extent(1) != static_cast<int>(ySize))
  {
    work.resize(blitz::shape(xSize, ySize));
  }
}

}  // namespace

// The work arrays start empty and column-major, with the first index contiguous; EnsureWorkArray
// sizes them on first use.
RecursiveSphericalHarmonicExpansion::RecursiveSphericalHarmonicExpansion(
    GradientCoilSphericalHarmonics const& coefficients, unsigned int xSize, unsigned int ySize,
    unsigned int slices, AccessType access)
    : SphericalHarmonicExpansionBase(xSize, ySize, slices),
      myAccessType(access),
      myFrequencySpacing(1.0f),
      myPhaseSpacing(1.0f),
      mySliceSpacing(1.0f),
      myFrequencyFactor(1.0f),
      myPhaseFactor(1.0f),
      mySliceFactor(1.0f),
      myCentre{0.0f, 0.0f, 0.0f},
      myDirections{},
      myTransposedDirections{},
      myDeltaOffset(0.0f),
      myXWork(blitz::ColumnMajorArray<2>()),
      myYWork(blitz::ColumnMajorArray<2>()),
      myDx(blitz::ColumnMajorArray<2>()),
      myDy(blitz::ColumnMajorArray<2>())
{
  // Only the coefficients are read here; the geometry members keep their neutral values until
  // UpdateSliceInfo runs PrepForCalculation.
  ReadGradientCoilCoefficients(coefficients);
}

RecursiveSphericalHarmonicExpansion::~RecursiveSphericalHarmonicExpansion() {}

VoSystem::Trace& RecursiveSphericalHarmonicExpansion::Trace()
{
  return GradwarpTraces::RecursiveExpansion();
}

void RecursiveSphericalHarmonicExpansion::ReadGradientCoilCoefficients(
    GradientCoilSphericalHarmonics const& coefficients)
{
  myCoefficients.gradwarpType = coefficients.GRADWARPTYPE;
  myCoefficients.delta = coefficients.DELTA;
  myCoefficients.X.resize(MaxOrder);
  myCoefficients.Y.resize(MaxOrder);
  myCoefficients.Z.resize(MaxOrder);
  // Order 1 carries the ideal gradient itself besides its error.
  myCoefficients.X(0) = coefficients.SCALEX[0] + 1.0f;
  myCoefficients.Y(0) = coefficients.SCALEY[0] + 1.0f;
  myCoefficients.Z(0) = coefficients.SCALEZ[0] + 1.0f;
  // Example: a raw order-2 x coefficient of 0.3 is stored as 0.3 / 3 = 0.1, and a raw order-4 z
  // coefficient of 0.01 as 0.01 x 8 = 0.08.
  for (int n = 1; n < MaxOrder; ++n)
  {
    myCoefficients.X(n) = coefficients.SCALEX[n] / TesseralDivisor[n];
    myCoefficients.Y(n) = coefficients.SCALEY[n] / TesseralDivisor[n];
    myCoefficients.Z(n) = coefficients.SCALEZ[n] * ZonalFactor[n];
  }
  // The loop in GetDistortedLocation runs only up to this order, reading each order's coefficient
  // at index n - 1.
  myCoefficients.order =
      GradientUtils::HighestOrder(myCoefficients.X, myCoefficients.Y, myCoefficients.Z);

  Trace().Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                         "Gradwarp performs up to %dth order spherical harmonic expansion",
                         myCoefficients.order);
  // Type 3 is also tested in VisitPixels, which then returns identity maps with weight 1.
  if (myCoefficients.gradwarpType == 3)
  {
    Trace().Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                           "Gradwarp type is OX_RDB_GW_TYPE3(No Correction), Distortion function "
                           "will not be computed.");
  }
}

void RecursiveSphericalHarmonicExpansion::UpdateSliceInfo(SliceCorners const& first,
                                                          SliceCorners const& last,
                                                          float frequencyScale, float phaseScale,
                                                          float sliceScale, Point3D const& shifts)
{
  // Here the size itself, not size - 1, divides the field of view.
  StoreSliceInfo(first, last, frequencyScale, phaseScale, sliceScale, shifts);
  // The y shift is negated, unlike the base's x shift. Example: 256 phase pixels, a 250 mm phase
  // field of view, scale 1 and a 10 mm shift give -10.24 pixels; GetDistortedLocation subtracts
  // this, moving y by +10.24.
  myYShift = -shifts.y * static_cast<float>(myYDim) / (first.PhaseFovSize() * phaseScale);
  Trace().Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                         "Update Slice Info: FOV Scales(%1.3f, %1.3f), In-plane Shifts(%f, "
                         "%f)[pixel]",
                         frequencyScale, phaseScale, myXShift, myYShift);
  // Must follow the stores, because it reads the corners, dimensions and scales just set.
  PrepForCalculation();
}

void RecursiveSphericalHarmonicExpansion::SetDimsAndScales(unsigned int xSize, unsigned int ySize,
                                                           unsigned int slices,
                                                           float frequencyScale, float phaseScale,
                                                           float sliceScale)
{
  StoreDimsAndScales(xSize, ySize, slices, frequencyScale, phaseScale, sliceScale);
  // Recomputes the steps for the new size from the corners kept earlier.
  PrepForCalculation();
}

void RecursiveSphericalHarmonicExpansion::PrepForCalculation()
{
  // Corners arrive in millimetres; all geometry below, and so every position fed to the harmonics,
  // is in centimetres.
  float const toCm = Point3D::MillimetersToCentimetersConversion;
  Point3D const ul = myFirstSliceCorners.UL * toCm;
  Point3D const ur = myFirstSliceCorners.UR * toCm;
  Point3D const ll = myFirstSliceCorners.LL * toCm;
  Point3D const lastUl = myLastSliceCorners.UL * toCm;

  Point3D const frequencyDelta = ur - ul;
  Point3D const phaseDelta = ll - ul;
  // CheckGeometry guarantees at least 2 pixels per axis, so these divisors are at least 1; the
  // UL-to-UR span counts as size - 1 pixel steps.
  float const frequencyDivisor = static_cast<float>(myXDim - 1);
  float const phaseDivisor = static_cast<float>(myYDim - 1);
  Step(frequencyDelta, frequencyDivisor, myDirections[0], myFrequencySpacing);
  Step(phaseDelta, phaseDivisor, myDirections[1], myPhaseSpacing);
  // Turns a centimetre displacement along the unit direction into pixels of the scaled field of
  // view; e.g. 0.1 cm spacing and scale 1 give 10 pixels per cm.
  myFrequencyFactor = 1.0f / (myFrequencySpacing * myFrequencyScale);
  myPhaseFactor = 1.0f / (myPhaseSpacing * myPhaseScale);

  myDeltaOffset = 0.0f;
  if (myCoefficients.gradwarpType == 4)
  {
    // The y component of one pixel step in both in-plane directions; its sign picks the sign of
    // DELTA.
    float const stepY = frequencyDelta.y / frequencyDivisor + phaseDelta.y / phaseDivisor;
    myDeltaOffset = stepY < 0.0f ? -myCoefficients.delta : myCoefficients.delta;
    Trace().Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                           "Spherical Harmonic function includes the delta (%f) on A/P dir given "
                           "by gradwarp config file",
                           myDeltaOffset);
  }

  // With 0 or 1 slices the divisor is 1. For one slice lastUl equals ul, which gives a zero step,
  // spacing 1 and a zero slice direction.
  float const sliceDivisor = myZDim > 1 ? static_cast<float>(myZDim - 1) : 1.0f;
  Step(lastUl - ul, sliceDivisor, myDirections[2], mySliceSpacing);
  mySliceFactor = 1.0f / (mySliceSpacing * mySliceScale);

  // (ur + ll) / 2 is the first slice's centre and (lastUl - ul) / 2 half the stack's extent, so
  // this is the volume's centre. E.g. ul (0,0,0), ur (10,0,0), ll (0,10,0) and lastUl (0,0,4) give
  // (5,5,2).
  Point3D const centre = (ur - ul + ll + lastUl) * 0.5f;
  myCentre[0] = centre.x;
  myCentre[1] = centre.y;
  myCentre[2] = centre.z;
  for (int row = 0; row < 3; ++row)
  {
    for (int column = 0; column < 3; ++column)
    {
      myTransposedDirections[column][row] = myDirections[row][column];
    }
  }
}

void RecursiveSphericalHarmonicExpansion::GetDistortedLocation(int i, int j, int k, float& x,
                                                               float& y, float& z,
                                                               float& weight) const
{
  // Integer halves: pixel XDim / 2 (128 of 256, 1 of 3) sits at the centre, and offsets from it
  // are scaled by the pixel spacing into centimetres.
  int const ci = static_cast<int>(myXDim / 2);
  int const cj = static_cast<int>(myYDim / 2);
  int const ck = static_cast<int>(myZDim / 2);
  float const u = static_cast<float>(i - ci) * myFrequencySpacing;
  float const v = static_cast<float>(j - cj) * myPhaseSpacing;
  // Outside ThreeD the slice offset is dropped, so every slice is evaluated in the plane through
  // the centre.
  float const w =
      myAccessType == AccessType::ThreeD ? static_cast<float>(k - ck) * mySliceSpacing : 0.0f;

  float const* const f = myDirections[0];
  float const* const p = myDirections[1];
  float const* const s = myDirections[2];
  float const X = myCentre[0] + u * f[0] + v * p[0] + w * s[0];
  float const Y = myCentre[1] + u * f[1] + v * p[1] + w * s[1] + myDeltaOffset;
  float const Z = myCentre[2] + u * f[2] + v * p[2] + w * s[2];
  float const r2 = X * X + Y * Y + Z * Z;

  float const* const cx = myCoefficients.X.data();
  float const* const cy = myCoefficients.Y.data();
  float const* const cz = myCoefficients.Z.data();

  // Order 1: L = Z, D = 1, Q = 1, Qx = Qy = 0.
  float bx = cx[0] * X;
  float by = cy[0] * Y;
  float bz = cz[0] * Z;
  // Each diagonal derivative starts from the order-1 coefficient plus 1 / scale - 1, so with zero
  // error and scale s it equals 1 / s.
  float gx = 1.0f / myFrequencyScale - 1.0f + cx[0];
  float gy = 1.0f / myPhaseScale - 1.0f + cy[0];
  float gz = 1.0f / mySliceScale - 1.0f + cz[0];

  // Values of orders n - 2 and n - 1 of the recursions.
  float l2 = 1.0f, l1 = Z;
  // Seeds: L0 = 1 and L1 = Z, D1 = 1, and Q1 = 1 with Q0 = 0, so the first step needs no order-0
  // tesseral value.
  float d2 = 0.0f, d1 = 1.0f;
  float q2 = 0.0f, q1 = 1.0f;
  float qx2 = 0.0f, qx1 = 0.0f;
  float qy2 = 0.0f, qy1 = 0.0f;
  // Three-term recursions. L is the zonal solid harmonic and D its Z derivative; X Q is the
  // order-1 cosine harmonic and Y Q the sine; Qx and Qy differentiate Q using d(r^2)/dX = 2X. At n
  // = 2: L = (3Z^2 - r^2) / 2, D = 2Z, Q = 3Z and Qx = 0.
  for (int n = 2; n <= myCoefficients.order; ++n)
  {
    float const a = static_cast<float>(2 * n - 1);
    float const b = static_cast<float>(n - 1);
    float const nf = static_cast<float>(n);
    float const l = (a * Z * l1 - b * r2 * l2) / nf;
    float const d = (a * (Z * d1 + l1) - b * (2.0f * Z * l2 + r2 * d2)) / nf;
    // b = n - 1 is at least 1 here, so the Q divisions never divide by zero.
    float const q = (a * Z * q1 - nf * r2 * q2) / b;
    float const qx = (a * Z * qx1 - nf * (2.0f * X * q2 + r2 * qx2)) / b;
    float const qy = (a * Z * qy1 - nf * (2.0f * Y * q2 + r2 * qy2)) / b;

    // The weight terms below are d/dX of X Q, d/dY of Y Q and d/dZ of L.
    bx += cx[n - 1] * X * q;
    by += cy[n - 1] * Y * q;
    bz += cz[n - 1] * l;
    gx += cx[n - 1] * (q + X * qx);
    gy += cy[n - 1] * (q + Y * qy);
    gz += cz[n - 1] * d;

    // After use, orders n - 1 and n become the n - 2 and n - 1 of the next step.
    l2 = l1, l1 = l;
    d2 = d1, d1 = d;
    q2 = q1, q1 = q;
    qx2 = qx1, qx1 = qx;
    qy2 = qy1, qy1 = qy;
  }

  // The distorted position relative to the centre is projected on each unit direction and scaled
  // to pixels. With zero error coefficients, scale 1, no delta and perpendicular directions, b
  // equals the physical position, the projection is (i - ci) times the spacing, and x is i before
  // the shift.
  float const dx = bx - myCentre[0];
  float const dy = by - myCentre[1];
  float const dz = bz - myCentre[2];
  x = static_cast<float>(ci) + (dx * f[0] + dy * f[1] + dz * f[2]) * myFrequencyFactor - myXShift;
  y = static_cast<float>(cj) + (dx * p[0] + dy * p[1] + dz * p[2]) * myPhaseFactor - myYShift;
  z = static_cast<float>(ck) + (dx * s[0] + dy * s[1] + dz * s[2]) * mySliceFactor - mySliceShift;
  // Only diagonal derivatives enter, so the weight is the product of stretches along x, y and z,
  // not a full Jacobian determinant.
  weight = gx * gy * gz;
}

template <class Visitor>
void RecursiveSphericalHarmonicExpansion::VisitPixels(int k, Visitor&& visit) const
{
  int const xSize = static_cast<int>(myXDim);
  int const ySize = static_cast<int>(myYDim);
  // Type 3 skips the expansion: the maps hold the pixel's own indices, with z the slice index k,
  // and the weight is 1.
  bool const identity = myCoefficients.gradwarpType == 3;
  for (int j = 0; j < ySize; ++j)
  {
    for (int i = 0; i < xSize; ++i)
    {
      float x = static_cast<float>(i);
      float y = static_cast<float>(j);
      float z = static_cast<float>(k);
      float weight = 1.0f;
      if (!identity)
      {
        GetDistortedLocation(i, j, k, x, y, z, weight);
      }
      visit(i, j, x, y, z, weight);
    }
  }
}

void RecursiveSphericalHarmonicExpansion::GetWarpedLocationXYplane(int slice, ProcessMode mode,
                                                                   blitz::Array<float, 2>& map)
{
  // Throws before anything is written if the extent differs.
  CheckMap(map, myXDim, myYDim, "location");
  // MapView writes through the array's own strides from its lower bounds, so 0-based (i, j) fill
  // the map whatever its storage order.
  MapView const out(map);
  switch (mode)
  {
    case ProcessMode::WarpedX:
      VisitPixels(slice, [&](int i, int j, float x, float, float, float) { out(i, j) = x; });
      break;
    case ProcessMode::WarpedY:
      VisitPixels(slice, [&](int i, int j, float, float y, float, float) { out(i, j) = y; });
      break;
    case ProcessMode::WarpedZ:
      VisitPixels(slice, [&](int i, int j, float, float, float z, float) { out(i, j) = z; });
      break;
    default:
      for (int j = 0; j < static_cast<int>(myYDim); ++j)
      {
        for (int i = 0; i < static_cast<int>(myXDim); ++i)
        {
          out(i, j) = 0.0f;
        }
      }
      break;
  }
}

void RecursiveSphericalHarmonicExpansion::GetWarpedLocationAndWeightXYplane(
    int slice, blitz::Array<float, 2>& xMap, blitz::Array<float, 2>& yMap,
    blitz::Array<float, 2>& zMap, blitz::Array<float, 2>& weightMap)
{
  CheckMap(xMap, myXDim, myYDim, "x location");
  CheckMap(yMap, myXDim, myYDim, "y location");
  CheckMap(zMap, myXDim, myYDim, "z location");
  CheckMap(weightMap, myXDim, myYDim, "weight");
  MapView const xOut(xMap);
  MapView const yOut(yMap);
  MapView const zOut(zMap);
  MapView const weightOut(weightMap);
  VisitPixels(slice,
              [&](int i, int j, float x, float y, float z, float weight)
              {
                xOut(i, j) = x;
                yOut(i, j) = y;
                zOut(i, j) = z;
                weightOut(i, j) = weight;
              });
  // The differences need the complete x and y maps, so the analytic weights written above are
  // replaced only after the whole slice is visited.
  if (myAccessType == AccessType::TwoDWithJacobian)
  {
    ReplaceWeightWithDifferences(xMap, yMap, weightMap);
  }
}

void RecursiveSphericalHarmonicExpansion::GetWarpedWeightXYplane(int slice,
                                                                 blitz::Array<float, 2>& weightMap)
{
  CheckMap(weightMap, myXDim, myYDim, "weight");
  MapView const weightOut(weightMap);
  if (myAccessType != AccessType::TwoDWithJacobian)
  {
    VisitPixels(slice,
                [&](int i, int j, float, float, float, float weight) { weightOut(i, j) = weight; });
    return;
  }
  // The caller supplies no x and y maps here, so member work arrays hold them; this is why the
  // call is not const.
  EnsureWorkArray(myXWork, myXDim, myYDim);
  EnsureWorkArray(myYWork, myXDim, myYDim);
  MapView const xOut(myXWork);
  MapView const yOut(myYWork);
  VisitPixels(slice,
              [&](int i, int j, float x, float y, float, float weight)
              {
                xOut(i, j) = x;
                yOut(i, j) = y;
                weightOut(i, j) = weight;
              });
  ReplaceWeightWithDifferences(myXWork, myYWork, weightMap);
}

void RecursiveSphericalHarmonicExpansion::ReplaceWeightWithDifferences(
    blitz::Array<float, 2> const& xMap, blitz::Array<float, 2> const& yMap,
    blitz::Array<float, 2>& weightMap)
{
  EnsureWorkArray(myDx, myXDim, myYDim);
  EnsureWorkArray(myDy, myXDim, myYDim);
  // x is differenced along the first (frequency) index and y along the second (phase), giving
  // dx/di and dy/dj; cross terms are not included.
  MDArray::Difference(xMap, myDx, 0);
  MDArray::Difference(yMap, myDy, 1);
  MapView const weightOut(weightMap);
  MapView const dx(myDx);
  MapView const dy(myDy);
  for (int j = 0; j < static_cast<int>(myYDim); ++j)
  {
    for (int i = 0; i < static_cast<int>(myXDim); ++i)
    {
      // E.g. if x grows by 1.02 pixels per i and y by 0.98 per j, the weight is 0.9996.
      weightOut(i, j) = dx(i, j) * dy(i, j);
    }
  }
}

}  // namespace VoRecon
