// Points and slice corners: units, equality, the corner arithmetic and the logical axes.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "support/Millimeters.h"

namespace
{

using VoRecon::Point3D;
using VoRecon::SliceCorners;
using VoTest::Mm;

// Compares each coordinate with EXPECT_FLOAT_EQ, which allows only a few units in the last place,
// so exact results such as 0.5 * 100 pass and anything that drifts further fails.
void ExpectPoint(Point3D const& actual, float x, float y, float z)
{
  EXPECT_FLOAT_EQ(actual.x, x);
  EXPECT_FLOAT_EQ(actual.y, y);
  EXPECT_FLOAT_EQ(actual.z, z);
}

// Uses an absolute tolerance of 1e-4 instead, because an expected 0.0f may come out as a tiny
// nonzero value, which a comparison in units in the last place would reject.
void ExpectVector(blitz::TinyVector<float, 3> const& actual, float x, float y, float z)
{
  EXPECT_NEAR(actual(0), x, 1e-4f);
  EXPECT_NEAR(actual(1), y, 1e-4f);
  EXPECT_NEAR(actual(2), z, 1e-4f);
}

TEST(Point3DTest, UnitsOfTheConstructors)
{
  struct Case
  {
    Point3D::Units units;
    float x, y, z;
  };
  // Centimeters multiplies every coordinate by 10. Millimeters keeps the coordinates unchanged,
  // and so does any other value, including 0 and 30, which are neither enumerator.
  Case const cases[] = {
      {Point3D::Units::Centimeters, 10.0f, 20.0f, 30.0f},
      {Point3D::Units::Millimeters, 1.0f, 2.0f, 3.0f},
      {static_cast<Point3D::Units>(0), 1.0f, 2.0f, 3.0f},
      {static_cast<Point3D::Units>(30), 1.0f, 2.0f, 3.0f},
  };
  for (Case const& c : cases)
  {
    // Traces the integer value because the out-of-range units have no enumerator name to print.
    SCOPED_TRACE(static_cast<int>(c.units));
    ExpectPoint(Point3D(1.0f, 2.0f, 3.0f, c.units), c.x, c.y, c.z);
    ExpectPoint(Point3D(blitz::TinyVector<float, 3>(1.0f, 2.0f, 3.0f), c.units), c.x, c.y, c.z);
  }
  // Pins the enumerator values, which shows that 0 and 30 in the cases above match neither unit.
  EXPECT_EQ(static_cast<int>(Point3D::Units::Millimeters), 20);
  EXPECT_EQ(static_cast<int>(Point3D::Units::Centimeters), -30);
  EXPECT_FLOAT_EQ(Point3D::MillimetersToCentimetersConversion, 0.1f);
  ExpectPoint(Point3D(), 0.0f, 0.0f, 0.0f);
  // Mm builds a point in millimetres, and XYZ_mm gives those same coordinates back as a vector.
  ExpectVector(Mm(4.0f, 5.0f, 6.0f).XYZ_mm(), 4.0f, 5.0f, 6.0f);
}

TEST(Point3DTest, EqualityIgnoresOnlyDifferencesBelowTheNormalRange)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const denormal = std::numeric_limits<float>::denorm_min();
  struct Case
  {
    Point3D a, b;
    bool equal;
  };
  // 1e-30 is still a normal float, so it counts as a difference. denorm_min is below the normal
  // range, so it equals 0. -0 equals +0. A NaN coordinate makes two otherwise identical points
  // unequal.
  Case const cases[] = {
      {Mm(1.0f, 2.0f, 3.0f), Mm(1.0f, 2.0f, 3.0f), true},
      {Mm(0.0f, 0.0f, 0.0f), Mm(0.0f, 0.0f, 1e-30f), false},
      {Mm(0.0f, 0.0f, 0.0f), Mm(-0.0f, -0.0f, -0.0f), true},
      {Mm(0.0f, denormal, 0.0f), Mm(0.0f, 0.0f, 0.0f), true},
      {Mm(nan, 0.0f, 0.0f), Mm(nan, 0.0f, 0.0f), false},
      {Mm(1.0f, 2.0f, 3.0f), Mm(1.0f, 2.0f, 3.0001f), false},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.x << " " << c.a.y << " " << c.a.z;
    // != must stay the exact negation of == in every case.
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
  Point3D const withNan = Mm(0.0f, nan, 0.0f);
  // A point with a NaN coordinate is unequal even to itself, so == has no shortcut for comparing
  // an object with itself.
  EXPECT_FALSE(withNan == withNan);
}

TEST(Point3DTest, Arithmetic)
{
  Point3D a = Mm(1.0f, 2.0f, 3.0f);
  Point3D const b = Mm(10.0f, 20.0f, 30.0f);
  ExpectPoint(a + b, 11.0f, 22.0f, 33.0f);
  ExpectPoint(b - a, 9.0f, 18.0f, 27.0f);
  ExpectPoint(a * 2.0f, 2.0f, 4.0f, 6.0f);
  ExpectPoint(a, 1.0f, 2.0f, 3.0f);  // the free operators copy
  // The compound operators return the updated point. Subtracting b right after adding it restores
  // a exactly, because these values are exact in float.
  ExpectPoint(a += b, 11.0f, 22.0f, 33.0f);
  ExpectPoint(a -= b, 1.0f, 2.0f, 3.0f);
  ExpectPoint(a *= -1.0f, -1.0f, -2.0f, -3.0f);
  // Self-assignment must leave the point unchanged.
  a = a;
  ExpectPoint(a, -1.0f, -2.0f, -3.0f);
}

// UL to UR runs 200 mm along x (frequency) and UL to LL runs 100 mm along y (phase), in the plane
// z = 0. Later tests share this value read-only.
SliceCorners const CornersPlane(Mm(0.0f, 0.0f, 0.0f), Mm(200.0f, 0.0f, 0.0f),
                                Mm(0.0f, 100.0f, 0.0f));

TEST(SliceCornersTest, Constructors)
{
  float const ul[3] = {1.0f, 2.0f, 3.0f};
  float const ur[3] = {4.0f, 5.0f, 6.0f};
  float const ll[3] = {7.0f, 8.0f, 9.0f};
  // The array constructor in Centimeters multiplies each coordinate by 10, so (1, 2, 3) becomes
  // (10, 20, 30).
  SliceCorners const fromCm(ul, ur, ll, Point3D::Units::Centimeters);
  ExpectPoint(fromCm.UL, 10.0f, 20.0f, 30.0f);
  ExpectPoint(fromCm.UR, 40.0f, 50.0f, 60.0f);
  ExpectPoint(fromCm.LL, 70.0f, 80.0f, 90.0f);

  SliceCorners const fromVectors(
      blitz::TinyVector<float, 3>(1.0f, 2.0f, 3.0f), blitz::TinyVector<float, 3>(4.0f, 5.0f, 6.0f),
      blitz::TinyVector<float, 3>(7.0f, 8.0f, 9.0f), Point3D::Units::Millimeters);
  EXPECT_EQ(fromVectors, SliceCorners(ul, ur, ll, Point3D::Units::Millimeters));
  // AsVector flattens UL, then UR, then LL, each as x, y, z.
  EXPECT_EQ(fromVectors.AsVector(),
            (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f}));

  // Default corners all sit at the origin, so both field-of-view sizes are zero.
  SliceCorners const origin;
  EXPECT_EQ(origin.AsVector(), std::vector<float>(9, 0.0f));
  EXPECT_EQ(origin.FrequencyFovSize(), 0.0f);
  EXPECT_EQ(origin.PhaseFovSize(), 0.0f);
}

TEST(SliceCornersTest, SizesLowerRightAndScaling)
{
  // The frequency size is |UR - UL| = 200 and the phase size is |LL - UL| = 100. The lower right
  // corner is UR + LL - UL = (200, 100, 0).
  EXPECT_FLOAT_EQ(CornersPlane.FrequencyFovSize(), 200.0f);
  EXPECT_FLOAT_EQ(CornersPlane.PhaseFovSize(), 100.0f);
  ExpectPoint(CornersPlane.CalculateLowerRight(), 200.0f, 100.0f, 0.0f);

  // Scaling is about the centre (100, 50, 0). The frequency half-width of 100 times 0.5 gives UL.x
  // = 100 - 50 = 50. The phase half-height of 50 times 2 gives UL.y = 50 - 100 = -50 and LL.y = 50
  // + 100 = 150.
  SliceCorners const scaled = CornersPlane.ScaledSliceCorners(0.5f, 2.0f);
  ExpectPoint(scaled.UL, 50.0f, -50.0f, 0.0f);
  ExpectPoint(scaled.UR, 150.0f, -50.0f, 0.0f);
  ExpectPoint(scaled.LL, 50.0f, 150.0f, 0.0f);
  EXPECT_FLOAT_EQ(scaled.FrequencyFovSize(), 100.0f);
  EXPECT_FLOAT_EQ(scaled.PhaseFovSize(), 200.0f);
  // The midpoint of UR and LL is still (100, 50, 0), so the scaling keeps the centre.
  ExpectPoint((scaled.UR + scaled.LL) * 0.5f, 100.0f, 50.0f, 0.0f);

  // The length sums x*x + (y*y + z*z): a 3-4-12 vector is 13 long.
  SliceCorners const tilted(Mm(1.0f, 1.0f, 1.0f), Mm(4.0f, 5.0f, 13.0f), Mm(1.0f, 1.0f, 1.0f));
  EXPECT_FLOAT_EQ(tilted.FrequencyFovSize(), 13.0f);
}

TEST(SliceCornersTest, ShiftAndCornerArithmetic)
{
  // The shift adds the same offset to every corner: UR becomes (200, 0, 0) + (10, -5, 2) = (210,
  // -5, 2).
  SliceCorners const shifted = CornersPlane.ShiftedSliceCorners(Mm(10.0f, -5.0f, 2.0f));
  ExpectPoint(shifted.UL, 10.0f, -5.0f, 2.0f);
  ExpectPoint(shifted.UR, 210.0f, -5.0f, 2.0f);
  ExpectPoint(shifted.LL, 10.0f, 95.0f, 2.0f);

  // Scaling by a factor works about the origin, not about the centre.
  SliceCorners const doubled = shifted * 2.0f;
  // Each coordinate doubles: (210, -5, 2) becomes (420, -10, 4).
  ExpectPoint(doubled.UR, 420.0f, -10.0f, 4.0f);
  SliceCorners sum = shifted;
  // += adds corner by corner: UR.x is 210 + 200 = 410.
  sum += CornersPlane;
  ExpectPoint(sum.UR, 410.0f, -5.0f, 2.0f);
  sum -= CornersPlane;
  // Subtracting the same corners gives exactly the shifted corners back.
  EXPECT_EQ(sum, shifted);
  sum *= 0.5f;
  // *= 0.5 halves every corner: LL (10, 95, 2) becomes (5, 47.5, 1).
  ExpectPoint(sum.LL, 5.0f, 47.5f, 1.0f);
  EXPECT_NE(sum, shifted);
}

TEST(SliceCornersTest, AffineTransformMultipliesByRowsThenTranslates)
{
  // A quarter turn about z followed by a translation.
  SliceCorners const turned = CornersPlane.AffineTransformCorners(
      blitz::TinyVector<float, 3>(0.0f, -1.0f, 0.0f), blitz::TinyVector<float, 3>(1.0f, 0.0f, 0.0f),
      blitz::TinyVector<float, 3>(0.0f, 0.0f, 1.0f), Mm(1.0f, 2.0f, 3.0f));
  // Each corner p becomes (row0·p, row1·p, row2·p) plus the translation. UL is the origin, so it
  // lands on the translation.
  ExpectPoint(turned.UL, 1.0f, 2.0f, 3.0f);
  // UR (200, 0, 0) gives row0 -1 * 0 = 0, row1 200 and row2 0, which plus (1, 2, 3) is (1, 202,
  // 3).
  ExpectPoint(turned.UR, 1.0f, 202.0f, 3.0f);
  // LL (0, 100, 0) gives row0 -100, so x becomes -100 + 1 = -99.
  ExpectPoint(turned.LL, -99.0f, 2.0f, 3.0f);
}

TEST(SliceCornersTest, ConvertToLogical)
{
  struct Case
  {
    char const* name;
    SliceCorners corners;
    float ul[3], ur[3], ll[3];
  };
  // Each corner is expected as its dot products with the unit frequency axis (UR - UL), the unit
  // phase axis (LL - UL) and their cross product. For sagittal these are (0,1,0), (0,0,-1) and
  // (-1,0,0), so UL (10,0,0) maps to (0, 0, -10) and LL maps to (0, 100, -10).
  Case const cases[] = {
      {"sagittal",
       SliceCorners(Mm(10.0f, 0.0f, 0.0f), Mm(10.0f, 200.0f, 0.0f), Mm(10.0f, 0.0f, -100.0f)),
       {0.0f, 0.0f, -10.0f},
       {200.0f, 0.0f, -10.0f},
       {0.0f, 100.0f, -10.0f}},
      {"axial offset",
       SliceCorners(Mm(-5.0f, 3.0f, 7.0f), Mm(95.0f, 3.0f, 7.0f), Mm(-5.0f, 53.0f, 7.0f)),
       {-5.0f, 3.0f, 7.0f},
       {95.0f, 3.0f, 7.0f},
       {-5.0f, 53.0f, 7.0f}},
      // UR on UL: the frequency and normal rows are zero (divided by 1, not 0).
      {"degenerate",
       SliceCorners(Mm(1.0f, 2.0f, 3.0f), Mm(1.0f, 2.0f, 3.0f), Mm(1.0f, 12.0f, 3.0f)),
       {0.0f, 2.0f, 0.0f},
       {0.0f, 2.0f, 0.0f},
       {0.0f, 12.0f, 0.0f}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    blitz::TinyVector<float, 3> ul, ur, ll;
    c.corners.ConvertToLogical(ul, ur, ll);
    ExpectVector(ul, c.ul[0], c.ul[1], c.ul[2]);
    ExpectVector(ur, c.ur[0], c.ur[1], c.ur[2]);
    ExpectVector(ll, c.ll[0], c.ll[1], c.ll[2]);
    // A zero-length axis must give zeros, not the NaN that dividing by that zero length would
    // produce.
    EXPECT_FALSE(std::isnan(ul(0)) || std::isnan(ul(2)));
  }
}

}  // namespace
