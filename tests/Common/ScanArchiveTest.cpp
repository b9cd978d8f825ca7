// The archive file and the scan archive: file names, archives written by the system and read
// back (download data, headers, acquisition stream, saved files restored), the "Disabling!"
// rule of writes, replacing entries, anonymization, the switches, and archives made by an
// outside writer (h5py) with missing entries, wrong versions, broken documents and restore
// paths that would leave their directories.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/AcquisitionStorage.h"
#include "Common/AnonymizationPolicy.h"
#include "Common/Archive.h"
#include "Common/ArchiveDocuments.h"
#include "Common/ArchiveHeader.h"
#include "Common/ArchiveTestKinds.h"
#include "Common/Path.h"
#include "Common/PrepData.h"
#include "Common/ScanArchive.h"
#include "Common/SystemID.h"
#include "System/Archive/H5Archive.h"
#include "System/Exceptions/ExceptionBase.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ByteBuffer.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/ResourceLimits.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"
#include "support/TextChecks.h"

namespace
{

using ::testing::Contains;
using ::testing::HasSubstr;
using VoRecon::ArchiveHeader;
using VoRecon::ScanArchive;
using VoTest::ErrorOf;
using VoTest::ListTree;
using VoTest::ReadFile;
using VoTest::ReconException;
using VoTest::RunPython;
using VoTest::TestDownloadData;
using VoTest::TestStorage;
using VoTest::WriteFile;
namespace fs = boost::filesystem;
namespace pt = boost::posix_time;
// The open modes used below: Create writes a new file, Load reads one, and Update changes an
// existing one.
typedef VoSystem::Archive::Mode Mode;
typedef VoSystem::Archive::Type Type;
typedef VoSystem::ExceptionBase SystemError;
typedef std::vector<std::string> Names;

// The note is a field of the test download data that the tests use to tell which of several saved
// documents was read back; the exam number defaults to 1234, which also names the exams/1234
// entries.
boost::shared_ptr<TestDownloadData> Download(std::string const& note, std::int64_t exam = 1234)
{
  boost::shared_ptr<TestDownloadData> const data =
      boost::make_shared<TestDownloadData>("1.2.840.7", exam, 5, 17, "Diffusion");
  data->myNote = note;
  return data;
}

// Six fixed identity strings; the anonymization test expects the first four to be cleared and the
// software label and ICN type to be kept.
VoRecon::SystemID ArchiveIdentity()
{
  return VoRecon::SystemID("Hospital", "Suite", "Host", "UID", "Label", "Icn");
}

// The times are fixed, so two headers built from the same download data compare equal;
// WrittenArchiveIsReadBack depends on this. Leaving out the original gives an empty pointer.
VoRecon::PrepData ArchivePrep(boost::shared_ptr<TestDownloadData const> const& data,
                              boost::shared_ptr<ArchiveHeader const> const& original =
                                  boost::shared_ptr<ArchiveHeader const>())
{
  return VoRecon::PrepData(data, pt::ptime(boost::gregorian::date(2024, 3, 5), pt::hours(7)),
                           pt::hours(1), ArchiveIdentity(), original);
}

// Loads the raw bytes of an entry and views them as text, so that entries such as Header.xml and
// OriginalHeader.xml can be compared byte for byte.
std::string EntryText(VoRecon::Archive& archive, fs::path const& key)
{
  VoSystem::ByteBuffer buffer;
  archive.Load(key, buffer);
  return std::string(reinterpret_cast<char const*>(buffer.Data()), buffer.Size());
}

// As<TestDownloadData> reaches the concrete test type, whose note shows which save was kept.
std::string NoteOf(boost::shared_ptr<VoRecon::DownloadData> const& data)
{
  return data->As<TestDownloadData>().myNote;
}

// The dynamic_cast checks that loading rebuilt the concrete TestStorage class. On a mismatch it
// records a failure and returns 0, so the caller's count comparison fails instead of dereferencing
// null.
unsigned int SegmentsOf(boost::shared_ptr<VoRecon::AcquisitionStorage> const& storage)
{
  TestStorage const* const test = dynamic_cast<TestStorage const*>(storage.get());
  EXPECT_NE(nullptr, test);
  return test != nullptr ? test->mySegments : 0;
}

// The tests search these bodies for the "Disabling!" messages the archive traces when it switches
// itself off.
std::vector<std::string> ArchiveTraceSince(VoTest::TraceCapture const& capture)
{
  return capture.Bodies();
}

// Writes an HDF5 file as an outside writer would: the version attribute (unless "none"), then
// each item "text|key|file" (one fixed-length string) or "bytes|key|file" (unsigned bytes)
// with the content of the file.
char const* const CraftArchive = R"PY(
import sys, h5py, numpy as np
path, version = sys.argv[1], sys.argv[2]
with h5py.File(path, "w") as f:
    if version != "none":
        f.attrs["H5ArchiveVersion"] = np.array([int(version)], "uint32")
    for item in sys.argv[3:]:
        kind, key, source = item.split("|")
        data = open(source, "rb").read()
        if kind == "text":
            f.create_dataset(key, data=np.array([data], "S%d" % len(data)))
        else:
            f.create_dataset(key, data=np.frombuffer(data, "uint8"))
)PY";

// Each test gets its own temporary directory. The exam-data path key points inside it, so restored
// files land there, and outside_ is a sibling directory where any restore that escaped would show
// up.
class ScanArchiveTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // NoCheck because the directory does not exist yet; the expected listings show it being filled
    // by LoadSavedFiles.
    VoRecon::Path::InputExamData(examData_, VoSystem::SetPathOption::NoCheck);
    // Created up front so that an empty listing of it is a meaningful check after every restore.
    fs::create_directories(outside_);
  }

  // The name starts with ScanArchive and ends in .h5, as IsArchiveFilePath requires.
  fs::path ArchivePath() const { return dir_ / "ScanArchive_test.h5"; }

  fs::path Source(std::string const& name, std::string const& content) const
  {
    fs::path const path = dir_ / "sources" / name;
    WriteFile(path, content);
    return path;
  }

  // A file for an item of the outside writer.
  std::string Item(char const* kind, std::string const& key, std::string const& content)
  {
    // The counter gives each item its own content file, so several items in one crafted archive do
    // not overwrite each other's content.
    fs::path const file = dir_ / "items" / std::to_string(items_++);
    WriteFile(file, content);
    // The script splits on "|", so neither the key nor the file path may contain that character.
    return std::string(kind) + "|" + key + "|" + file.string();
  }

  void Craft(fs::path const& path, std::string const& version, std::vector<std::string> items)
  {
    // The archive path and version go first so that they become sys.argv[1] and sys.argv[2] of the
    // script.
    items.insert(items.begin(), {path.string(), version});
    VoTest::ProcessResult const made = RunPython(CraftArchive, items);
    // An ASSERT in a void helper only leaves Craft; callers carry on, and the script's output is
    // printed with the failure.
    ASSERT_EQ(0, made.exitCode) << made.output;
  }

  // The list of saved files as the system writes it, for one exam-data file saved under the
  // entry "exams/1234/Parax-Coil7-Repetition0000.h5" with the given key and restore path.
  std::string SavedFileList(std::string const& key, std::string const& restorePath)
  {
    // A real archive is written so that the list has exactly the format the system produces; only
    // its Path element is then swapped.
    fs::path const path = dir_ / "list-source.h5";
    {
      // The inner scope closes the writing archive before the same file is reopened for loading.
      VoSystem::H5Archive archive(path, Mode::Create, 0, true);
      archive.Save(Source("calibration", "calibration bytes"),
                   "/exams/1234/Parax-Coil7-Repetition0000.h5", key,
                   "1234/Parax-Coil7-Repetition0000.h5", Type::Binary);
    }
    VoSystem::H5Archive archive(path, Mode::Load, 0, true);
    VoSystem::ByteBuffer buffer;
    // The list entry's name comes from DiskArchive::ArchivedFileListEntry; the crafted archives
    // below store it as ArchiveMetaData/ArchivedFiles.xml.
    archive.Load(VoSystem::DiskArchive::ArchivedFileListEntry(), buffer);
    std::string list(reinterpret_cast<char const*>(buffer.Data()), buffer.Size());
    std::string const written = "<Path>1234/Parax-Coil7-Repetition0000.h5</Path>";
    // If the written Path element is not found, find gives npos and replace throws
    // std::out_of_range, which stops the test at this point.
    list.replace(list.find(written), written.size(), "<Path>" + restorePath + "</Path>");
    return list;
  }

  // dir_ is declared before examData_ and outside_, and members are initialised in declaration
  // order, so both paths are built from an existing directory.
  VoTest::TempDirectory dir_;
  fs::path const examData_ = dir_ / "examdata";
  fs::path const outside_ = dir_ / "outside";
  int items_ = 0;
};

// ---------------------------------------------------------------------------------------
// File names

TEST(ScanArchiveNameTest, RecognisedByNameAndExtension)
{
  // Matching is case-sensitive and looks only at the last path component. That component must
  // start with "ScanArchive" and end in exactly ".h5"; anything may come between, as
  // "ScanArchiveX.h5" shows. A trailing slash or a directory named ScanArchive does not match.
  struct
  {
    char const* path;
    bool expected;
  } const cases[] = {
      {"ScanArchive.h5", true},
      {"/data/exam/ScanArchive_Scan_20240305_070809123.h5", true},
      {"ScanArchiveX.h5", true},
      {"ScanArchive.H5", false},
      {"scanarchive.h5", false},
      {"xScanArchive.h5", false},
      {"ScanArchive.h5.bak", false},
      {"ScanArchive", false},
      {"ScanArchive/file.h5", false},
      {"/data/ScanArchive.h5/", false},
      {"Scan.h5", false},
  };
  for (auto const& c : cases)
  {
    // Names the path in any failure from this iteration.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.expected, ScanArchive::IsArchiveFilePath(c.path));
  }
}

TEST(ScanArchiveNameTest, BuiltNamesKeepSixteenCharactersOfTheScanName)
{
  // Milliseconds are included so that the test shows all three of their digits follow the seconds
  // in the name.
  pt::ptime const time(boost::gregorian::date(2024, 3, 5),
                       pt::hours(7) + pt::minutes(8) + pt::seconds(9) + pt::milliseconds(123));
  // The scan name is cut to 16 characters: "DiffusionEpiScan123" (19) becomes "DiffusionEpiScan",
  // while "ExactlySixteen16" (exactly 16) and "Ref" are kept whole. The time follows as the date,
  // an underscore, then hours, minutes, seconds and three millisecond digits.
  EXPECT_EQ("ScanArchive_DiffusionEpiScan_20240305_070809123.h5",
            ScanArchive::BuildFileName("DiffusionEpiScan123", time));
  EXPECT_EQ("ScanArchive_ExactlySixteen16_20240305_070809123.h5",
            ScanArchive::BuildFileName("ExactlySixteen16", time));
  EXPECT_EQ("ScanArchive_Ref_20240305_070809123.h5", ScanArchive::BuildFileName("Ref", time));
  // Names from BuildFileName are recognised by IsArchiveFilePath.
  EXPECT_TRUE(ScanArchive::IsArchiveFilePath(ScanArchive::BuildFileName("Ref", time)));
  EXPECT_EQ(".h5", VoRecon::Archive::Extension());
}

// ---------------------------------------------------------------------------------------
// Written by the system and read back

TEST_F(ScanArchiveTest, WrittenArchiveIsReadBack)
{
  // The original header is built from exam 1000 so it can be told apart from the written header,
  // which uses exam 1234.
  boost::shared_ptr<ArchiveHeader const> const original = boost::make_shared<ArchiveHeader>(
      "ScanArchive", ArchivePrep(Download("original scan", 1000)));
  std::string const segment(300, 's');
  fs::path const calibration = Source("Parax-Coil7-Repetition0000.h5", "calibration bytes");
  {
    ScanArchive archive(ArchivePath(), Mode::Create);
    // A ScanArchive in Create mode starts disabled, and saves take effect only after Enable.
    EXPECT_FALSE(archive.IsEnabled());
    archive.Enable();
    ASSERT_TRUE(archive.IsEnabled());
    // Prep data carrying an original header stores both Header.xml and OriginalHeader.xml.
    archive.SavePrepData(ArchivePrep(Download("written"), original));
    archive.SaveAcquisitionSegment(segment.data(), segment.size(), "Segment0");
    // Three segments let the count check after loading show that the stored storage was rebuilt;
    // false asks for no replacement of an existing entry.
    archive.SaveAcquisitionStorage(boost::make_shared<TestStorage>(3), false);
    // The arguments are the source file, the entry in the archive, the path key of the restore
    // directory, the restore path relative to that directory, and the entry type.
    archive.SaveFile(calibration, "/exams/1234/Parax-Coil7-Repetition0000.h5",
                     VoRecon::Path::InputExamDataKey(), "1234/Parax-Coil7-Repetition0000.h5",
                     Type::Binary);
    // Closing disables the archive, so later saves through this object would be skipped.
    archive.Close();
    EXPECT_FALSE(archive.IsEnabled());
  }

  // Opened through Create in Load mode, the archive is enabled at once, without the Enable call
  // that Create mode needs.
  boost::shared_ptr<ScanArchive> const archive = ScanArchive::Create(ArchivePath(), Mode::Load);
  ASSERT_TRUE(archive->IsEnabled());
  EXPECT_EQ(ArchivePath(), archive->Path());

  boost::shared_ptr<VoRecon::DownloadData> const data = archive->LoadDownloadData();
  EXPECT_EQ("written", NoteOf(data));
  EXPECT_EQ(1234, data->ExamNumber());
  EXPECT_EQ("1.2.840.7", data->StudyUID());

  boost::shared_ptr<ArchiveHeader> const header = archive->LoadHeader();
  // This equality holds only because ArchivePrep uses fixed times; the recon name of the loaded
  // header is empty.
  EXPECT_EQ(ArchiveHeader("ScanArchive", ArchivePrep(Download("written"))), *header);
  EXPECT_EQ("", header->ReconName());
  EXPECT_EQ(*original, *archive->LoadOriginalHeader());
  EXPECT_TRUE(archive->HasHeader());
  EXPECT_TRUE(archive->HasOriginalHeader());

  EXPECT_EQ(3u, SegmentsOf(archive->LoadAcquisitionStorage()))
      << "the concrete storage class named by the document";
  VoSystem::ByteBuffer bytes;
  // The third argument is the size the caller expects; an entry that declares more than this is
  // refused, as the child-process test shows.
  archive->LoadAcquisitionSegment("Segment0", bytes, segment.size());
  EXPECT_EQ(segment, std::string(reinterpret_cast<char const*>(bytes.Data()), bytes.Size()));
  // This overload writes the segment bytes to the given file instead of a buffer.
  archive->LoadAcquisitionSegment("Segment0", dir_ / "segment.copy");
  EXPECT_EQ(segment, ReadFile(dir_ / "segment.copy"));

  // Files are restored under the directory of their path key, which SetUp pointed at examData_;
  // the parent "1234" directory is created as well.
  archive->LoadSavedFiles();
  EXPECT_EQ((Names{"1234", "1234/Parax-Coil7-Repetition0000.h5"}), ListTree(examData_));
  EXPECT_EQ("calibration bytes", ReadFile(examData_ / "1234" / "Parax-Coil7-Repetition0000.h5"));
  EXPECT_EQ(Names{}, ListTree(outside_));

  // What an outside reader finds in the file: text documents, deflate level 1 by default.
  VoTest::ProcessResult const result = RunPython(R"PY(
import sys, h5py
with h5py.File(sys.argv[1], "r") as f:
    print(sorted(f.keys()))
    print(sorted(f["Acquisition"].keys()))
    for key in ("Header.xml", "DownloadData.xml", "Acquisition/StorageMetaData.xml"):
        d = f[key]
        text = d[0].decode()
        print(key, d.dtype.kind, d.shape, d.compression, d.compression_opts,
              text.rstrip().endswith("</boost_serialization>"))
    print('class_name="VoTest::TestDownloadData"' in f["DownloadData.xml"][0].decode())
    print('class_name="VoTest::TestStorage"' in f["Acquisition/StorageMetaData.xml"][0].decode())
    print("<ArchiveType>ScanArchive</ArchiveType>" in f["Header.xml"][0].decode())
    print("<ExamNumber>1000</ExamNumber>" in f["OriginalHeader.xml"][0].decode())
    s = f["Acquisition/Segment0"]
    print(s.dtype, s.shape, s.compression_opts)
)PY",
                                                 {ArchivePath().string()});
  // A zero exit code shows that h5py could open and read every listed entry.
  ASSERT_EQ(0, result.exitCode) << result.output;
  // Documents are stored as one fixed-length string each (kind S, shape (1,)) with gzip level 1.
  // The segment is stored as 300 unsigned bytes at the same level, and the saved file lies under
  // the "exams" group.
  EXPECT_EQ(
      "['Acquisition', 'ArchiveMetaData', 'DownloadData.xml', 'Header.xml', "
      "'OriginalHeader.xml', 'exams']\n"
      "['Segment0', 'StorageMetaData.xml']\n"
      "Header.xml S (1,) gzip 1 True\n"
      "DownloadData.xml S (1,) gzip 1 True\n"
      "Acquisition/StorageMetaData.xml S (1,) gzip 1 True\n"
      "True\nTrue\nTrue\nTrue\n"
      "uint8 (300,) 1\n",
      result.output);
}

TEST_F(ScanArchiveTest, HeaderWithoutOriginalIsStoredTwice)
{
  // A VoRecon::Archive made in Create mode with these arguments is enabled right away, as the
  // IsEnabled check after the save shows.
  VoRecon::Archive archive(ArchivePath(), Mode::Create, 0, true);
  boost::shared_ptr<ArchiveHeader const> const header =
      boost::make_shared<ArchiveHeader>("ScanArchive", ArchivePrep(Download("x")));
  // An empty original pointer makes SaveHeader store the header as the original too, so the two
  // entries are byte-identical.
  archive.SaveHeader(header, boost::shared_ptr<ArchiveHeader const>());
  EXPECT_TRUE(archive.IsEnabled());
  EXPECT_EQ(EntryText(archive, "Header.xml"), EntryText(archive, "OriginalHeader.xml"));
  EXPECT_EQ(*header, *archive.LoadOriginalHeader());
}

TEST_F(ScanArchiveTest, MissingHeaderReadsAsDefaultHeader)
{
  VoRecon::Archive archive(ArchivePath(), Mode::Create, 0, true);
  // Missing header entries are not an error: both loads return a default-constructed header.
  EXPECT_FALSE(archive.HasHeader());
  EXPECT_EQ(ArchiveHeader(), *archive.LoadHeader());
  EXPECT_EQ(ArchiveHeader(), *archive.LoadOriginalHeader());
  // Missing download data is an error whose message names both the entry and the archive path.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive.LoadDownloadData(); }),
              HasSubstr("DownloadData.xml does not exist in archive " + ArchivePath().string()));
}

// ---------------------------------------------------------------------------------------
// Writes that fail switch the archive off

TEST_F(ScanArchiveTest, FailedWritesDisableTheArchive)
{
  // The capture records what the archive traces from this point, including its "Disabling!"
  // warnings.
  VoTest::TraceCapture const trace(VoSystem::Archive::CommonTrace()->Buffer());
  VoRecon::Archive archive(ArchivePath(), Mode::Create, 0, true);
  boost::shared_ptr<ArchiveHeader const> const header = boost::make_shared<ArchiveHeader>();
  archive.SaveHeader(header, header);
  ASSERT_TRUE(archive.IsEnabled());
  // The second SaveHeader fails, and the archive switches itself off and traces the header
  // message.
  archive.SaveHeader(header, header);
  EXPECT_FALSE(archive.IsEnabled());
  EXPECT_THAT(ArchiveTraceSince(trace), Contains("Error writing header to Archive. Disabling!"));

  // Later saves are skipped; reads still work.
  archive.SaveFile(Source("f", "F"), "/f", Type::Binary);
  archive.SaveDownloadData(Download("later"), false);
  EXPECT_FALSE(archive.HasEntry("/f"));
  EXPECT_FALSE(archive.HasEntry("DownloadData.xml"));
  EXPECT_EQ(*header, *archive.LoadHeader());

  // Enabling again reopens the file (Create mode starts it afresh).
  archive.Enable();
  EXPECT_TRUE(archive.IsEnabled());
  EXPECT_FALSE(archive.HasHeader());
}

TEST_F(ScanArchiveTest, DownloadDataReplacedOnlyWhenAsked)
{
  VoTest::TraceCapture const trace(VoSystem::Archive::CommonTrace()->Buffer());
  VoRecon::Archive archive(ArchivePath(), Mode::Create, 0, true);
  archive.SaveDownloadData(Download("first"), false);
  // With replace set, the second save overwrites the first.
  archive.SaveDownloadData(Download("second"), true);
  ASSERT_TRUE(archive.IsEnabled());
  EXPECT_EQ("second", NoteOf(archive.LoadDownloadData()));

  // Without replace, a save over an existing entry fails and disables the archive; the stored
  // document stays readable.
  archive.SaveDownloadData(Download("third"), false);
  EXPECT_FALSE(archive.IsEnabled());
  EXPECT_THAT(ArchiveTraceSince(trace), Contains("Error writing to Archive. Disabling!"));
  EXPECT_EQ("second", NoteOf(archive.LoadDownloadData()));
}

TEST_F(ScanArchiveTest, FailedReplaceKeepsTheOldEntry)
{
  VoRecon::Archive archive(ArchivePath(), Mode::Create, 0, true);
  archive.SaveDownloadData(Download("kept"), false);
  std::string const segment = "bytes";
  // Raw bytes saved without replace, used below to check replacement of a plain entry.
  archive.Save(segment.data(), segment.size(), "/a/entry", Type::Binary, false);
  // The library refuses deflate level 10: the new bytes cannot be stored.
  archive.Compression(10);
  // The replace cannot store the new bytes, so the archive is disabled, and the earlier document
  // still loads as "kept".
  archive.SaveDownloadData(Download("lost"), true);
  EXPECT_FALSE(archive.IsEnabled());
  EXPECT_EQ("kept", NoteOf(archive.LoadDownloadData()));
  // The archive is already disabled here, and the entry still reads "bytes" afterwards.
  archive.Save("other", 5, "/a/entry", Type::Binary, true);
  EXPECT_EQ("bytes", EntryText(archive, "/a/entry"));
  // A failed replace leaves no entry with the .replacing suffix, neither for the document nor for
  // the plain entry.
  EXPECT_FALSE(archive.HasEntry("DownloadData.xml.replacing"));
  EXPECT_FALSE(archive.HasEntry("/a/entry.replacing"));

  // A working replace leaves no helper entries behind.
  archive.Compression(0);
  // With the level back at 0, the same replace stores "other" and leaves neither .replacing nor
  // .replaced entries.
  archive.Save("other", 5, "/a/entry", Type::Binary, true);
  EXPECT_EQ("other", EntryText(archive, "/a/entry"));
  EXPECT_FALSE(archive.HasEntry("/a/entry.replacing"));
  EXPECT_FALSE(archive.HasEntry("/a/entry.replaced"));
}

TEST_F(ScanArchiveTest, AcquisitionStreamSavesFollowTheSameRules)
{
  VoTest::TraceCapture const trace(VoSystem::Archive::CommonTrace()->Buffer());
  // Without the enable option on the command line, a ScanArchive made in Create mode stays
  // disabled, so the segment save is skipped and no file is created.
  boost::shared_ptr<ScanArchive> const archive = ScanArchive::Create(ArchivePath(), Mode::Create);
  EXPECT_FALSE(archive->IsEnabled()) << "without the enable switch";
  archive->SaveAcquisitionSegment("x", 1, "Segment0");
  EXPECT_FALSE(fs::exists(ArchivePath())) << "a Create archive is opened only when enabled";

  archive->Enable();
  // The storage document is looked up only when loaded, and a missing one raises an error that
  // names the entry.
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive->LoadAcquisitionStorage(); }),
              HasSubstr("Acquisition/StorageMetaData.xml does not exist"));
  archive->SaveAcquisitionStorage(boost::make_shared<TestStorage>(1), false);
  // The storage document follows the same replace flag as the download data: the second save, with
  // replace, wins.
  archive->SaveAcquisitionStorage(boost::make_shared<TestStorage>(2), true);
  EXPECT_EQ(2u, SegmentsOf(archive->LoadAcquisitionStorage()));

  archive->SaveAcquisitionSegment("abc", 3, "Segment0");
  // RemoveAcquisitionSegment deletes the entry, and removing it a second time throws with the
  // entry's name.
  archive->RemoveAcquisitionSegment("Segment0");
  EXPECT_FALSE(archive->HasEntry("Acquisition/Segment0"));
  EXPECT_THAT(ErrorOf<SystemError>([&] { archive->RemoveAcquisitionSegment("Segment0"); }),
              HasSubstr("Acquisition/Segment0 does not exist"));

  archive->SaveAcquisitionSegment("abc", 3, "Segment1");
  // Segment saves take no replace flag, so saving Segment1 a second time fails and disables the
  // archive.
  archive->SaveAcquisitionSegment("def", 3, "Segment1");
  EXPECT_FALSE(archive->IsEnabled());
  EXPECT_THAT(ArchiveTraceSince(trace), Contains("Error writing to Archive. Disabling!"));
  // After disabling, even a replacing save is skipped: the storage still reports two segments, and
  // Segment1 keeps its first bytes.
  archive->SaveAcquisitionStorage(boost::make_shared<TestStorage>(9), true);
  EXPECT_EQ(2u, SegmentsOf(archive->LoadAcquisitionStorage()));
  VoSystem::ByteBuffer bytes;
  archive->LoadAcquisitionSegment("Segment1", bytes, 3);
  EXPECT_EQ("abc", std::string(reinterpret_cast<char const*>(bytes.Data()), bytes.Size()));
}

// Entries that declare more bytes than a reader may take are refused before anything is
// allocated for them: a segment beyond the size its storage gives, any entry beyond the
// dataset limit. An entry of many gigabytes in a file of a few kilobytes (chunked storage, no
// chunk written) is read in a child process whose address space could not hold it; the child
// checks that the message names its own archive.
// The same fixture for a test with a child process: the child of a death test starts without
// a command line, and the set-up reads options.
class ScanArchiveChildTest : public ScanArchiveTest
{
protected:
  // PrepareChildProcess must come before the base set-up, which sets a path key.
  void SetUp() override
  {
    VoTest::PrepareChildProcess();
    ScanArchiveTest::SetUp();
  }
};

TEST_F(ScanArchiveChildTest, EntriesThatDeclareTooManyBytesAreRefusedBeforeTheyAreLoaded)
{
  std::string const segment(300, 's');
  {
    ScanArchive archive(ArchivePath(), Mode::Create);
    archive.Enable();
    archive.SaveAcquisitionSegment(segment.data(), segment.size(), "Segment0");
    archive.SaveFile(Source("calibration", "calibration bytes"),
                     "/exams/1234/Parax-Coil7-Repetition0000.h5", VoRecon::Path::InputExamDataKey(),
                     "1234/Parax-Coil7-Repetition0000.h5", Type::Binary);
    archive.Close();
  }
  // Replaces Segment1 and the saved-file entry with datasets that declare 1 << 35 = 34359738368
  // bytes. The storage is chunked in blocks of 4096 and no chunk is written, so the file stays
  // small.
  VoTest::ProcessResult const tampered = RunPython(
      "import sys, h5py, numpy as np\n"
      "with h5py.File(sys.argv[1], 'r+') as f:\n"
      "    for key in ['Acquisition/Segment1', 'exams/1234/Parax-Coil7-Repetition0000.h5']:\n"
      "        if key in f:\n"
      "            del f[key]\n"
      "        f.create_dataset(key, shape=(1 << 35,), dtype=np.uint8, chunks=(4096,))\n",
      {ArchivePath().string()});
  ASSERT_EQ(0, tampered.exitCode) << tampered.output;
  // Confirms that the huge entries hold no stored data, so only their declared size can make a
  // reader fail.
  ASSERT_LT(fs::file_size(ArchivePath()), 200000u);

  boost::shared_ptr<ScanArchive> const archive = ScanArchive::Create(ArchivePath(), Mode::Load);
  VoSystem::ByteBuffer bytes;
  // An expected size equal to the stored 300 bytes loads; one byte less, 299, is refused with both
  // sizes in the message.
  archive->LoadAcquisitionSegment("Segment0", bytes, segment.size());
  EXPECT_EQ(segment.size(), bytes.Size());
  EXPECT_THAT(
      ErrorOf<ReconException>(
          [&] { archive->LoadAcquisitionSegment("Segment0", bytes, segment.size() - 1); }),
      testing::EndsWith("Archive entry Acquisition/Segment0 of archive " + ArchivePath().string() +
                        " declares extents (300) of 300 bytes, more than the 299 bytes "
                        "expected for it."));

  // The child's address-space limit cannot be applied under AddressSanitizer.
  if (VoTest::UnderAddressSanitizer())
  {
    GTEST_SKIP() << "AddressSanitizer's shadow memory leaves no room for an address-space limit";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string const segmentEntry = "Archive entry Acquisition/Segment1 of archive ";
  // When no expected size is given, or the expected size is itself above the dataset limit (the
  // 1ull << 40 case), the limit message is reported instead of the expected-size one.
  std::string const limit =
      " declares extents (34359738368) of 34359738368 bytes, more than the limit of 4294967296 "
      "bytes (VoHdf5.MaximumDatasetBytes).";
  struct Case
  {
    char const* name;
    std::function<void()> load;
    std::string entry;
    std::string end;
  };
  // With an expected size of 1 << 20 = 1048576, below the limit, the message cites that size; the
  // other cases have no expected size, or one beyond the limit.
  std::vector<Case> const cases = {
      {"a segment", [&] { archive->LoadAcquisitionSegment("Segment1", bytes, 1 << 20); },
       segmentEntry,
       " declares extents (34359738368) of 34359738368 bytes, more than the 1048576 bytes "
       "expected for it."},
      {"a segment whose storage gives a huge size",
       [&] { archive->LoadAcquisitionSegment("Segment1", bytes, 1ull << 40); }, segmentEntry,
       limit},
      {"an entry", [&] { archive->Load("Acquisition/Segment1", bytes); }, segmentEntry, limit},
      {"an entry into a file",
       [&] { archive->LoadAcquisitionSegment("Segment1", dir_ / "segment.copy"); }, segmentEntry,
       limit},
      {"a saved file", [&] { archive->LoadSavedFiles(); },
       "Archive entry exams/1234/Parax-Coil7-Repetition0000.h5 of archive ", limit},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        VoTest::RunInChild({},
                           [&]
                           {
                             // With the address space limited, an attempt to allocate the declared
                             // 34359738368 bytes could not succeed, so the check also shows that
                             // the refusal happens before any allocation.
                             VoTest::LimitAddressSpace();
                             std::string const message = ErrorOf<ReconException>(c.load);
                             std::string const expected = c.entry + ArchivePath().string() + c.end;
                             // Besides matching the message's end, the child requires that no
                             // segment copy was made and nothing was restored into exam data, so a
                             // refused load writes nothing.
                             if (message.size() < expected.size() ||
                                 message.substr(message.size() - expected.size()) != expected ||
                                 fs::exists(dir_ / "segment.copy") || !ListTree(examData_).empty())
                             {
                               // Any mismatch is turned into an exception that carries the
                               // message, so the child does not reach the print below.
                               throw std::runtime_error("unexpected: " + message);
                             }
                             // Printed with a trailing newline so that the parent's HasSubstr can
                             // match the end of the message.
                             std::fprintf(stderr, "%s\n", message.c_str());
                           }),
        ::testing::ExitedWithCode(0), HasSubstr(c.end + "\n"));
  }
}

// ---------------------------------------------------------------------------------------
// Archives that cannot be opened

TEST_F(ScanArchiveTest, MissingFileGivesDisabledArchiveThatFailsOnFirstRead)
{
  VoTest::TraceCapture const trace(VoSystem::Archive::CommonTrace()->Buffer());
  fs::path const missing = dir_ / "ScanArchive_missing.h5";
  // A missing file in Load mode still gives an archive object, but a disabled one, and the failure
  // is traced as an opening error.
  boost::shared_ptr<ScanArchive> const archive = ScanArchive::Create(missing, Mode::Load);
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->IsEnabled());
  EXPECT_THAT(ArchiveTraceSince(trace), Contains("Error opening Archive. Disabling!"));
  // The read error names the entry, the archive path, and the fact that it could not be opened.
  std::string const error = ErrorOf<ReconException>([&] { archive->LoadDownloadData(); });
  EXPECT_THAT(error, HasSubstr("Cannot read DownloadData.xml: archive " + missing.string() +
                               " could not be opened: "));
  EXPECT_THAT(ErrorOf<ReconException>([&] { archive->LoadSavedFiles(); }),
              HasSubstr("could not be opened"));
  // Opening in Load mode does not create the missing file.
  EXPECT_FALSE(fs::exists(missing));
}

// ---------------------------------------------------------------------------------------
// Archives made by an outside writer

struct CraftedCase
{
  char const* name;
  char const* version;
  // Changes the valid download-data document; nullptr leaves the entry out.
  std::string (*downloadData)(std::string const& valid);
  // An empty expected text means the document must read back, with its note equal to "crafted".
  char const* expected;  // "" when the download data read
};

std::string Unchanged(std::string const& valid)
{
  return valid;
}

std::string WithoutClosingLine(std::string const& valid)
{
  // Cuts the document at its closing line; the "without closing line" case expects it to read
  // anyway.
  return valid.substr(0, valid.rfind("</boost_serialization>"));
}

std::string UnknownClass(std::string const& valid)
{
  // Names a class the reader has no registration for.
  return VoTest::ReplacedFirst(valid, "VoTest::TestDownloadData", "VoTest::NoSuchDownloadData");
}

std::string NewerLibraryVersion(std::string const& valid)
{
  // Finds the version attribute that follows the serialization signature; begin skips the 9
  // characters of version=" and end stops at the closing quote, so only the value becomes 99.
  std::size_t const at = valid.find("signature=\"serialization::archive\" version=\"");
  std::size_t const begin = valid.find("version=\"", at) + 9;
  std::size_t const end = valid.find('"', begin);
  return valid.substr(0, begin) + "99" + valid.substr(end);
}

// An inner end tag left out: the names of end tags are checked.
std::string MissingEndTag(std::string const& valid)
{
  return VoTest::ReplacedFirst(valid, "</px>", "");
}

// Without the root's end tag (whose name is not checked) the elements use up the closing
// line, which the reading archive would otherwise miss when it goes.
std::string MissingRootEndTag(std::string const& valid)
{
  return VoTest::ReplacedFirst(valid, "</DownloadData>", "");
}

std::string Truncated(std::string const& valid)
{
  // Cuts the document before the Note element, leaving it unfinished.
  return valid.substr(0, valid.find("<Note>"));
}

std::string Garbage(std::string const&)
{
  return "not a document at all";
}

TEST_F(ScanArchiveTest, CraftedArchivesGiveClearErrors)
{
  // The document written by the system for the download data; each case changes a copy of it.
  std::string const valid = VoRecon::ArchiveDocuments::Write(
      boost::shared_ptr<VoRecon::DownloadData const>(Download("crafted")));
  CraftedCase const cases[] = {
      {"valid", "1", Unchanged, ""},
      {"without closing line", "1", WithoutClosingLine, ""},
      {"version 2", "2", Unchanged, "has H5ArchiveVersion 2; only version 1 can be opened"},
      {"no version", "none", Unchanged, "has H5ArchiveVersion 0; only version 1 can be opened"},
      {"no download data", "1", nullptr, "Archive entry DownloadData.xml does not exist"},
      {"unknown class", "1", UnknownClass, "Cannot read DownloadData.xml of archive"},
      {"newer library version", "1", NewerLibraryVersion, "unsupported version"},
      {"missing end tag", "1", MissingEndTag, "start/end tag mismatch"},
      {"missing root end tag", "1", MissingRootEndTag, "does not end after its root element"},
      {"truncated", "1", Truncated, "Cannot read DownloadData.xml of archive"},
      {"garbage", "1", Garbage, "Cannot read DownloadData.xml of archive"},
  };
  // A running index gives each case its own archive file.
  int index = 0;
  for (CraftedCase const& c : cases)
  {
    SCOPED_TRACE(c.name);
    fs::path const path = dir_ / ("ScanArchive_crafted" + std::to_string(index++) + ".h5");
    std::vector<std::string> items;
    // A null changer leaves the DownloadData.xml entry out altogether.
    if (c.downloadData != nullptr)
    {
      items.push_back(Item("text", "DownloadData.xml", c.downloadData(valid)));
    }
    Craft(path, c.version, items);
    boost::shared_ptr<ScanArchive> const archive = ScanArchive::Create(path, Mode::Load);
    // The note is checked inside the lambda, so readable cases compare it while a throw skips the
    // check and hands the message back.
    std::string const error = VoTest::ErrorOf<SystemError>(
        [&] { EXPECT_EQ("crafted", NoteOf(archive->LoadDownloadData())); });
    if (*c.expected == '\0')
    {
      EXPECT_EQ("", error);
      continue;
    }
    // Each message must state the reason and name the archive path.
    EXPECT_THAT(error, HasSubstr(c.expected));
    EXPECT_THAT(error, HasSubstr(path.string()));
  }
}

TEST_F(ScanArchiveTest, CraftedHeaderOfANewerVersionIsRefused)
{
  std::string const valid =
      VoRecon::ArchiveDocuments::Write(boost::make_shared<ArchiveHeader const>());
  std::string newer = valid;
  // Finds the first version="0" after the opening "<px " and replaces all 11 characters with
  // version="3".
  newer.replace(newer.find("version=\"0\"", newer.find("<px ")), 11, "version=\"3\"");
  fs::path const path = dir_ / "ScanArchive_header.h5";
  Craft(path, "1", {Item("text", "Header.xml", newer), Item("text", "OriginalHeader.xml", valid)});
  boost::shared_ptr<ScanArchive> const archive = ScanArchive::Create(path, Mode::Load);
  EXPECT_EQ(ArchiveHeader(), *archive->LoadOriginalHeader());
  std::string const error = ErrorOf<ReconException>([&] { archive->LoadHeader(); });
  // The newer class version is refused with a message naming the entry, the archive path and
  // VoRecon::ArchiveHeader.
  EXPECT_THAT(error, HasSubstr("Cannot read Header.xml of archive " + path.string()));
  EXPECT_THAT(error, HasSubstr("class version VoRecon::ArchiveHeader"));
}

TEST_F(ScanArchiveTest, NotAnHdf5File)
{
  fs::path const path = dir_ / "ScanArchive_text.h5";
  WriteFile(path, "plain text, not HDF5");
  boost::shared_ptr<ScanArchive> const archive = ScanArchive::Create(path, Mode::Load);
  // A file that is not HDF5 gives a disabled archive, as a missing file does.
  EXPECT_FALSE(archive->IsEnabled());
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { archive->LoadHeader(); }),
      HasSubstr("Cannot read Header.xml: archive " + path.string() + " could not be opened: "));
  // The file's content is unchanged after the failed open.
  EXPECT_EQ("plain text, not HDF5", ReadFile(path));
}

// Saved-file lists that would restore outside the exam-data directory, or name what is not
// there: refused, and nothing is written outside the directory.
TEST_F(ScanArchiveTest, CraftedSavedFileListsAreConfined)
{
  // Each case has a path key, a restore path, whether the exam's directory is a link leading
  // outside, and the expected error text ("" when the restore must succeed).
  struct
  {
    char const* name;
    std::string key;
    std::string restorePath;
    bool linkExamDirectoryOutside;
    char const* expected;
  } const cases[] = {
      {"climbing out", VoRecon::Path::InputExamDataKey(), "../outside/evil.h5", false,
       "contains a \"..\" element"},
      {"climbing out deeper", VoRecon::Path::InputExamDataKey(), "1234/../../outside/evil.h5",
       false, "contains a \"..\" element"},
      {"absolute", VoRecon::Path::InputExamDataKey(), outside_.string() + "/evil.h5", false,
       "is not relative"},
      {"unknown key", "VoTest.NoSuchDirectoryKey", "1234/evil.h5", false,
       "the path key is unknown"},
      {"link leading outside", VoRecon::Path::InputExamDataKey(), "1234/evil.h5", true,
       "symbolic link"},
      {"confined", VoRecon::Path::InputExamDataKey(), "1234/good.h5", false, ""},
  };
  int index = 0;
  for (auto const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Exam data is rebuilt for each case, so that a file restored in an earlier case is not
    // counted.
    fs::remove_all(examData_);
    fs::create_directories(examData_);
    if (c.linkExamDirectoryOutside)
    {
      // The exam directory "1234" becomes a symbolic link to outside_, so the plain-looking path
      // 1234/evil.h5 would end up outside.
      fs::create_directory_symlink(outside_, examData_ / "1234");
    }
    fs::path const path = dir_ / ("ScanArchive_list" + std::to_string(index++) + ".h5");
    // The list's restore path points the real entry at the case's path.
    Craft(path, "1",
          {Item("text", "ArchiveMetaData/ArchivedFiles.xml", SavedFileList(c.key, c.restorePath)),
           Item("bytes", "exams/1234/Parax-Coil7-Repetition0000.h5", "calibration bytes")});
    boost::shared_ptr<ScanArchive> const archive = ScanArchive::Create(path, Mode::Load);
    ASSERT_TRUE(archive->IsEnabled());
    std::string const error = ErrorOf<SystemError>([&] { archive->LoadSavedFiles(); });
    // Whatever the case, nothing may appear in the outside directory.
    EXPECT_EQ(Names{}, ListTree(outside_));
    if (*c.expected == '\0')
    {
      EXPECT_EQ("", error);
      // The confined case restores the entry under the name the list gives, good.h5, not under the
      // entry's own name.
      EXPECT_EQ("calibration bytes", ReadFile(examData_ / "1234" / "good.h5"));
      continue;
    }
    EXPECT_THAT(error, HasSubstr(c.expected));
    EXPECT_THAT(error, HasSubstr(path.string()));
    // In the link case the listing shows only the link "1234" itself; in the others nothing at all
    // was restored.
    EXPECT_EQ(c.linkExamDirectoryOutside ? Names{"1234"} : Names{}, ListTree(examData_));
  }
}

TEST_F(ScanArchiveTest, MissingSavedFileListOrEntry)
{
  fs::path const noList = dir_ / "ScanArchive_nolist.h5";
  Craft(noList, "1", {Item("text", "Header.xml", "x")});
  // Without the list entry, LoadSavedFiles fails and names the list.
  EXPECT_THAT(
      ErrorOf<SystemError>([&] { ScanArchive::Create(noList, Mode::Load)->LoadSavedFiles(); }),
      HasSubstr("ArchiveMetaData/ArchivedFiles.xml does not exist"));

  fs::path const noEntry = dir_ / "ScanArchive_noentry.h5";
  // The list names an entry that was never stored, so the restore fails on that entry and writes
  // nothing.
  Craft(noEntry, "1",
        {Item("text", "ArchiveMetaData/ArchivedFiles.xml",
              SavedFileList(VoRecon::Path::InputExamDataKey(), "1234/f.h5"))});
  EXPECT_THAT(
      ErrorOf<SystemError>([&] { ScanArchive::Create(noEntry, Mode::Load)->LoadSavedFiles(); }),
      HasSubstr("exams/1234/Parax-Coil7-Repetition0000.h5 does not exist"));
  EXPECT_EQ(Names{}, ListTree(outside_));
  EXPECT_FALSE(fs::exists(examData_ / "1234" / "f.h5"));
}

// ---------------------------------------------------------------------------------------
// Anonymization

class ScanArchiveAnonymizeTest : public ScanArchiveTest
{
protected:
  // An archive with download data, a header, perhaps an original header, and one saved
  // exam-data file of exam 1234.
  void Write(bool withOriginal)
  {
    // An archive with download data, a header, perhaps an original header, and one saved exam-data
    // file, closed before any test reads it.
    VoRecon::Archive archive(ArchivePath(), Mode::Create, 0, true);
    archive.SaveDownloadData(Download("anonymous"), false);
    boost::shared_ptr<ArchiveHeader const> const header =
        boost::make_shared<ArchiveHeader>("ScanArchive", ArchivePrep(Download("anonymous")));
    // The header is stored as its own original; Write(false) then removes the original entry
    // again.
    archive.SaveHeader(header, header);
    if (!withOriginal)
    {
      archive.Remove("OriginalHeader.xml");
    }
    archive.SaveFile(Source("calibration", "calibration bytes"),
                     "/exams/1234/Parax-Coil7-Repetition0000.h5", VoRecon::Path::InputExamDataKey(),
                     "1234/Parax-Coil7-Repetition0000.h5", Type::Binary);
    archive.Close();
    // Closing must leave the archive disabled, since the tests reopen the file.
    ASSERT_TRUE(!archive.IsEnabled());
  }
};

TEST_F(ScanArchiveAnonymizeTest, FullLevelReplacesEveryIdentity)
{
  Write(false);
  {
    // Anonymization needs an archive opened for update; RefusedBeforeAnythingChanges shows the
    // other modes are refused.
    VoRecon::Archive archive(ArchivePath(), Mode::Update, 0, false);
    ASSERT_TRUE(archive.IsEnabled());
    // Full level with 77 as the exam number that replaces 1234 wherever it occurs.
    VoRecon::AnonymizationPolicy policy(VoRecon::AnonymizationPolicy::Full, 77, "", "");
    archive.Anonymize(policy);
    EXPECT_TRUE(archive.IsEnabled());
    archive.Close();
  }
  VoRecon::Archive archive(ArchivePath(), Mode::Load, 0, false);
  boost::shared_ptr<VoRecon::DownloadData> const data = archive.LoadDownloadData();
  // The exam number is replaced and the study UID cleared, while the note, which carries no
  // identity, is kept.
  EXPECT_EQ(77, data->ExamNumber());
  EXPECT_EQ("", data->StudyUID());
  EXPECT_EQ("anonymous", NoteOf(data));
  for (boost::shared_ptr<ArchiveHeader> const& header :
       {archive.LoadHeader(), archive.LoadOriginalHeader()})
  {
    EXPECT_EQ(77u, header->ExamNumber());
    EXPECT_EQ("", header->StudyUID());
    // The first four identity fields are cleared; the software label and ICN type are kept.
    EXPECT_EQ(VoRecon::SystemID("", "", "", "", header->SystemIdentity().SoftwareLabel(),
                                header->SystemIdentity().IcnType()),
              header->SystemIdentity());
  }
  // The missing original header was stored as an anonymized default header.
  EXPECT_EQ("", archive.LoadOriginalHeader()->ArchiveType());
  // The saved file's entry moves from exams/1234 to exams/77, and no exams/1234 group remains.
  EXPECT_TRUE(archive.HasEntry("exams/77/Parax-Coil7-Repetition0000.h5"));
  EXPECT_FALSE(archive.HasEntry("exams/1234"));
  // Replacing the documents leaves no helper entries behind.
  EXPECT_FALSE(archive.HasEntry("DownloadData.xml.replacing"));
  EXPECT_FALSE(archive.HasEntry("Header.xml.replaced"));

  // The restored file follows the new exam number.
  archive.LoadSavedFiles();
  EXPECT_EQ((Names{"77", "77/Parax-Coil7-Repetition0000.h5"}), ListTree(examData_));
}

TEST_F(ScanArchiveAnonymizeTest, RefusedBeforeAnythingChanges)
{
  Write(true);
  std::string const before = ReadFile(ArchivePath());
  VoRecon::AnonymizationPolicy policy(VoRecon::AnonymizationPolicy::Full, 77, "", "");
  {
    VoRecon::Archive archive(ArchivePath(), Mode::Load, 0, false);
    // Read-only (Load mode) is refused before any change, and the document still shows exam 1234.
    EXPECT_THAT(ErrorOf<ReconException>([&] { archive.Anonymize(policy); }),
                HasSubstr("Cannot anonymize archive " + ArchivePath().string() +
                          ": it is opened read-only"));
    EXPECT_EQ(1234, archive.LoadDownloadData()->ExamNumber());
  }
  {
    VoRecon::Archive archive(ArchivePath(), Mode::Update, 0, false);
    archive.Close();
    // A closed archive is refused as not enabled.
    EXPECT_THAT(ErrorOf<ReconException>([&] { archive.Anonymize(policy); }),
                HasSubstr("it is not enabled"));
  }
  {
    VoRecon::Archive archive(dir_ / "new.h5", Mode::Create, 0, true);
    // An archive still in Create mode is refused as being created.
    EXPECT_THAT(ErrorOf<ReconException>([&] { archive.Anonymize(policy); }),
                HasSubstr("it is still being created"));
  }
  // A fresh read of the file shows the header and the saved file still carry exam 1234.
  VoRecon::Archive archive(ArchivePath(), Mode::Load, 0, false);
  EXPECT_EQ(1234u, archive.LoadHeader()->ExamNumber());
  EXPECT_TRUE(archive.HasEntry("exams/1234/Parax-Coil7-Repetition0000.h5"));
}

TEST_F(ScanArchiveAnonymizeTest, FailedWriteStopsWithTheOldEntriesInPlace)
{
  Write(true);
  VoRecon::Archive archive(ArchivePath(), Mode::Update, 0, false);
  // The first replacement anonymization tries is the download data, so the error names it.
  archive.Compression(10);  // refused by the library: every write fails
  VoRecon::AnonymizationPolicy policy(VoRecon::AnonymizationPolicy::Full, 77, "", "");
  EXPECT_THAT(ErrorOf<ReconException>([&] { archive.Anonymize(policy); }),
              HasSubstr("DownloadData.xml could not be written"));
  // The failure disables the archive, and every entry keeps its old exam number, so the file is
  // not left half anonymized.
  EXPECT_FALSE(archive.IsEnabled());
  EXPECT_EQ(1234, archive.LoadDownloadData()->ExamNumber());
  EXPECT_EQ(1234u, archive.LoadHeader()->ExamNumber());
  EXPECT_TRUE(archive.HasEntry("exams/1234/Parax-Coil7-Repetition0000.h5"));
}

// Files saved by an archive opened for update join those saved when it was created.
TEST_F(ScanArchiveAnonymizeTest, UpdateKeepsTheFilesSavedBefore)
{
  Write(true);
  {
    VoRecon::Archive archive(ArchivePath(), Mode::Update, 0, false);
    // Saved while updating; the list written at creation is extended rather than replaced.
    archive.SaveFile(Source("second", "second bytes"), "/exams/1234/Other-Repetition0000.h5",
                     VoRecon::Path::InputExamDataKey(), "1234/Other-Repetition0000.h5",
                     Type::Binary);
    archive.Close();
  }
  VoRecon::Archive archive(ArchivePath(), Mode::Load, 0, false);
  archive.LoadSavedFiles();
  EXPECT_EQ((Names{"1234", "1234/Other-Repetition0000.h5", "1234/Parax-Coil7-Repetition0000.h5"}),
            ListTree(examData_));
}

// ---------------------------------------------------------------------------------------
// Switches

// In a process of its own: the command line set up with the arguments, then the scenario;
// exits 0 when it returns true, 1 when it returns false, 2 with the error on standard error.
template <class Scenario>
void InChild(std::vector<std::string> arguments, Scenario scenario)
{
  // The program name becomes argv[0].
  arguments.insert(arguments.begin(), "scanarchivetest");
  std::vector<char const*> argv;
  for (std::string const& argument : arguments)
  {
    // The pointers remain valid because arguments is not changed again and outlives argv.
    argv.push_back(argument.c_str());
  }
  try
  {
    // A bad option value throws, inside this try or in the scenario, so the child exits 2 with the
    // message on standard error.
    VoSystem::ProgramOptions().SetupCommandLine(static_cast<int>(argv.size()), argv.data());
    std::exit(scenario() ? 0 : 1);
  }
  catch (std::exception const& error)
  {
    std::fprintf(stderr, "error: %s\n", error.what());
    std::exit(2);
  }
}

// Each death test's child runs the test again up to its statement: the directory made by the
// parent is handed to it, so that both see the same files. Nothing here may read an option
// before the child has set its command line up.
class ScanArchiveOptionsTest : public ::testing::Test
{
protected:
  // A threadsafe death test re-runs the test binary in its child, so SetUp runs again there; this
  // variable hands the parent's directory to the child, so both see the same files.
  static constexpr char const* DirectoryVariable = "VO_TEST_SCAN_ARCHIVE_DIRECTORY";

  void SetUp() override
  {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // In the child the variable is already set: it uses the parent's directory and does not own
    // it.
    if (char const* const existing = std::getenv(DirectoryVariable))
    {
      dir_ = existing;
      return;
    }
    owner_.reset(new VoTest::TempDirectory);
    dir_ = owner_->Path();
    // Only the owning parent sets the variable, and only it unsets it in TearDown.
    setenv(DirectoryVariable, dir_.c_str(), 1);
  }

  void TearDown() override
  {
    if (owner_)
    {
      unsetenv(DirectoryVariable);
    }
  }

  std::unique_ptr<VoTest::TempDirectory> owner_;
  fs::path dir_;
};

TEST_F(ScanArchiveOptionsTest, SwitchesDecideWhetherACreatedArchiveWrites)
{
  fs::path const path = dir_ / "ScanArchive_switches.h5";
  // The path is captured by value; the result needs both an enabled archive and an existing file.
  auto const writesSegment = [path]
  {
    boost::shared_ptr<ScanArchive> const archive = ScanArchive::Create(path, Mode::Create);
    archive->SaveAcquisitionSegment("abc", 3, "Segment0");
    bool const enabled = archive->IsEnabled();
    archive->Close();
    return enabled && fs::exists(path);
  };
  // The enable option alone makes a created archive write.
  EXPECT_EXIT(InChild({"--VoRecon.EnableScanArchive"}, writesSegment), ::testing::ExitedWithCode(0),
              "");
  // Removed so that the next child's file check reflects only its own run.
  fs::remove(path);
  // The disable option wins when both switches are given.
  EXPECT_EXIT(
      InChild({"--VoRecon.EnableScanArchive", "--VoRecon.DisableScanArchive"}, writesSegment),
      ::testing::ExitedWithCode(1), "");
  // Without options the archive stays disabled and no file is written.
  EXPECT_EXIT(InChild({}, writesSegment), ::testing::ExitedWithCode(1), "");
  // A level that is not a number raises an error in the child, whose message names the option.
  EXPECT_EXIT(InChild({"--VoRecon.ScanArchiveCompressionLevel=abc"}, writesSegment),
              ::testing::ExitedWithCode(2), "VoRecon.ScanArchiveCompressionLevel");
}

TEST_F(ScanArchiveOptionsTest, CompressionLevelOption)
{
  for (char const* level : {"0", "6"})
  {
    SCOPED_TRACE(level);
    fs::path const path = dir_ / (std::string("ScanArchive_level") + level + ".h5");
    EXPECT_EXIT(InChild({"--VoRecon.EnableScanArchive",
                         std::string("--VoRecon.ScanArchiveCompressionLevel=") + level},
                        [path]
                        {
                          boost::shared_ptr<ScanArchive> const archive =
                              ScanArchive::Create(path, Mode::Create);
                          archive->SaveAcquisitionSegment("abcdef", 6, "Segment0");
                          archive->Close();
                          return true;
                        }),
                ::testing::ExitedWithCode(0), "");
    VoTest::ProcessResult const result = RunPython(
        "import sys, h5py\n"
        "with h5py.File(sys.argv[1], 'r') as f: "
        "print(f['Acquisition/Segment0'].compression_opts)\n",
        {path.string()});
    // Level 0 stores the segment without a gzip filter, so h5py reports no compression options;
    // level 6 is reported as 6.
    EXPECT_EQ(std::string(level) == "0" ? "None\n" : "6\n", result.output);
  }
}

}  // namespace
