/*
 * Exercises the reformatter, which samples a stack of slices, given by the corners of its first
 * and last slice, onto planes or stacks placed anywhere in millimetre space. A helper volume holds
 * a linear function of its voxel indices, so trilinear sampling has a known answer at every point,
 * and ExpectPlane checks each output sample against it. The tests cover the voxel-space offset and
 * step vectors, 2D and 3D reformatting of real and complex data, and the per-slice corner and step
 * helpers. They also cover the z shift of corners and the fill value 0 given when a volume or
 * stack has no slice spacing.
 */
#include "Core/Reformatter.h"

#include <cmath>
#include <complex>

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

namespace
{

using VoRecon::Point3D;
using VoRecon::Reformatter;
using VoRecon::SliceCorners;
using Vector = blitz::TinyVector<float, 3>;

// Component by component, exactly.
void ExpectVector(Vector const& actual, Vector const& expected)
{
  // Exact equality, so callers pick sizes such as powers of two or 1.5625 whose results a float
  // holds without rounding.
  for (int d = 0; d < 3; ++d)
  {
    EXPECT_EQ(actual(d), expected(d)) << "component " << d;
  }
}

SliceCorners Corners(Vector const& ul, Vector const& ur, Vector const& ll)
{
  // Three points in millimetres: the upper-left corner, then the ends of the edges from it across
  // (UR) and down (LL).
  return SliceCorners(ul, ur, ll, Point3D::Units::Millimeters);
}

// An axis-aligned volume of nf x np x ns voxels, voxel sizes dx, dy in plane and slice
// spacing dz, holding the linear function x + 10 y + 100 z of its voxel indices (so that
// trilinear interpolation and the linear extrapolation at the faces are exact).
struct Volume
{
  // Voxel counts along the first, second and slice dimensions; Data allocates an nf x np x ns
  // array and First spans nf * dx by np * dy.
  int nf, np, ns;
  float dx, dy, dz;
  // Upper-left corner of the first slice in millimetres; every corner of First and Last is an
  // offset from it.
  Vector origin;

  // The first slice plane spans the full voxel edges, so voxel centres lie half a voxel inside it
  // in both in-plane directions.
  SliceCorners First() const
  {
    return Corners(origin, origin + Vector(nf * dx, 0, 0), origin + Vector(0, np * dy, 0));
  }
  SliceCorners Last() const
  {
    // Slice planes pass through voxel centres along z, so the last one lies (ns - 1) * dz beyond
    // the first; with ns = 3 and dz = 32 that is 64 mm.
    Vector const ul = origin + Vector(0, 0, (ns - 1) * dz);
    return Corners(ul, ul + Vector(nf * dx, 0, 0), ul + Vector(0, np * dy, 0));
  }
  template <typename T>
  blitz::Array<T, 3> Data() const
  {
    // Column-major, so i varies fastest in memory; element (i, j, k) holds Linear(i, j, k), e.g.
    // (2, 1, 1) holds 2 + 10 + 100 = 112.
    blitz::Array<T, 3> data(nf, np, ns, blitz::ColumnMajorArray<3>());
    for (int k = 0; k < ns; ++k)
      for (int j = 0; j < np; ++j)
        for (int i = 0; i < nf; ++i)
          data(i, j, k) = static_cast<T>(Linear(i, j, k));
    return data;
  }
  // Trilinear interpolation reproduces any linear function exactly, so this one gives a known
  // answer at every point, and the weights 1, 10, 100 keep the three indices apart in a failing
  // value.
  static double Linear(double x, double y, double z) { return x + 10.0 * y + 100.0 * z; }

  // The expected sample at a point in millimetres: the linear function inside the usable
  // range (half a voxel beyond the outer voxel centres in every dimension), 0 outside.
  double Expected(double px, double py, double pz) const
  {
    // Voxel i covers widths i to i + 1 from the origin, so its centre is at i + 0.5; subtracting
    // 0.5 turns millimetres into centre-based indices. With dx = 16 and origin 0, px = 4 gives x =
    // -0.25.
    double const x = (px - origin(0)) / dx - 0.5;
    double const y = (py - origin(1)) / dy - 0.5;
    // Along z the slice planes already pass through voxel centres, so there is no half-voxel
    // shift.
    double const z = (pz - origin(2)) / dz;
    auto usable = [](double p, int n)
    {
      // Strict bounds: a point exactly half a voxel past an outer centre counts as outside, and a
      // dimension of one voxel is never usable, so a one-slice volume expects 0 everywhere.
      return n > 1 && p > -0.5 && p < n - 0.5;
    };
    if (!usable(x, nf) || !usable(y, np) || !usable(z, ns))
    {
      return 0.0;
    }
    return Linear(x, y, z);
  }
};

// Compares a reformatted plane with the expected value at each sample centre.
template <typename T>
void ExpectPlane(blitz::Array<T, 2> const& output, SliceCorners const& plane, Volume const& volume,
                 double tolerance)
{
  int const mf = output.extent(0);
  int const mp = output.extent(1);
  Vector const ul = plane.UL.XYZ_mm();
  Vector const ur = plane.UR.XYZ_mm();
  Vector const ll = plane.LL.XYZ_mm();
  for (int j = 0; j < mp; ++j)
  {
    for (int i = 0; i < mf; ++i)
    {
      double p[3];
      for (int d = 0; d < 3; ++d)
      {
        // Sample centres sit (i + 0.5) / mf of the way from UL to UR and (j + 0.5) / mp from UL to
        // LL; with UL at 0, UR at 128 mm and mf = 16, sample 0 sits at 4 mm.
        p[d] = ul(d) + (ur(d) - ul(d)) * (i + 0.5) / mf + (ll(d) - ul(d)) * (j + 0.5) / mp;
      }
      double const expected = volume.Expected(p[0], p[1], p[2]);
      // std::real accepts both float and complex samples, so one helper serves either; only the
      // real part is checked.
      EXPECT_NEAR(std::real(output(i, j)), expected, tolerance) << i << "," << j;
    }
  }
}

TEST(ReformatterTest, PlaneOfTheFirstSliceIsTheFirstSlice)
{
  // Power-of-two sizes keep every scale exact.
  Volume const volume{8, 4, 3, 16.0f, 16.0f, 32.0f, Vector(-64, -32, 0)};
  Vector offset, step1, step2;
  // A plane equal to the first slice, sampled at the volume's own matrix, must land on voxel
  // centres: offset 0 and one voxel per sample in each in-plane direction.
  Reformatter::VolumeOffsetAndDeltas(offset, step1, step2, volume.First(),
                                     blitz::TinyVector<int, 2>(8, 4), volume.First(), volume.Last(),
                                     blitz::TinyVector<int, 3>(8, 4, 3));
  ExpectVector(offset, Vector(0, 0, 0));
  ExpectVector(step1, Vector(1, 0, 0));
  ExpectVector(step2, Vector(0, 1, 0));

  blitz::Array<float, 3> const data = volume.Data<float>();
  blitz::Array<float, 2> output(8, 4, blitz::ColumnMajorArray<2>());
  Reformatter::Reformat2D(output, volume.First(), data, volume.First(), volume.Last());
  // With unit steps and zero offset no interpolation takes place, so the whole plane equals slice
  // 0 exactly.
  EXPECT_TRUE(blitz::all(output == data(blitz::Range::all(), blitz::Range::all(), 0)));

  // The worked example's geometry: 100 mm, 64 x 64, five slices 10 mm apart.
  Volume const example{64, 64, 5, 1.5625f, 1.5625f, 10.0f, Vector(0, 0, 0)};
  // The same identities with a 100 mm edge, whose scales are not powers of two, so a tolerance
  // replaces exact comparison.
  Reformatter::VolumeOffsetAndDeltas(offset, step1, step2, example.First(),
                                     blitz::TinyVector<int, 2>(64, 64), example.First(),
                                     example.Last(), blitz::TinyVector<int, 3>(64, 64, 5));
  for (int d = 0; d < 3; ++d)
  {
    EXPECT_NEAR(offset(d), 0.0f, 1e-5f);
    EXPECT_NEAR(step1(d), d == 0 ? 1.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(step2(d), d == 1 ? 1.0f : 0.0f, 1e-6f);
  }
}

TEST(ReformatterTest, FinerMatrixStartsAQuarterVoxelOut)
{
  Volume const volume{8, 8, 4, 16.0f, 16.0f, 8.0f, Vector(0, 0, 0)};
  Vector offset, step1, step2;
  // Sixteen samples over 128 mm are 8 mm each, half a voxel: step 0.5, and the first sample centre
  // at 4 mm is 4 / 16 - 0.5 = -0.25 voxels.
  Reformatter::VolumeOffsetAndDeltas(offset, step1, step2, volume.First(),
                                     blitz::TinyVector<int, 2>(16, 16), volume.First(),
                                     volume.Last(), blitz::TinyVector<int, 3>(8, 8, 4));
  ExpectVector(offset, Vector(-0.25f, -0.25f, 0));
  ExpectVector(step1, Vector(0.5f, 0, 0));
  ExpectVector(step2, Vector(0, 0.5f, 0));

  // First and last rows and columns lie in the margin and are extrapolated linearly.
  blitz::Array<float, 2> output(16, 16, blitz::ColumnMajorArray<2>());
  Reformatter::Reformat2D(output, volume.First(), volume.Data<float>(), volume.First(),
                          volume.Last());
  ExpectPlane(output, volume.First(), volume, 1e-4);
  // Sample (0, 0) lies at voxel coordinates (-0.25, -0.25, 0), so Linear gives -0.25 + 10 * -0.25
  // = -2.75.
  EXPECT_NEAR(output(0, 0), -0.25 - 2.5, 1e-5);
}

TEST(ReformatterTest, PlaneBetweenSlicesAndTurnedPlanes)
{
  Volume const volume{6, 5, 4, 4.0f, 4.0f, 10.0f, Vector(-12, -10, 30)};
  blitz::Array<float, 3> const data = volume.Data<float>();
  struct Case
  {
    char const* name;
    Vector ul, ur, ll;
    int mf, mp;
  };
  // Volume z runs from 30 to 60 mm. Halfway: z = 45 is index 1.5. Exchanged: UR runs down and LL
  // across, with mf and mp swapped to keep 4 mm samples. Coarser: 8 x 7 mm samples over a larger
  // plane, whose edge samples fall outside and expect 0. Through: an x-z plane from z = 20 to 70,
  // partly outside. Beyond: z = 80 is index 5, past the 3.5 limit, so all 0.
  Case const cases[] = {
      {"halfway between slices 1 and 2", Vector(-12, -10, 45), Vector(12, -10, 45),
       Vector(-12, 10, 45), 6, 5},
      {"in-plane axes exchanged", Vector(-12, -10, 50), Vector(-12, 10, 50), Vector(12, -10, 50), 5,
       6},
      {"coarser and shifted", Vector(-20, -14, 38), Vector(20, -14, 38), Vector(-20, 14, 38), 5, 4},
      {"through the slices", Vector(-12, 0, 20), Vector(12, 0, 20), Vector(-12, 0, 70), 12, 10},
      {"beyond the last slice", Vector(-12, -10, 80), Vector(12, -10, 80), Vector(-12, 10, 80), 6,
       5},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    SliceCorners const plane = Corners(c.ul, c.ur, c.ll);
    blitz::Array<float, 2> output(c.mf, c.mp, blitz::ColumnMajorArray<2>());
    Reformatter::Reformat2D(output, plane, data, volume.First(), volume.Last());
    // 2e-3 leaves room for float rounding in values up to a few hundred.
    ExpectPlane(output, plane, volume, 2e-3);
  }
  Vector offset, step1, step2;
  // Offset z of the halfway plane: (45 - 30) / 10 = 1.5 slice indices.
  Reformatter::VolumeOffsetAndDeltas(offset, step1, step2,
                                     Corners(cases[0].ul, cases[0].ur, cases[0].ll),
                                     blitz::TinyVector<int, 2>(6, 5), volume.First(), volume.Last(),
                                     blitz::TinyVector<int, 3>(6, 5, 4));
  EXPECT_FLOAT_EQ(offset(2), 1.5f);
}

TEST(ReformatterTest, ComplexIsReformattedPartByPart)
{
  Volume const volume{6, 5, 4, 4.0f, 4.0f, 10.0f, Vector(-12, -10, 30)};
  blitz::Array<float, 3> const re = volume.Data<float>();
  // im = -0.01 re^2 is not linear in the indices, so it is checked only against the separate
  // reformatting of each part, never against Expected.
  blitz::Array<float, 3> im(re.shape(), blitz::ColumnMajorArray<3>());
  im = re * re * -0.01f;
  blitz::Array<std::complex<float>, 3> both(re.shape(), blitz::ColumnMajorArray<3>());
  both = blitz::zip(re, im, std::complex<float>());
  // An oblique plane crossing several slices, sampled on a 7 x 6 matrix.
  SliceCorners const plane = Corners(Vector(-15, -9, 31), Vector(9, -11, 66), Vector(-13, 12, 33));
  blitz::Array<float, 2> outRe(7, 6), outIm(7, 6);
  blitz::Array<std::complex<float>, 2> out(7, 6);
  Reformatter::Reformat2D(outRe, plane, re, volume.First(), volume.Last());
  Reformatter::Reformat2D(outIm, plane, im, volume.First(), volume.Last());
  Reformatter::Reformat2D(out, plane, both, volume.First(), volume.Last());
  // Exact equality: the complex path must match the two real results bit for bit.
  EXPECT_TRUE(blitz::all(blitz::real(out) == outRe));
  EXPECT_TRUE(blitz::all(blitz::imag(out) == outIm));
  // Without this, a plane that missed the volume would give zeros everywhere and the two
  // comparisons would pass trivially.
  EXPECT_TRUE(blitz::any(outRe != 0.0f));
}

TEST(ReformatterTest, CornersOfAStack)
{
  SliceCorners const first = Corners(Vector(0, 0, 0), Vector(100, 0, 0), Vector(0, 100, 0));
  SliceCorners const last = Corners(Vector(0, 0, 40), Vector(7, 7, 7), Vector(-3, -3, -3));
  Vector s1, s2, s3;
  // Steps are the in-plane edges over the matrix size and the UL-to-UL distance over ns - 1: 100 /
  // 64 = 1.5625 and 40 / 4 = 10. The last slice's UR and LL are arbitrary and must not change the
  // result.
  Reformatter::ObtainReformattedSampleToSampleVectorsInMM(s1, s2, s3, first, last,
                                                          blitz::TinyVector<int, 3>(64, 64, 5));
  ExpectVector(s1, Vector(1.5625f, 0, 0));
  ExpectVector(s2, Vector(0, 1.5625f, 0));
  ExpectVector(s3, Vector(0, 0, 10));

  std::vector<VoRecon::SliceCorners> corners(2);
  // The vector starts with two entries and comes back with one per slice, each the first slice's
  // corners moved by k slice steps.
  Reformatter::ObtainReformattedPlaneCornerPoints(corners, first, last,
                                                  blitz::TinyVector<int, 3>(64, 64, 5));
  ASSERT_EQ(corners.size(), 5u);
  for (int k = 0; k < 5; ++k)
  {
    SCOPED_TRACE(k);
    ExpectVector(corners[k].UL.XYZ_mm(), Vector(0, 0, 10.0f * k));
    ExpectVector(corners[k].UR.XYZ_mm(), Vector(100, 0, 10.0f * k));
    ExpectVector(corners[k].LL.XYZ_mm(), Vector(0, 100, 10.0f * k));
  }

  // A degenerate in-plane edge serves as its own direction; a single slice has no step.
  SliceCorners const flat = Corners(Vector(5, 5, 5), Vector(5, 5, 5), Vector(5, 25, 5));
  // UL equals UR, so the first step is zero; the edge down is 20 mm over 4 samples, giving 5 mm;
  // with ns = 1 the slice step is zero.
  Reformatter::ObtainReformattedSampleToSampleVectorsInMM(s1, s2, s3, flat, flat,
                                                          blitz::TinyVector<int, 3>(4, 4, 1));
  ExpectVector(s1, Vector(0, 0, 0));
  ExpectVector(s2, Vector(0, 5, 0));
  ExpectVector(s3, Vector(0, 0, 0));
  Reformatter::ObtainReformattedPlaneCornerPoints(corners, flat, flat,
                                                  blitz::TinyVector<int, 3>(4, 4, 1));
  // One slice, so its corners are the first slice's own.
  ASSERT_EQ(corners.size(), 1u);
  ExpectVector(corners[0].LL.XYZ_mm(), Vector(5, 25, 5));

  // An edge longer than the float range.
  SliceCorners const huge = Corners(Vector(-3e38f, 0, 0), Vector(3e38f, 0, 0), Vector(0, 1, 0));
  // The 6e38 mm edge exceeds the float range, and boost's positive_overflow is expected to reach
  // the caller.
  EXPECT_THROW(Reformatter::ObtainReformattedSampleToSampleVectorsInMM(
                   s1, s2, s3, huge, huge, blitz::TinyVector<int, 3>(4, 4, 2)),
               boost::numeric::positive_overflow);
}

TEST(ReformatterTest, AdjustCornersLowersOnlyZ)
{
  SliceCorners const first = Corners(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9));
  SliceCorners const last = Corners(Vector(-1, -2, -3), Vector(-4, -5, -6), Vector(-7, -8, 19));
  SliceCorners firstOut, lastOut;
  // Only z changes: each corner's z drops by 10, e.g. 3 to -7 and 19 to 9, while x and y are
  // copied.
  Reformatter::AdjustCornersZCoordinate(firstOut, lastOut, first, last, 10.0f);
  ExpectVector(firstOut.UL.XYZ_mm(), Vector(1, 2, -7));
  ExpectVector(firstOut.UR.XYZ_mm(), Vector(4, 5, -4));
  ExpectVector(firstOut.LL.XYZ_mm(), Vector(7, 8, -1));
  ExpectVector(lastOut.UL.XYZ_mm(), Vector(-1, -2, -13));
  ExpectVector(lastOut.UR.XYZ_mm(), Vector(-4, -5, -16));
  ExpectVector(lastOut.LL.XYZ_mm(), Vector(-7, -8, 9));

  // Output and input may be the same objects.
  SliceCorners a = first, b = last;
  // A negative amount raises z: 6 - (-2.5) = 8.5. Passing the same objects as input and output
  // must still give each corner its own shifted value.
  Reformatter::AdjustCornersZCoordinate(a, b, a, b, -2.5f);
  ExpectVector(a.UR.XYZ_mm(), Vector(4, 5, 8.5f));
  ExpectVector(b.LL.XYZ_mm(), Vector(-7, -8, 21.5f));
}

TEST(ReformatterTest, StackWritesEverySlice)
{
  Volume const volume{6, 5, 5, 4.0f, 4.0f, 10.0f, Vector(-12, -10, 0)};
  blitz::Array<float, 3> const data = volume.Data<float>();
  // Slices at z = -50, -20, 10, 40 mm: two outside the volume, one inside, one on the last.
  SliceCorners const first =
      Corners(Vector(-12, -10, -50), Vector(12, -10, -50), Vector(-12, 10, -50));
  // last has zero UR and LL, so the expectations below hold only if every output slice takes its
  // in-plane extent from first and last contributes only its UL.
  SliceCorners const last = Corners(Vector(-12, -10, 40), Vector(0, 0, 0), Vector(0, 0, 0));
  blitz::Array<float, 3> output(6, 5, 4, blitz::ColumnMajorArray<3>());
  // 123 marks any slice the call leaves unwritten.
  output = 123.0f;
  // Output spacing is (40 - (-50)) / 3 = 30 mm. z = -50 and -20 map to volume indices -5 and -2
  // and expect 0; 10 maps to index 1 and 40 to index 4.
  Reformatter::Reformat3D(output, first, last, data, volume.First(), volume.Last());
  EXPECT_TRUE(blitz::all(output(blitz::Range::all(), blitz::Range::all(), 0) == 0.0f));
  EXPECT_TRUE(blitz::all(output(blitz::Range::all(), blitz::Range::all(), 1) == 0.0f));
  blitz::Array<float, 2> const inside = output(blitz::Range::all(), blitz::Range::all(), 2);
  blitz::Array<float, 2> const onLast = output(blitz::Range::all(), blitz::Range::all(), 3);
  EXPECT_TRUE(
      blitz::all(blitz::abs(inside - data(blitz::Range::all(), blitz::Range::all(), 1)) < 1e-3f));
  EXPECT_TRUE(
      blitz::all(blitz::abs(onLast - data(blitz::Range::all(), blitz::Range::all(), 4)) < 1e-3f));
}

TEST(ReformatterTest, NoSliceSpacingGivesTheFillValue)
{
  Volume const volume{6, 5, 4, 4.0f, 4.0f, 10.0f, Vector(-12, -10, 0)};
  blitz::Array<float, 3> const data = volume.Data<float>();

  // A one-slice output stack.
  blitz::Array<float, 3> output(6, 5, 1);
  output = 9.0f;
  // With one output slice there is no spacing to place slices by, so the call fills with 0 even
  // though the plane meets the volume.
  Reformatter::Reformat3D(output, volume.First(), volume.Last(), data, volume.First(),
                          volume.Last());
  EXPECT_TRUE(blitz::all(output == 0.0f));

  // A one-slice volume, and a volume whose first and last corners coincide.
  blitz::Array<float, 3> const single =
      data(blitz::Range::all(), blitz::Range::all(), blitz::Range(0, 0));
  blitz::Array<float, 2> plane(6, 5);
  // A one-slice volume gives the fill value whether its last corners differ from the first or
  // equal them.
  for (SliceCorners const& last : {volume.First(), volume.Last()})
  {
    plane = 9.0f;
    Reformatter::Reformat2D(plane, volume.First(), single, volume.First(), last);
    EXPECT_TRUE(blitz::all(plane == 0.0f));
  }
  plane = 9.0f;
  // Four slices whose first and last corners coincide have zero spacing and likewise give 0.
  Reformatter::Reformat2D(plane, volume.First(), data, volume.First(), volume.First());
  EXPECT_TRUE(blitz::all(plane == 0.0f));

  // The positions themselves stay finite.
  Vector offset, step1, step2;
  // The volume's first and last coincide, so there is no distance between slices; the offset and
  // steps must still come out finite, with offset z 0.
  Reformatter::VolumeOffsetAndDeltas(offset, step1, step2, volume.Last(),
                                     blitz::TinyVector<int, 2>(6, 5), volume.First(),
                                     volume.First(), blitz::TinyVector<int, 3>(6, 5, 4));
  for (int d = 0; d < 3; ++d)
  {
    EXPECT_TRUE(std::isfinite(offset(d)) && std::isfinite(step1(d)) && std::isfinite(step2(d)))
        << d;
  }
  EXPECT_EQ(offset(2), 0.0f);

  // The readers of calibration volumes ask first, and refuse a volume without spacing.
  EXPECT_TRUE(Reformatter::HasSliceSpacing(volume.First(), volume.Last(), 4));
  EXPECT_TRUE(Reformatter::HasSliceSpacing(volume.First(), volume.Last(), 2));
  EXPECT_FALSE(Reformatter::HasSliceSpacing(volume.First(), volume.Last(), 1));
  EXPECT_FALSE(Reformatter::HasSliceSpacing(volume.First(), volume.First(), 4));
  // Only the upper-left corners place the slices.
  SliceCorners const turned =
      Corners(volume.First().UL.XYZ_mm(), Vector(40, 40, 40), Vector(-40, 0, 3));
  // The turned slice shares first's UL, so despite its different UR and LL there is no spacing.
  EXPECT_FALSE(Reformatter::HasSliceSpacing(volume.First(), turned, 4));
}

}  // namespace
