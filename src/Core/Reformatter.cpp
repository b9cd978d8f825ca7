/*
 * Resamples a volume on an output plane or stack of planes, with the geometry given only by slice
 * corner points in millimetres. VolumeOffsetAndDeltas projects the output's first sample centre
 * and its two per-sample steps onto the volume's three edge axes, in voxel index units.
 * MDArray::Reformat then samples the volume with that offset and those steps. Reformat3D first
 * builds one set of corners per output slice with ObtainReformattedPlaneCornerPoints, then calls
 * Reformat2D once for each slice. A volume without slice spacing gives an all-zero output. All
 * vector arithmetic is done in float, component by component.
 */
#include "Core/Reformatter.h"

#include <cfloat>
#include <cmath>
#include <complex>

#include <boost/numeric/conversion/cast.hpp>

#include "Arrays/Reformat.h"

namespace VoRecon
{

namespace
{

using Vector = blitz::TinyVector<float, 3>;

// Vector helpers that fix the float order of operations component by component.
Vector Difference(Vector const& a, Vector const& b)
{
  return Vector(a(0) - b(0), a(1) - b(1), a(2) - b(2));
}

Vector Sum(Vector const& a, Vector const& b)
{
  return Vector(a(0) + b(0), a(1) + b(1), a(2) + b(2));
}

Vector Divided(Vector const& a, float divisor)
{
  return Vector(a(0) / divisor, a(1) / divisor, a(2) / divisor);
}

Vector Scaled(float factor, Vector const& a)
{
  return Vector(factor * a(0), factor * a(1), factor * a(2));
}

float Dot(Vector const& a, Vector const& b)
{
  return a(0) * b(0) + a(1) * b(1) + a(2) * b(2);
}

// Voxel index units per millimetre along an axis spanning count voxels over the vector
// axis: count / |axis|^2, so that count / |axis|^2 * (axis . d) is d's projection in voxels.
float AxisScale(Vector const& axis, float count)
{
  float const length = std::sqrt(Dot(axis, axis));
  // Example: an axis 200 mm long over 256 voxels gives 256 / 40000 = 0.0064; a 100 mm displacement
  // along it has a dot product of 20000, which projects to 128 voxels.
  return count / (length * length);
}

// The through-plane scale of a volume, or 0 when the volume has no slice spacing (a single
// slice, or first and last upper-left points that coincide): the projection would be 0/0 or
// infinite there, and every position non-finite.
float SliceAxisScale(Vector const& sliceAxis, int sliceCount)
{
  // With fewer than two slices there is no through-plane axis to measure.
  if (sliceCount < 2)
  {
    return 0.0f;
  }
  // There are count - 1 intervals because the first and last slice corners pass through slice
  // centres. Example: 11 slices over 50 mm give 10 / 2500 = 0.004, so a 5 mm step (dot product
  // 250) is one slice.
  float const scale = AxisScale(sliceAxis, static_cast<float>(sliceCount - 1));
  // Coincident upper-left points give a zero length and an infinite scale (10 / 0), which is
  // turned into 0 here.
  return std::isfinite(scale) ? scale : 0.0f;
}

// The edge from a to b: its float vector and its length, taken in double and narrowed to
// float with a range test.
void Edge(Vector& edge, float& length, Point3D const& a, Point3D const& b)
{
  // The length is computed from double differences; numeric_cast throws when the result does not
  // fit in a float.
  double const dx = static_cast<double>(b.x) - static_cast<double>(a.x);
  double const dy = static_cast<double>(b.y) - static_cast<double>(a.y);
  double const dz = static_cast<double>(b.z) - static_cast<double>(a.z);
  length = boost::numeric_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
  // The edge vector itself is built from the float millimetre coordinates.
  edge = Difference(b.XYZ_mm(), a.XYZ_mm());
}

// The unit vector of an edge; an edge too short to normalise serves as its own direction.
Vector Direction(Vector const& edge, float length)
{
  // Written as a negated comparison so that a NaN length also takes this branch.
  if (!(length > FLT_MIN))
  {
    return edge;
  }
  return Divided(edge, length);
}

}  // namespace

bool Reformatter::HasSliceSpacing(SliceCorners const& volumeFirst, SliceCorners const& volumeLast,
                                  int sliceCount)
{
  Vector const sliceAxis = Difference(volumeLast.UL.XYZ_mm(), volumeFirst.UL.XYZ_mm());
  // True only for at least two slices whose scale is finite and nonzero.
  return SliceAxisScale(sliceAxis, sliceCount) != 0.0f;
}

void Reformatter::AdjustCornersZCoordinate(SliceCorners& firstOut, SliceCorners& lastOut,
                                           SliceCorners const& firstIn, SliceCorners const& lastIn,
                                           float dz)
{
  // A positive dz lowers every corner's z by dz.
  auto lowered = [dz](Point3D const& p)
  {
    return Point3D(p.x, p.y, p.z - dz, Point3D::Units::Millimeters);
  };
  SliceCorners const first(lowered(firstIn.UL), lowered(firstIn.UR), lowered(firstIn.LL));
  SliceCorners const last(lowered(lastIn.UL), lowered(lastIn.UR), lowered(lastIn.LL));
  // Both results are built into locals before either output is written, so outputs that alias the
  // inputs (for example firstOut being lastIn) still read unchanged inputs.
  firstOut = first;
  lastOut = last;
}

void Reformatter::VolumeOffsetAndDeltas(
    blitz::TinyVector<float, 3>& offset, blitz::TinyVector<float, 3>& step1,
    blitz::TinyVector<float, 3>& step2, SliceCorners const& plane,
    blitz::TinyVector<int, 2> const& planeSize, SliceCorners const& volumeFirst,
    SliceCorners const& volumeLast, blitz::TinyVector<int, 3> const& volumeShape)
{
  float const nf = static_cast<float>(volumeShape(0));
  float const np = static_cast<float>(volumeShape(1));
  float const mf = static_cast<float>(planeSize(0));
  float const mp = static_cast<float>(planeSize(1));

  Vector const ul0 = volumeFirst.UL.XYZ_mm();
  // Volume edges run from the first slice's UL to its UR and to its LL; the slice edge runs from
  // the first slice's UL to the last slice's UL.
  Vector const ef = Difference(volumeFirst.UR.XYZ_mm(), ul0);
  Vector const ep = Difference(volumeFirst.LL.XYZ_mm(), ul0);
  Vector const es = Difference(volumeLast.UL.XYZ_mm(), ul0);

  // Voxel and sample centres lie half a pixel inside the corners in plane; slice corners
  // pass through the slice centres, so there is no offset through the plane.
  Vector const c0 = Sum(Sum(ul0, Divided(ef, 2.0f * nf)), Divided(ep, 2.0f * np));
  Vector const ul = plane.UL.XYZ_mm();
  Vector const uf = Divided(Difference(plane.UR.XYZ_mm(), ul), mf);
  Vector const up = Divided(Difference(plane.LL.XYZ_mm(), ul), mp);
  Vector const s0 = Sum(Sum(ul, Divided(Difference(plane.UR.XYZ_mm(), ul), 2.0f * mf)),
                        Divided(Difference(plane.LL.XYZ_mm(), ul), 2.0f * mp));
  // The displacement in millimetres from the volume's first voxel centre to the output's first
  // sample centre.
  Vector const delta = Difference(s0, c0);

  float const kf = AxisScale(ef, nf);
  float const kp = AxisScale(ep, np);
  float const ks = SliceAxisScale(es, volumeShape(2));

  // Example: with ef = (256, 0, 0) over 256 voxels, kf is 1/256, so delta = (10, 0, 0) gives a
  // first offset component of 2560 / 256 = 10 voxels. The slice component is 0 whenever ks is 0.
  offset = Vector(kf * Dot(ef, delta), kp * Dot(ep, delta), ks * Dot(es, delta));
  // The output's per-sample steps along its two in-plane edges, in voxel index units of each
  // volume axis.
  step1 = Vector(kf * Dot(ef, uf), kp * Dot(ep, uf), ks * Dot(es, uf));
  step2 = Vector(kf * Dot(ef, up), kp * Dot(ep, up), ks * Dot(es, up));
}

void Reformatter::ObtainReformattedSampleToSampleVectorsInMM(blitz::TinyVector<float, 3>& s1,
                                                             blitz::TinyVector<float, 3>& s2,
                                                             blitz::TinyVector<float, 3>& s3,
                                                             SliceCorners const& first,
                                                             SliceCorners const& last,
                                                             blitz::TinyVector<int, 3> const& shape)
{
  Vector df, dp, ds;
  float lf, lp, ls;
  Edge(df, lf, first.UL, first.UR);
  Edge(dp, lp, first.UL, first.LL);
  Edge(ds, ls, first.UL, last.UL);

  // The edge length divided by the sample count, times the unit direction. A degenerate edge falls
  // back to its raw vector, and its near-zero length then keeps s1 near zero.
  s1 = Scaled(lf / static_cast<float>(shape(0)), Direction(df, lf));
  s2 = Scaled(lp / static_cast<float>(shape(1)), Direction(dp, lp));
  // A single slice has no through-plane step.
  if (shape(2) < 2)
  {
    s3 = Vector(0.0f, 0.0f, 0.0f);
  }
  else
  {
    // shape(2) - 1 intervals separate the centres of the first and last slices.
    s3 = Scaled(ls / static_cast<float>(shape(2) - 1), Direction(ds, ls));
  }
}

void Reformatter::ObtainReformattedPlaneCornerPoints(std::vector<SliceCorners>& corners,
                                                     SliceCorners const& first,
                                                     SliceCorners const& last,
                                                     blitz::TinyVector<int, 3> const& shape)
{
  Vector s1, s2, s3;
  ObtainReformattedSampleToSampleVectorsInMM(s1, s2, s3, first, last, shape);
  Vector const origin = first.UL.XYZ_mm();

  // O + i s1 + j s2 + k s3, summed left to right.
  auto point = [&](float i, float j, float k)
  {
    Vector const p = Sum(Sum(Sum(origin, Scaled(i, s1)), Scaled(j, s2)), Scaled(k, s3));
    return Point3D(p, Point3D::Units::Millimeters);
  };
  // A negative slice count yields no corners.
  int const count = shape(2) > 0 ? shape(2) : 0;
  corners.resize(static_cast<std::size_t>(count));
  float const nf = static_cast<float>(shape(0));
  float const np = static_cast<float>(shape(1));
  for (int k = 0; k < count; ++k)
  {
    float const fk = static_cast<float>(k);
    // UR lies nf steps along s1 and LL lies np steps along s2, so each slice's corners span the
    // full plane, like the input corners do.
    corners[static_cast<std::size_t>(k)] =
        SliceCorners(point(0.0f, 0.0f, fk), point(nf, 0.0f, fk), point(0.0f, np, fk));
  }
}

template <typename T>
void Reformatter::Reformat2D(blitz::Array<T, 2>& output, SliceCorners const& plane,
                             blitz::Array<T, 3> const& volume, SliceCorners const& volumeFirst,
                             SliceCorners const& volumeLast)
{
  // This value is passed to MDArray::Reformat as its fill, and it also becomes the whole output
  // when the volume has no slice spacing.
  T const fill = T(0);
  if (!HasSliceSpacing(volumeFirst, volumeLast, volume.extent(2)))
  {
    output = fill;
    return;
  }
  blitz::TinyVector<float, 3> offset, step1, step2;
  VolumeOffsetAndDeltas(
      offset, step1, step2, plane, blitz::TinyVector<int, 2>(output.extent(0), output.extent(1)),
      volumeFirst, volumeLast,
      blitz::TinyVector<int, 3>(volume.extent(0), volume.extent(1), volume.extent(2)));
  MDArray::Reformat<T>(output, volume, offset, step1, step2, 0.5f, fill);
}

template <typename T>
void Reformatter::Reformat3D(blitz::Array<T, 3>& output, SliceCorners const& outputFirst,
                             SliceCorners const& outputLast, blitz::Array<T, 3> const& volume,
                             SliceCorners const& volumeFirst, SliceCorners const& volumeLast)
{
  int const slices = output.extent(2);
  // A single output slice is zero-filled without any sampling; zero slices leave the loop below
  // with nothing to do.
  if (slices == 1)
  {
    output = T(0);
    return;
  }
  std::vector<SliceCorners> corners;
  ObtainReformattedPlaneCornerPoints(
      corners, outputFirst, outputLast,
      blitz::TinyVector<int, 3>(output.extent(0), output.extent(1), slices));
  for (int k = 0; k < slices; ++k)
  {
    // The slice is a view that shares output's storage, so Reformat2D writes straight into output.
    blitz::Array<T, 2> slice =
        output(blitz::Range::all(), blitz::Range::all(), output.lbound(2) + k);
    Reformat2D(slice, corners[static_cast<std::size_t>(k)], volume, volumeFirst, volumeLast);
  }
}

// The element types of the plane sweep.
#define VO_REFORMATTER_TYPES(X) \
  X(float)                      \
  X(std::complex<float>)        \
  X(double)                     \
  X(std::complex<double>)

#define VO_REFORMATTER_INSTANTIATE(T)                                                      \
  template void Reformatter::Reformat2D<T>(blitz::Array<T, 2>&, SliceCorners const&,       \
                                           blitz::Array<T, 3> const&, SliceCorners const&, \
                                           SliceCorners const&);                           \
  template void Reformatter::Reformat3D<T>(blitz::Array<T, 3>&, SliceCorners const&,       \
                                           SliceCorners const&, blitz::Array<T, 3> const&, \
                                           SliceCorners const&, SliceCorners const&);
// Instantiates both templates for the four element types; any other element type fails to link.
VO_REFORMATTER_TYPES(VO_REFORMATTER_INSTANTIATE)
#undef VO_REFORMATTER_INSTANTIATE
#undef VO_REFORMATTER_TYPES

}  // namespace VoRecon
