// Synthetic warps for the correction tests: a smooth grid object, a distortion functor with an
// analytic field, and the distorted image that a known field makes of the object, so that a
// correction can be checked by how well it restores the object.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include <blitz/array.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Gradwarp/SphericalHarmonicFunctor.h"

namespace GradwarpTest
{

inline blitz::Array<float, 2> Image(int nx, int ny)
{
  return blitz::Array<float, 2>(nx, ny, blitz::ColumnMajorArray<2>());
}

// A grid of soft lines (Gaussian profile, sigma 1.6 pixels) every 8 pixels along both axes on
// a constant background: smooth enough for cubic interpolation to resample it closely.
inline double Grid(double s, double t)
{
  auto lines = [](double p)
  {
    double sum = 0.0;
    for (int k = -1; k < 40; ++k)
    {
      double const d = p - (8.0 * k + 4.0);
      sum += std::exp(-d * d / (2.0 * 1.6 * 1.6));
    }
    return sum;
  };
  return 1.0 + lines(s) + lines(t);
}

inline blitz::Array<float, 2> GridImage(int nx, int ny)
{
  blitz::Array<float, 2> image = Image(nx, ny);
  for (int j = 0; j < ny; ++j)
  {
    for (int i = 0; i < nx; ++i)
    {
      image(i, j) = static_cast<float>(Grid(i, j));
    }
  }
  return image;
}

// Where the content of the object's point (s, t) (pixels from 0) was recorded, and the weight
// by which the correction multiplies the resampled intensity there.
typedef std::function<void(double s, double t, double& x, double& y, double& weight)> Mapping;

// The distorted image of an object under a mapping: pixel (u, v) holds object(s, t) / weight
// where the mapping takes (s, t) to (u, v), found by Newton's method from (u, v). A perfect
// correction resamples it at the mapped position of every pixel, multiplies by the weight and
// gets the object back.
inline blitz::Array<float, 2> Distort(int nx, int ny, Mapping const& mapping,
                                      std::function<double(double, double)> const& object = Grid)
{
  blitz::Array<float, 2> distorted = Image(nx, ny);
  double const h = 1e-3;
  for (int v = 0; v < ny; ++v)
  {
    for (int u = 0; u < nx; ++u)
    {
      double s = u;
      double t = v;
      double x = 0.0, y = 0.0, w = 0.0;
      for (int iteration = 0;; ++iteration)
      {
        mapping(s, t, x, y, w);
        double const fx = x - u;
        double const fy = y - v;
        if (std::fabs(fx) < 1e-7 && std::fabs(fy) < 1e-7)
        {
          break;
        }
        if (iteration == 50)
        {
          throw std::runtime_error("the test mapping cannot be inverted");
        }
        double xs, ys, xt, yt, ignored;
        mapping(s + h, t, xs, ys, ignored);
        mapping(s, t + h, xt, yt, ignored);
        double const a = (xs - x) / h, b = (xt - x) / h, c = (ys - y) / h, d = (yt - y) / h;
        double const det = a * d - b * c;
        s -= (d * fx - b * fy) / det;
        t -= (a * fy - c * fx) / det;
      }
      distorted(u, v) = static_cast<float>(object(s, t) / w);
    }
  }
  return distorted;
}

// A smooth in-plane field in pixels, zero at the image edges: x moves by ax sin(pi s / (nx - 1))
// scaled by (1 + cx (t / (ny - 1) - 1/2)) and y likewise; cx = cy = 0 makes it separable
// (x depends on s only, y on t only).
struct Field
{
  int nx;
  int ny;
  double ax;
  double ay;
  double cx;
  double cy;

  void Map(double s, double t, double& x, double& y) const
  {
    double const pi = 3.14159265358979323846;
    x = s + ax * std::sin(pi * s / (nx - 1)) * (1.0 + cx * (t / (ny - 1) - 0.5));
    y = t + ay * std::sin(pi * t / (ny - 1)) * (1.0 + cy * (s / (nx - 1) - 0.5));
  }

  // The determinant of the mapping's derivative (central differences).
  double Jacobian(double s, double t) const
  {
    double const h = 1e-4;
    double x1, y1, x2, y2, x3, y3, x4, y4;
    Map(s + h, t, x1, y1);
    Map(s - h, t, x2, y2);
    Map(s, t + h, x3, y3);
    Map(s, t - h, x4, y4);
    double const a = (x1 - x2) / (2 * h), c = (y1 - y2) / (2 * h);
    double const b = (x3 - x4) / (2 * h), d = (y3 - y4) / (2 * h);
    return a * d - b * c;
  }

  Mapping AsMapping() const
  {
    Field const field = *this;
    return [field](double s, double t, double& x, double& y, double& w)
    {
      field.Map(s, t, x, y);
      w = field.Jacobian(s, t);
    };
  }
};

// A distortion functor with an analytic field: location maps counted from `origin` in plane,
// z = slice + zShift, the Jacobian determinant as weight. It counts its calls.
class FieldFunctor : public VoRecon::SphericalHarmonicFunctor
{
public:
  FieldFunctor(Field const& field, unsigned int slices, int origin, float zShift = 0.0f)
      : myField(field), mySlices(slices), myOrigin(origin), myZShift(zShift)
  {
  }

  void UpdateSliceInfo(VoRecon::SliceCorners const&, VoRecon::SliceCorners const&, float, float,
                       float, VoRecon::Point3D const&) override
  {
    ++updates;
  }
  void SetDimsAndScales(unsigned int, unsigned int, unsigned int, float, float, float) override {}
  void GetWarpedLocationAndWeightXYplane(int slice, blitz::Array<float, 2>& xMap,
                                         blitz::Array<float, 2>& yMap, blitz::Array<float, 2>& zMap,
                                         blitz::Array<float, 2>& weightMap) override
  {
    GetWarpedLocationXYplane(slice, ProcessMode::WarpedX, xMap);
    GetWarpedLocationXYplane(slice, ProcessMode::WarpedY, yMap);
    GetWarpedLocationXYplane(slice, ProcessMode::WarpedZ, zMap);
    GetWarpedWeightXYplane(slice, weightMap);
  }
  void GetWarpedLocationXYplane(int slice, ProcessMode mode, blitz::Array<float, 2>& map) override
  {
    ++locationCalls;
    for (int j = 0; j < myField.ny; ++j)
    {
      for (int i = 0; i < myField.nx; ++i)
      {
        double x, y;
        myField.Map(i, j, x, y);
        switch (mode)
        {
          case ProcessMode::WarpedX:
            map(i, j) = static_cast<float>(x + myOrigin);
            break;
          case ProcessMode::WarpedY:
            map(i, j) = static_cast<float>(y + myOrigin);
            break;
          default:
            map(i, j) = static_cast<float>(slice) + myZShift;
            break;
        }
      }
    }
  }
  void GetWarpedWeightXYplane(int, blitz::Array<float, 2>& weightMap) override
  {
    for (int j = 0; j < myField.ny; ++j)
    {
      for (int i = 0; i < myField.nx; ++i)
      {
        weightMap(i, j) = static_cast<float>(myField.Jacobian(i, j));
      }
    }
  }
  unsigned int GetXDim() const override { return static_cast<unsigned int>(myField.nx); }
  unsigned int GetYDim() const override { return static_cast<unsigned int>(myField.ny); }
  unsigned int GetZDim() const override { return mySlices; }

  int updates = 0;
  int locationCalls = 0;

private:
  Field myField;
  unsigned int mySlices;
  int myOrigin;
  float myZShift;
};

// A functor that hands out fixed maps (whatever the slice and geometry), for worked cases.
class FixedMapsFunctor : public VoRecon::SphericalHarmonicFunctor
{
public:
  FixedMapsFunctor(blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y,
                   blitz::Array<float, 2> const& z, blitz::Array<float, 2> const& weight,
                   unsigned int slices = 1)
      : myX(x.copy()), myY(y.copy()), myZ(z.copy()), myWeight(weight.copy()), mySlices(slices)
  {
  }

  void UpdateSliceInfo(VoRecon::SliceCorners const&, VoRecon::SliceCorners const&, float, float,
                       float, VoRecon::Point3D const&) override
  {
  }
  void SetDimsAndScales(unsigned int, unsigned int, unsigned int, float, float, float) override {}
  void GetWarpedLocationAndWeightXYplane(int, blitz::Array<float, 2>& xMap,
                                         blitz::Array<float, 2>& yMap, blitz::Array<float, 2>& zMap,
                                         blitz::Array<float, 2>& weightMap) override
  {
    xMap = myX;
    yMap = myY;
    zMap = myZ;
    weightMap = myWeight;
  }
  void GetWarpedLocationXYplane(int, ProcessMode mode, blitz::Array<float, 2>& map) override
  {
    map = mode == ProcessMode::WarpedX ? myX : (mode == ProcessMode::WarpedY ? myY : myZ);
  }
  void GetWarpedWeightXYplane(int, blitz::Array<float, 2>& weightMap) override
  {
    weightMap = myWeight;
  }
  unsigned int GetXDim() const override { return static_cast<unsigned int>(myX.extent(0)); }
  unsigned int GetYDim() const override { return static_cast<unsigned int>(myX.extent(1)); }
  unsigned int GetZDim() const override { return mySlices; }

private:
  blitz::Array<float, 2> myX;
  blitz::Array<float, 2> myY;
  blitz::Array<float, 2> myZ;
  blitz::Array<float, 2> myWeight;
  unsigned int mySlices;
};

// Identity maps counted from `origin`, z the given value, weight 1.
inline FixedMapsFunctor IdentityFunctor(int nx, int ny, float origin, float z = 0.0f,
                                        unsigned int slices = 1)
{
  blitz::Array<float, 2> x = Image(nx, ny), y = Image(nx, ny), zz = Image(nx, ny),
                         w = Image(nx, ny);
  blitz::firstIndex i;
  blitz::secondIndex j;
  x = i + origin;
  y = j + origin;
  zz = z;
  w = 1.0f;
  return FixedMapsFunctor(x, y, zz, w, slices);
}

// A mapping read from sampled maps (a functor's x, y and weight maps, positions counted from
// `origin`): Catmull-Rom interpolation between the samples, linear extrapolation for a few
// samples beyond them. Coil fields are smooth polynomials, so this is the field to well below
// a thousandth of a pixel.
inline Mapping SampledMapping(blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y,
                              blitz::Array<float, 2> const& weight, float origin)
{
  int const pad = 6;
  int const nx = x.extent(0), ny = x.extent(1);
  auto padded = [=](blitz::Array<float, 2> const& map, double shift)
  {
    blitz::Array<double, 2> out(blitz::Range(-pad, nx - 1 + pad), blitz::Range(-pad, ny - 1 + pad),
                                blitz::ColumnMajorArray<2>());
    for (int j = -pad; j < ny + pad; ++j)
    {
      for (int i = -pad; i < nx + pad; ++i)
      {
        // Linear extrapolation along each axis from the nearest edge.
        auto along = [](int k, int n, int& inside, int& other)
        {
          inside = std::min(std::max(k, 0), n - 1);
          other = k < 0 ? 1 : (k >= n ? n - 2 : inside);
        };
        int ii, io, jj, jo;
        along(i, nx, ii, io);
        along(j, ny, jj, jo);
        double v = map(ii, jj);
        if (i != ii)
        {
          v += (map(ii, jj) - map(io, jj)) * std::abs(i - ii);
        }
        if (j != jj)
        {
          v += (map(ii, jj) - map(ii, jo)) * std::abs(j - jj);
        }
        out(i, j) = v - shift;
      }
    }
    return out;
  };
  blitz::Array<double, 2> const px = padded(x, origin), py = padded(y, origin),
                                pw = padded(weight, 0.0);
  auto interpolate = [=](blitz::Array<double, 2> const& map, double s, double t)
  {
    s = std::min(std::max(s, -pad + 1.0), nx + pad - 3.0);
    t = std::min(std::max(t, -pad + 1.0), ny + pad - 3.0);
    int const fs = static_cast<int>(std::floor(s)), ft = static_cast<int>(std::floor(t));
    double const a = s - fs, b = t - ft;
    auto weights = [](double f, double* w)
    {
      w[0] = 0.5 * (-f * f * f + 2 * f * f - f);
      w[1] = 0.5 * (3 * f * f * f - 5 * f * f + 2);
      w[2] = 0.5 * (-3 * f * f * f + 4 * f * f + f);
      w[3] = 0.5 * (f * f * f - f * f);
    };
    double wa[4], wb[4];
    weights(a, wa);
    weights(b, wb);
    double sum = 0.0;
    for (int q = 0; q < 4; ++q)
    {
      for (int p = 0; p < 4; ++p)
      {
        sum += map(fs - 1 + p, ft - 1 + q) * wa[p] * wb[q];
      }
    }
    return sum;
  };
  return [=](double s, double t, double& mx, double& my, double& w)
  {
    mx = interpolate(px, s, t);
    my = interpolate(py, s, t);
    w = interpolate(pw, s, t);
  };
}

// The elements of an array at least `margin` from every edge.
inline blitz::Array<float, 2> Interior(blitz::Array<float, 2> const& image, int margin)
{
  return image(blitz::Range(margin, image.extent(0) - 1 - margin),
               blitz::Range(margin, image.extent(1) - 1 - margin));
}

}  // namespace GradwarpTest
