/*
 * Tests MDArray::Reformat, which samples a 3-D volume on a 2-D plane given by a start position and
 * two step vectors. Inside the volume it interpolates trilinearly; up to a tolerance past the edge
 * voxels it extrapolates linearly; farther out it writes a fill value. The file also tests
 * GetNeighbors, which gathers the eight voxels of a cell. Volume builds a column-major test volume
 * from a polynomial, and ReformatSampleAt reads the single pixel at one position. The cases cover
 * numpy reference values, voxel centres, the exact grouping of the weights, edges, non-finite
 * positions, empty planes and complex volumes.
 */
#include "Arrays/Reformat.h"

#include "ReferenceData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{

using Vec = blitz::TinyVector<float, 3>;

blitz::Array<float, 3> Volume(int nx, int ny, int nz)
{
  blitz::Array<float, 3> v(nx, ny, nz, blitz::ColumnMajorArray<3>());
  for (int i = 0; i < nx; ++i)
  {
    for (int j = 0; j < ny; ++j)
    {
      for (int k = 0; k < nz; ++k)
      {
        // For example, v(2, 1, 1) = 1 + 4 + 3 - 2 + 1 = 7.
        v(i, j, k) = 1.0f + i * i + 3.0f * j - 2.0f * k + 0.5f * i * k;
      }
    }
  }
  return v;
}

// The value that one pixel at position p gets.
float ReformatSampleAt(blitz::Array<float, 3> const& volume, Vec const& p, float tolerance = 0.5f,
                       float fill = 0.0f)
{
  blitz::Array<float, 2> plane(1, 1);
  // A 1 x 1 plane samples only p.
  MDArray::Reformat(plane, volume, p, Vec(1, 0, 0), Vec(0, 1, 0), tolerance, fill);
  return plane(0, 0);
}

TEST(Reformat, MatchesNumpyTrilinearInsideTheVolume)
{
  blitz::Array<float, 3> const volume =
      ArraysTest::RealArray<3>("reformat.volume", blitz::TinyVector<int, 3>(5, 4, 3));
  std::vector<double> const& g = ArraysTest::Values("reformat.geometry");
  std::vector<double> const& expected = ArraysTest::Values("reformat.plane");
  // A row-major copy of the volume gives the same plane: voxels are read through the strides.
  blitz::Array<float, 3> rowMajor(5, 4, 3);
  rowMajor = volume;
  // The same geometry is run on the column-major volume and on its row-major copy, and both must
  // give the reference plane.
  for (blitz::Array<float, 3> const* v :
       std::vector<blitz::Array<float, 3> const*>{&volume, &rowMajor})
  {
    blitz::Array<float, 2> plane(7, 5);
    // g holds the start position and then the two steps, three values each. The tolerance and the
    // fill are both 0.
    MDArray::Reformat(plane, *v, Vec(g[0], g[1], g[2]), Vec(g[3], g[4], g[5]),
                      Vec(g[6], g[7], g[8]), 0.0f, 0.0f);
    int k = 0;
    // The reference lists the 7 x 5 plane in column order, so k = 7 j + i.
    for (int j = 0; j < 5; ++j)
    {
      for (int i = 0; i < 7; ++i, ++k)
      {
        EXPECT_NEAR(expected[k], plane(i, j), 1e-5) << i << "," << j;
      }
    }
  }
}

TEST(Reformat, VoxelCentresReproduceTheVolumeIncludingTheLastPlane)
{
  blitz::Array<float, 3> const volume = Volume(4, 3, 5);
  for (int k = 0; k < 5; ++k)
  {
    blitz::Array<float, 2> plane(4, 3);
    // Starting at slice k with unit steps along x and y puts every pixel on a voxel centre. The
    // last slice, k = 4, is reproduced too, within the 0.5 tolerance.
    MDArray::Reformat(plane, volume, Vec(0, 0, k), Vec(1, 0, 0), Vec(0, 1, 0), 0.5f, -99.0f);
    for (int i = 0; i < 4; ++i)
    {
      for (int j = 0; j < 3; ++j)
      {
        EXPECT_FLOAT_EQ(volume(i, j, k), plane(i, j)) << i << "," << j << "," << k;
      }
    }
  }
}

TEST(Reformat, WeightsAreGroupedAsSpecifiedBitForBit)
{
  blitz::Array<float, 3> v(3, 3, 3, blitz::ColumnMajorArray<3>());
  for (int k = 0; k < 27; ++k)
  {
    v.data()[k] = std::sin(1.0f + k) * 3.0f;
  }
  float const px = 1.3f, py = 0.71f, pz = 0.05f;
  // The position lies in the cell at (1, 0, 0). The f values are its fractional offsets and the g
  // values their complements.
  float const fx = px - 1.0f, fy = py, fz = pz;
  float const gx = 1.0f - fx, gy = 1.0f - fy, gz = 1.0f - fz;
  // x pairs are combined first, then those results along y, then along z. EXPECT_EQ demands the
  // same float bits, so the grouping of the sums must match Reformat's own.
  float const a =
      (gx * v(1, 0, 0) + fx * v(2, 0, 0)) * gy + (gx * v(1, 1, 0) + fx * v(2, 1, 0)) * fy;
  float const b =
      (gx * v(1, 0, 1) + fx * v(2, 0, 1)) * gy + fy * (gx * v(1, 1, 1) + fx * v(2, 1, 1));
  EXPECT_EQ(a * gz + fz * b, ReformatSampleAt(v, Vec(px, py, pz)));
}

TEST(Reformat, EdgeToleranceExtrapolatesThenFills)
{
  blitz::Array<float, 3> const v = Volume(5, 4, 3);
  int const nx = 5;
  struct Case
  {
    float x;
    float expected;
  };
  // 4.3 is extrapolated from voxels 3 and 4 with weights -0.3 and 1.3, and -0.3 is extrapolated
  // the same way from voxels 0 and 1. 4.6 and -0.6 lie beyond the 0.5 tolerance and get the
  // default fill of 0.
  for (Case const& c :
       {Case{nx - 1 + 0.3f, -0.3f * v(nx - 2, 1, 1) + 1.3f * v(nx - 1, 1, 1)},
        Case{nx - 1 + 0.6f, 0.0f}, Case{-0.3f, 1.3f * v(0, 1, 1) - 0.3f * v(1, 1, 1)},
        Case{-0.6f, 0.0f},
        Case{nx - 1 + 0.25f, v(nx - 1, 1, 1) + 0.25f * (v(nx - 1, 1, 1) - v(nx - 2, 1, 1))}})
  {
    EXPECT_NEAR(c.expected, ReformatSampleAt(v, Vec(c.x, 1, 1)), 1e-4) << c.x;
  }
  // Along z too, and with a tolerance of 0 the last voxel itself is outside.
  EXPECT_NEAR(-0.3f * v(2, 1, 1) + 1.3f * v(2, 1, 2), ReformatSampleAt(v, Vec(2, 1, 2.3f)), 1e-4);
  // With tolerance 0, even z = 2, the last voxel itself, counts as outside and gets the fill 7.
  EXPECT_EQ(7.0f, ReformatSampleAt(v, Vec(2, 1, 2), 0.0f, 7.0f));
}

TEST(Reformat, FillValueForOutsideCellsAndThinVolumes)
{
  blitz::Array<float, 3> const v = Volume(5, 4, 3);
  // Positions far outside in x (-5) or z (10) get the fill -3.
  EXPECT_EQ(-3.0f, ReformatSampleAt(v, Vec(-5, 1, 1), 0.5f, -3.0f));
  EXPECT_EQ(-3.0f, ReformatSampleAt(v, Vec(1, 1, 10), 0.5f, -3.0f));

  blitz::Array<float, 3> const thin = Volume(5, 1, 3);
  blitz::Array<float, 2> plane(5, 3);
  // With ny = 1 no cell can be formed along y, so every pixel gets the fill 2.5.
  MDArray::Reformat(plane, thin, Vec(0, 0, 0), Vec(1, 0, 0), Vec(0, 0, 1), 0.5f, 2.5f);
  EXPECT_TRUE(blitz::all(plane == 2.5f));
}

TEST(Reformat, NonFinitePositionsGiveTheFill)
{
  blitz::Array<float, 3> const v = Volume(5, 4, 3);
  float const inf = std::numeric_limits<float>::infinity();
  // 3e9 and -1e30 are finite but too large for an index, and they get the fill just like
  // infinities and NaN.
  for (float bad : {inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3e9f, -1e30f})
  {
    EXPECT_EQ(4.0f, ReformatSampleAt(v, Vec(1, bad, 1), 0.5f, 4.0f)) << bad;
  }
  // A NaN step poisons every later pixel of the line, each of which gets the fill.
  blitz::Array<float, 2> plane(3, 2);
  // Only the first pixel of each line lies at a position untouched by the NaN step. plane(0, 0) is
  // the start itself, while plane(1, 0) and plane(2, 1) add the step and get the fill.
  MDArray::Reformat(plane, v, Vec(1, 1, 1), Vec(std::numeric_limits<float>::quiet_NaN(), 0, 0),
                    Vec(0, 1, 0), 0.5f, 4.0f);
  EXPECT_FLOAT_EQ(v(1, 1, 1), plane(0, 0));
  EXPECT_EQ(4.0f, plane(1, 0));
  EXPECT_EQ(4.0f, plane(2, 1));
}

TEST(Reformat, EmptyPlaneIsNotWritten)
{
  blitz::Array<float, 3> const v = Volume(5, 4, 3);
  // Planes of 3 x 0 and 0 x 3 pixels. Nothing is checked, so the calls only have to return without
  // failing.
  blitz::Array<float, 2> none(3, 0);
  MDArray::Reformat(none, v, Vec(0, 0, 0), Vec(1, 0, 0), Vec(0, 1, 0), 0.5f, 0.0f);
  blitz::Array<float, 2> noneRows(0, 3);
  MDArray::Reformat(noneRows, v, Vec(0, 0, 0), Vec(1, 0, 0), Vec(0, 1, 0), 0.5f, 0.0f);
}

TEST(Reformat, ComplexVolumesInterpolatePartByPart)
{
  blitz::Array<float, 3> const re = Volume(5, 4, 3);
  blitz::Array<float, 3> im(5, 4, 3, blitz::ColumnMajorArray<3>());
  im = -2.0f * re + 1.0f;
  blitz::Array<std::complex<float>, 3> z(5, 4, 3, blitz::ColumnMajorArray<3>());
  blitz::real(z) = re;
  blitz::imag(z) = im;
  // These steps are not along the axes, so pixels fall between voxels and some fall outside.
  Vec const origin(0.3f, 0.7f, 0.2f), step0(0.45f, 0.1f, 0.3f), step1(0.2f, 0.55f, 0.35f);
  blitz::Array<std::complex<float>, 2> planeZ(6, 4);
  blitz::Array<float, 2> planeRe(6, 4), planeIm(6, 4);
  // The fills (1, -1), 1 and -1 correspond part by part, so pixels that get the fill compare equal
  // too.
  MDArray::Reformat(planeZ, z, origin, step0, step1, 0.5f, std::complex<float>(1.0f, -1.0f));
  MDArray::Reformat(planeRe, re, origin, step0, step1, 0.5f, 1.0f);
  MDArray::Reformat(planeIm, im, origin, step0, step1, 0.5f, -1.0f);
  for (int i = 0; i < 6; ++i)
  {
    for (int j = 0; j < 4; ++j)
    {
      EXPECT_EQ(planeRe(i, j), planeZ(i, j).real());
      EXPECT_EQ(planeIm(i, j), planeZ(i, j).imag());
    }
  }
}

TEST(GetNeighbors, OrderAndFill)
{
  blitz::Array<float, 3> const v = Volume(3, 3, 3);
  MDArray::Neighbors<float> n;
  // Starting at corner (1, 0, 1), the order varies dimension 1 fastest, then dimension 0, then
  // dimension 2.
  MDArray::GetNeighbors(n, blitz::TinyVector<int, 3>(1, 0, 1), v, -1.0f);
  float const expected[8] = {v(1, 0, 1), v(1, 1, 1), v(2, 0, 1), v(2, 1, 1),
                             v(1, 0, 2), v(1, 1, 2), v(2, 0, 2), v(2, 1, 2)};
  for (int k = 0; k < 8; ++k)
  {
    EXPECT_EQ(expected[k], n.values[k]) << k;
  }
  // A cell whose corner is at 2 in an extent of 3 reaches past the volume, and a corner at -1
  // starts before it. Every one of its eight values is the fill.
  for (blitz::TinyVector<int, 3> corner :
       {blitz::TinyVector<int, 3>(2, 0, 0), blitz::TinyVector<int, 3>(-1, 0, 0),
        blitz::TinyVector<int, 3>(0, 0, 2)})
  {
    MDArray::GetNeighbors(n, corner, v, -1.0f);
    for (float value : n.values)
    {
      EXPECT_EQ(-1.0f, value);
    }
  }
}

}  // namespace
