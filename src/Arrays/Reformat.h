// Trilinear sampling of an arbitrary plane out of a three-dimensional volume, in the volume's
// voxel index coordinates. Instances: float, std::complex<float>, double, std::complex<double>.
#pragma once

#include <blitz/array.h>

namespace MDArray
{

// The eight voxels of one interpolation cell with lowest corner (i, j, k), in this order:
// (i,j,k) (i,j+1,k) (i+1,j,k) (i+1,j+1,k) (i,j,k+1) (i,j+1,k+1) (i+1,j,k+1) (i+1,j+1,k+1).
template <typename T>
struct Neighbors
{
  T values[8];
};

// Fills the eight voxels of the cell at corner when the whole 2 x 2 x 2 cell lies inside the
// volume (read through the volume's strides), otherwise sets all eight to fill.
template <typename T>
void GetNeighbors(Neighbors<T>& neighbors, blitz::TinyVector<int, 3> const& corner,
                  blitz::Array<T, 3> const& volume, T fill);

// Writes every pixel (i, j) of plane with the trilinear interpolation of volume at
// origin + i*step0 + j*step1 (positions accumulated by addition). Positions up to tolerance
// voxels beyond the first or last voxel of an axis are extrapolated from the edge cell; pixels
// whose cell lies outside the volume, or whose position is not finite, get fill. The plane
// keeps its extents.
template <typename T>
void Reformat(blitz::Array<T, 2>& plane, blitz::Array<T, 3> const& volume,
              blitz::TinyVector<float, 3> const& origin, blitz::TinyVector<float, 3> const& step0,
              blitz::TinyVector<float, 3> const& step1, float tolerance, T fill);

}  // namespace MDArray
