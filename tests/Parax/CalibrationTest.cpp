// The calibration base: its record, type conversions, checks of the record against the
// arrays, the volume's sizes, resampling onto scan planes (against values that trilinear
// interpolation reproduces exactly), the check that a scan lies inside the volume, and the
// normalization of the virtual coils.
#include "Parax/Calibration.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Parax/ParaxTestSupport.h"
#include "System/Trace/TraceBuffer.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/TraceCapture.h"

namespace
{

using ParaxTest::Add;
using ParaxTest::AffineCalibration;
using ParaxTest::Coil;
using ParaxTest::Complex;
using ParaxTest::Corners;
using ParaxTest::MemoryCalibration;
using ParaxTest::Plane;
using ParaxTest::Point3D;
using ParaxTest::Ratio;
using ParaxTest::ReconMessage;
using ParaxTest::SliceCorners;
using ParaxTest::Values;
using VoRecon::Parax::Calibration;
using VoRecon::Parax::CalibrationInfo;
using Vector = blitz::TinyVector<float, 3>;

// ---- The information record ----

TEST(CalibrationInfoTest, DefaultsMarkARecordThatDescribesNoArray)
{
  // A default record must carry -1 for every size and zero for every other field. Validate on an
  // unfilled MemoryCalibration fails further down, so these -1 counts match no array, not even an
  // empty one.
  CalibrationInfo const info;
  EXPECT_EQ(-1, info.xRes);
  EXPECT_EQ(-1, info.yRes);
  EXPECT_EQ(-1, info.channels);
  EXPECT_EQ(-1, info.slices);
  for (unsigned int value : {info.exam, info.coilId})
  {
    EXPECT_EQ(0u, value);
  }
  for (int value : {info.patientPosition, info.patientEntry, info.calibrationType})
  {
    EXPECT_EQ(0, value);
  }
  for (float value :
       {info.ratioMean, info.calibrationMax, info.calibrationMean, info.landmark, info.scanCenter})
  {
    EXPECT_EQ(0.0f, value);
  }
  EXPECT_EQ(SliceCorners(), info.FirstSliceCornerPoints());
  EXPECT_EQ(SliceCorners(), info.LastSliceCornerPoints());
}

// Checks value semantics for the corner points. The setter, the copy constructor and assignment
// each leave the records independent, and self-assignment leaves the values in place.
TEST(CalibrationInfoTest, EveryRecordOwnsItsCorners)
{
  CalibrationInfo original;
  SliceCorners corners = Plane(10, 20, 3);
  original.FirstSliceCornerPoints(corners);
  original.LastSliceCornerPoints(Plane(10, 20, 9));
  original.xRes = 64;
  original.scanCenter = 4.5f;
  // The setter stored a copy.
  corners.UL.z = 100;
  EXPECT_EQ(Plane(10, 20, 3), original.FirstSliceCornerPoints());

  // Changing the copy's first corners must leave the original's untouched, while the plain fields
  // such as xRes come across unchanged.
  CalibrationInfo copy(original);
  copy.FirstSliceCornerPoints(Plane(1, 1, 1));
  EXPECT_EQ(Plane(10, 20, 3), original.FirstSliceCornerPoints());
  EXPECT_EQ(64, copy.xRes);
  EXPECT_EQ(Plane(10, 20, 9), copy.LastSliceCornerPoints());

  CalibrationInfo assigned;
  assigned = original;
  assigned.LastSliceCornerPoints(Plane(2, 2, 2));
  EXPECT_EQ(Plane(10, 20, 9), original.LastSliceCornerPoints());
  EXPECT_EQ(4.5f, assigned.scanCenter);
  // Distinct addresses show that the assigned record holds its own corner objects rather than
  // sharing the original's.
  EXPECT_NE(&original.FirstSliceCornerPoints(), &assigned.FirstSliceCornerPoints());

  // Assigning through a reference to itself is self-assignment; every field and corner must come
  // out unchanged.
  CalibrationInfo& self = assigned;
  assigned = self;
  EXPECT_EQ(64, assigned.xRes);
  EXPECT_EQ(Plane(10, 20, 3), assigned.FirstSliceCornerPoints());
}

// ---- Types, checks and sizes ----

TEST(CalibrationTypeTest, NumbersNamesAndValues)
{
  using Type = Calibration::Type;
  // GetType maps only 1 to AlternateApodization; every other number tried here, including 0, 2 and
  // -1, gives Regular.
  EXPECT_EQ(Type::AlternateApodization, Calibration::GetType(1));
  for (int number : {0, 2, -1})
  {
    EXPECT_EQ(Type::Regular, Calibration::GetType(number)) << number;
  }
  // An enumerator value outside the declared ones; the cases expect it to be numbered and named
  // like Regular.
  Type const stray = static_cast<Type>(17);
  struct Case
  {
    Type type;
    int number;
    char const* name;
  } const cases[] = {{Type::Regular, 0, "Regular"},
                     {Type::AlternateApodization, 1, "AlternateApodization"},
                     {stray, 0, "Regular"}};
  for (Case const& c : cases)
  {
    EXPECT_EQ(c.number, Calibration::GetTypeNumber(c.type)) << c.name;
    EXPECT_EQ(c.name, Calibration::GetTypeName(c.type));
  }
  // The in-memory test calibration reports 4323 when its type is read as an int, a number outside
  // the 0 and 1 that GetTypeNumber yields.
  EXPECT_EQ(4323, static_cast<int>(MemoryCalibration().CalibrationType()));
}

// A record of 64 x 64 samples, 8 channels and 20 slices with arrays of those extents.
void Fill(MemoryCalibration& calibration, int nx, int ny, int channels, int slices, int coilSlices)
{
  // The record is always 64 x 64, 8 channels, 20 slices, exam 12 and coil 7. Only the array
  // extents come from the parameters, so every case below is a comparison of this fixed record
  // against arrays of other sizes.
  calibration.info.xRes = 64;
  calibration.info.yRes = 64;
  calibration.info.channels = 8;
  calibration.info.slices = 20;
  calibration.info.exam = 12;
  calibration.info.coilId = 7;
  // Ratios are laid out (x, y, channel, slice) and the virtual coils (x, y, slice); coilSlices can
  // differ from the ratio slice count.
  calibration.ratios.resize(nx, ny, channels, slices);
  calibration.coils.resize(nx, ny, coilSlices);
}

TEST(CalibrationValidateTest, RecordAgainstArrays)
{
  struct Case
  {
    char const* name;
    int nx, ny, channels, slices, coilSlices;
    bool valid;
  } const cases[] = {
      {"matching", 64, 64, 8, 20, 20, true},
      {"virtual coils short", 64, 64, 8, 20, 19, false},
      {"one channel less", 64, 64, 7, 20, 20, false},
      {"x differs", 63, 64, 8, 20, 20, false},
      {"y differs", 64, 65, 8, 20, 20, false},
  };
  for (Case const& c : cases)
  {
    MemoryCalibration calibration;
    Fill(calibration, c.nx, c.ny, c.channels, c.slices, c.coilSlices);
    // Validate(12, 7) must agree with the argument-free Validate because 12 and 7 are the exam and
    // coil stored in the record.
    EXPECT_EQ(c.valid, calibration.Validate()) << c.name;
    EXPECT_EQ(c.valid, calibration.Validate(12, 7)) << c.name;
  }
  MemoryCalibration calibration;
  Fill(calibration, 64, 64, 8, 20, 20);
  // Arrays that match the record still fail when the exam or the coil id asked for differs from
  // the record's.
  EXPECT_FALSE(calibration.Validate(13, 7));
  EXPECT_FALSE(calibration.Validate(12, 8));
  // A record never filled describes nothing, not even empty arrays.
  EXPECT_FALSE(MemoryCalibration().Validate());
}

// Length is the distance between corners: UL to UR (240), UL to LL (240) and first to last UL
// (38). LengthPerPixel divides the first two by the sample counts, 240 / 64 = 3.75, and z by
// slices - 1, 38 / 19 = 2.
TEST(CalibrationLengthTest, VolumeAndSampleSizes)
{
  MemoryCalibration calibration;
  calibration.info.FirstSliceCornerPoints(
      Corners(Vector(0, 0, 0), Vector(240, 0, 0), Vector(0, 240, 0)));
  calibration.info.LastSliceCornerPoints(
      Corners(Vector(0, 0, 38), Vector(240, 0, 38), Vector(0, 240, 38)));
  calibration.info.xRes = 64;
  calibration.info.yRes = 64;
  calibration.info.slices = 20;
  EXPECT_TRUE(
      VoTest::ArrayNear(Values(calibration.Length()), {240, 240, 38}, VoTest::Elementwise(1e-4)));
  EXPECT_TRUE(VoTest::ArrayNear(Values(calibration.LengthPerPixel()), {3.75, 3.75, 2},
                                VoTest::Elementwise(1e-6)));

  // One slice: first and last corners coincide, and there is no slice spacing.
  calibration.info.LastSliceCornerPoints(calibration.info.FirstSliceCornerPoints());
  calibration.info.slices = 1;
  // With one slice the z length is 0, and 0 / (1 - 1) gives NaN rather than an error; x is still
  // 240 / 64.
  EXPECT_EQ(0.0f, calibration.Length()(2));
  EXPECT_TRUE(std::isnan(calibration.LengthPerPixel()(2)));
  EXPECT_EQ(3.75f, calibration.LengthPerPixel()(0));
}

// ---- Resampling onto scan planes ----

// The expected planes for sample (i, j) at calibration index (x0 + i dx, y0 + j dy, s); 0
// where inside(i, j) is false.
template <class Inside>
void Expected(blitz::Array<Complex, 3>& ratios, blitz::Array<float, 2>& coil, float x0, float dx,
              float y0, float dy, float s, Inside inside)
{
  // Fills the expected outputs from the support functions Coil and Ratio. Ratios are indexed
  // (channel, i, j) and the coil (i, j). Sample (i, j) reads calibration position (x0 + i dx, y0 +
  // j dy) on the possibly fractional slice s.
  for (int j = 0; j < coil.extent(1); ++j)
    for (int i = 0; i < coil.extent(0); ++i)
    {
      bool const in = inside(i, j);
      coil(i, j) = in ? Coil(x0 + i * dx, y0 + j * dy, s) : 0.0f;
      for (int c = 0; c < ratios.extent(0); ++c)
      {
        ratios(c, i, j) = in ? Ratio(x0 + i * dx, y0 + j * dy, c, s) : Complex();
      }
    }
}

TEST(CalibrationReformatTest, PlanesParallelToTheSlices)
{
  // The expected slice indices fix the geometry: z = 0 gives slice 2 and z = 5 gives 2.5, so
  // slices lie 10 mm apart and slice 4 is at z = 20. The 80 x 60 plane on 8 x 6 samples steps one
  // calibration sample per output sample.
  auto const calibration = AffineCalibration();
  struct Case
  {
    char const* name;
    float z;
    float slice;  // expected slice index; beyond half a step outside gives zeros
    bool inside;
  } const cases[] = {
      {"on slice 2", 0.0f, 2.0f, true},
      {"midway between slices 2 and 3", 5.0f, 2.5f, true},
      {"0.4 of a step beyond the last slice", 24.0f, 4.4f, true},
      {"more than half a step beyond the last slice", 25.2f, 0.0f, false},
      {"more than half a step before the first slice", -25.2f, 0.0f, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    blitz::Array<Complex, 3> ratios(3, 8, 6);
    blitz::Array<float, 2> coil(8, 6);
    calibration->Reformat(ratios, coil, Plane(80, 60, c.z));
    blitz::Array<Complex, 3> expectedRatios(3, 8, 6);
    blitz::Array<float, 2> expectedCoil(8, 6);
    // The plane is parallel to the slices, so it is either inside as a whole or outside as a
    // whole; the lambda ignores i and j.
    Expected(expectedRatios, expectedCoil, 0, 1, 0, 1, c.slice, [&](int, int) { return c.inside; });
    EXPECT_TRUE(VoTest::ArrayNear(ratios, expectedRatios, VoTest::Elementwise(2e-5, 2e-6)));
    EXPECT_TRUE(VoTest::ArrayNear(coil, expectedCoil, VoTest::Elementwise(2e-5, 2e-6)));
  }
}

TEST(CalibrationReformatTest, PlaneLargerThanTheCalibrationFootprint)
{
  // Twice the width and height at the same sample spacing: 16 x 12 samples whose inner
  // 8 x 6 fall on the calibration samples, the outer ones outside its footprint.
  auto const calibration = AffineCalibration();
  blitz::Array<Complex, 3> ratios(3, 16, 12);
  blitz::Array<float, 2> coil(16, 12);
  // z = 10 lies on slice 2 + 10 / 10 = 3. Output sample i reads calibration x = i - 4, so samples
  // 4 to 11 map to 0 to 7; likewise j = 3 to 8 map to y = 0 to 5. The rest lie outside and must be
  // zero.
  calibration->Reformat(ratios, coil, Plane(160, 120, 10));
  blitz::Array<Complex, 3> expectedRatios(3, 16, 12);
  blitz::Array<float, 2> expectedCoil(16, 12);
  Expected(expectedRatios, expectedCoil, -4, 1, -3, 1, 3.0f,
           [](int i, int j) { return i >= 4 && i < 12 && j >= 3 && j < 9; });
  EXPECT_TRUE(VoTest::ArrayNear(ratios, expectedRatios, VoTest::Elementwise(2e-5, 2e-6)));
  EXPECT_TRUE(VoTest::ArrayNear(coil, expectedCoil, VoTest::Elementwise(2e-5, 2e-6)));
}

TEST(CalibrationReformatTest, ViewsIntoLargerArraysGetTheSameValues)
{
  // A slice view of (channel, slice, x, y) arrays: x elements lie 3 x 8 = 24 apart.
  auto const calibration = AffineCalibration();
  // Column-major extents (3, 8, 8, 6) give element strides 1, 3, 24 and 192. A view at slice 5
  // therefore has its x samples 24 elements apart rather than contiguous.
  blitz::Array<Complex, 4> all(3, 8, 8, 6, blitz::ColumnMajorArray<4>());
  blitz::Array<float, 3> coils(8, 6, 8, blitz::ColumnMajorArray<3>());
  all = Complex(-7, -7);
  coils = -7;
  blitz::Range const r = blitz::Range::all();
  blitz::Array<Complex, 3> view = all(r, 5, r, r);
  blitz::Array<float, 2> coilView = coils(r, r, 5);
  // Guards the premise of the test: if the view were contiguous, it would not exercise strided
  // writes.
  ASSERT_GT(view.stride(1), 16);
  calibration->Reformat(view, coilView, Plane(80, 60, 5));

  blitz::Array<Complex, 3> direct(3, 8, 6);
  blitz::Array<float, 2> directCoil(8, 6);
  calibration->Reformat(direct, directCoil, Plane(80, 60, 5));
  // A tolerance of 0 demands bit-identical results between the strided view and a freshly
  // allocated array.
  EXPECT_TRUE(VoTest::ArrayNear(view, direct, VoTest::Elementwise(0)));
  EXPECT_TRUE(VoTest::ArrayNear(coilView, directCoil, VoTest::Elementwise(0)));
  // The other slices of the caller's arrays are untouched.
  EXPECT_EQ(Complex(-7, -7), all(0, 4, 0, 0));
  // Coil slice 6 lies next to the written slice 5 and must keep its -7 fill.
  EXPECT_EQ(-7.0f, coils(0, 0, 6));
}

TEST(CalibrationReformatTest, NoChannelPlanesGivesTheVirtualCoilOnly)
{
  auto const calibration = AffineCalibration();
  // Zero channels: the ratio output has no planes to fill, but the virtual coil is still
  // resampled. z = 0 is slice 2, so sample (7, 5) reads Coil(7, 5, 2).
  blitz::Array<Complex, 3> ratios(0, 8, 6);
  blitz::Array<float, 2> coil(8, 6);
  calibration->Reformat(ratios, coil, Plane(80, 60, 0));
  EXPECT_FLOAT_EQ(Coil(7, 5, 2), coil(7, 5));
}

// Each refusal must raise its message before either output is touched. The outputs are pre-filled
// with 9 and checked afterwards for every case.
TEST(CalibrationReformatTest, RefusalsComeBeforeAnythingIsWritten)
{
  std::string const planes =
      "Reformatted sensivities matrix and reformatted virtual coil matrix have different "
      "resolutions. Expected to be equal.";
  std::string const volumes =
      "Calibration data contains sensitivity ratios and virtual coil data with differing x, y, "
      "and slice resolutions. Expected these to be the same for each volume.";
  struct Case
  {
    char const* name;
    int channels, nx, ny, coilX, coilY;  // outputs
    int ratioSlices, coilSlices;         // calibration
    float lastZ;                         // of the last calibration slice (the first is at -20)
    std::string message;
    char const* core;
  } const cases[] = {
      {"plane sizes differ", 3, 8, 6, 8, 5, 5, 5, 20, planes, "core"},
      {"calibration slice counts differ", 3, 8, 6, 8, 6, 5, 4, 20, volumes, "core"},
      {"more channels than the calibration holds", 4, 8, 6, 8, 6, 5, 5, 20,
       "Reformatting asks for the sensitivities of 4 channels, but the calibration holds 3.",
       "no core"},
      {"one calibration slice", 3, 8, 6, 8, 6, 1, 1, 20,
       "The calibration holds 1 slice(s); at least 2 are needed to resample it onto a scan "
       "plane.",
       "no core"},
      // Without a slice axis every plane would be resampled from the first slice.
      {"first and last slice at one place", 3, 8, 6, 8, 6, 5, 5, -20,
       "The Parax calibration held in memory has its first and its last slice at the same "
       "upper-left corner; its 5 slices have no slice axis to resample along.",
       "no core"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto const calibration = AffineCalibration();
    // Moves the last slice. A lastZ of -20 puts it on the first slice's upper-left corner, which
    // gives the coincident-slice case.
    calibration->info.LastSliceCornerPoints(Plane(80, 60, c.lastZ));
    // resizeAndPreserve changes only the slice counts, keeping the 8 x 6 x 3 geometry, so each
    // case differs from the working calibration in one respect.
    calibration->ratios.resizeAndPreserve(8, 6, 3, c.ratioSlices);
    calibration->coils.resizeAndPreserve(8, 6, c.coilSlices);
    blitz::Array<Complex, 3> ratios(c.channels, c.nx, c.ny);
    blitz::Array<float, 2> coil(c.coilX, c.coilY);
    ratios = Complex(9, 9);
    coil = 9;
    auto const reformat = [&]
    {
      calibration->Reformat(ratios, coil, Plane(80, 60, 0));
    };
    EXPECT_EQ(c.message, ReconMessage(reformat));
    // The "core" or "no core" strings are compared with what CoreRequestOf reports for the thrown
    // ReconException; the two size mismatches expect one answer, and the other three cases expect
    // the other.
    EXPECT_EQ(c.core, VoTest::CoreRequestOf<VoTest::ReconException>(reformat));
    EXPECT_TRUE(blitz::all(ratios == Complex(9, 9)));
    EXPECT_TRUE(blitz::all(coil == 9.0f));
  }
}

// ---- Scan inside the calibration volume ----

boost::shared_ptr<VoRecon::Control::ProcessingControl> ScanWithSlices(
    std::vector<SliceCorners> const& slices, float scanCenter)
{
  // Each scan slice k is added with k in its second and third arguments. The orientation, point
  // and trailing values are the same for every slice, so only the corner points vary between
  // slices.
  VoRecon::SliceInfoTable table;
  for (unsigned int k = 0; k < slices.size(); ++k)
  {
    table.AddSlice(0, k, k, boost::make_shared<SliceCorners>(slices[k]),
                   boost::make_shared<VoRecon::SliceOrientation>(VoRecon::Rotation::Rotate0,
                                                                 VoRecon::Transpose::Code0, 0, 0),
                   boost::make_shared<Point3D>(0.0f, 0.0f, 0.0f, Point3D::Units::Millimeters), 1.0f,
                   1.0f, 1.0f);
  }
  auto control = VoRecon::Control::ProcessingControl::Create();
  // The check reads these two keys; the lookup-error test further down shows what happens when
  // SliceTable is absent.
  Add(*control, "SliceTable", table);
  Add(*control, "ScanCenter", scanCenter);
  return control;
}

// First slice UL (0, 0, 0), UR (240, 0, 0), LL (0, 240, 0); last UL (0, 0, 38); 65 x 65
// samples and 20 slices: margins of 3.75, 3.75 and 2 mm. Scan centre 10.
boost::shared_ptr<MemoryCalibration> CornerCalibration()
{
  // The z margin is the slice step 38 / 19 = 2 mm, and the corner-check cases below probe both
  // sides of it.
  auto pointer = boost::make_shared<MemoryCalibration>();
  MemoryCalibration& calibration = *pointer;
  calibration.info.FirstSliceCornerPoints(
      Corners(Vector(0, 0, 0), Vector(240, 0, 0), Vector(0, 240, 0)));
  calibration.info.LastSliceCornerPoints(
      Corners(Vector(0, 0, 38), Vector(240, 0, 38), Vector(0, 240, 38)));
  calibration.info.xRes = 65;
  calibration.info.yRes = 65;
  calibration.info.slices = 20;
  calibration.info.scanCenter = 10.0f;
  return pointer;
}

SliceCorners Square(float x0, float size, float z)
{
  // A square of side size in the plane at height z, with its upper-left corner at (x0, 0, z).
  return Corners(Vector(x0, 0, z), Vector(x0 + size, 0, z), Vector(x0, size, z));
}

// The check returns true only when no scan slice is counted blank. It always writes one
// error-buffer message with the count, even when the count is 0 or there are no slices.
TEST(CalibrationCornerCheckTest, ScanSlicesAgainstTheWidenedVolume)
{
  struct Case
  {
    char const* name;
    std::vector<SliceCorners> slices;
    float scanCenter;
    int blank;
  } const cases[] = {
      {"no slices", {}, 10.0f, 0},
      {"the calibration slices themselves", {Square(0, 240, 0), Square(0, 240, 38)}, 10.0f, 0},
      {"2 mm beyond the last slice", {Square(0, 240, 40)}, 10.0f, 0},
      {"2.5 mm beyond the last slice", {Square(0, 240, 40.5f)}, 10.0f, 1},
      {"2.5 mm beyond, scan centre 1 mm above the calibration's",
       {Square(0, 240, 40.5f)},
       11.0f,
       0},
      {"lower right 5 mm beyond the x edge", {Square(0, 240, 20), Square(5, 240, 20)}, 10.0f, 1},
      {"3 mm before x and y",
       {Corners(Vector(-3, -3, 5), Vector(200, -3, 5), Vector(-3, 200, 5))},
       10.0f,
       0},
  };
  auto const calibration = CornerCalibration();
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Captures what the check writes to the error trace buffer during this case, so the message
    // can be compared exactly.
    VoTest::TraceCapture const errors(*VoSystem::TraceBuffer::ErrorBuffer());
    EXPECT_EQ(c.blank == 0, calibration->CheckCornerPointsMatchBetweenScanAndCalibrationVolume(
                                *ScanWithSlices(c.slices, c.scanCenter)));
    EXPECT_EQ(std::vector<std::string>{"Number of blank slices: " + std::to_string(c.blank)},
              errors.Bodies());
  }
}

TEST(CalibrationCornerCheckTest, OneSliceCalibrationBoundsOnlyXAndY)
{
  // A one-slice calibration has no z extent to bound: a slice at z = 500 passes, yet a 10 mm shift
  // along x still fails.
  auto const calibration = CornerCalibration();
  calibration->info.LastSliceCornerPoints(calibration->info.FirstSliceCornerPoints());
  calibration->info.slices = 1;
  EXPECT_TRUE(calibration->CheckCornerPointsMatchBetweenScanAndCalibrationVolume(
      *ScanWithSlices({Square(0, 240, 500)}, 10.0f)));
  EXPECT_FALSE(calibration->CheckCornerPointsMatchBetweenScanAndCalibrationVolume(
      *ScanWithSlices({Square(10, 240, 500)}, 10.0f)));
}

TEST(CalibrationCornerCheckTest, MissingScanParametersAreTheLookupErrors)
{
  auto control = VoRecon::Control::ProcessingControl::Create();
  Add(*control, "ScanCenter", 1.0f);
  // With ScanCenter present but SliceTable absent, the control's own lookup message propagates
  // unchanged.
  EXPECT_EQ(
      "Param with key SliceTable not found.",
      ReconMessage(
          [&] {
            CornerCalibration()->CheckCornerPointsMatchBetweenScanAndCalibrationVolume(*control);
          }));
}

// ---- Normalization ----

TEST(CalibrationNormalizeTest, MeanMaximumAndRatioMean)
{
  // Expected maximum for empty input, the starting value of a maximum search that saw no element.
  float const lowest = std::numeric_limits<float>::lowest();
  struct Case
  {
    char const* name;
    std::vector<float> coils;
    std::vector<float> scaled;
    float mean, maximum;
  } const cases[] = {
      {"1 2 3 6", {1, 2, 3, 6}, {1.0f / 3, 2.0f / 3, 1, 2}, 3, 6},
      {"zeros stay", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"negative values count like others", {-1, 3}, {-1, 3}, 1, 3},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    int const n = static_cast<int>(c.coils.size());
    blitz::Array<float, 3> coils(1, n, 1);
    for (int i = 0; i < n; ++i)
    {
      coils(0, i, 0) = c.coils[i];
    }
    // Every ratio is 3 + 4i, of magnitude 5, so ratioMean must be 5 whatever the coil values.
    blitz::Array<Complex, 4> ratios(2, 1, 3, 1);
    ratios = Complex(3, 4);
    // The -9 starting values show that every output is overwritten rather than accumulated.
    float mean = -9, maximum = -9, ratioMean = -9;
    Calibration::Normalize(mean, maximum, ratioMean, coils, ratios);
    EXPECT_FLOAT_EQ(c.mean, mean);
    EXPECT_FLOAT_EQ(c.maximum, maximum);
    EXPECT_FLOAT_EQ(5.0f, ratioMean);
    EXPECT_TRUE(VoTest::ArrayNear(coils, c.scaled, VoTest::Elementwise(1e-7)));
  }

  // Empty arrays: no maximum, means that are not numbers, nothing scaled.
  blitz::Array<float, 3> empty(0, 4, 2);
  blitz::Array<Complex, 4> noRatios(0, 1, 1, 1);
  float mean = 0, maximum = 0, ratioMean = 0;
  // Both arrays have zero elements: the maximum keeps float's lowest, and both means come out NaN,
  // as a zero-by-zero division would.
  Calibration::Normalize(mean, maximum, ratioMean, empty, noRatios);
  EXPECT_EQ(lowest, maximum);
  EXPECT_TRUE(std::isnan(mean));
  EXPECT_TRUE(std::isnan(ratioMean));
  blitz::Array<Complex, 4> zeros(2, 2, 2, 2);
  zeros = Complex(0, 0);
  blitz::Array<float, 3> ones(2, 2, 2);
  ones = 1;
  // All-zero ratios give a ratioMean of exactly 0, not NaN, once there are elements to average.
  Calibration::Normalize(mean, maximum, ratioMean, ones, zeros);
  EXPECT_EQ(0.0f, ratioMean);
}

}  // namespace
