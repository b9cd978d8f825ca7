// The download data of this scanner generation in a scan archive: written with the prep data,
// read back as the concrete class the application casts it to, with the header built from it
// and the side files restored below the exam-data directory.
#include <cstring>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Common/ArchiveHeader.h"
#include "Common/Path.h"
#include "Common/PrepData.h"
#include "Common/ScanArchive.h"
#include "Common/SystemID.h"
#include "Legacy/RvDownloadData.h"
#include "support/ChildProcess.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

using VoRecon::Legacy::RvDownloadData;
namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

// The registration runs during static initialisation, before any test body; the test asserts its
// result first, so a failed registration stops the test before an archive is written.
bool const scanArchiveRegistered = VoRecon::Legacy::RegisterLegacySerialization();

// Download data whose pool header is mostly a byte pattern, so the round trip compares real
// content, with the four fields the archive header reads set to known values.
boost::shared_ptr<RvDownloadData> ScanArchiveScan()
{
  std::vector<unsigned char> bytes(sizeof(_POOL_HEADER), 0);
  _POOL_HEADER& header = *reinterpret_cast<_POOL_HEADER*>(bytes.data());
  // The fill must come before the field writes, because the header aliases the same bytes: byte 1
  // holds 11, and byte 23 holds 253 % 251 = 2.
  for (std::size_t i = 0; i < bytes.size(); ++i)
  {
    bytes[i] = static_cast<unsigned char>(i * 11 % 251);
  }
  header.rdb_hdr_rec.rdb_hdr_rdbm_rev = 27.0f;
  header.rdb_hdr_rec.rdb_hdr_scan_seq = 3;
  header.rdb_hdr_exam.ex_no = 4321;
  header.rdb_hdr_series.se_no = 6;
  boost::shared_ptr<RvDownloadData> const data = boost::make_shared<RvDownloadData>();
  data->Initialize(header);
  return data;
}

TEST(ScanArchiveDownloadDataTest, WrittenAndReadBackAsTheConcreteClass)
{
  ASSERT_TRUE(scanArchiveRegistered);
  VoTest::TempDirectory directory;
  fs::path const path = directory / "ScanArchive_Rv_20240305_070809123.h5";
  ASSERT_TRUE(VoRecon::ScanArchive::IsArchiveFilePath(path));
  // The side file sits under site/4321 but is saved under the relative name 4321/..., so its
  // restored copy lands at directory/4321/..., where the read below cannot find the source
  // instead.
  fs::path const calibration = directory / "site" / "4321" / "Parax-Coil7-Repetition0002.h5";
  VoTest::WriteFile(calibration, "parax calibration");

  boost::shared_ptr<RvDownloadData> const scan = ScanArchiveScan();
  {
    VoRecon::ScanArchive archive(path, VoSystem::Archive::Mode::Create);
    archive.Enable();
    archive.SavePrepData(VoRecon::PrepData(
        scan, pt::ptime(boost::gregorian::date(2024, 3, 5), pt::hours(7)), pt::hours(0),
        VoRecon::SystemID("Site", "Suite", "Host", "UID", "Label", "Icn")));
    archive.SaveFile(calibration, calibration, VoRecon::Path::InputExamDataKey(),
                     "4321/Parax-Coil7-Repetition0002.h5", VoSystem::Archive::Type::Binary);
    ASSERT_TRUE(archive.IsEnabled());
    archive.Close();
  }

  // As the application reads it: the archive's directory becomes the exam-data directory.
  boost::shared_ptr<VoRecon::ScanArchive> const archive =
      VoRecon::ScanArchive::Create(path, VoSystem::Archive::Mode::Load);
  ASSERT_TRUE(archive->IsEnabled());
  boost::shared_ptr<RvDownloadData> const loaded =
      boost::dynamic_pointer_cast<RvDownloadData>(archive->LoadDownloadData());
  ASSERT_TRUE(loaded);
  // The whole pool header is compared byte by byte, so every pattern byte must survive the round
  // trip, not only the four set fields.
  EXPECT_EQ(0, std::memcmp(&loaded->PoolHeader(), &scan->PoolHeader(), sizeof(_POOL_HEADER)));
  EXPECT_EQ(4321, loaded->ExamNumber());

  // The header's numbers come from the fields set in ScanArchiveScan: exam 4321, series 6,
  // sequence 3.
  boost::shared_ptr<VoRecon::ArchiveHeader> const header = archive->LoadHeader();
  EXPECT_EQ("ScanArchive", header->ArchiveType());
  EXPECT_EQ(4321u, header->ExamNumber());
  EXPECT_EQ(6u, header->SeriesNumber());
  EXPECT_EQ(3u, header->SequenceNumber());
  EXPECT_EQ(scan->ScanType(), header->ScanType());
  EXPECT_EQ(*header, *archive->LoadOriginalHeader());

  // Saved files are restored relative to the exam-data directory, so it must point at the
  // archive's directory before LoadSavedFiles runs.
  VoRecon::Path::InputExamData(archive->Path().parent_path(), VoSystem::SetPathOption::NoCheck);
  archive->LoadSavedFiles();
  EXPECT_EQ("parax calibration",
            VoTest::ReadFile(directory / "4321" / "Parax-Coil7-Repetition0002.h5"));

  // An outside reader finds the concrete class's export key and the header's numbers.
  VoTest::ProcessResult const result = VoTest::RunPython(
      "import sys, h5py\n"
      "with h5py.File(sys.argv[1], 'r') as f:\n"
      "    print('class_name=\"VoRecon::Legacy::RvDownloadData\"' in "
      "f['DownloadData.xml'][0].decode())\n"
      "    print('<ExamNumber>4321</ExamNumber>' in f['Header.xml'][0].decode())\n",
      {path.string()});
  // Python prints one True or False per check, each on its own line.
  EXPECT_EQ("True\nTrue\n", result.output);
}

}  // namespace
