// The slice information table: building, validation, counts and lookups by acquired and by
// geometric slice number, and their failures.
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Common/SliceInfoTable.h"
#include "System/Exceptions/ExceptionBase.h"
#include "support/ErrorOf.h"
#include "support/Millimeters.h"

namespace
{

using VoRecon::Point3D;
using VoRecon::SliceCorners;
using VoRecon::SliceInfoTable;
using VoRecon::SliceOrientation;
using VoSystem::ExceptionBase;
using VoTest::ErrorOf;
using VoTest::Mm;

// Runs the call inside a lambda through ErrorOf, discarding its result, and checks that the
// captured text contains the message. The braces scope the failure variable so the macro can be
// used many times in one test, and #call names the failing call in the output.
#define EXPECT_FAILURE(call, message)                                                \
  {                                                                                  \
    std::string const failure = ErrorOf<ExceptionBase>([&] { (void)(call); });       \
    EXPECT_NE(failure.find(message), std::string::npos) << #call << ": " << failure; \
  }

// Corners of a plane at height z, 200 x 100 mm.
boost::shared_ptr<SliceCorners> PlaneAt(float z)
{
  // Each call makes a new object, so a test can change one slice's corners without touching
  // another's.
  return boost::make_shared<SliceCorners>(Mm(0.0f, 0.0f, z), Mm(200.0f, 0.0f, z),
                                          Mm(0.0f, 100.0f, z));
}

boost::shared_ptr<SliceOrientation> Orientation(int rawRotate = 0)
{
  // The rotation and transpose are fixed. rawRotate is the only thing that varies, so a lookup's
  // result shows which record answered.
  return boost::make_shared<SliceOrientation>(VoRecon::Rotation::Rotate90,
                                              VoRecon::Transpose::Code1, rawRotate, 1);
}

boost::shared_ptr<Point3D> NoShift()
{
  // A default point is the origin, meaning no shift.
  return boost::make_shared<Point3D>();
}

// Adds (acquisition, slice) imaging geometric slice g, corners at height g.
void Add(SliceInfoTable& table, unsigned int acquisition, unsigned int slice, unsigned int g)
{
  // The arguments are acquisition, slice within the acquisition, geometric slice, corners,
  // orientation, shifts, and then the frequency, phase and slice axis scales.
  table.AddSlice(acquisition, slice, g, PlaneAt(static_cast<float>(g)), Orientation(), NoShift(),
                 1.0f, 1.0f, 1.0f);
}

TEST(SliceInfoTableTest, EmptyTable)
{
  SliceInfoTable const table;
  // An empty table passes validation.
  EXPECT_NO_THROW(table.Validate());
  EXPECT_EQ(table.SliceCount(), 0u);
  EXPECT_EQ(table.AcquisitionCount(), 0u);
  EXPECT_EQ(table.GeometricSliceLocations(), 0u);
  EXPECT_FAILURE(
      table.FirstSliceCorners(),
      "Cannot get acquired slice info for geometric slice number [0]. That slice does not exist.");
  // LastSliceCorners on an empty table names 4294967295, the largest unsigned int, as the slice
  // number.
  EXPECT_FAILURE(
      table.LastSliceCorners(),
      "Cannot get acquired slice info for geometric slice number [4294967295]. That slice "
      "does not exist.");
  // The valid range is printed as [0-0] even though no acquisition exists.
  EXPECT_FAILURE(
      table.SliceCount(0),
      "Cannot get slice count for acquisition [0]. That acquisition does not exist. Valid "
      "range [0-0]");
  EXPECT_FAILURE(table.GeometricSliceNumber(0),
                 "Invalid acquired slice number [0]. Valid range [0-0].");
}

TEST(SliceInfoTableTest, OneGeometricSliceFromTwoAcquisitions)
{
  SliceInfoTable table;
  Add(table, 0, 0, 0);
  Add(table, 1, 0, 0);
  EXPECT_NO_THROW(table.Validate());
  // SliceCount counts records (2), while GeometricSliceLocations counts distinct geometric slices
  // (1).
  EXPECT_EQ(table.SliceCount(), 2u);
  EXPECT_EQ(table.GeometricSliceLocations(), 1u);
  EXPECT_EQ(table.AcquisitionCount(), 2u);
  EXPECT_EQ(table.SliceCount(1), 1u);
  // With a geometric slice only, the first record answers. With an acquisition, the matching
  // record answers, and an unknown acquisition such as 5 falls back to the first record.
  EXPECT_EQ(table.AcquiredSliceInfo(0), SliceInfoTable::AcquiredSlice(0, 0));
  EXPECT_EQ(table.AcquiredSliceInfo(0, 1), SliceInfoTable::AcquiredSlice(1, 0));
  EXPECT_EQ(table.AcquiredSliceInfo(0, 5), SliceInfoTable::AcquiredSlice(0, 0));
  EXPECT_FAILURE(
      table.SliceCount(2),
      "Cannot get slice count for acquisition [2]. That acquisition does not exist. Valid "
      "range [0-1]");
}

TEST(SliceInfoTableTest, ValidateNamesTheFirstGap)
{
  struct Entry
  {
    unsigned int acquisition, slice, geometric;
  };
  struct Case
  {
    char const* name;
    std::vector<Entry> entries;
    char const* message;
  };
  // Validate needs the geometric numbers, the acquisitions and each acquisition's slice numbers to
  // run from 0 without gaps. In the third case, acquisition 1 holds slices {0, 3} and acquisition
  // 2 holds {5}. Only acquisition 1, the lower of the two, is reported.
  Case const cases[] = {
      {"geometric gap",
       {{0, 0, 0}, {0, 1, 2}},
       "Table does not contain a contiguous set of slices. Last slice inserted [2], expected range "
       "[0-1]"},
      {"slice gap in acquisition 0",
       {{0, 0, 0}, {0, 2, 1}},
       "Acquisition [0] does not contain a valid set of acquired slices. Last slice inserted [2], "
       "expected range [0-1]"},
      {"lowest failing acquisition",
       {{0, 0, 0}, {1, 0, 1}, {1, 3, 2}, {2, 5, 3}},
       "Acquisition [1] does not contain a valid set of acquired slices. Last slice inserted [3], "
       "expected range [0-1]"},
      {"acquisition gap",
       {{0, 0, 0}, {2, 0, 1}},
       "Table does not contain a contiguous set of acquisitions. Last acq inserted [2], expected "
       "range "
       "[0-1]"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    SliceInfoTable table;
    for (Entry const& e : c.entries)
    {
      Add(table, e.acquisition, e.slice, e.geometric);
    }
    EXPECT_FAILURE(table.Validate(), c.message);
  }

  // Numbers may arrive in any order.
  SliceInfoTable shuffled;
  // Entries arrive out of order, yet together they cover every number from 0 without gaps.
  Add(shuffled, 1, 1, 3);
  Add(shuffled, 0, 1, 1);
  Add(shuffled, 1, 0, 2);
  Add(shuffled, 0, 0, 0);
  EXPECT_NO_THROW(shuffled.Validate());
}

TEST(SliceInfoTableTest, DuplicateSliceIsRefusedAndChangesNothing)
{
  SliceInfoTable table;
  Add(table, 0, 0, 0);
  Add(table, 0, 1, 1);
  // A second slice 1 in acquisition 0 is refused even though it names a different geometric slice.
  // The table keeps two records, two locations and no geometric slice 7.
  EXPECT_FAILURE(Add(table, 0, 1, 7),
                 "Cannot insert a duplicate 'slice-in-acq' number [1] for geometric slice [7] in "
                 "acquisition [0]");
  EXPECT_EQ(table.SliceCount(), 2u);
  EXPECT_EQ(table.GeometricSliceLocations(), 2u);
  EXPECT_EQ(table.AcquiredSliceNumbersInAcq(0).size(), 2u);
  EXPECT_NO_THROW(table.Validate());
}

TEST(SliceInfoTableTest, MissingObjectsAreRefused)
{
  SliceInfoTable table;
  // Null corners or a null shift throw, and the failed calls add nothing.
  EXPECT_THROW(table.AddSlice(0, 0, 0, boost::shared_ptr<SliceCorners>(), Orientation(), NoShift(),
                              1.0f, 1.0f, 1.0f),
               VoSystem::ExceptionBase);
  EXPECT_THROW(table.AddSlice(0, 0, 0, PlaneAt(0.0f), Orientation(), boost::shared_ptr<Point3D>(),
                              1.0f, 1.0f, 1.0f),
               VoSystem::ExceptionBase);
  EXPECT_EQ(table.SliceCount(), 0u);
}

TEST(SliceInfoTableTest, AcquiredCornersAreShiftedThenScaled)
{
  SliceInfoTable table;
  boost::shared_ptr<SliceCorners> const corners = PlaneAt(0.0f);
  // The corners are first shifted by (10, 0, 0), giving x from 10 to 210 about the centre x = 110.
  // A frequency scale of 0.5 then halves the half-width of 100 to 50, so UL.x = 60 and UR.x = 160.
  // The phase scale of 1 keeps y.
  table.AddSlice(0, 0, 0, corners, Orientation(),
                 boost::make_shared<Point3D>(Mm(10.0f, 0.0f, 0.0f)), 0.5f, 1.0f, 1.0f);
  SliceCorners const& acquired = table.AcquiredSliceCorners(0u);
  EXPECT_EQ(acquired.UL, Mm(60.0f, 0.0f, 0.0f));
  EXPECT_EQ(acquired.UR, Mm(160.0f, 0.0f, 0.0f));
  EXPECT_EQ(acquired.LL, Mm(60.0f, 100.0f, 0.0f));
  // SliceCorners returns the shared object itself, at the same address, not a copy.
  EXPECT_EQ(&table.SliceCorners(0u), corners.get());
  EXPECT_EQ(table.FirstFrequencyAxisScale(), 0.5f);
  EXPECT_EQ(table.FirstSliceShifts(), Mm(10.0f, 0.0f, 0.0f));

  // Computed once: changing the shared corners later moves the prescribed corners only.
  corners->UL = Mm(-1.0f, -1.0f, -1.0f);
  EXPECT_EQ(table.FirstAcquiredSliceCorners().UL, Mm(60.0f, 0.0f, 0.0f));
  EXPECT_EQ(table.FirstSliceCorners().UL, Mm(-1.0f, -1.0f, -1.0f));
}

TEST(SliceInfoTableTest, UnshiftedUnscaledSliceHandsOutThePrescribedCorners)
{
  SliceInfoTable table;
  // Corners whose centre is not exact in floats, so that a recomputation could round.
  boost::shared_ptr<SliceCorners> const corners = boost::make_shared<SliceCorners>(
      Mm(0.1f, 0.3f, 0.7f), Mm(200.3f, 0.1f, 0.7f), Mm(0.1f, 100.9f, 0.3f));
  table.AddSlice(0, 0, 0, corners, Orientation(), NoShift(), 1.0f, 1.0f, 1.0f);
  // With no shift and unit scales, the acquired corners are the prescribed object itself, so no
  // recomputation can round them.
  EXPECT_EQ(&table.AcquiredSliceCorners(0u), corners.get());
  EXPECT_EQ(&table.AcquiredSliceCorners(0u, 0u), corners.get());

  SliceInfoTable::SliceInfo const plain(0, 0, 0, corners, Orientation(), NoShift(), 1.0f, 1.0f,
                                        1.0f);
  // A record with no shift and all scales equal to 1 reports shift-and-scale as disabled.
  EXPECT_FALSE(plain.IsShiftAndScaleEnabled());
  EXPECT_EQ(plain.acquiredCorners, *corners);
  // Only the slice axis scale differs: the corners go through ScaledSliceCorners(1, 1).
  SliceInfoTable::SliceInfo const sliceScaled(0, 0, 0, corners, Orientation(), NoShift(), 1.0f,
                                              1.0f, 2.0f);
  EXPECT_TRUE(sliceScaled.IsShiftAndScaleEnabled());
  EXPECT_EQ(sliceScaled.acquiredCorners, corners->ScaledSliceCorners(1.0f, 1.0f));
  SliceInfoTable::SliceInfo const nanScale(0, 0, 0, corners, Orientation(), NoShift(),
                                           std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f);
  // A NaN scale counts as enabled, since NaN compares unequal to 1.
  EXPECT_TRUE(nanScale.IsShiftAndScaleEnabled());

  // A default record has unit scales, a null corners pointer and acquired corners at the origin.
  SliceInfoTable::SliceInfo const defaults;
  EXPECT_EQ(defaults.frequencyAxisScale, 1.0f);
  EXPECT_EQ(defaults.sliceAxisScale, 1.0f);
  EXPECT_FALSE(defaults.corners);
  EXPECT_EQ(defaults.acquiredCorners, SliceCorners());
}

// Three acquisitions of 4, 4 and 2 slices interleaved over ten geometric slices.
SliceInfoTable ThreeAcquisitions()
{
  SliceInfoTable table;
  // Acquisitions 0 and 1 interleave by g = 2s + a, giving 0, 2, 4, 6 and 1, 3, 5, 7, while
  // acquisition 2 takes 8 and 9. Each record has rawRotate 10a + s, shift (a, s, 0) and scales 1 +
  // a, 2 + s and 3.
  unsigned int const counts[] = {4, 4, 2};
  for (unsigned int a = 0; a < 3; ++a)
  {
    for (unsigned int s = 0; s < counts[a]; ++s)
    {
      unsigned int const g = (a == 2) ? 8 + s : 2 * s + a;
      table.AddSlice(
          a, s, g, PlaneAt(static_cast<float>(g)), Orientation(static_cast<int>(10 * a + s)),
          boost::make_shared<Point3D>(Mm(static_cast<float>(a), static_cast<float>(s), 0.0f)),
          1.0f + a, 2.0f + s, 3.0f);
    }
  }
  // Validate throws on any gap, so every test that uses this table starts from a layout that has
  // been checked.
  table.Validate();
  return table;
}

TEST(SliceInfoTableTest, LookupsByAcquiredAndGeometricNumber)
{
  SliceInfoTable const table = ThreeAcquisitions();
  EXPECT_EQ(table.SliceCount(), 10u);
  EXPECT_EQ(table.GeometricSliceLocations(), 10u);
  EXPECT_EQ(table.AcquisitionCount(), 3u);
  EXPECT_EQ(table.SliceCount(2), 2u);

  // Acquisition 1, slice 3 gives g = 2 * 3 + 1 = 7.
  EXPECT_EQ(table.GeometricSliceNumber(1, 3), 7u);
  // A single acquired slice number counts through the acquisitions in order: 0-3 are acquisition
  // 0, 4-7 acquisition 1 and 8-9 acquisition 2. So 4 is (1, 0), which is geometric slice 1, and 9
  // is (2, 1).
  EXPECT_EQ(table.GeometricSliceNumber(9), table.GeometricSliceNumber(2, 1));
  EXPECT_EQ(table.GeometricSliceNumber(4), table.GeometricSliceNumber(1, 0));
  EXPECT_EQ(table.AcquiredSliceInfo(7), SliceInfoTable::AcquiredSlice(1, 3));
  // 13 = 10 * 1 + 3 shows that the record of acquisition 1, slice 3 answered.
  EXPECT_EQ(table.SliceOrientation(7).RawRotate(), 13);
  EXPECT_EQ(table.SliceOrientation(1, 3).RawRotate(), 13);
  EXPECT_EQ(table.SliceShifts(7), Mm(1.0f, 3.0f, 0.0f));
  // The frequency scale is 1 + 1 = 2 and the phase scale is 2 + 3 = 5, both for acquisition 1,
  // slice 3.
  EXPECT_EQ(table.FrequencyAxisScale(7), 2.0f);
  EXPECT_EQ(table.PhaseAxisScale(7), 5.0f);
  EXPECT_EQ(table.SliceAxisScale(1, 3), 3.0f);
  EXPECT_EQ(table.SliceCorners(7).UL.z, 7.0f);
  // The last geometric slice is 9, whose plane sits at z = 9.
  EXPECT_EQ(table.LastSliceCorners().UL.z, 9.0f);
  EXPECT_EQ(table.FirstSliceCorners().UL.z, 0.0f);
  EXPECT_EQ(table.LastAcquiredSliceCorners(), table.AcquiredSliceCorners(2, 1));
  // The first scales come from geometric slice 0, which is (0, 0), so the phase scale is 2 + 0 =
  // 2.
  EXPECT_EQ(table.FirstPhaseAxisScale(), 2.0f);
  EXPECT_EQ(table.FirstSliceAxisScale(), 3.0f);

  // The first and last geometric slices are the lowest and highest numbers an acquisition images:
  // 0 and 6 for acquisition 0, 8 and 9 for acquisition 2.
  EXPECT_EQ(table.FirstGeometricSlice(0), 0u);
  EXPECT_EQ(table.LastGeometricSlice(0), 6u);
  EXPECT_EQ(table.FirstGeometricSlice(2), 8u);
  EXPECT_EQ(table.LastGeometricSlice(2), 9u);
  EXPECT_EQ(table.AcquiredSliceNumbersInAcq(1), (std::set<unsigned int>{0, 1, 2, 3}));

  // A copy shares the corner, orientation and shift objects.
  SliceInfoTable const copy(table);
  // Equal addresses prove that the objects are shared, not copied.
  EXPECT_EQ(&copy.SliceOrientation(5), &table.SliceOrientation(5));
  EXPECT_EQ(&copy.SliceShifts(2, 0), &table.SliceShifts(2, 0));
}

TEST(SliceInfoTableTest, LookupFailuresNameTheNumberAskedFor)
{
  SliceInfoTable const table = ThreeAcquisitions();
  // The corner, shift and scale lookups for a missing acquisition all report with this one
  // message.
  char const* const cornersMessage =
      "Cannot get slice corners from acquisition [5]. That acquisition does not exist.";
  EXPECT_FAILURE(table.GeometricSliceNumber(10),
                 "Invalid acquired slice number [10]. Valid range [0-9].");
  EXPECT_FAILURE(
      table.GeometricSliceNumber(5, 0),
      "Cannot get geometric slice number from acquisition [5]. That acquisition does not exist.");
  EXPECT_FAILURE(
      table.SliceOrientation(5, 0),
      "Cannot get slice orientation from acquisition [5]. That acquisition does not exist.");
  EXPECT_FAILURE(table.SliceCorners(5, 0), cornersMessage);
  EXPECT_FAILURE(table.AcquiredSliceCorners(5, 0), cornersMessage);
  EXPECT_FAILURE(table.SliceShifts(5, 0), cornersMessage);
  EXPECT_FAILURE(table.FrequencyAxisScale(5, 0), cornersMessage);
  EXPECT_FAILURE(table.PhaseAxisScale(5, 0), cornersMessage);
  EXPECT_FAILURE(table.SliceAxisScale(5, 0), cornersMessage);
  // Acquisition 2 holds only slices 0-1, and the message names the acquisition.
  EXPECT_FAILURE(table.SliceCorners(2, 2),
                 "Invalid acquired slice number [2]. Valid range [0-1] for acquisition [2].");
  EXPECT_FAILURE(table.SliceOrientation(1, 9),
                 "Invalid acquired slice number [9]. Valid range [0-3] for acquisition [1].");
  // A single unsigned argument is a geometric slice number here, and 10 is past the last one, 9.
  EXPECT_FAILURE(
      table.SliceCorners(10u),
      "Cannot get acquired slice info for geometric slice number [10]. That slice does not exist.");
  EXPECT_FAILURE(
      table.AcquiredSliceInfo(11, 0),
      "Cannot get acquired slice info for geometric slice number [11]. That slice does not exist.");
  EXPECT_FAILURE(
      table.SliceCount(3),
      "Cannot get slice count for acquisition [3]. That acquisition does not exist. Valid range "
      "[0-2]");
  EXPECT_FAILURE(
      table.FirstGeometricSlice(3),
      "Cannot get first geometric slice number from acquisition [3]. That acquisition does not "
      "exist.");
  EXPECT_FAILURE(
      table.LastGeometricSlice(3),
      "Cannot get last geometric slice number from acquisition [3]. That acquisition does not "
      "exist.");
  // This failure has its own wording, with no brackets around the number.
  EXPECT_FAILURE(table.AcquiredSliceNumbersInAcq(3), "Cannot find slice set for acquisition 3");
}

}  // namespace
