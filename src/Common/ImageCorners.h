// The patient-space corners of a final image after its rotation and transposition.
#pragma once

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceOrientation.h"

namespace VoRecon
{

// Where the four corners of a slice's final, turned image lie in patient space. Computed
// once, in the constructor, with the same corner permutation that turns the pixels
// (ImageUtils::TransposeAndRotate), so that the stored geometry matches the stored pixels.
class ImageCorners
{
public:
  // Default slice corners and orientation, every corner at the origin.
  ImageCorners();
  // Turns the slice's corners by the orientation and traces the result.
  ImageCorners(SliceCorners const& corners, SliceOrientation const& orientation);
  ImageCorners(ImageCorners const& other) = default;
  ImageCorners& operator=(ImageCorners const& other) = default;
  virtual ~ImageCorners() = default;

  // The final image's first row's first element.
  Point3D const& UpperLeft() const { return myUpperLeft; }
  // The final image's first row's last element.
  Point3D const& UpperRight() const { return myUpperRight; }
  // The final image's last row's first element.
  Point3D const& LowerLeft() const { return myLowerLeft; }
  // The corner opposite the upper left.
  Point3D const& LowerRight() const { return myLowerRight; }

  // The slice corners and the orientation the corners were computed from.
  SliceCorners const& Corners() const { return myCorners; }
  SliceOrientation const& Orientation() const { return myOrientation; }

private:
  SliceCorners myCorners;
  SliceOrientation myOrientation;
  Point3D myUpperLeft;
  Point3D myUpperRight;
  Point3D myLowerLeft;
  Point3D myLowerRight;
};

}  // namespace VoRecon
