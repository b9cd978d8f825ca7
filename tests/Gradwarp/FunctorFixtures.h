// Slice geometries, coefficient records and map sets shared by the distortion functor tests.
#pragma once

#include <cstddef>
#include <string>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Gradwarp/GradientCoilSphericalHarmonics.h"
#include "Gradwarp/GradwarpReference.h"
#include "Gradwarp/SphericalHarmonicFunctor.h"
#include "support/Millimeters.h"

namespace GradwarpTest
{

using VoTest::Mm;

// A plane with its upper-left corner at ul, its frequency edge along f and its phase edge
// along p (vectors in millimetres).
inline VoRecon::SliceCorners Plane(VoRecon::Point3D const& ul, VoRecon::Point3D const& f,
                                   VoRecon::Point3D const& p)
{
  return VoRecon::SliceCorners(ul, ul + f, ul + p);
}

inline VoRecon::SliceCorners Shifted(VoRecon::SliceCorners const& corners,
                                     VoRecon::Point3D const& by)
{
  return corners.ShiftedSliceCorners(by);
}

// An oblique rectangle about 23 cm by 19 cm, off the magnet's centre.
inline VoRecon::SliceCorners ObliquePlane()
{
  return Plane(Mm(-110.0f, 95.0f, 30.0f), Mm(220.0f, -40.0f, 50.0f), Mm(-30.0f, -190.0f, -20.0f));
}

// The last slice of a stack of `count` slices `spacing` millimetres apart along the normal
// of the first.
inline VoRecon::SliceCorners LastOfStack(VoRecon::SliceCorners const& first, float spacing,
                                         unsigned int count)
{
  VoRecon::Point3D const f = first.UR - first.UL;
  VoRecon::Point3D const p = first.LL - first.UL;
  VoRecon::Point3D normal = Mm(f.y * p.z - f.z * p.y, f.z * p.x - f.x * p.z, f.x * p.y - f.y * p.x);
  normal *= spacing * static_cast<float>(count - 1) / normal.Length();
  return Shifted(first, normal);
}

// Odd orders up to 5 on every axis and even ones besides: distortions of a few pixels.
inline VoRecon::GradientCoilSphericalHarmonics HarmonicCoefficients(int type)
{
  VoRecon::GradientCoilSphericalHarmonics c{};
  c.GRADWARPTYPE = type;
  float const x[5] = {2e-3f, 1e-4f, -4e-4f, 3e-6f, -2e-7f};
  float const y[5] = {-1e-3f, -2e-4f, -3e-4f, 2e-6f, -1.5e-7f};
  float const z[5] = {1.5e-3f, 5e-5f, -2e-4f, 1e-6f, -5e-8f};
  for (int n = 0; n < 5; ++n)
  {
    c.SCALEX[n] = x[n];
    c.SCALEY[n] = y[n];
    c.SCALEZ[n] = z[n];
  }
  c.DELTA = 1.5f;
  return c;
}

// The fifth-order polynomial model: ten different coefficients per axis.
inline VoRecon::GradientCoilSphericalHarmonics PolynomialCoefficients()
{
  VoRecon::GradientCoilSphericalHarmonics c{};
  c.GRADWARPTYPE = 2;
  float const scale[10] = {1e-3f, 1e-4f, 1e-4f, 1e-4f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f};
  for (int n = 0; n < 10; ++n)
  {
    c.SCALEX[n] = scale[n] * (1.0f + 0.3f * n);
    c.SCALEY[n] = -scale[n] * (2.0f - 0.1f * n);
    c.SCALEZ[n] = scale[n] * (n % 2 == 0 ? -1.5f : 0.7f);
  }
  return c;
}

// The four maps of one slice, column-major and contiguous as callers allocate them.
struct MapSet
{
  MapSet(unsigned int xSize, unsigned int ySize)
      : x(xSize, ySize, blitz::ColumnMajorArray<2>()),
        y(xSize, ySize, blitz::ColumnMajorArray<2>()),
        z(xSize, ySize, blitz::ColumnMajorArray<2>()),
        weight(xSize, ySize, blitz::ColumnMajorArray<2>())
  {
    x = -99.0f;
    y = -99.0f;
    z = -99.0f;
    weight = -99.0f;
  }

  void Fill(VoRecon::SphericalHarmonicFunctor& functor, int slice)
  {
    functor.GetWarpedLocationAndWeightXYplane(slice, x, y, z, weight);
  }

  blitz::Array<float, 2> x;
  blitz::Array<float, 2> y;
  blitz::Array<float, 2> z;
  blitz::Array<float, 2> weight;
};

// The maps of a slice asked for one at a time are those of the four-map call; a failure names
// the maps that differ.
inline ::testing::AssertionResult OneByOneMatchesAll(VoRecon::SphericalHarmonicFunctor& functor,
                                                     int slice)
{
  using Mode = VoRecon::SphericalHarmonicFunctor::ProcessMode;
  MapSet all(functor.GetXDim(), functor.GetYDim());
  all.Fill(functor, slice);
  MapSet one(functor.GetXDim(), functor.GetYDim());
  functor.GetWarpedLocationXYplane(slice, Mode::WarpedX, one.x);
  functor.GetWarpedLocationXYplane(slice, Mode::WarpedY, one.y);
  functor.GetWarpedLocationXYplane(slice, Mode::WarpedZ, one.z);
  functor.GetWarpedWeightXYplane(slice, one.weight);
  std::string differing;
  differing += blitz::all(all.x == one.x) ? "" : " x";
  differing += blitz::all(all.y == one.y) ? "" : " y";
  differing += blitz::all(all.z == one.z) ? "" : " z";
  differing += blitz::all(all.weight == one.weight) ? "" : " weight";
  if (differing.empty())
  {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "maps asked for one at a time differ:" << differing;
}

// One functor set-up whose maps the numpy model checks: the coefficients, the access type,
// the image and stack size, the slice asked for, the first slice's corners (the last slice
// the same plane, or with `stack` the last of a stack 6 mm apart), the three scales and the
// shift.
template <class Access>
struct MapCase
{
  VoRecon::GradientCoilSphericalHarmonics coefficients;
  Access access;
  unsigned int xSize, ySize, slices;
  int slice;
  VoRecon::SliceCorners first;
  bool stack;
  float scales[3];
  VoRecon::Point3D shift;
};

// Makes a Functor for each case and adds the maps of its slice to the reference's cases, under
// the name by which the reference knows the functor.
template <class Functor, std::size_t N>
void AddMapCases(ReferenceCases& reference, std::string const& functorName,
                 MapCase<typename Functor::AccessType> const (&cases)[N])
{
  for (MapCase<typename Functor::AccessType> const& c : cases)
  {
    VoRecon::SliceCorners const last = c.stack ? LastOfStack(c.first, 6.0f, c.slices) : c.first;
    Functor functor(c.coefficients, c.xSize, c.ySize, c.slices, c.access);
    functor.UpdateSliceInfo(c.first, last, c.scales[0], c.scales[1], c.scales[2], c.shift);
    MapSet maps(c.xSize, c.ySize);
    maps.Fill(functor, c.slice);
    reference.AddMaps(
        {functorName, static_cast<int>(c.access), c.xSize, c.ySize, c.slices, c.slice, c.scales[0],
         c.scales[1], c.scales[2], c.shift, c.first, last, c.coefficients, 1e-4f, 5e-5f},
        maps.x, maps.y, maps.z, maps.weight);
  }
}

}  // namespace GradwarpTest
