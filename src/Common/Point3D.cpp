/*
 * Keeps coordinates in millimetres, converting centimetre input once at construction. Points
 * compare equal only when each coordinate matches almost exactly. The free arithmetic operators
 * copy their left operand and apply the matching compound operator to the copy.
 */
#include "Common/Point3D.h"

#include <cmath>
#include <limits>

namespace VoRecon
{

namespace
{

// The threshold is the smallest normalised float, about 1.2e-38, so 1.0 and 1.0000001 count as
// different and only vanishingly small differences pass.
bool SameCoordinate(float a, float b)
{
  // Below the normalised range counts as no difference; NaN compares false.
  return std::fabs(a - b) < std::numeric_limits<float>::min();
}

}  // namespace

float const Point3D::MillimetersToCentimetersConversion = 0.1f;

Point3D::Point3D() : x(0.0f), y(0.0f), z(0.0f) {}

Point3D::Point3D(float x, float y, float z, Units units) : x(x), y(y), z(z)
{
  ScaleForCm(units);
}

Point3D::Point3D(blitz::TinyVector<float, 3> const& xyz, Units units)
    : x(xyz(0)), y(xyz(1)), z(xyz(2))
{
  ScaleForCm(units);
}

void Point3D::ScaleForCm(Units units)
{
  if (units == Units::Centimeters)
  {
    // Dividing by 0.1 scales by ten, so 2.5 cm becomes about 25 mm. Because 0.1f is not exact, the
    // last bit can differ from ten times the input.
    x /= MillimetersToCentimetersConversion;
    y /= MillimetersToCentimetersConversion;
    z /= MillimetersToCentimetersConversion;
  }
}

blitz::TinyVector<float, 3> Point3D::XYZ_mm() const
{
  return blitz::TinyVector<float, 3>(x, y, z);
}

bool Point3D::operator==(Point3D const& other) const
{
  return SameCoordinate(x, other.x) && SameCoordinate(y, other.y) && SameCoordinate(z, other.z);
}

bool Point3D::operator!=(Point3D const& other) const
{
  return !(*this == other);
}

Point3D& Point3D::operator+=(Point3D const& other)
{
  x += other.x;
  y += other.y;
  z += other.z;
  return *this;
}

Point3D& Point3D::operator-=(Point3D const& other)
{
  x -= other.x;
  y -= other.y;
  z -= other.z;
  return *this;
}

Point3D& Point3D::operator*=(float factor)
{
  x *= factor;
  y *= factor;
  z *= factor;
  return *this;
}

float Point3D::Length() const
{
  return std::sqrt(x * x + (y * y + z * z));
}

Point3D operator+(Point3D const& left, Point3D const& right)
{
  Point3D result(left);
  result += right;
  return result;
}

Point3D operator-(Point3D const& left, Point3D const& right)
{
  Point3D result(left);
  result -= right;
  return result;
}

Point3D operator*(Point3D const& point, float factor)
{
  Point3D result(point);
  result *= factor;
  return result;
}

}  // namespace VoRecon
