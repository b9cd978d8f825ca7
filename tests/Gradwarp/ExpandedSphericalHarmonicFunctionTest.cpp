// The expanded distortion functor: its wedges for worked geometries, the wedge operations,
// the identity cases of both access types, shifts and modes, refusals, its maps against a
// numpy evaluation of the field models, and against the recursive functor.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Gradwarp/ExpandedSphericalHarmonicFunction.h"
#include "Gradwarp/FunctorFixtures.h"
#include "Gradwarp/GradwarpReference.h"
#include "Gradwarp/RecursiveSphericalHarmonicExpansion.h"
#include "Gradwarp/WedgeLayout.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using GradwarpTest::MapSet;
using GradwarpTest::Mm;
using GradwarpTest::Plane;
using VoRecon::ExpandedSphericalHarmonicFunction;
using VoRecon::GradientCoilSphericalHarmonics;
using VoRecon::SliceCorners;
using Access = ExpandedSphericalHarmonicFunction::AccessType;
using Mode = VoRecon::SphericalHarmonicFunctor::ProcessMode;
using ::testing::HasSubstr;
using VoRecon::Wedge::Index;
using Vector = blitz::TinyVector<float, 3>;

// Added to the constant entry of the 2D-access wedges, and so to every 2D identity map as x +
// LegacyOffset; 3D access leaves it out.
constexpr float LegacyOffset = 1.00048828125f;

// UL at the origin, 1 cm per pixel along x and y.
SliceCorners CentimetreGrid(unsigned int xSize, unsigned int ySize)
{
  // For 6 x 5, the corners lie at 0, 50 mm along x and 40 mm along y, which puts 10 mm between
  // pixel centres.
  return Plane(Mm(0, 0, 0), Mm(10.0f * (xSize - 1), 0, 0), Mm(0, 10.0f * (ySize - 1), 0));
}

// A zero-filled wedge. 56 entries hold the 3-variable terms up to degree 5, as Index(0, 0, 5)
// below uses, and 21 entries hold the 2-variable ones.
blitz::Array<float, 1> Zeros(int size)
{
  blitz::Array<float, 1> wedge(size);
  wedge = 0.0f;
  return wedge;
}

// Entries that are not zero, with their values.
std::vector<std::pair<int, float>> NonZero(blitz::Array<float, 1> const& wedge)
{
  std::vector<std::pair<int, float>> entries;
  for (int e = 0; e < wedge.extent(0); ++e)
  {
    if (wedge(e) != 0.0f)
    {
      entries.emplace_back(e, wedge(e));
    }
  }
  return entries;
}

using Entries = std::vector<std::pair<int, float>>;

TEST(ExpandedSphericalHarmonicFunctionTest, NoCorrectionWedgesHoldOnlyTheIdentityAndCentring)
{
  // Value-initialised, so every coefficient is 0 and only the type is set.
  GradientCoilSphericalHarmonics none{};
  none.GRADWARPTYPE = 3;
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  for (int type : {3, 7})
  {
    none.GRADWARPTYPE = type;
    // 16 x 10 pixels, one slice, 2D access, frequency scale 2 and phase scale 0.5.
    ExpandedSphericalHarmonicFunction legacy(none, 16, 10, 1, Access::TwoD);
    legacy.UpdateSliceInfo(plane, plane, 2.0f, 0.5f, 1.0f, Mm(0, 0, 0));
    // Each axis becomes x / scale + N (1 - 1/scale) / 2 + LegacyOffset. Frequency gives 16 x 0.5 /
    // 2 = 4 with slope 1/2 = 0.5; phase gives 10 x (1 - 2) / 2 = -5 with slope 1/0.5 = 2. Entries
    // 6 and 1 hold the two slopes.
    EXPECT_EQ((Entries{{0, 0.5f * 8.0f + LegacyOffset}, {6, 0.5f}}),
              NonZero(legacy.FrequencyWedge()));
    EXPECT_EQ((Entries{{0, -1.0f * 5.0f + LegacyOffset}, {1, 2.0f}}), NonZero(legacy.PhaseWedge()));
    EXPECT_EQ(Entries{}, NonZero(legacy.SliceWedge()));

    // The 3D access type keeps no identity or centring in its wedges, so with no correction all
    // three are empty.
    ExpandedSphericalHarmonicFunction volume(none, 16, 10, 1, Access::ThreeD);
    volume.UpdateSliceInfo(plane, plane, 2.0f, 0.5f, 1.0f, Mm(0, 0, 0));
    EXPECT_EQ(Entries{}, NonZero(volume.FrequencyWedge()));
    EXPECT_EQ(Entries{}, NonZero(volume.PhaseWedge()));
    EXPECT_EQ(Entries{}, NonZero(volume.SliceWedge()));
  }
}

TEST(ExpandedSphericalHarmonicFunctionTest, NoCorrectionMapsOfBothAccessTypes)
{
  GradientCoilSphericalHarmonics none{};
  none.GRADWARPTYPE = 3;
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  struct Case
  {
    Access access;
    float frequencyScale;
  };
  // The 2D case runs only at unit scale, while 3D runs at scales 1 and 2.
  for (Case const c :
       {Case{Access::TwoD, 1.0f}, Case{Access::ThreeD, 1.0f}, Case{Access::ThreeD, 2.0f}})
  {
    SCOPED_TRACE(static_cast<int>(c.access));
    ExpandedSphericalHarmonicFunction functor(none, 12, 9, 4, c.access);
    functor.UpdateSliceInfo(plane, plane, c.frequencyScale, 1.0f, 1.0f, Mm(0, 0, 0));
    MapSet maps(12, 9);
    // Fills the four maps for slice 3, which the 3D z map returns as 3.
    maps.Fill(functor, 3);
    for (int y = 0; y < 9; ++y)
    {
      for (int x = 0; x < 12; ++x)
      {
        if (c.access == Access::TwoD)
        {
          EXPECT_EQ(x + LegacyOffset, maps.x(x, y));
          EXPECT_EQ(y + LegacyOffset, maps.y(x, y));
          EXPECT_EQ(0.0f, maps.z(x, y));
          EXPECT_EQ(1.0f, maps.weight(x, y));
        }
        else
        {
          // In 3D, x maps to x / s + 12 (1 - 1/s) / 2. At s = 2, x = 0 maps to 3 and x = 11 to
          // 8.5, each with weight 0.5.
          EXPECT_FLOAT_EQ(x / c.frequencyScale + 12.0f * (1 - 1 / c.frequencyScale) / 2,
                          maps.x(x, y));
          EXPECT_EQ(static_cast<float>(y), maps.y(x, y));
          EXPECT_EQ(3.0f, maps.z(x, y));
          EXPECT_EQ(1.0f / c.frequencyScale, maps.weight(x, y));
        }
      }
    }
  }
}

TEST(ExpandedSphericalHarmonicFunctionTest, ShiftMovesOnlyTheVolumeMapsByWholePixels)
{
  GradientCoilSphericalHarmonics const c = GradwarpTest::HarmonicCoefficients(1);
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  // The pixel width includes the frequency scale 1.25; the height uses the phase scale of 1 passed
  // below.
  float const pixelWidth = plane.FrequencyFovSize() * 1.25f / 10.0f;
  float const pixelHeight = plane.PhaseFovSize() / 8.0f;
  for (Access access : {Access::TwoD, Access::ThreeD})
  {
    SCOPED_TRACE(static_cast<int>(access));
    ExpandedSphericalHarmonicFunction functor(c, 10, 8, 1, access);
    functor.UpdateSliceInfo(plane, plane, 1.25f, 1.0f, 1.0f, Mm(0, 0, 0));
    MapSet still(10, 8);
    still.Fill(functor, 0);
    // Shifts by one pixel width along x, minus two pixel heights along y and 9 mm along z.
    functor.UpdateSliceInfo(plane, plane, 1.25f, 1.0f, 1.0f, Mm(pixelWidth, -2 * pixelHeight, 9));
    MapSet shifted(10, 8);
    shifted.Fill(functor, 0);
    // 3D maps move by whole pixels, x down by 1 and y down by 2, and keep z and weight; 2D maps
    // ignore the shift.
    float const dx = access == Access::ThreeD ? 1.0f : 0.0f;
    float const dy = access == Access::ThreeD ? 2.0f : 0.0f;
    for (int y = 0; y < 8; ++y)
    {
      for (int x = 0; x < 10; ++x)
      {
        EXPECT_NEAR(still.x(x, y) - dx, shifted.x(x, y), 1e-5f);
        EXPECT_NEAR(still.y(x, y) - dy, shifted.y(x, y), 1e-5f);
        EXPECT_EQ(still.z(x, y), shifted.z(x, y));
        EXPECT_EQ(still.weight(x, y), shifted.weight(x, y));
      }
    }
  }
}

TEST(ExpandedSphericalHarmonicFunctionTest, OtherModesLeaveTheMapAndOneMapMatchesTheFourMaps)
{
  // Type-1 harmonic coefficients on a 5-slice stack with scales other than 1 and an in-plane
  // shift.
  GradientCoilSphericalHarmonics const c = GradwarpTest::HarmonicCoefficients(1);
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  for (Access access : {Access::TwoD, Access::ThreeD})
  {
    SCOPED_TRACE(static_cast<int>(access));
    ExpandedSphericalHarmonicFunction functor(c, 9, 7, 5, access);
    functor.UpdateSliceInfo(plane, GradwarpTest::LastOfStack(plane, 4.0f, 5), 1.1f, 0.9f, 1.2f,
                            Mm(2, 3, 0));
    // Filling slice 2 one map at a time must give what the four-map fill gives.
    EXPECT_TRUE(GradwarpTest::OneByOneMatchesAll(functor, 2));

    // A 9 x 7 column-major array filled with 42 as a sentinel.
    blitz::Array<float, 2> untouched(9, 7, blitz::ColumnMajorArray<2>());
    untouched = 42.0f;
    // Modes 0 and 4, cast from integers, must write nothing.
    functor.GetWarpedLocationXYplane(2, static_cast<Mode>(0), untouched);
    functor.GetWarpedLocationXYplane(2, static_cast<Mode>(4), untouched);
    EXPECT_TRUE(blitz::all(untouched == 42.0f));
  }
}

TEST(ExpandedSphericalHarmonicFunctionTest, WorkedWedgesOfAnAxisAlignedCentimetreGrid)
{
  SliceCorners const grid = CentimetreGrid(6, 5);
  GradientCoilSphericalHarmonics linear{};
  // Type 1 with only SCALEX[0] = 0.25 set.
  linear.GRADWARPTYPE = 1;
  linear.SCALEX[0] = 0.25f;
  ExpandedSphericalHarmonicFunction legacy(linear, 6, 5, 1, Access::TwoD);
  legacy.UpdateSliceInfo(grid, grid, 1.0f, 1.0f, 1.0f, Mm(0, 0, 0));
  Vector fStep, pStep, sStep, fUnit, pUnit, sUnit;
  float fLength, pLength, sLength;
  legacy.GetVectorsForInitialization(fStep, pStep, sStep, fUnit, pUnit, sUnit, fLength, pLength,
                                     sLength);
  // 10 mm pixels give unit steps along x and y; a single slice gives a zero slice unit and a slice
  // length of 1.
  EXPECT_TRUE(blitz::all(Vector(1, 0, 0) == fStep));
  EXPECT_TRUE(blitz::all(Vector(0, 1, 0) == pStep));
  EXPECT_TRUE(blitz::all(Vector(0, 0, 0) == sUnit));
  EXPECT_EQ(1.0f, sLength);
  blitz::Array<float, 1> x = Zeros(56), y = Zeros(56), z = Zeros(56);
  // The x error wedge holds SCALEX[0] at the slope entry 6.
  legacy.GetWedgesLegacyErrorModel(x, y, z, fStep, pStep);
  EXPECT_EQ((Entries{{6, 0.25f}}), NonZero(x));
  // The frequency wedge adds the identity slope, 1 + 0.25 = 1.25, with LegacyOffset at entry 0.
  EXPECT_EQ((Entries{{0, LegacyOffset}, {6, 1.25f}}), NonZero(legacy.FrequencyWedge()));

  // SCALEY4 multiplies y^3: the entry of p^3, not that of x^2 y.
  GradientCoilSphericalHarmonics polynomial{};
  polynomial.GRADWARPTYPE = 2;
  // SCALEY[3] is the one-based SCALEY4 of the comment above.
  polynomial.SCALEY[3] = 0.5f;
  for (Access access : {Access::TwoD, Access::ThreeD})
  {
    ExpandedSphericalHarmonicFunction functor(polynomial, 6, 5, 1, access);
    functor.UpdateSliceInfo(grid, grid, 1.0f, 1.0f, 1.0f, Mm(0, 0, 0));
    blitz::Array<float, 1> px = Zeros(56), py = Zeros(56), pz = Zeros(56);
    if (access == Access::TwoD)
    {
      functor.GetWedgesLegacyErrorModel(px, py, pz, fStep, pStep);
    }
    else
    {
      // 3D access goes through the volume model with a zero slice step. Both access types must put
      // 0.5 only at entry 3 of the y wedge.
      functor.GetWedgesFromErrorModel(px, py, pz, fStep, pStep, Vector(0, 0, 0));
    }
    EXPECT_EQ((Entries{{3, 0.5f}}), NonZero(py)) << static_cast<int>(access);
    EXPECT_EQ(Entries{}, NonZero(px));
    EXPECT_EQ(Entries{}, NonZero(pz));
  }
}

TEST(ExpandedSphericalHarmonicFunctionTest, DeltaShiftsOnlyTheZonalTermsAlongYWithTheStepsSign)
{
  GradientCoilSphericalHarmonics withDelta = GradwarpTest::HarmonicCoefficients(4);
  // The same coefficients with type 1, used as the reference without DELTA.
  GradientCoilSphericalHarmonics without = withDelta;
  without.GRADWARPTYPE = 1;
  SliceCorners const plane = GradwarpTest::ObliquePlane();  // steps' y components below 0
  // Top and bottom swapped: the new UL is the old LL and the new LL the old UL, so the phase
  // step's y component changes sign.
  SliceCorners const flipped(plane.LL, plane.LL + (plane.UR - plane.UL), plane.UL);
  struct Case
  {
    SliceCorners corners;
    float delta;
  };
  for (Access access : {Access::TwoD, Access::ThreeD})
  {
    // The shift to expect is -DELTA for the original corners and +DELTA for the flipped ones,
    // taking the sign of the steps' y component.
    for (Case const& c : {Case{plane, -withDelta.DELTA}, Case{flipped, withDelta.DELTA}})
    {
      SCOPED_TRACE(c.delta);
      ExpandedSphericalHarmonicFunction functor(withDelta, 8, 6, 1, access);
      functor.UpdateSliceInfo(c.corners, c.corners, 1, 1, 1, Mm(0, 0, 0));
      // copy() keeps the first update's values in storage of their own. A second update with the
      // same arguments must reproduce them, so DELTA does not accumulate across calls.
      blitz::Array<float, 1> const frequency = functor.FrequencyWedge().copy();
      functor.UpdateSliceInfo(c.corners, c.corners, 1, 1, 1, Mm(0, 0, 0));
      EXPECT_TRUE(blitz::all(frequency == functor.FrequencyWedge()));

      Vector f, p, s, fu, pu, su;
      float fl, pl, sl;
      // Steps of the DELTA functor, reused for the reference functors so all wedges are built from
      // the same steps.
      functor.GetVectorsForInitialization(f, p, s, fu, pu, su, fl, pl, sl);
      // The gradient wedges of the access type's model for a functor's corners.
      auto const errorWedges = [&](ExpandedSphericalHarmonicFunction& from)
      {
        std::vector<blitz::Array<float, 1>> xyz{Zeros(56), Zeros(56), Zeros(56)};
        if (access == Access::TwoD)
        {
          from.GetWedgesLegacyErrorModel(xyz[0], xyz[1], xyz[2], f, p);
        }
        else
        {
          from.GetWedgesFromErrorModel(xyz[0], xyz[1], xyz[2], f, p, s);
        }
        return xyz;
      };
      std::vector<blitz::Array<float, 1>> const shifted = errorWedges(functor);
      // The zonal terms are those without DELTA at corners moved by DELTA along y.
      SliceCorners const moved = c.corners.ShiftedSliceCorners(Mm(0, 10.0f * c.delta, 0));
      ExpandedSphericalHarmonicFunction plain(without, 8, 6, 1, access);
      plain.UpdateSliceInfo(moved, moved, 1, 1, 1, Mm(0, 0, 0));
      std::vector<blitz::Array<float, 1>> const reference = errorWedges(plain);
      for (int e = 0; e < 56; ++e)
      {
        // The z wedges agree to a relative tolerance of 1e-5 (1 + |value|).
        EXPECT_NEAR(reference[2](e), shifted[2](e), 1e-5f * (1.0f + std::fabs(reference[2](e))))
            << "entry " << e;
      }
      // The x and y gradients' terms stay at the corners' own position.
      ExpandedSphericalHarmonicFunction unmoved(without, 8, 6, 1, access);
      unmoved.UpdateSliceInfo(c.corners, c.corners, 1, 1, 1, Mm(0, 0, 0));
      std::vector<blitz::Array<float, 1>> const own = errorWedges(unmoved);
      // The x and y wedges must equal exactly those at the unmoved corners.
      EXPECT_TRUE(blitz::all(own[0] == shifted[0]));
      EXPECT_TRUE(blitz::all(own[1] == shifted[1]));
    }
  }
}

TEST(ExpandedSphericalHarmonicFunctionTest, WedgeOperations)
{
  GradientCoilSphericalHarmonics none{};
  ExpandedSphericalHarmonicFunction volume(none, 4, 4, 1, Access::ThreeD);
  ExpandedSphericalHarmonicFunction legacy(none, 4, 4, 1, Access::TwoD);

  // Values 1 to 56 make every entry distinct, so a misplaced one shows.
  blitz::Array<float, 1> wedge(56), permuted(56), back(56);
  for (int e = 0; e < 56; ++e)
  {
    wedge(e) = 1.0f + e;
  }
  // Permuting swaps the first and third exponents: (1, 2, 0) goes to (0, 2, 1) and (0, 0, 5) to
  // (5, 0, 0). Done twice, it restores the wedge.
  volume.PermuteWedge(permuted, wedge);
  EXPECT_EQ(wedge(Index(1, 2, 0)), permuted(Index(0, 2, 1)));
  EXPECT_EQ(wedge(Index(0, 0, 5)), permuted(Index(5, 0, 0)));
  volume.PermuteWedge(back, permuted);
  EXPECT_TRUE(blitz::all(back == wedge));

  blitz::Array<float, 1> two(21);
  for (int e = 0; e < 21; ++e)
  {
    two(e) = 1.0f + e;
  }
  blitz::Array<float, 1> const original = two.copy();
  // Swaps the two exponents of a 21-entry wedge; applied twice, it restores it.
  volume.TransposeTwoDWedge(two);
  EXPECT_EQ(original(Index(3, 1)), two(Index(1, 3)));
  volume.TransposeTwoDWedge(two);
  EXPECT_TRUE(blitz::all(original == two));

  // Only r: fixing r at s leaves the constant s, in the volume model only.
  blitz::Array<float, 1> r = Zeros(56);
  // Entry 21 is the term in r alone. Fixing r at 3 leaves the constant 3 in the volume model and
  // nothing in the legacy one.
  r(21) = 1.0f;
  EXPECT_EQ((Entries{{0, 3.0f}}), NonZero(volume.Get2DWedge(3, r, false)));
  EXPECT_EQ(Entries{}, NonZero(legacy.Get2DWedge(3, r, false)));
  // p q^2 r: with r = 2 it is 2 p q^2, p fast unless swapped.
  blitz::Array<float, 1> pq2r = Zeros(56);
  // 1.5 at r = 2 gives 3 on p q^2; with the swap flag, the term moves to Index(2, 1).
  pq2r(Index(1, 2, 1)) = 1.5f;
  EXPECT_EQ((Entries{{Index(1, 2), 3.0f}}), NonZero(volume.Get2DWedge(2, pq2r, false)));
  EXPECT_EQ((Entries{{Index(2, 1), 3.0f}}), NonZero(volume.Get2DWedge(2, pq2r, true)));

  // 2 p q^2 with p = 4: 8 q^2.
  blitz::Array<float, 1> pq2 = Zeros(21);
  pq2(Index(1, 2)) = 2.0f;
  // 2 p q^2 at p = 4 is 8 q^2, which lands at entry 2 of the 1D wedge.
  EXPECT_EQ((Entries{{2, 8.0f}}), NonZero(volume.Get1DWedge(4, pq2)));
  blitz::Array<float, 1> polynomial(6);
  polynomial = 1, -2, 0.5f, 0, 0, 0.25f;
  // With coefficients of 1, t, ..., t^5 at t = 2, the value is 1 - 4 + 2 + 8 = 7 and the
  // derivative is -2 + 2 + 20 = 20.
  EXPECT_EQ(1 - 2 * 2 + 0.5f * 4 + 0.25f * 32, volume.GetError(2, polynomial));
  EXPECT_EQ(-2 + 2 * 0.5f * 2 + 5 * 0.25f * 16, volume.GetErrorDerivative(2, polynomial));

  blitz::Array<float, 1> printed(56);
  printed = 0.0f;
  printed(0) = 1.0f;
  printed(3) = -0.5f;
  ::testing::internal::CaptureStdout();
  // Each value is printed with eight decimals and two spaces. At degree 2, the newlines group the
  // entries exactly as the expected text pins down.
  volume.PrintWedge(printed, 2);
  EXPECT_EQ("1.00000000  0.00000000  \n0.00000000  \n\n-0.50000000  \n\n\n",
            ::testing::internal::GetCapturedStdout());
}

TEST(ExpandedSphericalHarmonicFunctionTest, CopyKeepsTheWedgesAndTheSettings)
{
  GradientCoilSphericalHarmonics const c = GradwarpTest::HarmonicCoefficients(1);
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  ExpandedSphericalHarmonicFunction original(c, 10, 8, 3, Access::ThreeD);
  original.UpdateSliceInfo(plane, GradwarpTest::LastOfStack(plane, 5.0f, 3), 1.2f, 1, 1,
                           Mm(4, 4, 0));
  // Copy construction must give the same maps as the original.
  ExpandedSphericalHarmonicFunction copy(original);
  MapSet first(10, 8);
  first.Fill(original, 1);
  MapSet second(10, 8);
  second.Fill(copy, 1);
  EXPECT_TRUE(blitz::all(first.x == second.x));
  EXPECT_TRUE(blitz::all(first.y == second.y));
  EXPECT_TRUE(blitz::all(first.z == second.z));
  EXPECT_TRUE(blitz::all(first.weight == second.weight));
  // The copy holds its wedges in storage of its own.
  EXPECT_NE(original.FrequencyWedge().data(), copy.FrequencyWedge().data());
}

TEST(ExpandedSphericalHarmonicFunctionTest, RefusesGeometryThatGivesNoFiniteMap)
{
  GradientCoilSphericalHarmonics const c = GradwarpTest::HarmonicCoefficients(1);
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  // LL equal to UL leaves no phase extent.
  SliceCorners const noHeight(plane.UL, plane.UR, plane.UL);
  for (Access access : {Access::TwoD, Access::ThreeD})
  {
    ExpandedSphericalHarmonicFunction functor(c, 8, 8, 1, access);
    EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                    [&] { functor.UpdateSliceInfo(noHeight, noHeight, 1, 1, 1, Mm(0, 0, 0)); }),
                HasSubstr("field of view"));
    // A NaN scale is refused, and so is a size with 0 pixels.
    EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                    [&] { functor.SetDimsAndScales(8, 8, 1, 1, std::nanf(""), 1); }),
                HasSubstr("scales"));
    EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                    [&] { functor.SetDimsAndScales(8, 0, 1, 1, 1, 1); }),
                HasSubstr("8 x 0 pixels"));
  }
}

TEST(ExpandedSphericalHarmonicFunctionTest, MapsMatchTheFieldModelsEvaluatedWithNumpy)
{
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  SliceCorners const flipped(plane.LL, plane.LL + (plane.UR - plane.UL), plane.UL);
  using Case = GradwarpTest::MapCase<Access>;
  GradientCoilSphericalHarmonics const harmonic = GradwarpTest::HarmonicCoefficients(1);
  GradientCoilSphericalHarmonics const polynomial = GradwarpTest::PolynomialCoefficients();
  GradientCoilSphericalHarmonics const withDelta = GradwarpTest::HarmonicCoefficients(4);
  // The cases cover both access types with harmonic, polynomial or DELTA coefficients, original or
  // flipped corners, and unit or other scales and shifts. Their fields are laid out by
  // GradwarpTest::MapCase.
  Case const cases[] = {
      {harmonic, Access::TwoD, 24, 20, 1, 0, plane, false, {1, 1, 1}, Mm(0, 0, 0)},
      {harmonic, Access::TwoD, 21, 18, 5, 2, plane, true, {1.25f, 0.8f, 1}, Mm(5, 5, 0)},
      {polynomial, Access::TwoD, 20, 22, 1, 0, plane, false, {1, 1, 1}, Mm(0, 0, 0)},
      {withDelta, Access::TwoD, 20, 16, 1, 0, flipped, false, {1, 1, 1}, Mm(0, 0, 0)},
      {harmonic, Access::ThreeD, 24, 20, 1, 0, plane, false, {1, 1, 1}, Mm(0, 0, 0)},
      {harmonic, Access::ThreeD, 22, 19, 7, 5, plane, true, {0.9f, 1.2f, 1.1f}, Mm(-3, 7, 2)},
      {polynomial, Access::ThreeD, 20, 18, 6, 2, flipped, true, {1, 1, 1}, Mm(0, 0, 0)},
      {withDelta, Access::ThreeD, 18, 20, 3, 1, plane, true, {1, 1, 1}, Mm(0, 0, 0)},
  };
  GradwarpTest::ReferenceCases reference;
  // Adds the cases under the name expanded; Checked reports whether they all matched.
  GradwarpTest::AddMapCases<ExpandedSphericalHarmonicFunction>(reference, "expanded", cases);
  EXPECT_TRUE(reference.Checked());
}

TEST(ExpandedSphericalHarmonicFunctionTest, AgreesWithTheRecursiveFunctorOnAnAxisAlignedStack)
{
  // With odd sizes the two functors place every pixel at the same point; along the axes the
  // image-axis derivatives are the field's diagonal derivatives, so the weights agree too.
  using Recursive = VoRecon::RecursiveSphericalHarmonicExpansion;
  GradientCoilSphericalHarmonics const c = GradwarpTest::HarmonicCoefficients(1);
  unsigned int const xSize = 31, ySize = 27, slices = 5;
  SliceCorners const first = Plane(Mm(-80, -60, -20), Mm(150, 0, 0), Mm(0, 130, 0));
  // The last of the 5 slices lies 40 mm above the first along z.
  SliceCorners const last = first.ShiftedSliceCorners(Mm(0, 0, 40));
  ExpandedSphericalHarmonicFunction expanded(c, xSize, ySize, slices, Access::ThreeD);
  Recursive recursive(c, xSize, ySize, slices, Recursive::AccessType::ThreeD);
  expanded.UpdateSliceInfo(first, last, 1, 1, 1, Mm(0, 0, 0));
  recursive.UpdateSliceInfo(first, last, 1, 1, 1, Mm(0, 0, 0));
  for (int slice : {0, 3})
  {
    MapSet a(xSize, ySize);
    a.Fill(expanded, slice);
    MapSet b(xSize, ySize);
    b.Fill(recursive, slice);
    // Positions must agree to 1e-4 and weights to 2e-5.
    EXPECT_LT(blitz::max(blitz::abs(a.x - b.x)), 1e-4f);
    EXPECT_LT(blitz::max(blitz::abs(a.y - b.y)), 1e-4f);
    EXPECT_LT(blitz::max(blitz::abs(a.z - b.z)), 1e-4f);
    EXPECT_LT(blitz::max(blitz::abs(a.weight - b.weight)), 2e-5f);
    float largest = 0.0f;  // the distortion is not trivial
    for (int i = 0; i < static_cast<int>(xSize); ++i)
    {
      // Compares each pixel of row 0 with its own index. A distance above 0.5 keeps the agreement
      // checks from passing on two identity maps.
      largest = std::max(largest, std::fabs(a.x(i, 0) - i));
    }
    EXPECT_GT(largest, 0.5f);
  }
}

}  // namespace
