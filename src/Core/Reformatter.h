// Resampling of a volume of images onto the plane or the stack of planes of another slice
// geometry.
#pragma once

#include <vector>

#include <blitz/array.h>

#include "Common/SliceCorners.h"

namespace VoRecon
{

// Slice reformatting in patient coordinates (millimetres). A volume is an array of extents
// (n_f, n_p, n_s) with the corners of its first and its last slice; slice corners lie on the
// outer edges of the field of view in plane and pass through the slice centres through the
// plane. Target geometry is turned into a start position and two steps in the volume's voxel
// index coordinates and sampled trilinearly with an edge margin of half a voxel and fill 0.
// Stateless. Instances of Reformat2D and Reformat3D: float and std::complex<float>.
class Reformatter
{
public:
  // Copies of the two corner sets with dz subtracted from the z coordinate of every point.
  static void AdjustCornersZCoordinate(SliceCorners& firstOut, SliceCorners& lastOut,
                                       SliceCorners const& firstIn, SliceCorners const& lastIn,
                                       float dz);

  // The position of the plane's first sample centre and its steps along the plane's two
  // indices, in voxel index units of the volume (axes projected one by one). A volume
  // without through-plane spacing (one slice, or coincident first and last upper-left
  // points) gets 0 for the slice coordinate of all three vectors.
  static void VolumeOffsetAndDeltas(blitz::TinyVector<float, 3>& offset,
                                    blitz::TinyVector<float, 3>& step1,
                                    blitz::TinyVector<float, 3>& step2, SliceCorners const& plane,
                                    blitz::TinyVector<int, 2> const& planeSize,
                                    SliceCorners const& volumeFirst, SliceCorners const& volumeLast,
                                    blitz::TinyVector<int, 3> const& volumeShape);

  // Whether a volume of sliceCount slices has a through-plane spacing: at least two slices,
  // and first and last upper-left points far enough apart for the slice axis to be used. A
  // volume of two or more slices without it would be resampled as if it were its first slice
  // (VolumeOffsetAndDeltas) or not at all (Reformat2D); readers of calibration volumes refuse
  // it.
  static bool HasSliceSpacing(SliceCorners const& volumeFirst, SliceCorners const& volumeLast,
                              int sliceCount);

  // Displacement in millimetres from one sample to the next along the three axes of a
  // stack. A stack of one slice has no slice-to-slice displacement: s3 is 0. Throws Boost's
  // overflow error for an edge length beyond the float range.
  static void ObtainReformattedSampleToSampleVectorsInMM(blitz::TinyVector<float, 3>& s1,
                                                         blitz::TinyVector<float, 3>& s2,
                                                         blitz::TinyVector<float, 3>& s3,
                                                         SliceCorners const& first,
                                                         SliceCorners const& last,
                                                         blitz::TinyVector<int, 3> const& shape);

  // The corners of every slice of a stack: the first plane moved in equal steps towards the
  // upper-left point of the last one. The vector is resized to shape[2].
  static void ObtainReformattedPlaneCornerPoints(std::vector<SliceCorners>& corners,
                                                 SliceCorners const& first,
                                                 SliceCorners const& last,
                                                 blitz::TinyVector<int, 3> const& shape);

  // Samples the volume onto one plane of the output's extents. A volume without
  // through-plane spacing yields 0 everywhere.
  template <typename T>
  static void Reformat2D(blitz::Array<T, 2>& output, SliceCorners const& plane,
                         blitz::Array<T, 3> const& volume, SliceCorners const& volumeFirst,
                         SliceCorners const& volumeLast);

  // Samples the volume onto every slice of the output stack, planes outside the volume
  // included (they are 0). An output of one slice has no defined slice geometry and is 0.
  template <typename T>
  static void Reformat3D(blitz::Array<T, 3>& output, SliceCorners const& outputFirst,
                         SliceCorners const& outputLast, blitz::Array<T, 3> const& volume,
                         SliceCorners const& volumeFirst, SliceCorners const& volumeLast);
};

}  // namespace VoRecon
