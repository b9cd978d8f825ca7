// The three corner points that place an image plane in patient space.
#pragma once

#include <vector>

#include <blitz/tinyvec2.h>

#include <boost/serialization/access.hpp>

#include "System/Serialization/PendingLoads.h"
#include "Common/Point3D.h"

namespace VoRecon
{

// An image plane given by its upper-left (UL), upper-right (UR) and lower-left (LL)
// corners, in millimetres. The frequency edge runs from UL to UR, the phase edge from UL
// to LL; the lower right is derived, never stored. Users read the corners directly.
class SliceCorners
{
public:
  SliceCorners();
  // Three arrays of x, y, z for UL, UR and LL, in the given unit.
  SliceCorners(float const* ul, float const* ur, float const* ll, Point3D::Units units);
  SliceCorners(Point3D const& ul, Point3D const& ur, Point3D const& ll);
  SliceCorners(blitz::TinyVector<float, 3> const& ul, blitz::TinyVector<float, 3> const& ur,
               blitz::TinyVector<float, 3> const& ll, Point3D::Units units);
  SliceCorners(SliceCorners const& other) = default;
  SliceCorners& operator=(SliceCorners const& other) = default;
  virtual ~SliceCorners() = default;

  // UR + LL - UL, the sum first.
  Point3D CalculateLowerRight() const;

  bool operator==(SliceCorners const& other) const;
  bool operator!=(SliceCorners const& other) const;

  SliceCorners& operator+=(SliceCorners const& other);
  SliceCorners& operator-=(SliceCorners const& other);
  // Scales about the origin, not about the plane's centre.
  SliceCorners& operator*=(float factor);
  SliceCorners operator*(float factor) const;

  // Every corner moved by the shift vector.
  SliceCorners ShiftedSliceCorners(Point3D const& shift) const;
  // The frequency edge stretched by the first factor and the phase edge by the second,
  // about the plane's centre.
  SliceCorners ScaledSliceCorners(float frequencyScale, float phaseScale) const;
  // Every corner p becomes (p.r1, p.r2, p.r3) + offset.
  SliceCorners AffineTransformCorners(blitz::TinyVector<float, 3> const& r1,
                                      blitz::TinyVector<float, 3> const& r2,
                                      blitz::TinyVector<float, 3> const& r3,
                                      Point3D const& offset) const;

  // Length of UL - LL.
  float PhaseFovSize() const;
  // Length of UR - UL.
  float FrequencyFovSize() const;

  // The corners projected onto the plane's unit frequency, phase and normal axes (no
  // translation): the third component is the plane's signed distance from the origin.
  void ConvertToLogical(blitz::TinyVector<float, 3>& ul, blitz::TinyVector<float, 3>& ur,
                        blitz::TinyVector<float, 3>& ll) const;

  // UL x, y, z, then UR, then LL.
  std::vector<float> AsVector() const;

  Point3D UL;
  Point3D UR;
  Point3D LL;

private:
  friend class boost::serialization::access;

  // Defined and instantiated for the XML and binary archives in GeometryArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);
};

// Read through a pointer by the slice table.
VO_OWN_LOAD_ENDS_ON_FAILURE(SliceCorners)

}  // namespace VoRecon
