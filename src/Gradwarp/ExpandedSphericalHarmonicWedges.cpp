// The wedges of the expanded spherical-harmonic function: the slice geometry, the two error
// models, the projection onto the image axes and the wedge operations used by evaluation.
#include <cmath>
#include <iomanip>
#include <iostream>

#include "Gradwarp/ExpandedSphericalHarmonicFunction.h"
#include "Gradwarp/WedgeLayout.h"

namespace VoRecon
{

using Vector = blitz::TinyVector<float, 3>;

// Access ThreeD multiplies by the shared millimetre-to-centimetre constant and TwoD divides by 10,
// so the two models can round the same coordinate differently in the last bit; GetYCm and GetZCm
// follow the same rule.
float ExpandedSphericalHarmonicFunction::GetXCm(Point3D const& point) const
{
  return myAccessType == AccessType::ThreeD ? point.x * Point3D::MillimetersToCentimetersConversion
                                            : point.x / 10.0f;
}

float ExpandedSphericalHarmonicFunction::GetYCm(Point3D const& point) const
{
  return myAccessType == AccessType::ThreeD ? point.y * Point3D::MillimetersToCentimetersConversion
                                            : point.y / 10.0f;
}

float ExpandedSphericalHarmonicFunction::GetZCm(Point3D const& point) const
{
  return myAccessType == AccessType::ThreeD ? point.z * Point3D::MillimetersToCentimetersConversion
                                            : point.z / 10.0f;
}

// d is the number of steps between the two points, so v is the move per pixel or slice. For
// example, UL.x = -250 mm and UR.x = 250 mm across 256 columns give d = 255 and v[0] = 50 / 255,
// about 0.196 cm per pixel.
void ExpandedSphericalHarmonicFunction::GetVector(Point3D const& a, Point3D const& b, float d,
                                                  Vector& v) const
{
  v[0] = (GetXCm(a) - GetXCm(b)) / d;
  v[1] = (GetYCm(a) - GetYCm(b)) / d;
  v[2] = (GetZCm(a) - GetZCm(b)) / d;
}

float ExpandedSphericalHarmonicFunction::GetVectorMagnitude(Vector const& v) const
{
  double const x = v[0];
  double const y = v[1];
  double const z = v[2];
  return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

void ExpandedSphericalHarmonicFunction::GetVectorsForInitialization(
    Vector& frequencyStep, Vector& phaseStep, Vector& sliceStep, Vector& frequencyUnit,
    Vector& phaseUnit, Vector& sliceUnit, float& frequencyLength, float& phaseLength,
    float& sliceLength) const
{
  // Every step is taken from the first slice's upper-left corner: frequency runs along the top
  // edge over xDim - 1 gaps, phase runs down the left edge over yDim - 1 gaps, and slice runs to
  // the last slice's upper-left corner.
  SliceCorners const& first = myFirstSliceCorners;
  GetVector(first.UR, first.UL, static_cast<float>(myXDim - 1u), frequencyStep);
  GetVector(first.LL, first.UL, static_cast<float>(myYDim - 1u), phaseStep);
  GetVector(myLastSliceCorners.UL, first.UL, 1.0f, sliceStep);
  // With one slice the difference is left undivided. With 5 slices and a last corner 8 mm further
  // in z, the step is 0.8 cm / 4 = 0.2 cm.
  float const sliceDivisor = myZDim > 1 ? static_cast<float>(myZDim - 1) : 1.0f;
  sliceStep /= sliceDivisor;

  // A zero step would make the unit vector divide by zero. Its length counts as 1 instead, so the
  // unit becomes the zero vector and that axis gets a zero wedge.
  auto const lengthOf = [this](Vector const& step)
  {
    float const length = GetVectorMagnitude(step);
    return length == 0.0f ? 1.0f : length;
  };
  frequencyLength = lengthOf(frequencyStep);
  phaseLength = lengthOf(phaseStep);
  sliceLength = lengthOf(sliceStep);
  frequencyUnit = frequencyStep / frequencyLength;
  phaseUnit = phaseStep / phaseLength;
  sliceUnit = sliceStep / sliceLength;
  // The scales are applied only after the units are formed, so the units keep length 1. A 0.2 cm
  // step at scale 2 gives length 0.4, and RotateCoefficients then turns a 1 cm error into 2.5.
  frequencyLength *= myFrequencyScale;
  phaseLength *= myPhaseScale;
  sliceLength *= mySliceScale;
}

namespace
{

// DELTA shifts the zonal terms along y, towards anterior or posterior by the slice's
// orientation: negated when the in-plane steps' y components add up below zero.
float SignedDelta(float delta, Vector const& frequencyStep, Vector const& phaseStep)
{
  return phaseStep[1] + frequencyStep[1] < 0.0f ? -delta : delta;
}

}  // namespace

void ExpandedSphericalHarmonicFunction::GetWedgesLegacyErrorModel(blitz::Array<float, 1>& x,
                                                                  blitz::Array<float, 1>& y,
                                                                  blitz::Array<float, 1>& z,
                                                                  Vector const& frequencyStep,
                                                                  Vector const& phaseStep)
{
  // The first slice's upper-left corner, in centimetres, is the origin. The phase step goes first
  // to the generator and the frequency step second, matching the wedge's p and q.
  GradientCoilSphericalHarmonics const& c = myCoefficients;
  Point3D const& ul = myFirstSliceCorners.UL;
  Vector const o(GetXCm(ul), GetYCm(ul), GetZCm(ul));
  Vector const& a = phaseStep;
  Vector const& b = frequencyStep;
  float* const X = x.data();
  float* const Y = y.data();
  float* const Z = z.data();
  GradientHarmonicsTwoD& terms = myTwoDTerms;

  // The generator's terms are x-centred or zonal: with x and y (or x and z) exchanged in the
  // set-up they give the y- (or z-) gradient's terms.
  auto const normal = [&](float originY)
  {
    terms.WedgeSetup(a[0], a[1], a[2], b[0], b[1], b[2], o[0], originY, o[2]);
  };
  auto const exchangeXY = [&]
  {
    terms.WedgeSetup(a[1], a[0], a[2], b[1], b[0], b[2], o[1], o[0], o[2]);
  };
  auto const exchangeXZ = [&]
  {
    terms.WedgeSetup(a[2], a[1], a[0], b[2], b[1], b[0], o[2], o[1], o[0]);
  };

  // Each lambda below starts from the unexchanged steps and origin, so exchangeXZ is applied to
  // the normal frame, not on top of exchangeXY. Types 1 and 4 use only the odd orders 1, 3 and 5
  // (SCALEA[0], [2], [4]).
  switch (c.GRADWARPTYPE)
  {
    case 1:
    case 4:
      normal(o[1]);
      terms.Hc11(X, c.SCALEX[0]);
      terms.Hc31(X, c.SCALEX[2]);
      terms.Hc51(X, c.SCALEX[4]);
      // Type 1 adds Z's zonal terms now, while the generator still holds the normal set-up;
      // exchangeXY below would give them the wrong frame.
      if (c.GRADWARPTYPE == 1)
      {
        terms.Hc10(Z, c.SCALEZ[0]);
        terms.Hc30(Z, c.SCALEZ[2]);
        terms.Hc50(Z, c.SCALEZ[4]);
      }
      exchangeXY();
      terms.Hc11(Y, c.SCALEY[0]);
      terms.Hc31(Y, c.SCALEY[2]);
      terms.Hc51(Y, c.SCALEY[4]);
      if (c.GRADWARPTYPE == 4)
      {
        // exchangeXY has replaced the set-up, so type 4 must set up again, this time with the
        // origin's y moved by the signed DELTA, before adding Z's terms.
        normal(o[1] + SignedDelta(c.DELTA, frequencyStep, phaseStep));
        terms.Hc10(Z, c.SCALEZ[0]);
        terms.Hc30(Z, c.SCALEZ[2]);
        terms.Hc50(Z, c.SCALEZ[4]);
      }
      break;
    case 2:
    {
      float const* const sx = c.SCALEX;
      float const* const sy = c.SCALEY;
      float const* const sz = c.SCALEZ;
      normal(o[1]);
      terms.poly5th(X, sx[0], sx[1], sx[2], sx[3], sx[4], sx[5], sx[6], sx[7], sx[8], sx[9]);
      // The lists are permuted so that every axis A follows one rule: A times the sum of
      // SCALEAk m_k, m = 1, z^2, x^2, y^2, z^4, x^2 z^2, y^2 z^2, x^4, y^4, x^2 y^2.
      exchangeXY();
      // Checked against the rule: Y swaps positions 2-3, 5-6 and 7-8 (x^2 and y^2, x^2 z^2 and y^2
      // z^2, x^4 and y^4); Z swaps 1-2, 4-7 and 6-9 (z^2 and x^2, z^4 and x^4, y^2 z^2 and x^2
      // y^2).
      terms.poly5th(Y, sy[0], sy[1], sy[3], sy[2], sy[4], sy[6], sy[5], sy[8], sy[7], sy[9]);
      exchangeXZ();
      terms.poly5th(Z, sz[0], sz[2], sz[1], sz[3], sz[7], sz[5], sz[9], sz[4], sz[8], sz[6]);
      break;
    }
    // No correction: the error wedges are zero. In access TwoD, CalculateWedges still adds the
    // identity terms, so the maps come out as plain locations.
    case 3:
      x = 0.0f;
      y = 0.0f;
      z = 0.0f;
      break;
    // An unknown type adds nothing and leaves the wedges as passed in; CalculateWedges has already
    // zeroed them.
    default:
      break;
  }
}

void ExpandedSphericalHarmonicFunction::GetWedgesFromErrorModel(
    blitz::Array<float, 1>& x, blitz::Array<float, 1>& y, blitz::Array<float, 1>& z,
    Vector const& frequencyStep, Vector const& phaseStep, Vector const& sliceStep)
{
  GradientCoilSphericalHarmonics const& c = myCoefficients;
  float const toCm = Point3D::MillimetersToCentimetersConversion;
  Point3D const& ul = myFirstSliceCorners.UL;
  Vector const o(ul.x * toCm, ul.y * toCm, ul.z * toCm);
  Vector const& a = phaseStep;
  Vector const& b = frequencyStep;
  Vector const& s = sliceStep;
  float* const X = x.data();
  float* const Y = y.data();
  float* const Z = z.data();
  GradientHarmonicsThreeD& terms = myThreeDTerms;
  // The three-dimensional generator takes the slice step as a third variable, so one set-up covers
  // the whole stack. Hc1 and Hs1 use all five of SCALEA[0..4], not just the odd orders.
  auto const setup = [&](float originY)
  {
    terms.wedge_setup(a[0], a[1], a[2], b[0], b[1], b[2], s[0], s[1], s[2], o[0], originY, o[2]);
  };
  float const* const sx = c.SCALEX;
  float const* const sy = c.SCALEY;
  float const* const sz = c.SCALEZ;

  switch (c.GRADWARPTYPE)
  {
    case 1:
    case 4:
      setup(o[1]);
      terms.Hc1(X, sx[0], sx[1], sx[2], sx[3], sx[4]);
      terms.Hs1(Y, sy[0], sy[1], sy[2], sy[3], sy[4]);
      // In type 4 the y-gradient terms have already been added with the plain origin; only the
      // zonal Z terms see the DELTA shift.
      if (c.GRADWARPTYPE == 4)
      {
        setup(o[1] + SignedDelta(c.DELTA, frequencyStep, phaseStep));
      }
      terms.Hc0(Z, sz[0], sz[1], sz[2], sz[3], sz[4]);
      break;
    case 2:
      setup(o[1]);
      terms.X_poly5th(X, sx[0], sx[1], sx[2], sx[3], sx[4], sx[5], sx[6], sx[7], sx[8], sx[9]);
      terms.Y_poly5th(Y, sy[0], sy[1], sy[2], sy[3], sy[4], sy[5], sy[6], sy[7], sy[8], sy[9]);
      terms.Z_poly5th(Z, sz[0], sz[1], sz[2], sz[3], sz[4], sz[5], sz[6], sz[7], sz[8], sz[9]);
      break;
    case 3:
      x = 0.0f;
      y = 0.0f;
      z = 0.0f;
      break;
    default:
      break;
  }
}

void ExpandedSphericalHarmonicFunction::RotateCoefficients(blitz::Array<float, 1> const& x,
                                                           blitz::Array<float, 1> const& y,
                                                           blitz::Array<float, 1> const& z,
                                                           Vector const& unit, float length,
                                                           blitz::Array<float, 1>& out) const
{
  // Each entry projects the error vector onto the axis and divides by the scaled step length. With
  // unit (1, 0, 0) and length 0.2, an x error of 0.1 cm becomes 0.5.
  for (int i = 0; i < Wedge::ThreeVariableSize; ++i)
  {
    out(i) = (unit[0] * x(i) + unit[1] * y(i) + unit[2] * z(i)) / length;
  }
}

void ExpandedSphericalHarmonicFunction::CalculateWedges()
{
  // The generators add into their wedges, so all three start at zero on every recalculation.
  blitz::Array<float, 1> x(Wedge::ThreeVariableSize);
  blitz::Array<float, 1> y(Wedge::ThreeVariableSize);
  blitz::Array<float, 1> z(Wedge::ThreeVariableSize);
  x = 0.0f;
  y = 0.0f;
  z = 0.0f;

  Vector frequencyStep, phaseStep, sliceStep, frequencyUnit, phaseUnit, sliceUnit;
  float frequencyLength = 0.0f;
  float phaseLength = 0.0f;
  float sliceLength = 0.0f;
  GetVectorsForInitialization(frequencyStep, phaseStep, sliceStep, frequencyUnit, phaseUnit,
                              sliceUnit, frequencyLength, phaseLength, sliceLength);
  if (myAccessType == AccessType::TwoD)
  {
    GetWedgesLegacyErrorModel(x, y, z, frequencyStep, phaseStep);
  }
  else
  {
    GetWedgesFromErrorModel(x, y, z, frequencyStep, phaseStep, sliceStep);
  }

  RotateCoefficients(x, y, z, frequencyUnit, frequencyLength, myFrequencyWedge);
  RotateCoefficients(x, y, z, phaseUnit, phaseLength, myPhaseWedge);
  // PermuteWedge needs distinct in and out, so the slice projection goes into a temporary array
  // first and is then stored with p and r exchanged.
  blitz::Array<float, 1> slice(Wedge::ThreeVariableSize);
  RotateCoefficients(x, y, z, sliceUnit, sliceLength, slice);
  PermuteWedge(mySliceWedge, slice);

  if (myAccessType == AccessType::TwoD)
  {
    // The legacy wedges evaluate straight to locations counted from 1.
    float const fs = myFrequencyScale;
    float const ps = myPhaseScale;
    // These are the identity and centring terms, with slope 1 / scale about the centre. For xDim =
    // 256 and fs = 2 the constant gains 64 and the q slope is 0.5, so q = 128 maps to 128 plus the
    // fixed offset added below.
    myFrequencyWedge(0) += (1.0f - 1.0f / fs) * (static_cast<float>(myXDim) * 0.5f);
    myPhaseWedge(0) += (1.0f - 1.0f / ps) * (static_cast<float>(myYDim) * 0.5f);
    myFrequencyWedge(Wedge::Index(0, 1)) += 1.0f / fs;
    myFrequencyWedge(0) += 1.00048828125f;
    myPhaseWedge(Wedge::Index(1, 0)) += 1.0f / ps;
    myPhaseWedge(0) += 1.00048828125f;
  }
}

void ExpandedSphericalHarmonicFunction::PermuteWedge(blitz::Array<float, 1>& out,
                                                     blitz::Array<float, 1> const& in) const
{
  // Every exponent triple with total degree at most MaxDegree is visited once. Entry (i, j, k)
  // moves to (k, j, i), so p and r trade places while q keeps its place.
  for (int k = 0; k <= Wedge::MaxDegree; ++k)
  {
    for (int j = 0; j + k <= Wedge::MaxDegree; ++j)
    {
      for (int i = 0; i + j + k <= Wedge::MaxDegree; ++i)
      {
        out(Wedge::Index(k, j, i)) = in(Wedge::Index(i, j, k));
      }
    }
  }
}

void ExpandedSphericalHarmonicFunction::TransposeTwoDWedge(blitz::Array<float, 1>& wedge)
{
  // The wedge is copied first because each (i, j) reads (j, i); writing in place would overwrite
  // entries that have not been read yet.
  for (int e = 0; e < Wedge::TwoVariableSize; ++e)
  {
    myTransposeWork(e) = wedge(e);
  }
  for (int j = 0; j <= Wedge::MaxDegree; ++j)
  {
    for (int i = 0; i + j <= Wedge::MaxDegree; ++i)
    {
      wedge(Wedge::Index(i, j)) = myTransposeWork(Wedge::Index(j, i));
    }
  }
}

blitz::Array<float, 1>& ExpandedSphericalHarmonicFunction::Get2DWedge(
    int s, blitz::Array<float, 1> const& wedge, bool swap)
{
  float* const work = myTwoDWedge.data();
  // Access TwoD ignores s and takes the first TwoVariableSize entries as plane r^0. Its stored
  // order is the reverse of the ThreeD branch's, so here the transpose runs when swap is set, and
  // below it runs when swap is clear.
  if (myAccessType == AccessType::TwoD)
  {
    // The legacy model has only the plane r^0.
    for (int e = 0; e < Wedge::TwoVariableSize; ++e)
    {
      work[e] = wedge(e);
    }
    if (swap)
    {
      TransposeTwoDWedge(myTwoDWedge);
    }
    return myTwoDWedge;
  }
  float const t = static_cast<float>(s);
  for (int b = 0; b <= Wedge::MaxDegree; ++b)
  {
    for (int a = 0; a + b <= Wedge::MaxDegree; ++a)
    {
      // w's second variable (power a) fast, its first (power b) slow.
      float sum = 0.0f;
      // This is Horner's rule in t over the powers of r still allowed. With a + b = 3 and a degree
      // cap of 5 it computes (w2 t + w1) t + w0.
      for (int k = Wedge::MaxDegree - a - b; k >= 0; --k)
      {
        sum = sum * t + wedge(Wedge::Index(b, a, k));
      }
      work[Wedge::Index(a, b)] = sum;
    }
  }
  if (!swap)
  {
    TransposeTwoDWedge(myTwoDWedge);
  }
  return myTwoDWedge;
}

blitz::Array<float, 1>& ExpandedSphericalHarmonicFunction::Get1DWedge(
    int n, blitz::Array<float, 1> const& wedge)
{
  // The result lives in myOneDWedge, so the next call overwrites it. Each row's polynomial has to
  // be used before the next one is requested.
  Wedge::FixFastVariable(wedge.data(), static_cast<float>(n), myOneDWedge.data());
  return myOneDWedge;
}

void ExpandedSphericalHarmonicFunction::PrintWedge(blitz::Array<float, 1> const& wedge, int n) const
{
  // The fixed, 8-decimal format stays set on std::cout after the call returns.
  std::cout << std::fixed << std::setprecision(8);
  int entry = 0;
  // Block b has n - b lines, and line l within it has n - b - l entries. For n = 6 that gives 21 +
  // 15 + 10 + 6 + 3 + 1 = 56 entries; printing stops at the wedge's end whatever n is.
  for (int block = 0; block < n; ++block)
  {
    for (int line = 0; line < n - block; ++line)
    {
      for (int count = 0; count < n - block - line && entry < wedge.extent(0); ++count)
      {
        std::cout << wedge(wedge.lbound(0) + entry++) << "  ";
      }
      std::cout << '\n';
    }
    std::cout << '\n';
  }
  std::cout << std::endl;
}

}  // namespace VoRecon
