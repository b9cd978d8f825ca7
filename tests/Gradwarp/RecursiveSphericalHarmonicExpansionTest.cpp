// The recursive distortion functor: normalised coefficients and order, the identity cases,
// scales, the signed DELTA, refusals, and its maps against a numpy evaluation of the
// closed-form harmonics.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Gradwarp/FunctorFixtures.h"
#include "Gradwarp/GradientUtils.h"
#include "Gradwarp/GradwarpReference.h"
#include "Gradwarp/RecursiveSphericalHarmonicExpansion.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TraceCapture.h"

namespace
{

using GradwarpTest::MapSet;
using GradwarpTest::Mm;
using GradwarpTest::Plane;
using VoRecon::GradientCoilSphericalHarmonics;
using VoRecon::RecursiveSphericalHarmonicExpansion;
using VoRecon::SliceCorners;
using RecursiveAccess = RecursiveSphericalHarmonicExpansion::AccessType;
using Mode = VoRecon::SphericalHarmonicFunctor::ProcessMode;
using ::testing::HasSubstr;

// An axial square of 25.5 cm with 256-ish pixels of 1 mm, centred on the magnet.
SliceCorners AxialPlane(unsigned int xSize, unsigned int ySize)
{
  // Half the distance between the first and last pixel centres at 1 mm pitch: 16 pixels give 7.5,
  // so the plane runs from -7.5 to +7.5 mm in 15 one-millimetre steps, symmetric about the magnet
  // axis.
  float const half = 0.5f * (xSize - 1);
  float const halfY = 0.5f * (ySize - 1);
  return Plane(Mm(-half, -halfY, 0.0f), Mm(2 * half, 0, 0), Mm(0, 2 * halfY, 0));
}

// Appends a newline after every trace body so HasSubstr can search all captured messages at once;
// with no bodies the result is empty and no expected message can match.
std::string RecursiveJoined(std::vector<std::string> const& bodies)
{
  std::string all;
  for (std::string const& body : bodies)
  {
    all += body + "\n";
  }
  return all;
}

TEST(RecursiveSphericalHarmonicExpansionTest, NormalisesTheCoefficientsAndKeepsTheOrderInUse)
{
  // Value-initialised, so every SCALE entry and DELTA not set below starts at zero.
  GradientCoilSphericalHarmonics c{};
  c.GRADWARPTYPE = 1;
  // Term 0 of each axis gains 1: 0.25 becomes 1.25 for X, while the untouched Y and Z term 0 read
  // back as 1.
  c.SCALEX[0] = 0.25f;
  c.SCALEX[2] = 3.0f;  // / 1.5
  c.SCALEY[6] = 7.0f;  // / 0.4375
  c.SCALEZ[3] = 0.5f;  // x 8
  c.SCALEZ[9] = 2.0f;  // x 256
  c.DELTA = 0.75f;
  // The capture must exist before the functor is built, because the order message is traced from
  // the constructor.
  VoTest::TraceCapture const trace(RecursiveSphericalHarmonicExpansion::Trace().Buffer());
  RecursiveSphericalHarmonicExpansion const functor(c, 8, 8, 1, RecursiveAccess::TwoD);
  VoRecon::HarmonicsExpansions const& e = functor.Coefficients();
  // The order is one past the highest non-zero index, so SCALEZ[9] gives 10.
  EXPECT_EQ(10, e.order);
  EXPECT_EQ(1, e.gradwarpType);
  EXPECT_EQ(0.75f, e.delta);
  EXPECT_EQ(1.25f, e.X(0));
  EXPECT_EQ(1.0f, e.Y(0));
  EXPECT_EQ(1.0f, e.Z(0));
  EXPECT_EQ(2.0f, e.X(2));
  EXPECT_EQ(16.0f, e.Y(6));
  EXPECT_EQ(4.0f, e.Z(3));
  EXPECT_EQ(512.0f, e.Z(9));
  EXPECT_THAT(RecursiveJoined(trace.Bodies()),
              HasSubstr("Gradwarp performs up to 10th order spherical harmonic expansion"));

  // Dropping SCALEZ[9] leaves SCALEY[6] as the highest non-zero entry, so the order falls to 7.
  c.SCALEZ[9] = 0.0f;
  c.GRADWARPTYPE = 3;
  VoTest::TraceCapture const second(RecursiveSphericalHarmonicExpansion::Trace().Buffer());
  RecursiveSphericalHarmonicExpansion const lower(c, 8, 8, 1, RecursiveAccess::TwoD);
  EXPECT_EQ(7, lower.Coefficients().order);
  EXPECT_THAT(RecursiveJoined(second.Bodies()),
              HasSubstr("Gradwarp type is OX_RDB_GW_TYPE3(No Correction), Distortion function "
                        "will not be computed."));
  // The dimensions read back exactly as the constructor was given them.
  EXPECT_EQ(8u, lower.GetXDim());
  EXPECT_EQ(8u, lower.GetYDim());
  EXPECT_EQ(1u, lower.GetZDim());
}

TEST(RecursiveSphericalHarmonicExpansionTest, NoCorrectionGivesTheIdentityAndUnitWeight)
{
  // Each access mode must return the pixel's own column and row, the requested slice as z and a
  // weight of 1.
  GradientCoilSphericalHarmonics c = GradwarpTest::HarmonicCoefficients(3);
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  for (RecursiveAccess access :
       {RecursiveAccess::TwoDWithJacobian, RecursiveAccess::TwoD, RecursiveAccess::ThreeD})
  {
    SCOPED_TRACE(static_cast<int>(access));
    RecursiveSphericalHarmonicExpansion functor(c, 6, 5, 3, access);
    // With zero coefficients a frequency scale stretches x (see the scale test below), so the
    // identity under 1.3, 0.8 and this shift comes from these coefficients alone.
    functor.UpdateSliceInfo(plane, plane, 1.3f, 0.8f, 1.0f, Mm(4, 5, 6));
    MapSet maps(6, 5);
    maps.Fill(functor, 2);
    for (int j = 0; j < 5; ++j)
    {
      for (int i = 0; i < 6; ++i)
      {
        EXPECT_EQ(i, maps.x(i, j));
        EXPECT_EQ(j, maps.y(i, j));
        EXPECT_EQ(2, maps.z(i, j));
        EXPECT_EQ(1, maps.weight(i, j));
      }
    }
  }
}

TEST(RecursiveSphericalHarmonicExpansionTest, ScalesStretchAboutTheCentrePixel)
{
  // All-zero coefficients, so only the frequency scale moves pixels.
  GradientCoilSphericalHarmonics const none{};
  struct Case
  {
    float frequencyScale;
    float expectedWeight;
  };
  for (Case const c : {Case{1.0f, 1.0f}, Case{2.0f, 0.5f}})
  {
    // Built inside the loop so each case starts from a new functor.
    RecursiveSphericalHarmonicExpansion functor(none, 16, 12, 5, RecursiveAccess::TwoD);
    SliceCorners const plane = AxialPlane(16, 12);
    functor.UpdateSliceInfo(plane, plane, c.frequencyScale, 1.0f, 1.0f, Mm(0, 0, 0));
    MapSet maps(16, 12);
    maps.Fill(functor, 4);
    for (int j = 0; j < 12; ++j)
    {
      for (int i = 0; i < 16; ++i)
      {
        // x stretches about pixel 8: with scale 2, pixel 0 maps to 4 and pixel 15 to 11.5, and the
        // weight is the reciprocal, 0.5.
        EXPECT_NEAR(8.0f + (i - 8.0f) / c.frequencyScale, maps.x(i, j), 2e-5f);
        EXPECT_NEAR(j, maps.y(i, j), 2e-5f);
        EXPECT_NEAR(2.0f, maps.z(i, j), 1e-6f);  // floor(5 / 2), whatever the slice asked for
        EXPECT_NEAR(c.expectedWeight, maps.weight(i, j), 1e-6f);
      }
    }
  }
}

TEST(RecursiveSphericalHarmonicExpansionTest, InPlaneAccessIgnoresTheSliceArgument)
{
  GradientCoilSphericalHarmonics const c = GradwarpTest::HarmonicCoefficients(1);
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  // Seven slices are available, yet TwoD maps for slices 0 and 5 must agree in x, y and weight; z
  // is not compared.
  RecursiveSphericalHarmonicExpansion functor(c, 10, 9, 7, RecursiveAccess::TwoD);
  functor.UpdateSliceInfo(plane, plane, 1.0f, 1.0f, 1.0f, Mm(0, 0, 0));
  MapSet first(10, 9);
  first.Fill(functor, 0);
  MapSet other(10, 9);
  other.Fill(functor, 5);
  EXPECT_TRUE(blitz::all(first.x == other.x));
  EXPECT_TRUE(blitz::all(first.y == other.y));
  EXPECT_TRUE(blitz::all(first.weight == other.weight));
}

TEST(RecursiveSphericalHarmonicExpansionTest, DeltaTakesTheSignOfTheInPlaneStepsAlongY)
{
  GradientCoilSphericalHarmonics c = GradwarpTest::HarmonicCoefficients(4);
  c.DELTA = 2.5f;
  struct Case
  {
    SliceCorners plane;
    char const* delta;
  };
  // The first plane steps +100 mm along y and logs +2.5; the second starts at y = 50 and steps
  // -100 mm, so DELTA is logged negated.
  Case const cases[] = {
      {Plane(Mm(-50, -50, 0), Mm(100, 0, 0), Mm(0, 100, 0)), "(2.500000)"},
      {Plane(Mm(-50, 50, 0), Mm(100, 0, 0), Mm(0, -100, 0)), "(-2.500000)"},
  };
  for (Case const& k : cases)
  {
    RecursiveSphericalHarmonicExpansion functor(c, 8, 8, 1, RecursiveAccess::TwoD);
    // Updating the same functor twice must log the same sign each time, so the sign follows the
    // plane passed in, not the previous call.
    for (int twice = 0; twice < 2; ++twice)
    {
      // A new capture per call keeps each check to that call's own messages.
      VoTest::TraceCapture const trace(RecursiveSphericalHarmonicExpansion::Trace().Buffer());
      functor.UpdateSliceInfo(k.plane, k.plane, 1.0f, 1.0f, 1.0f, Mm(0, 0, 0));
      EXPECT_THAT(RecursiveJoined(trace.Bodies()),
                  HasSubstr(std::string("Spherical Harmonic function includes the delta ") +
                            k.delta + " on A/P dir given by gradwarp config file"));
    }
  }
}

TEST(RecursiveSphericalHarmonicExpansionTest, OtherModeGivesZerosAndOneMapMatchesTheFourMaps)
{
  GradientCoilSphericalHarmonics const c = GradwarpTest::HarmonicCoefficients(1);
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  RecursiveSphericalHarmonicExpansion functor(c, 7, 6, 3, RecursiveAccess::ThreeD);
  // The second corners come from the fixture's LastOfStack with 5.0 and 3, and every scale and the
  // shift differ from the trivial values.
  functor.UpdateSliceInfo(plane, GradwarpTest::LastOfStack(plane, 5.0f, 3), 1.1f, 0.9f, 1.2f,
                          Mm(3, -2, 0));
  EXPECT_TRUE(GradwarpTest::OneByOneMatchesAll(functor, 1));

  MapSet other(7, 6);  // every element -99
  // A ProcessMode cast from 7; every element started at -99, so all reading 0 shows the call
  // overwrote the whole map.
  functor.GetWarpedLocationXYplane(1, static_cast<Mode>(7), other.x);
  EXPECT_TRUE(blitz::all(other.x == 0.0f));
}

TEST(RecursiveSphericalHarmonicExpansionTest, RefusesGeometryThatGivesNoFiniteMap)
{
  GradientCoilSphericalHarmonics const c = GradwarpTest::HarmonicCoefficients(1);
  SliceCorners const plane = GradwarpTest::ObliquePlane();
  // UR equals UL, so the plane has zero width.
  SliceCorners const noWidth(plane.UL, plane.UL, plane.LL);
  RecursiveSphericalHarmonicExpansion functor(c, 8, 8, 1, RecursiveAccess::TwoD);
  EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                  [&] { functor.UpdateSliceInfo(noWidth, noWidth, 1, 1, 1, Mm(0, 0, 0)); }),
              HasSubstr("field of view"));
  // A zero frequency scale is refused with a message naming the scales.
  EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                  [&] { functor.UpdateSliceInfo(plane, plane, 0.0f, 1, 1, Mm(0, 0, 0)); }),
              HasSubstr("scales"));
  // A 1 x 8 image is refused when the dimensions and scales are set directly.
  EXPECT_THAT(
      VoTest::ErrorOf<VoTest::ReconException>([&] { functor.SetDimsAndScales(1, 8, 1, 1, 1, 1); }),
      HasSubstr("1 x 8 pixels"));
  // A valid update first, so the next call reaches the check on the output array's 8 x 7 extent
  // against the 8 x 8 functor.
  functor.UpdateSliceInfo(plane, plane, 1, 1, 1, Mm(0, 0, 0));
  blitz::Array<float, 2> small(8, 7, blitz::ColumnMajorArray<2>());
  EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                  [&] { functor.GetWarpedLocationXYplane(0, Mode::WarpedX, small); }),
              HasSubstr("extent (8, 7)"));
}

TEST(RecursiveSphericalHarmonicExpansionTest, MapsMatchTheClosedFormHarmonicsEvaluatedWithNumpy)
{
  // Adds terms at X index 6, Y index 8 and Z indices 5 and 9, so the expansion runs to order 10.
  GradientCoilSphericalHarmonics high = GradwarpTest::HarmonicCoefficients(1);
  high.SCALEX[6] = 1e-11f;
  high.SCALEY[8] = -4e-15f;
  high.SCALEZ[9] = 2e-17f;
  high.SCALEZ[5] = -3e-10f;
  GradientCoilSphericalHarmonics sulek{};
  // Coefficients filled by GradientUtils, used only by the ThreeD case with seven slices.
  VoRecon::GradientUtils::FillSULEKGradientCoefficients(sulek);
  GradientCoilSphericalHarmonics withDelta = GradwarpTest::HarmonicCoefficients(4);

  SliceCorners const plane = GradwarpTest::ObliquePlane();
  // UL and LL swap, so the in-plane y steps run opposite to the original plane's; the DELTA test
  // shows this direction sets DELTA's sign.
  SliceCorners const flipped(plane.LL, plane.LL + (plane.UR - plane.UL), plane.UL);
  using Case = GradwarpTest::MapCase<RecursiveAccess>;
  // The cases cover all three access modes, odd and even sizes, non-unit scales and non-zero
  // shifts.
  Case const cases[] = {
      {high, RecursiveAccess::TwoD, 24, 20, 1, 0, plane, false, {1, 1, 1}, Mm(0, 0, 0)},
      {high, RecursiveAccess::TwoD, 25, 19, 1, 0, plane, false, {1.25f, 0.8f, 1}, Mm(6, -4, 0)},
      {sulek, RecursiveAccess::ThreeD, 22, 18, 7, 5, plane, true, {1, 1.1f, 0.9f}, Mm(-3, 2, 1)},
      {high, RecursiveAccess::TwoDWithJacobian, 20, 21, 1, 0, plane, false, {1, 1, 1}, Mm(0, 0, 0)},
      {withDelta, RecursiveAccess::TwoD, 20, 16, 1, 0, plane, false, {1, 1, 1}, Mm(0, 0, 0)},
      {withDelta, RecursiveAccess::ThreeD, 20, 16, 4, 1, flipped, true, {1, 1, 1}, Mm(0, 0, 0)},
  };
  // The maps from every case are added to the numpy reference under the name recursive, and
  // Checked must hold once all are in.
  GradwarpTest::ReferenceCases reference;
  GradwarpTest::AddMapCases<RecursiveSphericalHarmonicExpansion>(reference, "recursive", cases);
  EXPECT_TRUE(reference.Checked());
}

}  // namespace
