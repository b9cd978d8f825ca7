// A point or a vector in patient space, held in millimetres.
#pragma once

#include "System/Serialization/PendingLoads.h"

#include <blitz/tinyvec2.h>
#include <blitz/tinyvec2.cc>  // the member definitions of TinyVector

#include <boost/serialization/access.hpp>

namespace VoRecon
{

// A point (or a difference of points) in patient space. Whatever unit a constructor is
// given, the coordinates are kept in millimetres; users read x, y and z directly.
class Point3D
{
public:
  // The unit of coordinates handed to a constructor; the numbers are stored and passed on.
  enum class Units : int
  {
    Millimeters = 20,
    Centimeters = -30
  };

  // Millimetres multiplied by this give centimetres.
  static float const MillimetersToCentimetersConversion;

  Point3D();
  Point3D(float x, float y, float z, Units units);
  Point3D(blitz::TinyVector<float, 3> const& xyz, Units units);
  Point3D(Point3D const& other) = default;
  Point3D& operator=(Point3D const& other) = default;
  virtual ~Point3D() = default;

  // Converts coordinates given in centimetres to millimetres; any other unit is left as is.
  void ScaleForCm(Units units);

  blitz::TinyVector<float, 3> XYZ_mm() const;

  // Equal when every coordinate differs by less than the smallest normalised float; a NaN
  // makes a point unequal even to itself.
  bool operator==(Point3D const& other) const;
  bool operator!=(Point3D const& other) const;

  Point3D& operator+=(Point3D const& other);
  Point3D& operator-=(Point3D const& other);
  Point3D& operator*=(float factor);

  // Length of the vector from the origin: sqrt(x*x + (y*y + z*z)) in single precision.
  float Length() const;

  float x;
  float y;
  float z;

private:
  friend class boost::serialization::access;

  // Defined and instantiated for the XML and binary archives in GeometryArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);
};

// Read through a pointer by the slice table.
VO_OWN_LOAD_ENDS_ON_FAILURE(Point3D)

Point3D operator+(Point3D const& left, Point3D const& right);
Point3D operator-(Point3D const& left, Point3D const& right);
Point3D operator*(Point3D const& point, float factor);

}  // namespace VoRecon
