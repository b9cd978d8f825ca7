/*
 * Builds a final image's patient-space corners: the constructor passes the slice's upper-left,
 * upper-right and lower-left corners, with the orientation's quarter turns and transpose flag, to
 * ImageUtils::TransposeAndRotate. It then keeps the four permuted corners in millimetres and
 * traces them.
 */
#include "Common/ImageCorners.h"

#include "Common/ImageUtilsTransposeAndRotate.h"
#include "System/Trace/Trace.h"

namespace VoRecon
{

ImageCorners::ImageCorners() = default;

ImageCorners::ImageCorners(SliceCorners const& corners, SliceOrientation const& orientation)
    : myCorners(corners), myOrientation(orientation)
{
  // The corners go through the same permutation as the pixels, so that the geometry stays
  // true to the stored image. An unknown rotation turns nothing here.
  float const source[9] = {corners.UL.x, corners.UL.y, corners.UL.z, corners.UR.x, corners.UR.y,
                           corners.UR.z, corners.LL.x, corners.LL.y, corners.LL.z};
  // Four corners of three floats each, in cyclic order UL, UR, LR, LL. The call derives LR as UR +
  // LL - UL, so UL (0,0,0), UR (10,0,0) and LL (0,10,0) give LR (10,10,0).
  float turned[12];
  ImageUtils::TransposeAndRotate(turned, source,
                                 static_cast<int>(QuarterTurns(orientation.RotationType())),
                                 IsTransposed(orientation.TransposeType()));
  Point3D::Units const mm = Point3D::Units::Millimeters;
  myUpperLeft = Point3D(turned[0], turned[1], turned[2], mm);
  myUpperRight = Point3D(turned[3], turned[4], turned[5], mm);
  // The output keeps that cyclic order, so the third triple is the lower right and the fourth is
  // the lower left.
  myLowerRight = Point3D(turned[6], turned[7], turned[8], mm);
  myLowerLeft = Point3D(turned[9], turned[10], turned[11], mm);

  VoSystem::TraceBuffer& trace = VoSystem::Trace::Instance()->Buffer();
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "Corner points after rotate, transpose with rotate = %d, transpose = %d",
              orientation.RawRotate(), orientation.RawTranspose());
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "    Corner points after rotate, transpose: UpperLeft: %d, %d, %d", myUpperLeft.x,
              myUpperLeft.y, myUpperLeft.z);
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "    Corner points after rotate, transpose: UpperRight: %d, %d, %d", myUpperRight.x,
              myUpperRight.y, myUpperRight.z);
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "    Corner points after rotate, transpose: LowerLeft: %d, %d, %d", myLowerLeft.x,
              myLowerLeft.y, myLowerLeft.z);
}

}  // namespace VoRecon
