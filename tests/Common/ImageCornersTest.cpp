// Slice orientation codes and the corners of turned and transposed images.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/ImageCorners.h"
#include "Common/ImageUtilsTransposeAndRotate.h"
#include "Common/SliceOrientation.h"
#include "System/Trace/Trace.h"
#include "support/Millimeters.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::ImageCorners;
using VoRecon::Point3D;
using VoRecon::Rotation;
using VoRecon::SliceCorners;
using VoRecon::SliceOrientation;
using VoRecon::Transpose;
using VoTest::Mm;

// The slice of the worked examples: UL (0, 0, 0), UR (200, 0, 0), LL (0, 100, 0), so that
// LR is (200, 100, 0).
SliceCorners const Plane(Mm(0.0f, 0.0f, 0.0f), Mm(200.0f, 0.0f, 0.0f), Mm(0.0f, 100.0f, 0.0f));

// The default orientation is the one raw values (0, 0) give: no turn, but transposed, so
// corners computed with it have the upper right and the lower left exchanged.
TEST(SliceOrientationTest, DefaultTurnsNothingAndTransposes)
{
  // A default-built orientation carries the Rotate0 and Code0 codes with zero raw values, and
  // Code0 counts as transposed even though it turns nothing.
  SliceOrientation const defaults;
  EXPECT_EQ(defaults.RotationType(), Rotation::Rotate0);
  EXPECT_EQ(defaults.TransposeType(), Transpose::Code0);
  EXPECT_EQ(defaults.RawRotate(), 0);
  EXPECT_EQ(defaults.RawTranspose(), 0);
  EXPECT_EQ(VoRecon::QuarterTurns(defaults.RotationType()), 0u);
  EXPECT_TRUE(VoRecon::IsTransposed(defaults.TransposeType()));

  // With no turn but a transpose, the upper right and lower left swap places: UpperRight becomes
  // LL (0, 100, 0) and LowerLeft becomes UR (200, 0, 0), while UL and LR (200, 100, 0) stay where
  // they are.
  ImageCorners const corners(Plane, defaults);
  EXPECT_EQ(corners.UpperLeft(), Plane.UL);
  EXPECT_EQ(corners.UpperRight(), Plane.LL);
  EXPECT_EQ(corners.LowerLeft(), Plane.UR);
  EXPECT_EQ(corners.LowerRight(), Plane.CalculateLowerRight());
}

// Nothing is checked: unknown codes and any raw values are kept, copies included. The
// unknown codes turn nothing and do not transpose, and the raw values reach only the trace.
TEST(SliceOrientationTest, UnknownCodesAreKeptAndTurnNothing)
{
  // Neither -7 nor 12 is among the enumerators, and the raw values 99 and -1 are passed as given;
  // the constructor accepts all four values without any range check.
  SliceOrientation const odd(static_cast<Rotation>(-7), static_cast<Transpose>(12), 99, -1);
  SliceOrientation const copy(odd);
  EXPECT_EQ(static_cast<int>(copy.RotationType()), -7);
  EXPECT_EQ(static_cast<int>(copy.TransposeType()), 12);
  // An unrecognised rotation code gives zero quarter turns, and an unrecognised transpose code
  // does not transpose, so the corners come out exactly as in the plane.
  EXPECT_EQ(VoRecon::QuarterTurns(copy.RotationType()), 0u);
  EXPECT_FALSE(VoRecon::IsTransposed(copy.TransposeType()));

  // The capture is created before the corners are built, so the trace lines written by the
  // ImageCorners constructor land in it.
  VoTest::TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
  ImageCorners const corners(Plane, copy);
  EXPECT_EQ(corners.UpperLeft(), Plane.UL);
  EXPECT_EQ(corners.UpperRight(), Plane.UR);
  EXPECT_EQ(corners.LowerLeft(), Plane.LL);
  EXPECT_EQ(corners.LowerRight(), Plane.CalculateLowerRight());
  std::vector<std::string> const lines = trace.Bodies();
  ASSERT_FALSE(lines.empty());
  // The first trace line reports the raw values 99 and -1, not the codes -7 and 12.
  EXPECT_NE(lines[0].find("rotate = 99, transpose = -1"), std::string::npos) << lines[0];
}

// Each rotation code is checked for the number of quarter turns it stands for, and each transpose
// code for whether it transposes; the enumerators are then pinned to their integer values.
TEST(SliceOrientationTest, CodesAndQuarterTurns)
{
  struct Case
  {
    int code;
    unsigned long turns;
  };
  // The minus-90 and 270 codes both give 3 quarter turns, and the 90 and minus-270 codes both give
  // 1. The value 0 and the code 1007, which lies past the last enumerator, give 0.
  Case const rotations[] = {{1001, 0}, {1002, 3}, {1003, 3}, {1004, 2},
                            {1005, 1}, {1006, 1}, {0, 0},    {1007, 0}};
  for (Case const& c : rotations)
  {
    EXPECT_EQ(VoRecon::QuarterTurns(static_cast<Rotation>(c.code)), c.turns) << c.code;
  }
  EXPECT_EQ(static_cast<int>(Rotation::Rotate0), 1001);
  EXPECT_EQ(static_cast<int>(Rotation::RotateMinus90), 1002);
  EXPECT_EQ(static_cast<int>(Rotation::Rotate270), 1003);
  EXPECT_EQ(static_cast<int>(Rotation::Rotate180), 1004);
  EXPECT_EQ(static_cast<int>(Rotation::Rotate90), 1005);
  EXPECT_EQ(static_cast<int>(Rotation::RotateMinus270), 1006);

  struct TransposeCase
  {
    int code;
    bool transposes;
  };
  // Of the codes listed, only 2001 transposes; 2002, 2003, 2004 and 0 do not.
  TransposeCase const transposes[] = {
      {2001, true}, {2002, false}, {2003, false}, {2004, false}, {0, false}};
  for (TransposeCase const& c : transposes)
  {
    EXPECT_EQ(VoRecon::IsTransposed(static_cast<Transpose>(c.code)), c.transposes) << c.code;
  }
  // Code3, CodeMinus1 and Code1 are the three non-transposing codes 2002 to 2004.
  EXPECT_EQ(static_cast<int>(Transpose::Code3), 2002);
  EXPECT_EQ(static_cast<int>(Transpose::CodeMinus1), 2003);
  EXPECT_EQ(static_cast<int>(Transpose::Code1), 2004);
}

// A default ImageCorners puts all four corners and its stored slice at the origin, and its
// orientation matches a default SliceOrientation.
TEST(ImageCornersTest, DefaultIsAllAtTheOrigin)
{
  ImageCorners const corners;
  EXPECT_EQ(corners.UpperLeft(), Point3D());
  EXPECT_EQ(corners.UpperRight(), Point3D());
  EXPECT_EQ(corners.LowerLeft(), Point3D());
  EXPECT_EQ(corners.LowerRight(), Point3D());
  EXPECT_EQ(corners.Corners(), SliceCorners());
  EXPECT_EQ(corners.Orientation().RotationType(), Rotation::Rotate0);
  EXPECT_EQ(corners.Orientation().TransposeType(), Transpose::Code0);
}

TEST(ImageCornersTest, EveryTurnAndTranspose)
{
  Point3D const UL = Plane.UL, UR = Plane.UR, LL = Plane.LL, LR = Plane.CalculateLowerRight();
  struct Case
  {
    int rotation;
    int transpose;
    Point3D upperLeft, upperRight, lowerLeft, lowerRight;
  };
  // Each row gives a rotation code, a transpose code and the expected UL, UR, LL and LR. For
  // example, 1005 with 2004 is one quarter turn without a transpose: the new upper left is the old
  // upper right, and the new lower right is the old lower left.
  Case const cases[] = {
      {1001, 2002, UL, UR, LL, LR},
      {1005, 2004, UR, LR, UL, LL},
      {1004, 2003, LR, LL, UR, UL},
      {1003, 2002, LL, UL, LR, UR},
      {1001, 2001, UL, LL, UR, LR},
      {1005, 2001, LL, LR, UL, UR},
      {1004, 2001, LR, UR, LL, UL},
      {1003, 2001, UR, UL, LR, LL},
      // The alternative codes of the same turns, and unknown codes that turn nothing.
      {1002, 2002, LL, UL, LR, UR},
      {1006, 2002, UR, LR, UL, LL},
      {0, 2002, UL, UR, LL, LR},
      {1007, 2001, UL, LL, UR, LR},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.rotation) + " " + std::to_string(c.transpose));
    // The raw values 1 and 1 have no effect on the corners; they only appear in the trace.
    SliceOrientation const orientation(static_cast<Rotation>(c.rotation),
                                       static_cast<Transpose>(c.transpose), 1, 1);
    ImageCorners const corners(Plane, orientation);
    EXPECT_EQ(corners.UpperLeft(), c.upperLeft);
    EXPECT_EQ(corners.UpperRight(), c.upperRight);
    EXPECT_EQ(corners.LowerLeft(), c.lowerLeft);
    EXPECT_EQ(corners.LowerRight(), c.lowerRight);
    // Corners() returns the slice exactly as it was given, whatever the orientation.
    EXPECT_EQ(corners.Corners(), Plane);
    // The rotation code is kept as passed, including the unknown codes 0 and 1007.
    EXPECT_EQ(static_cast<int>(corners.Orientation().RotationType()), c.rotation);
  }
  // The worked example of one quarter turn, spelt out.
  ImageCorners const turned(Plane, SliceOrientation(Rotation::Rotate90, Transpose::Code1, 1, 1));
  // For one quarter turn, each corner takes the position of its clockwise neighbour: UL becomes
  // (200, 0, 0), UR becomes LR (200, 100, 0), LL becomes UL (0, 0, 0), and LR becomes LL (0, 100,
  // 0).
  EXPECT_EQ(turned.UpperLeft(), Mm(200.0f, 0.0f, 0.0f));
  EXPECT_EQ(turned.UpperRight(), Mm(200.0f, 100.0f, 0.0f));
  EXPECT_EQ(turned.LowerLeft(), Mm(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(turned.LowerRight(), Mm(0.0f, 100.0f, 0.0f));
}

// Corners and pixels turned with one orientation stay in step: each corner point names (as
// its x and y) the source pixel that the turned image holds at that corner.
TEST(ImageCornersTest, CornersFollowThePixels)
{
  int const n = 5;
  std::vector<int> source(n * n);
  for (int i1 = 0; i1 < n; ++i1)
  {
    for (int i0 = 0; i0 < n; ++i0)
    {
      // Each value encodes its own coordinates; for example, pixel (3, 2) holds 203, so a value
      // read from a corner shows which source pixel it came from.
      source[i0 + n * i1] = 100 * i1 + i0;
    }
  }
  // The slice corners are placed at the pixel indices (0, 0), (4, 0) and (0, 4), so the x and y of
  // a corner point can be used directly as pixel indices.
  SliceCorners const pixelPlane(Mm(0.0f, 0.0f, 0.0f), Mm(n - 1.0f, 0.0f, 0.0f),
                                Mm(0.0f, n - 1.0f, 0.0f));
  auto pixelAt = [&](Point3D const& p)
  {
    // Converting x and y to int truncates the float coordinates, which are whole numbers here.
    return source[static_cast<int>(p.x) + n * static_cast<int>(p.y)];
  };
  int const rotations[] = {1001, 1005, 1004, 1003};
  int const transposes[] = {2001, 2002};
  for (int rotation : rotations)
  {
    for (int transpose : transposes)
    {
      SCOPED_TRACE(std::to_string(rotation) + " " + std::to_string(transpose));
      SliceOrientation const orientation(static_cast<Rotation>(rotation),
                                         static_cast<Transpose>(transpose), 0, 0);
      std::vector<int> turned(n * n, -1);
      // Both images are n x n with strides 1 and n. The turn count and transpose flag come from
      // the same orientation that ImageCorners uses, which is what keeps the corners and the
      // pixels in step.
      VoRecon::ImageUtils::TransposeAndRotate(turned.data(), source.data(), n, n, 1, n, n, n, 1, n,
                                              VoRecon::QuarterTurns(orientation.RotationType()),
                                              VoRecon::IsTransposed(orientation.TransposeType()));
      ImageCorners const corners(pixelPlane, orientation);
      // In a contiguous n x n image, indices 0, n - 1, n * (n - 1) and n * n - 1 are the
      // upper-left, upper-right, lower-left and lower-right pixels.
      EXPECT_EQ(turned[0], pixelAt(corners.UpperLeft()));
      EXPECT_EQ(turned[n - 1], pixelAt(corners.UpperRight()));
      EXPECT_EQ(turned[n * (n - 1)], pixelAt(corners.LowerLeft()));
      EXPECT_EQ(turned[n * n - 1], pixelAt(corners.LowerRight()));
    }
  }
}

// Exactly four lines, none for the lower right; the first shows the raw values, not the
// codes.
TEST(ImageCornersTest, TracesFourLinesWithTheRawValues)
{
  VoTest::TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
  ImageCorners const corners(Plane, SliceOrientation(Rotation::Rotate90, Transpose::Code1, 1, 1));

  // These are the format strings before substitution, so the test checks the layout of the
  // messages without depending on how the numbers are formatted.
  char const* const expected[] = {
      "Corner points after rotate, transpose with rotate = %d, transpose = %d",
      "    Corner points after rotate, transpose: UpperLeft: %d, %d, %d",
      "    Corner points after rotate, transpose: UpperRight: %d, %d, %d",
      "    Corner points after rotate, transpose: LowerLeft: %d, %d, %d",
  };
  std::vector<VoSystem::TraceEntry const*> const entries = trace.Entries();
  // There are exactly four entries: one header and three corner lines, with no line for the lower
  // right.
  ASSERT_EQ(entries.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k)
  {
    EXPECT_STREQ(entries[k]->Format(), expected[k]);
  }
  std::string const first = trace.Bodies()[0];
  // The header shows the raw values 1 and 1, not the codes Rotate90 and Code1.
  EXPECT_NE(first.find("rotate = 1, transpose = 1"), std::string::npos) << first;
}

}  // namespace
