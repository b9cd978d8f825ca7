// The double-precision plane sweep and the 2-D clip.
#include "Arrays/Clip.h"
#include "Arrays/Reformat.h"

#include <cmath>
#include <complex>
#include <limits>

#include <gtest/gtest.h>

namespace
{

using Vector = blitz::TinyVector<float, 3>;

// A line of samples along dimension 0 of an n x 2 x 2 volume, read back at positions p.
template <typename T>
T SampleAt(blitz::Array<T, 3> const& volume, float p, T fill)
{
  // The plane is 1 x 1, so only the start position p is sampled. The steps along dimensions 0 and
  // 1 only move to pixels that do not exist here, and the edge tolerance is 0.5.
  blitz::Array<T, 2> out(1, 1);
  MDArray::Reformat<T>(out, volume, Vector(p, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), 0.5f, fill);
  return out(0, 0);
}

template <typename T>
blitz::Array<T, 3> Ramp(int n, T scale)
{
  // v(i, j, k) = scale (i² + 0.5 j + 0.25 k), stored column-major; v(3, 1, 0) is 9.5 at scale 1.
  blitz::Array<T, 3> v(n, 2, 2, blitz::ColumnMajorArray<3>());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        v(i, j, k) = scale * static_cast<T>(static_cast<double>(i * i) + 0.5 * j + 0.25 * k);
  return v;
}

TEST(ReformatInstancesTest, DoubleMarginsAndFill)
{
  int const n = 5;
  blitz::Array<double, 3> const v = Ramp<double>(n, 1.0);
  double const fill = -9.0;
  // Integer positions give the voxel values exactly, including the last voxel at n - 1 = 4.
  EXPECT_EQ(SampleAt(v, 2.0f, fill), v(2, 0, 0));
  EXPECT_EQ(SampleAt(v, n - 1.0f, fill), v(n - 1, 0, 0));
  // 4.25 lies within the 0.5 tolerance past the last voxel, so the value is extrapolated from
  // voxels 3 and 4: 16 + 0.25 (16 - 9) = 17.75.
  EXPECT_DOUBLE_EQ(SampleAt(v, n - 1 + 0.25f, fill),
                   v(n - 1, 0, 0) + 0.25 * (v(n - 1, 0, 0) - v(n - 2, 0, 0)));
  // 4.5 lies exactly at the tolerance past the last voxel and already gets the fill; -0.5 below
  // does the same at the front.
  EXPECT_EQ(SampleAt(v, n - 0.5f, fill), fill);
  EXPECT_DOUBLE_EQ(SampleAt(v, -0.25f, fill), v(0, 0, 0) - 0.25 * (v(1, 0, 0) - v(0, 0, 0)));
  EXPECT_EQ(SampleAt(v, -0.5f, fill), fill);
  // Weights are floats, the arithmetic is double.
  double const f = static_cast<double>(2.3f - 2.0f);
  // 2.3f - 2.0f is not exactly 0.3 in float. The exact comparison uses that float weight widened
  // to double, so the weights stay floats while the sum is formed in double.
  EXPECT_EQ(SampleAt(v, 2.3f, fill), (1.0 - f) * v(2, 0, 0) + f * v(3, 0, 0));

  // Dimension 1 has one sample, so no cell can be formed and even a position inside gets the fill.
  blitz::Array<double, 3> const thin =
      v(blitz::Range::all(), blitz::Range(0, 0), blitz::Range::all());
  EXPECT_EQ(SampleAt(thin, 1.0f, fill), fill);
}

TEST(ReformatInstancesTest, ComplexDoubleIsPartByPart)
{
  blitz::Array<double, 3> const re = Ramp<double>(4, 1.0);
  blitz::Array<double, 3> const im = Ramp<double>(4, -0.5);
  blitz::Array<std::complex<double>, 3> both(re.shape(), blitz::ColumnMajorArray<3>());
  // zip pairs each real and imaginary element into one complex voxel.
  both = blitz::zip(re, im, std::complex<double>());
  Vector const start(-0.3f, 0.2f, 0.1f), step1(0.35f, 0.05f, 0.0f), step2(0.1f, 0.3f, 0.2f);
  blitz::Array<double, 2> outRe(9, 4), outIm(9, 4);
  blitz::Array<std::complex<double>, 2> out(9, 4);
  MDArray::Reformat<double>(outRe, re, start, step1, step2, 0.5f, 0.0);
  MDArray::Reformat<double>(outIm, im, start, step1, step2, 0.5f, 0.0);
  // The same geometry is applied to each part alone and to the complex volume. The results must
  // match exactly, part by part.
  MDArray::Reformat<std::complex<double>>(out, both, start, step1, step2, 0.5f,
                                          std::complex<double>(0, 0));
  EXPECT_TRUE(blitz::all(blitz::real(out) == outRe));
  EXPECT_TRUE(blitz::all(blitz::imag(out) == outIm));

  MDArray::Neighbors<std::complex<double>> cell;
  // The cell's corner is (1, 0, 0). values[2] is the voxel one step along dimension 0 and
  // values[5] is one step along dimensions 1 and 2, the order that GetNeighbors' own test lists.
  MDArray::GetNeighbors<std::complex<double>>(cell, blitz::TinyVector<int, 3>(1, 0, 0), both,
                                              std::complex<double>(7, 7));
  EXPECT_EQ(cell.values[2], both(2, 0, 0));
  EXPECT_EQ(cell.values[5], both(1, 1, 1));
  // Corner 3 in a dimension of extent 4 would need voxel 4, so the cell lies outside and its
  // values are the fill (7, 7).
  MDArray::GetNeighbors<std::complex<double>>(cell, blitz::TinyVector<int, 3>(3, 0, 0), both,
                                              std::complex<double>(7, 7));
  EXPECT_EQ(cell.values[0], std::complex<double>(7, 7));
}

TEST(ReformatInstancesTest, ClipTwoDimensional)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  blitz::Array<float, 2> a(3, 2);
  // a has the default row-major storage, so the comma list fills by rows: (0, 3), (9, NaN), (inf,
  // -inf).
  a = 0, 3, 9, nan, inf, -inf;
  // Clipping to [1, 5] maps 0 and -inf to 1, and 9 and inf to 5, while NaN stays NaN.
  MDArray::Clip<float, 2>(a, 1.0f, 5.0f);
  EXPECT_EQ(a(0, 0), 1.0f);
  EXPECT_EQ(a(0, 1), 3.0f);
  EXPECT_EQ(a(1, 0), 5.0f);
  EXPECT_TRUE(std::isnan(a(1, 1)));
  EXPECT_EQ(a(2, 0), 5.0f);
  EXPECT_EQ(a(2, 1), 1.0f);
  a = 0, 3, 9, 2, 7, 1;
  // With the lower bound 5 above the upper bound 1, every element comes out as 5, whether it was 0
  // or 9.
  MDArray::Clip<float, 2>(a, 5.0f, 1.0f);
  EXPECT_TRUE(blitz::all(a == 5.0f));
}

}  // namespace
