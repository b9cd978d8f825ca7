// The archive forms of the download data and of the realtime update: the current version
// written and read back (also through a base pointer, as a scan archive holds them), and the
// older versions read and converted.

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/version.hpp>
#include <gtest/gtest.h>

#include "Legacy/CttEntryOldLayouts.h"
#include "Legacy/LegacyException.h"
#include "Legacy/PfileTestSupport.h"
#include "Legacy/RvDownloadData.h"
#include "Legacy/RvRealtimeUpdate.h"
#include "support/BinaryRoundTrip.h"
#include "support/ChildProcess.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/XmlRoundTrip.h"

namespace
{

using boost::serialization::make_nvp;
using VoRecon::Legacy::RvDownloadData;
using VoRecon::Legacy::RvRealtimeUpdate;
using VoSystem::ByteBuffer;

// Runs RegisterLegacySerialization during static initialization, before any test body; the
// round-trip tests assert the result so that a failed registration shows up there and not as an
// archive error when a derived object goes through its base pointer.
bool const registered = VoRecon::Legacy::RegisterLegacySerialization();

// Returns size bytes all set to fill; the older-version tests give each section its own fill byte,
// so a section that lands in the wrong place shows up in the byte comparisons.
ByteBuffer ArchiveFilled(unsigned long size, unsigned char fill)
{
  ByteBuffer buffer(size);
  std::memset(buffer.Data(), fill, size);
  return buffer;
}

// A buffer whose first four bytes are a revision.
ByteBuffer WithRevision(unsigned long size, float revision, unsigned char fill = 0)
{
  ByteBuffer buffer = ArchiveFilled(size, fill);
  // Copies the float's bytes in host order over the first four bytes, so size must be at least 4;
  // WithRevision(213684, 26.002f), for example, is a 26.002 header whose other bytes hold fill.
  std::memcpy(buffer.Data(), &revision, sizeof(revision));
  return buffer;
}

// Builds a scan from a pool header whose bytes follow a position-dependent pattern instead of
// zeros, then sets revision 27.0 and a ready-packet status of 255, so the byte comparisons after a
// round trip cannot pass because both sides are empty.
boost::shared_ptr<RvDownloadData> ArchiveScan()
{
  std::vector<unsigned char> bytes(sizeof(_POOL_HEADER), 0);
  // The header is a view of the vector's storage: the pattern is written through bytes, and the
  // revision must be set after the loop or the pattern would overwrite it.
  _POOL_HEADER& header = *reinterpret_cast<_POOL_HEADER*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size(); ++i)
  {
    bytes[i] = static_cast<unsigned char>(i * 7 % 253);
  }
  header.rdb_hdr_rec.rdb_hdr_rdbm_rev = 27.0f;
  auto data = boost::make_shared<RvDownloadData>();
  data->Initialize(header);
  data->ReadyPacket().hdr.status = 255;
  return data;
}

// Copies size bytes starting at first into a vector, so that raw structures can be compared with
// ==.
std::vector<unsigned char> Bytes(void const* first, std::size_t size)
{
  unsigned char const* begin = static_cast<unsigned char const*>(first);
  return std::vector<unsigned char>(begin, begin + size);
}

TEST(DownloadDataArchive, SavedAndLoadedBackThroughTheBasePointer)
{
  ASSERT_TRUE(registered);
  boost::shared_ptr<RvDownloadData> const scan = ArchiveScan();
  // Holding the scan as a DownloadData pointer makes the archive record the derived class, which
  // the XML check below finds by name, and lets a load into a base pointer rebuild an
  // RvDownloadData.
  boost::shared_ptr<VoRecon::DownloadData> const base = scan;
  for (bool xml : {true, false})
  {
    SCOPED_TRACE(xml ? "XML" : "binary");
    std::string const text = xml ? VoTest::SaveXml(base, "DownloadData")
                                 : VoTest::Save<boost::archive::binary_oarchive>(base);
    boost::shared_ptr<VoRecon::DownloadData> loaded;
    if (xml)
    {
      VoTest::LoadXml(text, loaded, "DownloadData");
      EXPECT_NE(std::string::npos, text.find("VoRecon::Legacy::RvDownloadData"));
      EXPECT_NE(std::string::npos, text.find("<ReadyPacketBuffer"));
      EXPECT_NE(std::string::npos, text.find("<PoolHeaderBuffer"));
    }
    else
    {
      // The binary text is written by boost's binary_oarchive and read by
      // VoSystem::BinaryInputArchive, so the two must agree on the format.
      VoTest::Load<VoSystem::BinaryInputArchive>(text, loaded);
    }
    // A null result means the loaded object is not an RvDownloadData; the ASSERT leaves the test
    // before the dereferences below.
    auto const restored = boost::dynamic_pointer_cast<RvDownloadData>(loaded);
    ASSERT_TRUE(restored != nullptr);
    EXPECT_TRUE(Bytes(&restored->PoolHeader(), sizeof(_POOL_HEADER)) ==
                Bytes(&scan->PoolHeader(), sizeof(_POOL_HEADER)));
    // Only the first 80 bytes of the ready packet are compared, the size its archived buffer has
    // in the Python test.
    EXPECT_TRUE(Bytes(&restored->ReadyPacket(), 80) == Bytes(&scan->ReadyPacket(), 80));
    EXPECT_EQ(27.0f, restored->OriginalHeaderRevision());
    EXPECT_EQ("Reference Scan", restored->ScanType());
  }
}

// An outside reader: the XML entry's header decodes to the 27.0 layout.
TEST(DownloadDataArchive, PythonReadsTheXmlForm)
{
  VoTest::TempDirectory directory;
  boost::shared_ptr<VoRecon::DownloadData> const base = ArchiveScan();
  std::string const path = directory.File("DownloadData.xml");
  VoTest::WriteFile(path, VoTest::SaveXml(base, "DownloadData"));
  // The script finds the DownloadData element, then its px child, which holds the pointed-to
  // object in boost's XML form of a shared pointer; for each buffer it base64-decodes the Data
  // text with whitespace removed and prints the name, the stated Size, the decoded length and the
  // first four bytes read as a little-endian float.
  VoTest::ProcessResult const result = VoTest::RunPython(
      "import sys, base64, struct, xml.etree.ElementTree as ET\n"
      "d = ET.parse(sys.argv[1]).getroot().find('DownloadData').find('px')\n"
      "for name in ('ReadyPacketBuffer', 'PoolHeaderBuffer'):\n"
      "    b = d.find(name)\n"
      "    raw = base64.b64decode(''.join(b.find('Data').text.split()))\n"
      "    print(name, b.find('Size').text, len(raw), struct.unpack('<f', raw[:4])[0])\n",
      {path});
  // On a nonzero exit the script's output is shown with the failure.
  ASSERT_EQ(0, result.exitCode) << result.output;
  std::istringstream lines(result.output);
  std::string name;
  long size = 0, decoded = 0;
  double first = 0;
  lines >> name >> size >> decoded >> first;
  EXPECT_EQ("ReadyPacketBuffer", name);
  EXPECT_EQ(80, size);
  EXPECT_EQ(80, decoded);
  lines >> name >> size >> decoded >> first;
  EXPECT_EQ("PoolHeaderBuffer", name);
  // 219828 bytes is the 27.0 pool header size; its first float is the revision ArchiveScan set,
  // and 27.0 converts to double exactly, so the equality holds.
  EXPECT_EQ(219828, size);
  EXPECT_EQ(219828, decoded);
  EXPECT_EQ(27.0, first);
}

// The forms written by earlier versions, made here with the same element sequence.
struct EmptyBase
{
  // Serializes nothing, so each Base element of the old forms holds only what the archive itself
  // records for a class.
  template <class Archive>
  void serialize(Archive&, unsigned int)
  {
  }
};

// The version-0 sequence: the raw header first, a per-pass buffer after it and no tools section;
// the loader reads the elements in this order, so the fields must not be reordered.
struct DownloadDataVersion0
{
  EmptyBase base;
  ByteBuffer raw, perPass, acq, ready, prescan, exam, series, image, grad;
  template <class Archive>
  void serialize(Archive& a, unsigned int)
  {
    a& make_nvp("Base", base);
    a& make_nvp("RawHeaderBuffer", raw);
    a& make_nvp("PerPassDataBuffer", perPass);
    a& make_nvp("DataAcqTableBuffer", acq);
    a& make_nvp("ReadyPacketBuffer", ready);
    a& make_nvp("PrescanHeaderBuffer", prescan);
    a& make_nvp("ExamDataBuffer", exam);
    a& make_nvp("SeriesDataBuffer", series);
    a& make_nvp("ImageDataBuffer", image);
    a& make_nvp("GradDataHeaderBuffer", grad);
  }
};

// Version 1 moves the ready packet to the front, drops the per-pass buffer and adds a tools buffer
// after the acquisition table.
struct DownloadDataVersion1
{
  EmptyBase base;
  ByteBuffer ready, raw, acq, tools, prescan, exam, series, image, grad;
  template <class Archive>
  void serialize(Archive& a, unsigned int)
  {
    a& make_nvp("Base", base);
    a& make_nvp("ReadyPacketBuffer", ready);
    a& make_nvp("RawHeaderBuffer", raw);
    a& make_nvp("DataAcqTableBuffer", acq);
    a& make_nvp("ToolsDataBuffer", tools);
    a& make_nvp("PrescanHeaderBuffer", prescan);
    a& make_nvp("ExamDataBuffer", exam);
    a& make_nvp("SeriesDataBuffer", series);
    a& make_nvp("ImageDataBuffer", image);
    a& make_nvp("GradDataHeaderBuffer", grad);
  }
};

struct DownloadDataVersion2
{
  EmptyBase base;
  ByteBuffer ready, header;
  template <class Archive>
  void serialize(Archive& a, unsigned int)
  {
    a& make_nvp("Base", base);
    a& make_nvp("ReadyPacketBuffer", ready);
    a& make_nvp("PoolHeaderBuffer", header);
  }
};

// Each section gets its own fill byte; the raw header carries the revision, 24.0 unless one is
// given, in its first four bytes.
DownloadDataVersion1 Version1(float revision = 24.0f)
{
  DownloadDataVersion1 v;
  v.ready = ArchiveFilled(80, 0x11);
  v.raw = WithRevision(4096, revision, 0x22);
  // The coil entries of the 24.0 record: one configuration of four physical channels.
  for (int e = 0; e < 4; ++e)
  {
    VoRecon::Legacy::Details::CTTEntry_Rev_24_0 entry;
    // Copying the entry out and back at 1696 + 236 × e avoids reading a struct through a pointer
    // into the byte buffer at an offset that need not suit its alignment.
    std::memcpy(&entry, v.raw.Data() + 1696 + 236 * e, sizeof(entry));
    for (short c = 0; c < 32; ++c)
    {
      // Entry 0 lists physical channels 1 to 4 and every other slot of every entry is -1, so the
      // coil table holds one configuration instead of 0x22 fill values.
      entry.physicalChannels[c] = e == 0 && c < 4 ? static_cast<short>(c + 1) : -1;
    }
    std::memcpy(v.raw.Data() + 1696 + 236 * e, &entry, sizeof(entry));
  }
  v.acq = ArchiveFilled(98304, 0x33);
  v.tools = ArchiveFilled(2048, 0x44);
  v.prescan = ArchiveFilled(1500, 0x55);
  v.exam = ArchiveFilled(1960, 0x66);
  v.series = ArchiveFilled(2560, 0x77);
  v.image = ArchiveFilled(2448, 0x88);
  v.grad = ArchiveFilled(7488, 0x99);
  return v;
}

// Writes the old struct as XML under its BOOST_CLASS_VERSION and reads that text into an
// RvDownloadData, whose load then sees the old class version.
template <class Old>
void LoadOld(Old const& old, RvDownloadData& loaded)
{
  VoTest::LoadXml(VoTest::SaveXml(old), loaded);
}

// Loads into a throwaway object and returns the message of the ReconException the load raises.
template <class Old>
std::string LoadError(Old const& old)
{
  RvDownloadData loaded;
  return VoTest::MessageOf<VoTest::ReconException>([&] { LoadOld(old, loaded); });
}

// After loading, the header's record states 27.0 while OriginalHeaderRevision keeps the revision
// the archive held.
void ExpectCurrent(RvDownloadData const& loaded, float original)
{
  EXPECT_EQ(27.0f, loaded.RawHeader().rdb_hdr_rdbm_rev);
  EXPECT_EQ(original, loaded.OriginalHeaderRevision());
}

}  // namespace

// These stand at global scope because the macro specializes a boost::serialization template; each
// number is the class version its old form records in the archive.
BOOST_CLASS_VERSION(DownloadDataVersion0, 0)
BOOST_CLASS_VERSION(DownloadDataVersion1, 1)
BOOST_CLASS_VERSION(DownloadDataVersion2, 2)

namespace
{

TEST(DownloadDataArchive, OlderRevisionInTheCurrentVersionIsUpgraded)
{
  DownloadDataVersion2 v;
  v.ready = ArchiveFilled(80, 0x11);
  // 213684 bytes is the 26.002 pool header size: in the current version's form the buffer is a
  // whole header of an older revision.
  v.header = WithRevision(213684, 26.002f);
  RvDownloadData loaded;
  LoadOld(v, loaded);
  ExpectCurrent(loaded, 26.002f);
  EXPECT_EQ(0x11, reinterpret_cast<unsigned char const*>(&loaded.ReadyPacket())[79]);

  // The same revision with 684 bytes fewer is refused, and the message names both sizes.
  v.header = WithRevision(213000, 26.002f);
  EXPECT_EQ(
      "Recon error occurred: Failed to update PoolHeader: expected buffer size 213684, "
      "actual buffer size 213000.",
      LoadError(v));
}

TEST(DownloadDataArchive, Version1SectionsAreAssembledAndUpgraded)
{
  RvDownloadData loaded;
  LoadOld(Version1(), loaded);
  ExpectCurrent(loaded, 24.0f);
  EXPECT_EQ(0x11, loaded.ReadyPacket().hdr.rev);

  DownloadDataVersion1 noTools = Version1();
  // An empty tools buffer is accepted, and the tools data then reads as 2048 zero bytes.
  noTools.tools = ByteBuffer();
  RvDownloadData withoutTools;
  LoadOld(noTools, withoutTools);
  ExpectCurrent(withoutTools, 24.0f);
  std::vector<unsigned char> const tools = Bytes(&withoutTools.ToolsData(), 2048);
  EXPECT_TRUE(tools == std::vector<unsigned char>(2048, 0));

  DownloadDataVersion1 shortTools = Version1();
  // One byte short of 2048 is refused with a LegacyException, unlike an empty buffer.
  shortTools.tools = ArchiveFilled(2047, 0x44);
  RvDownloadData failed;
  EXPECT_THROW(LoadOld(shortTools, failed), VoRecon::Legacy::LegacyException);

  // The assembled header has the 24.0 size, whatever revision its record states.
  EXPECT_EQ(
      "Recon error occurred: Failed to update PoolHeader: expected buffer size 166172, "
      "actual buffer size 157276.",
      LoadError(Version1(25.001f)));
}

TEST(DownloadDataArchive, Version1SectionsReachTheirCurrentPlaces)
{
  // ConversionStepsLanded decides at run time whether this test runs; when it is false the test is
  // skipped, not failed.
  if (!VoTest::ConversionStepsLanded())
  {
    GTEST_SKIP() << "the conversion steps from older revisions carry no fields yet";
  }
  RvDownloadData loaded;
  LoadOld(Version1(), loaded);
  EXPECT_TRUE(Bytes(&loaded.ToolsData(), 2048) == std::vector<unsigned char>(2048, 0x44));
  EXPECT_TRUE(Bytes(&loaded.ExamData(), 1960) == std::vector<unsigned char>(1960, 0x66));
}

TEST(DownloadDataArchive, Version0HasNoToolsAndDropsThePerPassTable)
{
  DownloadDataVersion1 const v1 = Version1();
  DownloadDataVersion0 v0;
  v0.raw = v1.raw;
  v0.perPass = ArchiveFilled(123, 0xEE);
  v0.acq = v1.acq;
  v0.ready = v1.ready;
  v0.prescan = v1.prescan;
  v0.exam = v1.exam;
  v0.series = v1.series;
  v0.image = v1.image;
  v0.grad = v1.grad;
  RvDownloadData loaded;
  LoadOld(v0, loaded);
  ExpectCurrent(loaded, 24.0f);
  EXPECT_TRUE(Bytes(&loaded.ToolsData(), 2048) == std::vector<unsigned char>(2048, 0));
}

TEST(DownloadDataArchive, ReadyPacketOfAnotherSizeIsRefused)
{
  DownloadDataVersion2 v;
  v.ready = ArchiveFilled(79, 0x11);
  v.header = WithRevision(219828, 27.0f);
  RvDownloadData loaded;
  // The pool header is captured before the failing load, so the check below can show that the
  // refused load left it untouched.
  std::vector<unsigned char> const before = Bytes(&loaded.PoolHeader(), sizeof(_POOL_HEADER));
  std::string const error =
      VoTest::MessageOf<VoRecon::Legacy::LegacyException>([&] { LoadOld(v, loaded); });
  EXPECT_NE(std::string::npos, error.find("ready packet of 79 bytes")) << error;
  EXPECT_TRUE(before == Bytes(&loaded.PoolHeader(), sizeof(_POOL_HEADER)));
}

_RSP_RECN_STRUCTURE ArchivePacket(unsigned char fill)
{
  // Every byte takes the fill, so any four-byte field, such as auto_nex_count, reads 0x21212121
  // for a fill of 0x21.
  _RSP_RECN_STRUCTURE packet;
  std::memset(static_cast<void*>(&packet), fill, sizeof(packet));
  return packet;
}

TEST(RealtimeUpdate, KeepsItsOwnCopyOfThePacket)
{
  _RSP_RECN_STRUCTURE packet = ArchivePacket(0x21);
  RvRealtimeUpdate const update(17, packet);
  // Changing the caller's packet after construction must not reach the update, as the 0x21212121
  // check below shows.
  packet.auto_nex_count = 5;
  EXPECT_EQ(17u, update.SnapshotID());
  ASSERT_TRUE(update.Packet() != nullptr);
  EXPECT_EQ(0x21212121, update.Packet()->auto_nex_count);
  EXPECT_EQ(576u, update.PacketBytes().Size());
}

TEST(RealtimeUpdate, CurrentFormRoundTrips)
{
  boost::shared_ptr<VoRecon::Control::RealtimeUpdate> const base =
      boost::make_shared<RvRealtimeUpdate>(9, ArchivePacket(0x42));
  for (bool xml : {true, false})
  {
    SCOPED_TRACE(xml ? "XML" : "binary");
    boost::shared_ptr<VoRecon::Control::RealtimeUpdate> loaded;
    if (xml)
    {
      std::string const text = VoTest::SaveXml(base);
      EXPECT_NE(std::string::npos, text.find("VoRecon::Legacy::RvRealtimeUpdate"));
      EXPECT_NE(std::string::npos, text.find("<RvStruct"));
      VoTest::LoadXml(text, loaded);
    }
    else
    {
      VoTest::Load<VoSystem::BinaryInputArchive>(
          VoTest::Save<boost::archive::binary_oarchive>(base), loaded);
    }
    auto const restored = boost::dynamic_pointer_cast<RvRealtimeUpdate>(loaded);
    ASSERT_TRUE(restored != nullptr);
    EXPECT_EQ(9u, restored->SnapshotID());
    ASSERT_TRUE(restored->Packet() != nullptr);
    EXPECT_TRUE(Bytes(restored->Packet(), 576) == std::vector<unsigned char>(576, 0x42));
  }
  // A default update has no packet: it saves an empty buffer and, after loading, still reports
  // size 0 and a null Packet.
  RvRealtimeUpdate empty;
  VoTest::LoadXml(VoTest::SaveXml(RvRealtimeUpdate()), empty);
  EXPECT_EQ(0u, empty.PacketBytes().Size());
  EXPECT_TRUE(empty.Packet() == nullptr);
}

// The version-0 form: the realtime base ("Base" with its own empty "Base", "SnapshotID"), then
// a 568-byte packet.
struct RealtimeBase
{
  EmptyBase base;
  unsigned int snapshot = 0;
  template <class Archive>
  void serialize(Archive& a, unsigned int)
  {
    a& make_nvp("Base", base);
    a& make_nvp("SnapshotID", snapshot);
  }
};

struct RealtimeVersion0
{
  RealtimeBase base;
  ByteBuffer packet;
  template <class Archive>
  void serialize(Archive& a, unsigned int)
  {
    a& make_nvp("Base", base);
    a& make_nvp("RvStruct", packet);
  }
};

}  // namespace

BOOST_CLASS_VERSION(RealtimeVersion0, 0)

namespace
{

TEST(RealtimeUpdate, Version0PacketIsWidened)
{
  RealtimeVersion0 old;
  old.base.snapshot = 4;
  // The 568 bytes become the first 568 of the 576 loaded bytes, and the last 8 must be zero.
  old.packet = ArchiveFilled(568, 0x33);
  RvRealtimeUpdate loaded;
  VoTest::LoadXml(VoTest::SaveXml(old), loaded);
  EXPECT_EQ(4u, loaded.SnapshotID());
  ASSERT_EQ(576u, loaded.PacketBytes().Size());
  std::vector<unsigned char> expected(576, 0x33);
  std::fill(expected.begin() + 568, expected.end(), 0);
  EXPECT_TRUE(Bytes(loaded.Packet(), 576) == expected);

  old.packet = ArchiveFilled(500, 0x33);
  RvRealtimeUpdate refused;
  // A 500-byte packet is refused with a LegacyException, and the object keeps a null Packet.
  EXPECT_THROW(VoTest::LoadXml(VoTest::SaveXml(old), refused), VoRecon::Legacy::LegacyException);
  EXPECT_TRUE(refused.Packet() == nullptr);

  ByteBuffer current = ArchiveFilled(576, 0x01);
  // Called directly with version 1 on a 576-byte buffer, the upgrade leaves the size at 576.
  RvRealtimeUpdate::UpgradeRSPPacket(current, 1);
  EXPECT_EQ(576u, current.Size());
}

}  // namespace
