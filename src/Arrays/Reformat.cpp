/*
 * Samples a three-dimensional volume along a plane by trilinear interpolation. Reformat walks the
 * pixel positions by adding step vectors and splits each coordinate into an integer cell corner
 * and a fraction. It asks GetNeighbors for the eight voxels of a cell only when the corner differs
 * from the previous pixel's. A cell that does not lie wholly inside the volume yields the fill
 * value. RealOf turns complex element types into their scalar type, so the interpolation weights
 * carry the elements' precision.
 */
#include "Arrays/Reformat.h"

#include "Arrays/Positions.h"

#include <cmath>
#include <complex>

namespace MDArray
{
namespace
{

// Maps an element type to the scalar type of its interpolation weights: T itself, or the component
// type of a std::complex.
template <typename T>
struct RealOf
{
  using Type = T;
};

template <typename T>
struct RealOf<std::complex<T>>
{
  using Type = T;
};

// Farther out than this no position can fall into a cell of an int-indexed volume, and its
// floor could overflow an int.
float const FarOutside = 1073741824.0f;  // 2^30

}  // namespace

template <typename T>
void GetNeighbors(Neighbors<T>& neighbors, blitz::TinyVector<int, 3> const& corner,
                  blitz::Array<T, 3> const& volume, T fill)
{
  bool inside = true;
  for (int d = 0; d < 3; ++d)
  {
    // The corner must leave room for corner + 1 on every axis. With extent 4, corners 0 to 2 pass.
    // Any negative corner fails, which includes the -2 that Reformat sets for positions that are
    // not finite.
    inside = inside && corner(d) >= 0 && corner(d) < volume.extent(d) - 1;
  }
  if (!inside)
  {
    for (T& value : neighbors.values)
    {
      value = fill;
    }
    return;
  }
  // The voxels are reached as offsets from volume.data() through the strides, so any storage order
  // or strided view of the volume reads correctly.
  long const sx = volume.stride(0);
  long const sy = volume.stride(1);
  long const sz = volume.stride(2);
  T const* base = volume.data() + corner(0) * sx + corner(1) * sy + corner(2) * sz;
  neighbors.values[0] = base[0];
  neighbors.values[1] = base[sy];
  neighbors.values[2] = base[sx];
  neighbors.values[3] = base[sx + sy];
  neighbors.values[4] = base[sz];
  neighbors.values[5] = base[sy + sz];
  neighbors.values[6] = base[sx + sz];
  neighbors.values[7] = base[sx + sy + sz];
}

template <typename T>
void Reformat(blitz::Array<T, 2>& plane, blitz::Array<T, 3> const& volume,
              blitz::TinyVector<float, 3> const& origin, blitz::TinyVector<float, 3> const& step0,
              blitz::TinyVector<float, 3> const& step1, float tolerance, T fill)
{
  using Real = typename RealOf<T>::Type;
  int const m0 = plane.extent(0);
  int const m1 = plane.extent(1);
  // With no columns there is nothing to write. With no rows, the inner loop simply does not run.
  if (m1 < 1)
  {
    return;
  }
  blitz::Array<T, 2> out = Detail::ZeroBased(plane);
  int const extents[3] = {volume.extent(0), volume.extent(1), volume.extent(2)};

  Neighbors<T> cell;
  blitz::TinyVector<int, 3> cached;
  // haveCell and cached keep the last fetched cell across pixels and rows, so neighbouring pixels
  // in the same cell reuse its eight values.
  bool haveCell = false;
  // line is the start of row j. Positions are accumulated by addition, not recomputed from the
  // indices.
  float line[3] = {origin(0), origin(1), origin(2)};
  for (int j = 0; j < m1; ++j)
  {
    float position[3] = {line[0], line[1], line[2]};
    for (int i = 0; i < m0; ++i)
    {
      blitz::TinyVector<int, 3> corner;
      float f[3];
      float g[3];
      for (int d = 0; d < 3; ++d)
      {
        float const p = position[d];
        // Written as a negated less-than so that NaN, for which every comparison is false, also
        // takes this branch.
        if (!(std::fabs(p) < FarOutside))
        {
          // Not finite or far outside: a cell outside the volume with weights that keep the
          // fill value exact.
          corner(d) = -2;
          f[d] = 0.0f;
          g[d] = 1.0f;
          continue;
        }
        // floor rather than truncation keeps negative positions right: p = -0.3 gives q = -1 and
        // fr = 0.7.
        int q = static_cast<int>(std::floor(p));
        float fr = p - static_cast<float>(q);
        // Upper edge: with extent 10, p = 9.02 and tolerance 0.05, q = 9 becomes 8 and fr becomes
        // 1.02. The weights -0.02 and 1.02 then extrapolate from the last cell. p = 9.0 gives
        // exactly voxel 9.
        if (q == extents[d] - 1 && fr < tolerance)
        {
          q = extents[d] - 2;
          fr = fr + 1.0f;
        }
        // Lower edge: p = -0.03 gives q = -1 and fr = 0.97. Since 1 - 0.97 < tolerance, the cell
        // becomes 0 with fr = -0.03, extrapolating from the first cell.
        if (q == -1 && 1.0f - fr < tolerance)
        {
          q = 0;
          fr = fr - 1.0f;
        }
        corner(d) = q;
        f[d] = fr;
        g[d] = 1.0f - fr;
      }
      // The cell is refetched only when the corner changes. The first pixel always fetches,
      // because haveCell starts false.
      if (!haveCell || corner(0) != cached(0) || corner(1) != cached(1) || corner(2) != cached(2))
      {
        GetNeighbors(cell, corner, volume, fill);
        cached = corner;
        haveCell = true;
      }
      // The weights are converted to the real type of T, so that float weights multiply double or
      // complex elements.
      Real const fx = f[0], gx = g[0], fy = f[1], gy = g[1], fz = f[2], gz = g[2];
      T const* c = cell.values;
      // a blends the lower z face (values 0 to 3) in x, then in y. b does the same for the upper
      // face (values 4 to 7). The sum at the output weights the two faces in z.
      T const a = (gx * c[0] + fx * c[2]) * gy + (gx * c[1] + fx * c[3]) * fy;
      T const b = (gx * c[4] + fx * c[6]) * gy + fy * (gx * c[5] + fx * c[7]);
      out(i, j) = a * gz + fz * b;

      for (int d = 0; d < 3; ++d)
      {
        position[d] = position[d] + step0(d);
      }
    }
    for (int d = 0; d < 3; ++d)
    {
      line[d] = line[d] + step1(d);
    }
  }
}

// Instantiates both templates explicitly, so that their definitions in this file link for the four
// element types listed below.
#define VO_REFORMAT_INSTANCE(T)                                                           \
  template void GetNeighbors<T>(Neighbors<T>&, blitz::TinyVector<int, 3> const&,          \
                                blitz::Array<T, 3> const&, T);                            \
  template void Reformat<T>(                                                              \
      blitz::Array<T, 2>&, blitz::Array<T, 3> const&, blitz::TinyVector<float, 3> const&, \
      blitz::TinyVector<float, 3> const&, blitz::TinyVector<float, 3> const&, float, T);

VO_REFORMAT_INSTANCE(float)
VO_REFORMAT_INSTANCE(std::complex<float>)
VO_REFORMAT_INSTANCE(double)
VO_REFORMAT_INSTANCE(std::complex<double>)

#undef VO_REFORMAT_INSTANCE

}  // namespace MDArray
