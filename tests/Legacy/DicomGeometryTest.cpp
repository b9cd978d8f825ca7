// Image orientation and position from the corner points, for every patient entry and
// position, against worked cases and an independent numpy computation.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Legacy/DicomGeometry.h"
#include "Legacy/SeriesWriterHeaders.h"
#include "support/ChildProcess.h"
#include "support/Millimeters.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

namespace Geometry = VoRecon::Legacy::DicomGeometry;
using VoRecon::ImageCorners;
using VoRecon::Point3D;
using VoRecon::Rotation;
using VoRecon::SliceCorners;
using VoRecon::SliceOrientation;
using VoRecon::Transpose;
using VoTest::Mm;

// Corners whose final image has exactly these upper-left, upper-right and lower-right points
// for an orientation that turns nothing (its transpose only swapping two corners).
ImageCorners Corners(Point3D const& ul, Point3D const& ur, Point3D const& lr,
                     SliceOrientation const& orientation)
{
  // The fourth corner completes the parallelogram: for ul (-100, 100, 20), ur (100, 100, 20) and
  // lr (100, -100, 20), lr - ur is (0, -200, 0), so ll is (-100, -100, 20).
  Point3D const ll = ul + (lr - ur);
  // Only transpose type Code0 counts as transposed here; the raw corners then get the lower-left
  // in the second slot and the upper-right in the third.
  bool const transposed = orientation.TransposeType() == Transpose::Code0;
  return ImageCorners(transposed ? SliceCorners(ul, ll, ur) : SliceCorners(ul, ur, ll),
                      orientation);
}

// The scan of ScanHeader with the geometry fields of a case.
struct Scan
{
  // With these defaults Data gives the head-first supine case, 1 mm pixels, no scan-centre shift
  // and a 200 mm field of view matching the worked axial image.
  int entry = 1;
  int position = 1;
  short freqDir = 1;
  float pixelX = 1.0f;
  float pixelY = 1.0f;
  float scanCentre = 0.0f;
  float fov = 200.0f;
};

// Starts from ScanHeader's download data and overwrites only the geometry fields a case varies,
// plus a fixed 5 mm slice thickness.
boost::shared_ptr<VoRecon::Legacy::RvDownloadData> Data(Scan const& scan)
{
  auto const data = VoTest::DownloadData(VoTest::ScanHeader());
  data->SeriesData().entry = scan.entry;
  data->SeriesData().position = scan.position;
  data->ImageHeaderData().freq_dir = scan.freqDir;
  data->ImageHeaderData().pixsize_X = scan.pixelX;
  data->ImageHeaderData().pixsize_Y = scan.pixelY;
  data->ImageHeaderData().slthick = 5.0f;
  data->RawHeader().rdb_hdr_scancent = scan.scanCentre;
  data->RawHeader().rdb_hdr_fov = scan.fov;
  return data;
}

// Straight keeps the raw corners as given; Transposed uses Code0, so Corners swaps two of them and
// the final image keeps the same upper-left, upper-right and lower-right points.
SliceOrientation const Straight(Rotation::Rotate0, Transpose::Code3, 0, 3);
SliceOrientation const Transposed(Rotation::Rotate0, Transpose::Code0, 0, 0);

// The axial image of the worked example: 200 mm square at z = 20.
ImageCorners Axial(SliceOrientation const& orientation)
{
  return Corners(Mm(-100, 100, 20), Mm(100, 100, 20), Mm(100, -100, 20), orientation);
}

TEST(DicomGeometryTest, HeadFirstSupineAxialImage)
{
  auto const data = Data(Scan{});
  auto const module = Geometry::PlaneModule(Axial(Straight), *data);
  // Row (-1, 0, 0) and column (0, 1, 0); the text keeps the sign of negative zeros.
  EXPECT_EQ("-1\\-0\\0\\-0\\1\\0", module->orientation);
  // With 1 mm pixels, W is (-0.5, 0.5, 0) for this row and column; the negated x and y of ul (100,
  // -100) plus W give 99.5 and -99.5, and z stays 20.
  EXPECT_EQ("99.5\\-99.5\\20", module->position);
  // With scan centre 0 the location is the plane's z of 20; at zero or below the letter becomes
  // 'I', as the ties test shows.
  EXPECT_EQ(20.0f, module->sliceLocation);
  EXPECT_EQ('S', module->planeCode);
  EXPECT_EQ(1.0f, module->columnSpacing);
  EXPECT_EQ(5.0f, module->sliceThickness);
  EXPECT_TRUE(module->IsDirty());

  unsigned char plane = 0;
  // Orientation alone returns the same text as the module and writes the plane letter through its
  // first argument.
  EXPECT_EQ("-1\\-0\\0\\-0\\1\\0", Geometry::Orientation(plane, Axial(Straight), *data));
  EXPECT_EQ('S', plane);

  // Raw transpose 0 puts the phase vector first: the row and column trade places.
  EXPECT_EQ("-0\\1\\0\\-1\\-0\\0", Geometry::PlaneModule(Axial(Transposed), *data)->orientation);
  // The position stays the same because Corners swapped the raw corners, so the final upper-left
  // is still (-100, 100, 20).
  EXPECT_EQ("99.5\\-99.5\\20", Geometry::PlaneModule(Axial(Transposed), *data)->position);

  // Phase encoding along rows takes the second vector as the row; a raw rotate code outside 0
  // to 3 keeps the sign table's vectors.
  Scan rows;
  rows.freqDir = 2;
  auto const alongRows = Data(rows);
  EXPECT_EQ("-0\\1\\0\\-1\\-0\\0", Geometry::PlaneModule(Axial(Straight), *alongRows)->orientation);
  SliceOrientation const unknownTurn(Rotation::Rotate0, Transpose::Code3, 7, 3);
  EXPECT_EQ("-1\\-0\\0\\-0\\1\\0",
            Geometry::PlaneModule(Axial(unknownTurn), *alongRows)->orientation);
}

TEST(DicomGeometryTest, PixelSizesAndScanCentreMoveThePosition)
{
  Scan scan;
  scan.pixelX = 0.5f;
  scan.pixelY = 2.0f;
  scan.scanCentre = 15.0f;
  scan.fov = 240.0f;
  // Every field of the module is set from the one call, so the position, location and spacings
  // below are checked together.
  auto const module = Geometry::PlaneModule(Axial(Straight), *Data(scan));
  // r = (-1, 0, 0), c = (0, 1, 0): W = (-0.25, 1, 0); ul = (-100, 100, 5).
  EXPECT_EQ("99.75\\-99\\5", module->position);
  // Centre: W = (-120, 120, 0), so (-20, 20, 5).
  EXPECT_EQ(5.0f, module->sliceLocation);
  EXPECT_EQ('S', module->planeCode);
  // Column spacing follows pixelX and row spacing follows pixelY.
  EXPECT_EQ(0.5f, module->columnSpacing);
  EXPECT_EQ(2.0f, module->rowSpacing);
}

TEST(DicomGeometryTest, UnknownPatientPositionLeavesZeros)
{
  // Each pair has an entry code or position code that the geometry does not place, or both; the
  // module then keeps zero vectors.
  for (auto const& codes : {std::pair<int, int>{3, 1}, {1, 3}, {0, 0}})
  {
    Scan scan;
    scan.entry = codes.first;
    scan.position = codes.second;
    auto const module = Geometry::PlaneModule(Axial(Straight), *Data(scan));
    EXPECT_EQ("0\\0\\0\\0\\0\\0", module->orientation);
    EXPECT_EQ("0\\0\\0", module->position);
    // A zero normal has no largest component, and the letter comes out as 'L'.
    EXPECT_EQ('L', module->planeCode);
    EXPECT_EQ(0.0f, module->sliceLocation);
    // The zero location is a negative zero, which EXPECT_EQ alone cannot tell from +0.
    EXPECT_TRUE(std::signbit(module->sliceLocation));
  }
}

TEST(DicomGeometryTest, PlaneLetterTiesAndZeroLocation)
{
  auto const data = Data(Scan{});
  unsigned char plane = 0;
  // Normal (0, a, -a): no 'S' on a tie with y.
  Geometry::Orientation(plane, Corners(Mm(0, 0, 0), Mm(2, 0, 0), Mm(2, -3, 3), Straight), *data);
  EXPECT_EQ('A', plane);
  // Normal (-a, -a, 0): 'R' on a tie of x and y.
  Geometry::Orientation(plane, Corners(Mm(0, 0, 0), Mm(0, 0, 2), Mm(3, -3, 2), Straight), *data);
  EXPECT_EQ('R', plane);

  // An axial image through the scan centre lies at 0, which is inferior.
  auto const centred = Geometry::PlaneModule(
      Corners(Mm(-100, 100, 0), Mm(100, 100, 0), Mm(100, -100, 0), Straight), *data);
  EXPECT_EQ('I', centred->planeCode);
  EXPECT_EQ(0.0f, centred->sliceLocation);
  // Below it, the location is negative.
  auto const below = Geometry::PlaneModule(
      Corners(Mm(-100, 100, -30), Mm(100, 100, -30), Mm(100, -100, -30), Straight), *data);
  EXPECT_EQ('I', below->planeCode);
  EXPECT_EQ(-30.0f, below->sliceLocation);
}

TEST(DicomGeometryTest, DispatchersLeaveOutputsForUnknownPositions)
{
  // Sentinel values show whether a dispatcher wrote anything: an unknown entry or orientation must
  // leave every output as it was.
  float phase[3] = {7, 7, 7};
  float freq[3] = {8, 8, 8};
  Geometry::ComputePhaseFreq(phase, freq, VoDicom::PatientEntry::Unknown,
                             VoDicom::PatientOrientation::Supine, 1, 0, 0, 1, 0, 1, 0, 1);
  EXPECT_EQ(7.0f, phase[0]);
  EXPECT_EQ(8.0f, freq[2]);
  float r[6] = {1, 2, 3, 4, 5, 6};
  float const p[3] = {0, 0, 0};
  Geometry::ReComputeNormals(r[0], r[1], r[2], r[3], r[4], r[5], p, p,
                             VoDicom::PatientEntry::HeadFirst, VoDicom::PatientOrientation::Unknown,
                             VoDicom::MR::PhaseEncodeDirectionType::Column, Straight);
  EXPECT_EQ(6.0f, r[5]);
  float x = 1, y = 2, z = 3;
  _MRIMAGEDATATYPE image{};
  Geometry::ComputeTopLeftHandCornerLPS(x, y, z, {1, 1, 1}, image, VoDicom::PatientEntry::Unknown,
                                        VoDicom::PatientOrientation::Prone, 1, 0, 0, 0, 1, 0);
  EXPECT_EQ(2.0f, y);
  short done = 5;
  float first[3] = {9, 9, 9};
  float second[3] = {9, 9, 9};
  // A raw rotate code of -1 leaves the done flag and both vectors untouched.
  Geometry::ScalePhaseFreq(first, second, done, p, p,
                           SliceOrientation(Rotation::Rotate0, Transpose::Code3, -1, 3));
  EXPECT_EQ(5, done);
  EXPECT_EQ(9.0f, first[0]);
}

// Rotations of a plane about its centre, in degrees about x, y and z.
std::vector<Point3D> Turned(Point3D const& centre, float ax, float ay, float az)
{
  // acos(-1) is pi, so d turns degrees into radians.
  double const d = std::acos(-1.0) / 180.0;
  double const cx = std::cos(ax * d), sx = std::sin(ax * d);
  double const cy = std::cos(ay * d), sy = std::sin(ay * d);
  double const cz = std::cos(az * d), sz = std::sin(az * d);
  // R = Rz Ry Rx
  double const m[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                          {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                          {-sy, cy * sx, cy * cx}};
  // A 220 by 190 mm plane centred at the origin in the xy plane; the points are rotated, then
  // moved to the centre.
  double const local[3][3] = {{-110, 95, 0}, {110, 95, 0}, {-110, -95, 0}};  // UL, UR, LL
  std::vector<Point3D> corners;
  for (auto const& p : local)
  {
    float v[3];
    for (int i = 0; i < 3; ++i)
    {
      v[i] = static_cast<float>(m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2]);
    }
    // These are raw corners in UL, UR, LL order, passed straight to SliceCorners without the
    // Corners helper.
    corners.push_back(Mm(centre.x + v[0], centre.y + v[1], centre.z + v[2]));
  }
  return corners;
}

TEST(DicomGeometryTest, EveryPatientPositionMatchesTheReferenceComputation)
{
  // Oblique planes near axial, coronal and sagittal, away from the scan centre.
  std::vector<std::vector<Point3D>> const planes = {
      Turned(Mm(12, -25, 40), 10, 15, 20),
      Turned(Mm(-30, 18, -55), 80, -12, 7),
      Turned(Mm(22, 9, 31), 5, 75, -14),
  };
  struct Turn
  {
    Rotation rotation;
    Transpose transpose;
    int rawRotate;
    int rawTranspose;
  };
  // The turns cover every rotation with both transpose codes, plus a raw rotate code of 7 outside
  // 0 to 3.
  Turn const turns[] = {
      {Rotation::Rotate0, Transpose::Code3, 0, 3},   {Rotation::Rotate0, Transpose::Code0, 0, 0},
      {Rotation::Rotate90, Transpose::Code3, 1, 3},  {Rotation::Rotate90, Transpose::Code0, 1, 0},
      {Rotation::Rotate270, Transpose::Code0, 3, 0}, {Rotation::Rotate270, Transpose::Code3, 3, 3},
      {Rotation::Rotate180, Transpose::Code3, 2, 3}, {Rotation::Rotate0, Transpose::Code3, 7, 3},
  };
  int const entries[] = {1, 2, 3};
  // Position 3 and entry 3 are codes that leave zeros, so the reference also checks the unplaced
  // cases; 3 planes, 8 turns, 3 entries, 5 positions and 2 directions give 720 lines.
  int const positions[] = {1, 2, 4, 8, 3};
  short const frequencyDirections[] = {1, 2};

  std::ostringstream lines;
  // Nine significant digits let every float round-trip through the text exactly.
  lines.precision(9);
  int count = 0;
  for (auto const& plane : planes)
  {
    for (Turn const& turn : turns)
    {
      SliceOrientation const orientation(turn.rotation, turn.transpose, turn.rawRotate,
                                         turn.rawTranspose);
      ImageCorners const corners(SliceCorners(plane[0], plane[1], plane[2]), orientation);
      for (int const entry : entries)
      {
        for (int const position : positions)
        {
          for (short const freqDir : frequencyDirections)
          {
            Scan scan;
            scan.entry = entry;
            scan.position = position;
            scan.freqDir = freqDir;
            scan.pixelX = 0.9f;
            scan.pixelY = 1.1f;
            scan.scanCentre = 12.5f;
            scan.fov = 240.0f;
            auto const module = Geometry::PlaneModule(corners, *Data(scan));
            // The written corners are those ImageCorners reports after the orientation, not the
            // raw ones passed in.
            for (Point3D const* p :
                 {&corners.UpperLeft(), &corners.UpperRight(), &corners.LowerRight()})
            {
              lines << p->x << ' ' << p->y << ' ' << p->z << ' ';
            }
            // Enums are written as their integer values beside the raw codes, so the script sees
            // both forms of each turn.
            lines << scan.pixelX << ' ' << scan.pixelY << ' ' << scan.scanCentre << ' ' << scan.fov
                  << ' ' << entry << ' ' << position << ' ' << static_cast<int>(turn.rotation)
                  << ' ' << static_cast<int>(turn.transpose) << ' ' << turn.rawRotate << ' '
                  << turn.rawTranspose << ' ' << freqDir << ' ' << module->orientation << ' '
                  << module->position << ' ' << module->sliceLocation << ' ' << module->planeCode
                  << '\n';
            ++count;
          }
        }
      }
    }
  }

  VoTest::TempDirectory const directory("vo-geometry-");
  std::string const file = directory.File("cases.txt");
  VoTest::WriteFile(file, lines.str());
  // The script is read from the source tree and run with the case file as its only argument.
  VoTest::ProcessResult const result = VoTest::RunPython(
      VoTest::ReadFile(VoTest::SourcePath("tests/Legacy/dicom_geometry_reference.py")), {file});
  // The script's output is printed on failure so a mismatching case can be seen.
  EXPECT_EQ(0, result.exitCode) << result.output;
  // The reported count must equal the number of lines written, so a script that skips lines fails.
  EXPECT_THAT(result.output, ::testing::HasSubstr("checked " + std::to_string(count) + " cases"));
}

}  // namespace
