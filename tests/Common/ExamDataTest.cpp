// Exam-scoped data: the storage descriptions, matching a file to the scan before it is read,
// reading once (also from several threads), archiving the file read so that an archive
// restores it below the exam-data directory, and the calibration-file names and corners.
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Archive.h"
#include "Common/CalibrationFile.h"
#include "Common/ExamData.h"
#include "Common/ExamDataStorageInfo.h"
#include "Common/Path.h"
#include "Common/SliceCorners.h"
#include "System/Archive/ArchiveRegistry.h"
#include "System/Archive/H5Archive.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using VoRecon::CalibrationFile;
using VoRecon::CalibrationStorageInfo;
using VoRecon::ExamData;
using VoRecon::ExamDataStorageInfo;
using VoTest::ErrorOf;
using VoTest::ReadFile;
using VoTest::ReconException;
using VoTest::WriteFile;
namespace fs = boost::filesystem;
typedef std::vector<std::string> Names;

// ---------------------------------------------------------------------------------------
// Storage descriptions

TEST(ExamDataStorageInfoTest, CalibrationIdentifierCarriesTheCoil)
{
  // The identifier joins the name, -Coil and the coil number, so coil 12 gives
  // RawCalibration-Coil12 and coil -3 gives Parax-Coil-3. Without a size argument the required
  // size is the default of 200.
  CalibrationStorageInfo const info(5, "RawCalibration", "h5", 12);
  EXPECT_EQ(5u, info.Exam());
  EXPECT_EQ("RawCalibration-Coil12", info.Identifier());
  EXPECT_EQ("h5", info.Format());
  EXPECT_EQ(12, info.Coil());
  EXPECT_EQ(200u, info.RequiredSize());
  EXPECT_EQ("Parax-Coil-3", CalibrationStorageInfo(5, "Parax", "h5", -3).Identifier());

  // A default-built description has exam 0, an empty identifier and coil 0, so no -Coil suffix is
  // added.
  CalibrationStorageInfo const empty;
  EXPECT_EQ(0u, empty.Exam());
  EXPECT_EQ("", empty.Identifier());
  EXPECT_EQ(0, empty.Coil());
}

TEST(ExamDataStorageInfoTest, EqualityIgnoresDirectoryAndSize)
{
  // Equality looks at exam, identifier and format, not at size or top directory: 10 against 900
  // and a different top still compare equal.
  ExamDataStorageInfo a(5, "Parax-Coil7", "h5", 10);
  ExamDataStorageInfo b(5, "Parax-Coil7", "h5", 900);
  b.TopDirectory("/elsewhere");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_NE(a, ExamDataStorageInfo(6, "Parax-Coil7", "h5", 10));
  EXPECT_NE(a, ExamDataStorageInfo(5, "Parax-Coil8", "h5", 10));
  EXPECT_NE(a, ExamDataStorageInfo(5, "Parax-Coil7", "dat", 10));

  // Calibration descriptions compare their coils too.
  EXPECT_EQ(CalibrationStorageInfo(5, "Parax", "h5", 7),
            CalibrationStorageInfo(5, "Parax", "h5", 7));
  EXPECT_NE(CalibrationStorageInfo(5, "Parax", "h5", 7),
            CalibrationStorageInfo(5, "Parax", "h5", 8));
}

TEST(ExamDataStorageInfoTest, Text)
{
  ExamDataStorageInfo info(5, "Parax-Coil7", "h5", 200);
  EXPECT_EQ("<Ex 5 ID Parax-Coil7 Fmt h5 MB 200 Top \"\">", info.ToString());
  info.TopDirectory("/d/a\"b&c");
  // Inside the quoted top directory each quote and each ampersand is prefixed with an ampersand,
  // so a"b&c becomes a&"b&&c.
  EXPECT_EQ("<Ex 5 ID Parax-Coil7 Fmt h5 MB 200 Top \"/d/a&\"b&&c\">", info.ToString());
}

// In a process of its own, with the size option on the command line.
void DefaultSizeFromCommandLine()
{
  // Runs in the death-test child. The option sets the default size to 350 for constructors without
  // a size, an explicit 9 still wins, and the exit code carries the result back.
  char const* const argv[] = {"test", "--VoRecon.DefaultExamDataSizeInMB=350"};
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  std::exit(ExamDataStorageInfo().RequiredSize() == 350 &&
                    ExamDataStorageInfo(1, "x", "h5").RequiredSize() == 350 &&
                    ExamDataStorageInfo(1, "x", "h5", 9).RequiredSize() == 9
                ? 0
                : 1);
}

TEST(ExamDataStorageInfoTest, DefaultSizeWithoutOption)
{
  // With no option given, the default is 200 megabytes.
  EXPECT_EQ(200u, ExamDataStorageInfo::DefaultRequiredSize());
  EXPECT_EQ(200u, ExamDataStorageInfo().RequiredSize());
}

// The threadsafe style re-executes the test binary for the child, so the option set there cannot
// leak into the other tests of this process.
TEST(ExamDataStorageInfoDeathTest, DefaultSizeOption)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(DefaultSizeFromCommandLine(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------
// Matching, reading once, archiving

// An exam-data file whose contents fit the scan when they begin with "fits"; it counts its
// reads and can be told to fail its next one.
class TestExamData : public ExamData
{
public:
  explicit TestExamData(ExamDataStorageInfo const& info) : ExamData(info) {}

  // The counters are atomic because ThreadsReadOnce runs the hooks from eight threads at once.
  std::atomic<int> checks{0};
  std::atomic<int> reads{0};
  std::atomic<int> failReads{0};
  std::string contents;
  fs::path first;
  fs::path second;

protected:
  bool CheckMatch(fs::path const& file) override
  {
    ++checks;
    // True when the first four characters are fits; a shorter file compares unequal and does not
    // match.
    return ReadFile(file).compare(0, 4, "fits") == 0;
  }

  void OnReadyForReading() override
  {
    // Each failure uses up one of failReads, so exactly that many reads throw before one goes
    // through.
    if (failReads > 0)
    {
      --failReads;
      throw std::runtime_error("unreadable");
    }
    // Slow enough that other threads arrive while the first one reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Reads from whatever path the base has chosen for reading, which UseForReadingIfContentsMatch
    // can redirect.
    contents = ReadFile(ReadPath());
    ++reads;
  }

  void HandleNewWritePaths(fs::path const& a, fs::path const& b) override
  {
    first = a;
    second = b;
  }
};

class ExamDataTest : public ::testing::Test
{
protected:
  void SetUp() override { info_.TopDirectory(top_); }

  fs::path File(std::string const& relative, std::string const& content) const
  {
    fs::path const path = top_ / relative;
    WriteFile(path, content);
    return path;
  }

  VoTest::TempDirectory dir_;
  // Built from dir_, which is declared first and so initialized first.
  fs::path const top_ = dir_ / "examdata";
  // Exam 1234 with coil 7 gives the identifier Parax-Coil7 that the file names below carry.
  CalibrationStorageInfo info_{1234, "Parax", "h5", 7};
};

TEST_F(ExamDataTest, MismatchRefusedBeforeAnythingIsRead)
{
  TestExamData data(info_);
  fs::path const other = File("1234/Parax-Coil7-Repetition0000.h5", "another scan");
  EXPECT_EQ("<Ex 1234 ID Parax-Coil7 Fmt h5 MB 200 Top \"" + top_.string() + "\">",
            data.StorageInfo().ToString());
  // ThrowOnMismatch throws as soon as CheckMatch refuses the contents, before any read, read path
  // or archiving.
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { data.Load(other, ExamData::LoadMode::ThrowOnMismatch); }),
      HasSubstr("Invalid ExamData: " + other.string()));
  EXPECT_EQ(0, data.reads);
  EXPECT_EQ(fs::path(), data.ReadPath());
  EXPECT_FALSE(data.IsArchived());

  // Another mode reads the file all the same.
  data.Load(other, ExamData::LoadMode::LoadOnMismatch);
  EXPECT_EQ(1, data.reads);
  EXPECT_EQ("another scan", data.contents);
  EXPECT_EQ(other, data.ReadPath());
}

TEST_F(ExamDataTest, ReadOnceThenOnlyMatched)
{
  TestExamData data(info_);
  fs::path const file = File("1234/Parax-Coil7-Repetition0001.h5", "fits, first");
  data.Load(file, ExamData::LoadMode::ThrowOnMismatch);
  EXPECT_EQ(1, data.checks);
  EXPECT_EQ(1, data.reads);
  EXPECT_EQ("fits, first", data.contents);
  EXPECT_TRUE(data.IsArchived()) << "offered to the registry (none registered)";

  WriteFile(file, "fits, changed");
  // A second Load checks the contents again but does not read again, even though the file has
  // changed.
  data.Load(file, ExamData::LoadMode::ThrowOnMismatch);
  EXPECT_EQ(2, data.checks);
  EXPECT_EQ(1, data.reads);
  EXPECT_EQ("fits, first", data.contents);

  fs::path const candidate = File("1234/other.h5", "not this one");
  // The first path is the one checked; only on a match does the second become the read path, as
  // the elsewhere case shows.
  EXPECT_FALSE(data.UseForReadingIfContentsMatch(candidate, candidate));
  EXPECT_EQ(file, data.ReadPath());
  EXPECT_TRUE(data.UseForReadingIfContentsMatch(file, top_ / "elsewhere"));
  EXPECT_EQ(top_ / "elsewhere", data.ReadPath());

  // UseWritePaths stores both paths and hands them to HandleNewWritePaths in the same order.
  data.UseWritePaths("/w/1", "/w/2");
  EXPECT_EQ(fs::path("/w/1"), data.FirstWritePath());
  EXPECT_EQ(fs::path("/w/2"), data.SecondWritePath());
  EXPECT_EQ(fs::path("/w/1"), data.first);
  EXPECT_EQ(fs::path("/w/2"), data.second);
}

TEST_F(ExamDataTest, FailedReadIsTriedAgain)
{
  TestExamData data(info_);
  fs::path const file = File("1234/Parax-Coil7-Repetition0000.h5", "fits");
  data.failReads = 1;
  // The failed read leaves the data unarchived and unread, so the next Load tries again; reads
  // counts only the successful read.
  EXPECT_EQ("unreadable", ErrorOf<std::runtime_error>(
                              [&] { data.Load(file, ExamData::LoadMode::ThrowOnMismatch); }));
  EXPECT_FALSE(data.IsArchived());
  data.Load(file, ExamData::LoadMode::ThrowOnMismatch);
  EXPECT_EQ(1, data.reads);
  EXPECT_TRUE(data.IsArchived());
}

TEST_F(ExamDataTest, ThreadsReadOnce)
{
  TestExamData data(info_);
  EXPECT_TRUE(data.UseForReadingIfContentsMatch(File("1234/Parax-Coil7-Repetition0000.h5", "fits"),
                                                top_ / "1234/Parax-Coil7-Repetition0000.h5"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
  {
    // Eight threads race into ReadyForReading. The 20 ms sleep in OnReadyForReading makes them
    // overlap, and only one read may happen.
    threads.emplace_back([&] { data.ReadyForReading(); });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  EXPECT_EQ(1, data.reads);
  EXPECT_EQ("fits", data.contents);
}

TEST(ExamDataRestorePathTest, RelativeToTheTopDirectory)
{
  // The read path must lie strictly below the top directory once . and .. are resolved. A trailing
  // slash or a . segment is accepted. A sibling sharing the prefix (examX), the top itself, its
  // parent and any .. that climbs out are refused. An empty top accepts a relative path but not an
  // absolute one.
  struct
  {
    char const* top;
    char const* read;
    char const* expected;  // nullptr: refused
  } const cases[] = {
      {"/d/exam", "/d/exam/123/file.h5", "123/file.h5"},
      {"/d/exam/", "/d/exam/123/file.h5", "123/file.h5"},
      {"/d/exam", "/d/exam/./123/file.h5", "123/file.h5"},
      {"exam", "exam/123/file.h5", "123/file.h5"},
      {"", "123/file.h5", "123/file.h5"},
      {"/d/exam", "/d/other/123/file.h5", nullptr},
      {"/d/exam", "/d/examX/123/file.h5", nullptr},
      {"/d/exam", "/d/exam", nullptr},
      {"/d/exam", "/d", nullptr},
      {"/d/exam", "/d/exam/../../etc/passwd", nullptr},
      {"/d/exam", "/d/exam/123/../../x", nullptr},
      {"", "/etc/passwd", nullptr},
  };
  for (auto const& c : cases)
  {
    SCOPED_TRACE(std::string(c.top) + " | " + c.read);
    std::string const error = ErrorOf<ReconException>(
        [&]
        {
          // The path is restored first: a refused case has no expected path to make.
          fs::path const restored = ExamData::RestorePath(c.top, c.read);
          EXPECT_EQ(fs::path(c.expected == nullptr ? "" : c.expected), restored);
        });
    if (c.expected == nullptr)
    {
      EXPECT_THAT(error, HasSubstr(std::string("Exam data ") + c.read +
                                   " does not lie below the exam-data top directory " + c.top));
    }
    else
    {
      EXPECT_EQ("", error);
    }
  }
}

TEST_F(ExamDataTest, FileOutsideTheTopDirectoryIsNotRead)
{
  TestExamData data(info_);
  // The file fits the scan but lies beside examdata, not below it, so Load refuses it before
  // reading.
  fs::path const outside = dir_ / "elsewhere" / "Parax-Coil7-Repetition0000.h5";
  WriteFile(outside, "fits");
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { data.Load(outside, ExamData::LoadMode::ThrowOnMismatch); }),
      HasSubstr("does not lie below the exam-data top directory"));
  EXPECT_EQ(0, data.reads);
  EXPECT_FALSE(data.IsArchived());
}

// The file read is saved into the registered archive and restored from it below the
// exam-data directory of the reading machine.
TEST_F(ExamDataTest, FileReadIsArchivedAndRestored)
{
  fs::path const archivePath = dir_ / "ScanArchive.h5";
  fs::path const file = File("1234/Parax-Coil7-Repetition0003.h5", "fits: calibration");
  {
    // Registered so that the Load below offers the file read to this archive.
    boost::shared_ptr<VoSystem::H5Archive> const archive = boost::make_shared<VoSystem::H5Archive>(
        archivePath, VoSystem::Archive::Mode::Create, 0, true);
    VoSystem::ArchiveRegistry::Instance().Register(archive);
    TestExamData data(info_);
    data.Load(file, ExamData::LoadMode::ThrowOnMismatch);
    // The registry is a process-wide instance, so the archive is unregistered before any check can
    // end the test early.
    VoSystem::ArchiveRegistry::Instance().Unregister();
    EXPECT_TRUE(data.IsArchived());
    ASSERT_EQ(1u, archive->ArchivedFiles().size());
    VoSystem::DiskArchive::ArchivedFileInfo const& record = *archive->ArchivedFiles().begin();
    EXPECT_EQ("VoRecon.Path.InputExamData", record.PathKey());
    // The record keeps the file name relative to the top directory, so the restore can place it
    // below a different exam-data directory.
    EXPECT_EQ(fs::path("1234/Parax-Coil7-Repetition0003.h5"), record.FileName());
    EXPECT_EQ(VoSystem::DiskArchive::TrimPath(file), record.ArchiveEntry());
    // Closed before the same file is opened again in load mode below.
    archive->Close();
  }
  fs::path const restored = dir_ / "restored";
  // NoCheck lets the restore directory be set although it does not exist yet; LoadSavedFiles
  // creates both the exam directory and the file beneath it.
  VoRecon::Path::InputExamData(restored, VoSystem::SetPathOption::NoCheck);
  VoRecon::Archive archive(archivePath, VoSystem::Archive::Mode::Load, 0, false);
  archive.LoadSavedFiles();
  EXPECT_EQ((Names{"1234", "1234/Parax-Coil7-Repetition0003.h5"}), VoTest::ListTree(restored));
  EXPECT_EQ("fits: calibration", ReadFile(restored / "1234/Parax-Coil7-Repetition0003.h5"));
}

TEST_F(ExamDataTest, ArchiveThatCannotTakeTheFileDoesNotFailTheRead)
{
  // Captures the archive trace so that the failure message can be looked for afterwards.
  VoTest::TraceCapture const trace(VoSystem::Archive::CommonTrace()->Buffer());
  fs::path const file = File("1234/Parax-Coil7-Repetition0000.h5", "fits");
  boost::shared_ptr<VoSystem::H5Archive> const archive = boost::make_shared<VoSystem::H5Archive>(
      dir_ / "closed.h5", VoSystem::Archive::Mode::Create, 0, true);
  // Closed before it is registered, so it cannot take the file.
  archive->Close();
  VoSystem::ArchiveRegistry::Instance().Register(archive);
  TestExamData data(info_);
  // The read must succeed all the same: no error, one read, and the data stays unarchived.
  std::string const error = ErrorOf([&] { data.Load(file, ExamData::LoadMode::ThrowOnMismatch); });
  VoSystem::ArchiveRegistry::Instance().Unregister();
  EXPECT_EQ("", error);
  EXPECT_EQ(1, data.reads);
  EXPECT_FALSE(data.IsArchived());
  bool traced = false;
  for (std::string const& body : trace.Bodies())
  {
    // Some traced body must name both the failure and the file.
    traced = traced || (body.find("Failed to archive exam data") != std::string::npos &&
                        body.find(file.filename().string()) != std::string::npos);
  }
  EXPECT_TRUE(traced);
}

// ---------------------------------------------------------------------------------------
// Calibration files

TEST(CalibrationFileTest, NamesOfTheCommonHeader)
{
  std::vector<std::string> const names = {CalibrationFile::HeaderGroup,
                                          CalibrationFile::InfoGroup,
                                          CalibrationFile::DataGroup,
                                          CalibrationFile::ExamTag,
                                          CalibrationFile::CoilIDTag,
                                          CalibrationFile::ChannelsTag,
                                          CalibrationFile::SlicesTag,
                                          CalibrationFile::XResTag,
                                          CalibrationFile::YResTag,
                                          CalibrationFile::CalibrationTypeTag,
                                          CalibrationFile::PatientEntryTag,
                                          CalibrationFile::PatientPositionTag,
                                          CalibrationFile::ScanCenterTag,
                                          CalibrationFile::LandmarkTag,
                                          CalibrationFile::FirstSliceCornerPointsTag,
                                          CalibrationFile::LastSliceCornerPointsTag};
  // Pins each constant to its exact text, pairing the two vectors position by position.
  EXPECT_EQ((Names{"Header", "Info", "Data", "Exam", "CoilID", "Channels", "Slices", "XRes", "YRes",
                   "CalibrationType", "PatientEntry", "PatientPosition", "ScanCenter", "Landmark",
                   "FirstSliceCornerPoints", "LastSliceCornerPoints"}),
            names);
}

TEST(CalibrationFileTest, CornerPointsStoredAsNineFloats)
{
  float const ul[] = {1.5f, -2.0f, 3.25f};
  float const ur[] = {4.0f, 5.5f, -6.0f};
  float const ll[] = {7.0f, 8.0f, 9.75f};
  VoRecon::SliceCorners const corners(ul, ur, ll, VoRecon::Point3D::Units::Millimeters);
  // The corners are flattened as ul, ur, then ll, three coordinates each, and converting back
  // gives equal corners.
  std::vector<float> const stored = CalibrationFile::ConvertCornerPoints(corners);
  EXPECT_EQ((std::vector<float>{1.5f, -2.0f, 3.25f, 4.0f, 5.5f, -6.0f, 7.0f, 8.0f, 9.75f}), stored);
  EXPECT_EQ(corners, CalibrationFile::ConvertCornerPoints(stored));

  std::vector<float> longer = stored;
  longer.push_back(100.0f);
  // Values past the ninth are ignored, while fewer than nine throw.
  EXPECT_EQ(corners, CalibrationFile::ConvertCornerPoints(longer));
  EXPECT_THAT(ErrorOf<ReconException>(
                  [] { CalibrationFile::ConvertCornerPoints(std::vector<float>(8, 0.0f)); }),
              HasSubstr("need 9 values"));
}

}  // namespace
