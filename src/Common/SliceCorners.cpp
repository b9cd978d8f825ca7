/*
 * Implements the corner arithmetic of an image plane. Every operation works on the three stored
 * corners point by point and returns or updates a SliceCorners; the lower right is computed on
 * demand. Scaling keeps the plane's centre, the midpoint of UR and LL. The logical conversion
 * builds unit frequency, phase and normal rows from the edges and hands them to
 * AffineTransformCorners.
 */
#include "Common/SliceCorners.h"

#include <cmath>
#include <limits>

namespace VoRecon
{

namespace
{

// p.r summed as (x*r0 + y*r1) + z*r2.
float Dot(Point3D const& p, blitz::TinyVector<float, 3> const& r)
{
  return (p.x * r(0) + p.y * r(1)) + p.z * r(2);
}

// A length that is zero or not above the smallest normalised float divides as 1, so that a
// degenerate edge gives a zero axis instead of infinities.
float SafeLength(Point3D const& v)
{
  float const length = v.Length();
  // Also catches NaN, since a NaN length fails the greater-than test. A zero edge, UR equal to UL,
  // divides by 1 and yields the row (0, 0, 0).
  if (length == 0.0f || !(std::fabs(length) > std::numeric_limits<float>::min()))
  {
    return 1.0f;
  }
  return length;
}

blitz::TinyVector<float, 3> UnitRow(Point3D const& v)
{
  float const length = SafeLength(v);
  return blitz::TinyVector<float, 3>(v.x / length, v.y / length, v.z / length);
}

}  // namespace

SliceCorners::SliceCorners() = default;

// Each pointer must give three floats, x, y and z in that order.
SliceCorners::SliceCorners(float const* ul, float const* ur, float const* ll, Point3D::Units units)
    : UL(ul[0], ul[1], ul[2], units), UR(ur[0], ur[1], ur[2], units), LL(ll[0], ll[1], ll[2], units)
{
}

SliceCorners::SliceCorners(Point3D const& ul, Point3D const& ur, Point3D const& ll)
    : UL(ul), UR(ur), LL(ll)
{
}

SliceCorners::SliceCorners(blitz::TinyVector<float, 3> const& ul,
                           blitz::TinyVector<float, 3> const& ur,
                           blitz::TinyVector<float, 3> const& ll, Point3D::Units units)
    : UL(ul, units), UR(ur, units), LL(ll, units)
{
}

Point3D SliceCorners::CalculateLowerRight() const
{
  // For UL (0,0,0), UR (10,0,0) and LL (0,10,0), the lower right is (10,10,0).
  return (UR + LL) - UL;
}

bool SliceCorners::operator==(SliceCorners const& other) const
{
  return UL == other.UL && UR == other.UR && LL == other.LL;
}

bool SliceCorners::operator!=(SliceCorners const& other) const
{
  return !(*this == other);
}

SliceCorners& SliceCorners::operator+=(SliceCorners const& other)
{
  UL += other.UL;
  UR += other.UR;
  LL += other.LL;
  return *this;
}

SliceCorners& SliceCorners::operator-=(SliceCorners const& other)
{
  UL -= other.UL;
  UR -= other.UR;
  LL -= other.LL;
  return *this;
}

SliceCorners& SliceCorners::operator*=(float factor)
{
  UL *= factor;
  UR *= factor;
  LL *= factor;
  return *this;
}

SliceCorners SliceCorners::operator*(float factor) const
{
  SliceCorners result(*this);
  result *= factor;
  return result;
}

SliceCorners SliceCorners::ShiftedSliceCorners(Point3D const& shift) const
{
  return SliceCorners(UL + shift, UR + shift, LL + shift);
}

SliceCorners SliceCorners::ScaledSliceCorners(float frequencyScale, float phaseScale) const
{
  // The operation order is part of the result: factors of 1 reproduce the corners only up
  // to rounding, and stored acquired corners depend on it.
  Point3D const centre = (UR + LL) * 0.5f;
  // Worked case: UL (0,0,0), UR (10,0,0), LL (0,10,0) with scales 2 and 1 give centre (5,5,0) and
  // half edges (10,0,0) and (0,5,0). The new corners are UL (-5,0,0), UR (15,0,0) and LL
  // (-5,10,0): a 20 mm frequency edge, with the phase edge still 10 mm.
  Point3D const halfFrequency = ((UR - UL) * frequencyScale) * 0.5f;
  Point3D const halfPhase = ((LL - UL) * phaseScale) * 0.5f;
  return SliceCorners((centre - halfFrequency) - halfPhase, (centre + halfFrequency) - halfPhase,
                      (centre - halfFrequency) + halfPhase);
}

SliceCorners SliceCorners::AffineTransformCorners(blitz::TinyVector<float, 3> const& r1,
                                                  blitz::TinyVector<float, 3> const& r2,
                                                  blitz::TinyVector<float, 3> const& r3,
                                                  Point3D const& offset) const
{
  auto transform = [&](Point3D const& p)
  {
    // Each transformed point is built in millimetres before the offset is added.
    return Point3D(Dot(p, r1), Dot(p, r2), Dot(p, r3), Point3D::Units::Millimeters) + offset;
  };
  return SliceCorners(transform(UL), transform(UR), transform(LL));
}

float SliceCorners::PhaseFovSize() const
{
  return (UL - LL).Length();
}

float SliceCorners::FrequencyFovSize() const
{
  return (UR - UL).Length();
}

void SliceCorners::ConvertToLogical(blitz::TinyVector<float, 3>& ul,
                                    blitz::TinyVector<float, 3>& ur,
                                    blitz::TinyVector<float, 3>& ll) const
{
  // f and p are the frequency and phase edges; n is their cross product f x p, normal to the
  // plane.
  Point3D const f = UR - UL;
  Point3D const p = LL - UL;
  Point3D const n(f.y * p.z - p.y * f.z, p.x * f.z - f.x * p.z, f.x * p.y - p.x * f.y,
                  Point3D::Units::Millimeters);
  // Each row is normalised on its own; the rows are not made orthogonal, so they form an
  // orthonormal frame only when the edges are perpendicular. Example: UL (0,0,5), UR (10,0,5), LL
  // (0,10,5) give rows (1,0,0), (0,1,0), (0,0,1) and logical corners (0,0,5), (10,0,5), (0,10,5).
  SliceCorners const logical =
      AffineTransformCorners(UnitRow(f), UnitRow(p), UnitRow(n), Point3D());
  ul = logical.UL.XYZ_mm();
  ur = logical.UR.XYZ_mm();
  ll = logical.LL.XYZ_mm();
}

std::vector<float> SliceCorners::AsVector() const
{
  return std::vector<float>{UL.x, UL.y, UL.z, UR.x, UR.y, UR.z, LL.x, LL.y, LL.z};
}

}  // namespace VoRecon
