// The XML and binary archive forms of the geometry records: element names and order,
// round trips, shared objects written once, and tables of the older slice-record version.
#include <cstdint>
#include <sstream>
#include <string>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/extended_type_info_typeid.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/utility.hpp>
#include <gtest/gtest.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "System/Exceptions/ExceptionBase.h"
#include "support/BinaryRoundTrip.h"
#include "support/Millimeters.h"
#include "support/TextChecks.h"
#include "support/XmlRoundTrip.h"

namespace
{

using VoRecon::Point3D;
using VoRecon::SliceCorners;
using VoRecon::SliceInfoTable;
using VoRecon::SliceOrientation;
using VoTest::ExpectInOrder;
using VoTest::LoadBinary;
using VoTest::LoadXml;
using VoTest::Mm;
using VoTest::SaveBinary;
using VoTest::SaveXml;

// The search restarts one character after each hit, so overlapping occurrences are counted:
// Count("aaa", "aa") is 2.
std::size_t Count(std::string const& text, std::string const& part)
{
  std::size_t count = 0;
  for (std::size_t found = text.find(part); found != std::string::npos;
       found = text.find(part, found + 1))
  {
    ++count;
  }
  return count;
}

TEST(GeometryArchiveTest, PointsAndCornersRoundTripInMillimetres)
{
  // UL and UR are given in millimetres and LL in centimetres. The values include 1/3, -0.0 and
  // 3e7, so the float round trip must be exact for AsVector to compare equal.
  SliceCorners const corners(Mm(0.1f, -2.5f, 3.0e7f), Mm(1.0f / 3.0f, 0.0f, -0.0f),
                             Point3D(1.0f, 2.0f, 3.0f, Point3D::Units::Centimeters));
  std::string const xml = SaveXml(corners);
  // Each corner is written as its own element with X, Y and Z, in the order UL, UR, LL.
  ExpectInOrder(xml, {"<UL", "<X>", "<Y>", "<Z>", "<UR", "<LL"});
  SliceCorners fromXml;
  LoadXml(xml, fromXml);
  EXPECT_EQ(fromXml.AsVector(), corners.AsVector());
  // LL was 1 cm, so after loading its x is 10.
  EXPECT_FLOAT_EQ(fromXml.LL.x, 10.0f);  // stored in millimetres, loaded as they are

  SliceCorners fromBinary;
  LoadBinary(SaveBinary(corners), fromBinary);
  EXPECT_EQ(fromBinary.AsVector(), corners.AsVector());
}

TEST(GeometryArchiveTest, OrientationKeepsOnlyTheCodes)
{
  SliceOrientation const orientation(VoRecon::Rotation::Rotate90, VoRecon::Transpose::Code1, 1, 1);
  std::string const xml = SaveXml(orientation);
  ExpectInOrder(xml, {"<TType>2004</TType>", "<RType>1005</RType>"});
  // The default orientation writes the same number of elements, so the raw values 1 and 1 add
  // nothing to the archive.
  EXPECT_EQ(Count(xml, "<"), Count(SaveXml(SliceOrientation()), "<"))
      << "nothing of the raw values";

  // Raw values 7 and 8 are set before loading to show that loading replaces the two codes and
  // leaves the raw values alone.
  SliceOrientation fromXml(VoRecon::Rotation::Rotate0, VoRecon::Transpose::Code0, 7, 8);
  LoadXml(xml, fromXml);
  EXPECT_EQ(fromXml.RotationType(), VoRecon::Rotation::Rotate90);
  EXPECT_EQ(fromXml.TransposeType(), VoRecon::Transpose::Code1);
  EXPECT_EQ(fromXml.RawRotate(), 7);  // loading sets the codes only

  // An orientation the archive creates through a pointer starts as the default one.
  boost::shared_ptr<SliceOrientation> created;
  // Loading through a shared_ptr default-constructs the object first, so both raw values read 0.
  LoadBinary(SaveBinary(boost::make_shared<SliceOrientation>(orientation)), created);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->RotationType(), VoRecon::Rotation::Rotate90);
  EXPECT_EQ(created->RawRotate(), 0);
  EXPECT_EQ(created->RawTranspose(), 0);
}

// The last bytes of a binary archive of one object: its own fields, in the machine's order.
template <typename T, std::size_t N>
void ExpectBinaryTail(std::string const& bytes, T const (&fields)[N])
{
  // The tail is compared with the raw bytes of the array in native byte order, which works only
  // because the object's own fields are the last bytes written.
  ASSERT_GE(bytes.size(), sizeof(fields));
  std::string const tail = bytes.substr(bytes.size() - sizeof(fields));
  EXPECT_EQ(tail, std::string(reinterpret_cast<char const*>(fields), sizeof(fields)));
}

TEST(GeometryArchiveTest, BinaryFormsEndWithTheFieldsInOrder)
{
  float const xyz[3] = {1.5f, -2.25f, 1.0e-3f};
  // A point ends with its three floats x, y, z, 12 bytes in all.
  ExpectBinaryTail(SaveBinary(Mm(xyz[0], xyz[1], xyz[2])), xyz);

  float const corners[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The nine floats become three corners of three floats each.
  SliceCorners const slice(corners, corners + 3, corners + 6, Point3D::Units::Millimeters);
  std::string const bytes = SaveBinary(slice);
  // Each corner is a Point3D object: UL's fields come before UR's and LL's.
  float const ll[3] = {7, 8, 9};
  ExpectBinaryTail(bytes, ll);
  // The 12 bytes of UL's coordinates occur before UR's.
  EXPECT_LT(bytes.find(std::string(reinterpret_cast<char const*>(corners), 12)),
            bytes.find(std::string(reinterpret_cast<char const*>(corners + 3), 12)));

  // An orientation ends with its two codes as 32-bit integers, the TType code first.
  std::int32_t const codes[2] = {2004, 1005};
  ExpectBinaryTail(
      SaveBinary(SliceOrientation(VoRecon::Rotation::Rotate90, VoRecon::Transpose::Code1, 1, 1)),
      codes);
}

// Two acquisitions over three geometric slices; geometric slice 1 is imaged twice, first by
// acquisition 1, and acquisition 1 shares one orientation between its slices.
SliceInfoTable SampleTable()
{
  SliceInfoTable table;
  // Acquisition 1 shares this one orientation, while each slice of acquisition 0 gets its own,
  // giving the three distinct orientations counted later.
  boost::shared_ptr<SliceOrientation> const shared = boost::make_shared<SliceOrientation>(
      VoRecon::Rotation::Rotate180, VoRecon::Transpose::Code3, 2, 3);
  // Each call makes a new corners object at height z, so the four slices hold four distinct
  // prescribed corner sets.
  auto corners = [](float z)
  {
    return boost::make_shared<SliceCorners>(Mm(0.0f, 0.0f, z), Mm(200.0f, 0.0f, z),
                                            Mm(0.0f, 100.0f, z));
  };
  // Acquisition 1 adds geometric slice 1 before acquisition 0 does, which fixes the order checked
  // later for that slice.
  table.AddSlice(1, 0, 1, corners(1.0f), shared, boost::make_shared<Point3D>(Mm(10.0f, 0.0f, 0.0f)),
                 0.5f, 1.0f, 1.0f);
  table.AddSlice(1, 1, 2, corners(2.0f), shared, boost::make_shared<Point3D>(), 1.0f, 1.0f, 2.0f);
  table.AddSlice(0, 0, 0, corners(0.0f), boost::make_shared<SliceOrientation>(),
                 boost::make_shared<Point3D>(), 1.0f, 1.0f, 1.0f);
  table.AddSlice(0, 1, 1, corners(1.5f), boost::make_shared<SliceOrientation>(),
                 boost::make_shared<Point3D>(Mm(0.0f, 1.0f, 0.0f)), 1.0f, 0.25f, 1.0f);
  // Validate checks the table is consistent before any test uses it.
  table.Validate();
  return table;
}

void ExpectSameLookups(SliceInfoTable const& loaded, SliceInfoTable const& original)
{
  // Counts are asserted first so that the loops never index past the end of the loaded table.
  ASSERT_EQ(loaded.SliceCount(), original.SliceCount());
  ASSERT_EQ(loaded.AcquisitionCount(), original.AcquisitionCount());
  ASSERT_EQ(loaded.GeometricSliceLocations(), original.GeometricSliceLocations());
  EXPECT_NO_THROW(loaded.Validate());
  for (unsigned int a = 0; a < original.AcquisitionCount(); ++a)
  {
    EXPECT_EQ(loaded.AcquiredSliceNumbersInAcq(a), original.AcquiredSliceNumbersInAcq(a));
    for (unsigned int s = 0; s < original.SliceCount(a); ++s)
    {
      SCOPED_TRACE(std::to_string(a) + ", " + std::to_string(s));
      EXPECT_EQ(loaded.GeometricSliceNumber(a, s), original.GeometricSliceNumber(a, s));
      EXPECT_EQ(loaded.SliceCorners(a, s), original.SliceCorners(a, s));
      EXPECT_EQ(loaded.AcquiredSliceCorners(a, s), original.AcquiredSliceCorners(a, s));
      EXPECT_EQ(loaded.SliceShifts(a, s), original.SliceShifts(a, s));
      // Orientations are compared by their codes only, since the raw values are not archived.
      EXPECT_EQ(loaded.SliceOrientation(a, s).RotationType(),
                original.SliceOrientation(a, s).RotationType());
      EXPECT_EQ(loaded.SliceOrientation(a, s).TransposeType(),
                original.SliceOrientation(a, s).TransposeType());
      EXPECT_EQ(loaded.FrequencyAxisScale(a, s), original.FrequencyAxisScale(a, s));
      EXPECT_EQ(loaded.PhaseAxisScale(a, s), original.PhaseAxisScale(a, s));
      EXPECT_EQ(loaded.SliceAxisScale(a, s), original.SliceAxisScale(a, s));
    }
  }
  // Checks the per-geometric-slice view as well as the per-acquisition view, because the two are
  // stored separately.
  for (unsigned int g = 0; g < original.GeometricSliceLocations(); ++g)
  {
    EXPECT_EQ(loaded.AcquiredSliceInfo(g), original.AcquiredSliceInfo(g)) << g;
  }
}

TEST(GeometryArchiveTest, SliceTableRoundTrips)
{
  SliceInfoTable const table = SampleTable();
  std::string const xml = SaveXml(table);
  ExpectInOrder(xml, {"<GeometricSliceMappings", "<AcquisitionMappings", "<GeometricSlices",
                      "<AcquiredSlices"});
  ExpectInOrder(xml, {"<SliceInfoAcquisitionNumber>", "<SliceInfoSliceNumberInAcq>",
                      "<SliceInfoGeometricSliceNumber>", "<SliceInfoSliceCorners",
                      "<SliceInfoSliceOrientation", "<SliceInfoAcquiredSliceCorners",
                      "<SliceInfoSliceShifts", "<SliceInfoFrequencyAxisScale>",
                      "<SliceInfoPhaseAxisScale>", "<SliceInfoSliceAxisScale>"});
  // Every slice record is held twice, but the shared objects are written once: three
  // distinct orientations, four prescribed corner sets.
  EXPECT_EQ(Count(xml, "<SliceInfoAcquisitionNumber>"), 8u);
  EXPECT_EQ(Count(xml, "<TType>"), 3u);
  EXPECT_EQ(Count(xml, "<SliceInfoAcquiredSliceCorners"), 8u);
  // Four prescribed corner sets written once each, eight acquired corner sets in full.
  EXPECT_EQ(Count(xml, "<UL"), 4u + 8u);

  SliceInfoTable fromXml;
  LoadXml(xml, fromXml);
  ExpectSameLookups(fromXml, table);
  // Entries of one geometric slice keep the order in which they were added.
  EXPECT_EQ(fromXml.AcquiredSliceInfo(1), SliceInfoTable::AcquiredSlice(1, 0));
  // Loaded objects are shared again as they were when written.
  EXPECT_EQ(&fromXml.SliceOrientation(1, 0), &fromXml.SliceOrientation(1, 1));

  SliceInfoTable fromBinary;
  LoadBinary(SaveBinary(table), fromBinary);
  ExpectSameLookups(fromBinary, table);
  EXPECT_EQ(&fromBinary.SliceOrientation(1, 0), &fromBinary.SliceOrientation(1, 1));
}

TEST(GeometryArchiveTest, SliceTableIsRegisteredUnderItsExportKey)
{
  // Looks up the type by its export key string and checks that the key resolves to
  // SliceInfoTable's own typeid record.
  boost::serialization::extended_type_info const* const registered =
      boost::serialization::extended_type_info::find("VoRecon::SliceInfoTable");
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(
      registered,
      &boost::serialization::singleton<
          boost::serialization::extended_type_info_typeid<SliceInfoTable>>::get_const_instance());

  // Through a pointer, as a holder of it would store it.
  boost::shared_ptr<SliceInfoTable> const table = boost::make_shared<SliceInfoTable>(SampleTable());
  // Loading into an empty shared_ptr makes the archive create the table from the class information
  // it recorded.
  boost::shared_ptr<SliceInfoTable> loaded;
  LoadXml(SaveXml(table), loaded);
  ASSERT_TRUE(loaded);
  ExpectSameLookups(*loaded, *table);
}

// A slice record as tables stored it before shifts and scales were kept (record version 0).
struct LegacySliceInfo
{
  // Has the same element names as the current record but lacks acquired corners, shifts and
  // scales; its class version stays at Boost's default of 0.
  unsigned int acquisitionNumber = 0;
  unsigned int sliceNumberInAcq = 0;
  unsigned int geometricSliceNumber = 0;
  boost::shared_ptr<SliceCorners> corners;
  boost::shared_ptr<SliceOrientation> orientation;

  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    archive& boost::serialization::make_nvp("SliceInfoAcquisitionNumber", acquisitionNumber);
    archive& boost::serialization::make_nvp("SliceInfoSliceNumberInAcq", sliceNumberInAcq);
    archive& boost::serialization::make_nvp("SliceInfoGeometricSliceNumber", geometricSliceNumber);
    archive& boost::serialization::make_nvp("SliceInfoSliceCorners", corners);
    archive& boost::serialization::make_nvp("SliceInfoSliceOrientation", orientation);
  }
};

// Four containers with the same names and order as the current table's top-level elements, so its
// archive is read as an older table.
struct LegacyTable
{
  std::multimap<unsigned int, LegacySliceInfo> geometric;
  std::map<unsigned int, std::map<unsigned int, LegacySliceInfo>> acquisitions;
  std::set<unsigned int> geometricSlices;
  std::map<unsigned int, std::set<unsigned int>> acquiredSlices;

  void Add(unsigned int a, unsigned int s, unsigned int g,
           boost::shared_ptr<SliceCorners> const& corners)
  {
    // One record is copied into both the geometric multimap and the acquisition map, so each
    // record is held twice, as in the current form.
    LegacySliceInfo info;
    info.acquisitionNumber = a;
    info.sliceNumberInAcq = s;
    info.geometricSliceNumber = g;
    info.corners = corners;
    // Each record gets its own orientation; Rotate270 is what ExpectLegacyDefaults checks after
    // loading.
    info.orientation = boost::make_shared<SliceOrientation>(VoRecon::Rotation::Rotate270,
                                                            VoRecon::Transpose::CodeMinus1, 3, -1);
    geometric.insert(std::make_pair(g, info));
    acquisitions[a][s] = info;
    geometricSlices.insert(g);
    acquiredSlices[a].insert(s);
  }

  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    archive& boost::serialization::make_nvp("GeometricSliceMappings", geometric);
    archive& boost::serialization::make_nvp("AcquisitionMappings", acquisitions);
    archive& boost::serialization::make_nvp("GeometricSlices", geometricSlices);
    archive& boost::serialization::make_nvp("AcquiredSlices", acquiredSlices);
  }
};

void ExpectLegacyDefaults(SliceInfoTable const& table, SliceCorners const& first,
                          SliceCorners const& second)
{
  // Missing fields load as defaults: acquired corners equal the prescribed corners, shifts are a
  // default Point3D, and every scale is 1.
  ASSERT_EQ(table.SliceCount(), 2u);
  EXPECT_EQ(table.SliceCorners(0u), first);
  EXPECT_EQ(table.AcquiredSliceCorners(0u), first);
  EXPECT_EQ(table.AcquiredSliceCorners(1u), second);
  EXPECT_EQ(table.SliceShifts(1u), Point3D());
  EXPECT_EQ(table.FrequencyAxisScale(1u), 1.0f);
  EXPECT_EQ(table.PhaseAxisScale(0u), 1.0f);
  EXPECT_EQ(table.SliceAxisScale(0, 1), 1.0f);
  EXPECT_EQ(table.SliceOrientation(1u).RotationType(), VoRecon::Rotation::Rotate270);
}

TEST(GeometryArchiveTest, OlderSliceRecordsLoadAsUnshiftedAndUnscaled)
{
  SliceCorners const first(Mm(0.1f, 0.2f, 0.3f), Mm(100.0f, 0.2f, 0.3f), Mm(0.1f, 50.0f, 0.3f));
  SliceCorners const second(Mm(0.0f, 0.0f, 5.0f), Mm(100.0f, 0.0f, 5.0f), Mm(0.0f, 50.0f, 5.0f));
  LegacyTable legacy;
  legacy.Add(0, 0, 0, boost::make_shared<SliceCorners>(first));
  legacy.Add(0, 1, 1, boost::make_shared<SliceCorners>(second));

  std::string const xml = SaveXml(legacy);
  // Confirms that the older archive really lacks shifts, so the defaults must come from loading.
  ASSERT_EQ(xml.find("<SliceInfoSliceShifts"), std::string::npos);
  SliceInfoTable fromXml;
  LoadXml(xml, fromXml);
  ExpectLegacyDefaults(fromXml, first, second);

  SliceInfoTable fromBinary;
  LoadBinary(SaveBinary(legacy), fromBinary);
  ExpectLegacyDefaults(fromBinary, first, second);
}

TEST(GeometryArchiveTest, RecordWithoutItsObjectsIsRefused)
{
  LegacyTable legacy;
  // A record whose corners pointer is null makes loading throw ExceptionBase.
  legacy.Add(0, 0, 0, boost::shared_ptr<SliceCorners>());
  SliceInfoTable table;
  EXPECT_THROW(LoadXml(SaveXml(legacy), table), VoSystem::ExceptionBase);

  // An acquisition listed without slices.
  LegacyTable empty;
  // operator[] adds acquisition 0 with an empty slice map and nothing in the other containers, and
  // loading refuses it.
  empty.acquisitions[0];
  EXPECT_THROW(LoadBinary(SaveBinary(empty), table), VoSystem::ExceptionBase);
}

}  // namespace
