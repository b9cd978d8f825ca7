// Exam data: the storage descriptions of exam and calibration files, loading by content
// check and read mode, reading once (again after a failure), the file offered to the archive
// for restoring below the top directory, and the stored form of slice corners.
#include "Common/CalibrationFile.h"
#include "Common/ExamData.h"
#include "Common/ExamDataStorageInfo.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Common/Path.h"
#include "System/Archive/Archive.h"
#include "System/Archive/ArchiveRegistry.h"
#include "System/Utilities/ByteBuffer.h"
#include "support/ExceptionKinds.h"
#include "support/ErrorOf.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::CalibrationStorageInfo;
using VoRecon::ExamData;
using VoRecon::ExamDataStorageInfo;

TEST(ExamDataStorageInfoTest, CalibrationIdentifiersAndComparison)
{
  CalibrationStorageInfo const info(5, "RawCalibration", "h5", 12);
  EXPECT_EQ("RawCalibration-Coil12", info.Identifier());
  EXPECT_EQ("h5", info.Format());
  EXPECT_EQ(5u, info.Exam());
  EXPECT_EQ(12, info.Coil());
  EXPECT_EQ(200u, info.RequiredSize());
  EXPECT_EQ("Parax-Coil-4", CalibrationStorageInfo(5, "Parax", "h5", -4).Identifier());

  // Top directory and size are not compared; exam, identifier, format and coil are.
  ExamDataStorageInfo moved(5, "RawCalibration-Coil12", "h5", 7);
  moved.TopDirectory("/elsewhere");
  EXPECT_TRUE(moved == info);
  EXPECT_FALSE(ExamDataStorageInfo(6, "RawCalibration-Coil12", "h5") == info);
  EXPECT_TRUE(ExamDataStorageInfo(5, "RawCalibration-Coil12", "dat") != info);
  EXPECT_FALSE(CalibrationStorageInfo(5, "RawCalibration", "h5", 13) == info);

  ExamDataStorageInfo quoted(5, "X", "h5", 9);
  quoted.TopDirectory("/data/a \"b\" & c");
  EXPECT_EQ("<Ex 5 ID X Fmt h5 MB 9 Top \"/data/a &\"b&\" && c\">", quoted.ToString());
  EXPECT_EQ("<Ex 0 ID  Fmt  MB 200 Top \"\">", ExamDataStorageInfo().ToString());
}

// Records what the archive is offered.
class RecordingArchive : public VoSystem::Archive
{
public:
  struct Offer
  {
    fs::path source, entry;
    std::string restoreKey;
    fs::path restorePath;
    Type type;
  };
  std::vector<Offer> offers;

  bool HasEntry(fs::path const&) override { return false; }
  void Save(fs::path const&, fs::path const&, Type) override {}
  void Save(fs::path const& source, fs::path const& entry, std::string const& restoreKey,
            fs::path const& restorePath, Type type) override
  {
    offers.push_back({source, entry, restoreKey, restorePath, type});
  }
  void Save(VoSystem::ByteBuffer const&, fs::path const&, Type) override {}
  void Save(void const*, unsigned long, fs::path const&, Type) override {}
  void Remove(fs::path const&) override {}
  void RestoreFiles() override {}
  void Load(std::string const&, fs::path const&, fs::path const&) override {}
  void Load(fs::path const&, fs::path const&) override {}
  void Load(fs::path const&, VoSystem::ByteBuffer&) override {}
  void Close() override {}
};

// Answers the content check as told and counts its reads, which may fail.
class CountingData : public ExamData
{
public:
  CountingData() : ExamData(ExamDataStorageInfo(5, "Counting", "h5")) {}
  bool matches = true;
  int failuresLeft = 0;
  int reads = 0;
  std::vector<fs::path> written;

  bool CheckMatch(fs::path const&) override { return matches; }
  void OnReadyForReading() override
  {
    ++reads;
    if (failuresLeft > 0)
    {
      --failuresLeft;
      throw std::runtime_error("cannot read " + ReadPath().string());
    }
  }
  void HandleNewWritePaths(fs::path const& first, fs::path const& second) override
  {
    written = {first, second};
  }
};

TEST(ExamDataTest, LoadReadsOnceByContentAndMode)
{
  CountingData data;
  data.matches = false;
  std::string const message = VoTest::ErrorOf<VoTest::ReconException>(
      [&] { data.Load("/d/exam/1/cal.h5", ExamData::LoadMode::ThrowOnMismatch); });
  EXPECT_NE(std::string::npos,
            message.find("Recon error occurred: Invalid ExamData: /d/exam/1/cal.h5"))
      << message;
  EXPECT_EQ(0, data.reads);
  EXPECT_TRUE(data.ReadPath().empty());

  // Another mode reads all the same; a failed read is tried again by the next request.
  data.failuresLeft = 1;
  EXPECT_THROW(data.Load("/d/exam/1/cal.h5", ExamData::LoadMode::ReadOnMismatch),
               std::runtime_error);
  EXPECT_FALSE(data.Archived());
  EXPECT_EQ(fs::path("/d/exam/1/cal.h5"), data.ReadPath());
  data.ReadyForReading();
  EXPECT_EQ(2, data.reads);
  EXPECT_TRUE(data.Archived());
  data.ReadyForReading();
  data.Load("/d/exam/2/cal.h5", ExamData::LoadMode::ReadOnMismatch);
  EXPECT_EQ(2, data.reads);

  // A match makes the second path the read path.
  CountingData other;
  EXPECT_TRUE(other.UseForReadingIfContentsMatch("/candidate.h5", "/read.h5"));
  EXPECT_EQ(fs::path("/read.h5"), other.ReadPath());
  other.UseWritePaths("/w/1.h5", "/w/2.h5");
  EXPECT_EQ((std::vector<fs::path>{"/w/1.h5", "/w/2.h5"}), other.written);
  EXPECT_EQ(fs::path("/w/2.h5"), other.SecondWritePath());
}

TEST(ExamDataTest, TheFileReadIsOfferedForRestoringBelowTheTopDirectory)
{
  boost::shared_ptr<RecordingArchive> const archive = boost::make_shared<RecordingArchive>();
  VoSystem::ArchiveRegistry::Instance().Register(archive);
  CountingData data;
  data.TopDirectory("/d/exam");
  EXPECT_EQ(fs::path("/d/exam"), data.StorageInfo().TopDirectory());
  data.Load("/d/exam/123/cal.h5", ExamData::LoadMode::ThrowOnMismatch);
  VoSystem::ArchiveRegistry::Instance().Unregister();
  ASSERT_EQ(1u, archive->offers.size());
  RecordingArchive::Offer const& offer = archive->offers.front();
  EXPECT_EQ(fs::path("/d/exam/123/cal.h5"), offer.source);
  EXPECT_EQ(fs::path("/d/exam/123/cal.h5"), offer.entry);
  EXPECT_EQ(VoRecon::Path::InputExamDataKey(), offer.restoreKey);
  EXPECT_EQ(fs::path("123/cal.h5"), offer.restorePath);
  EXPECT_EQ(VoSystem::Archive::Type::Binary, offer.type);
}

TEST(CalibrationFileTest, CornerPointsAndNames)
{
  using VoRecon::CalibrationFile;
  std::vector<float> const stored{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  VoRecon::SliceCorners const corners = CalibrationFile::ConvertCornerPoints(stored);
  EXPECT_EQ(4.0f, corners.UR.x);
  EXPECT_EQ(9.0f, corners.LL.z);
  EXPECT_EQ(std::vector<float>(stored.begin(), stored.begin() + 9),
            CalibrationFile::ConvertCornerPoints(corners));
  EXPECT_THROW(CalibrationFile::ConvertCornerPoints(std::vector<float>(8, 0.0f)),
               VoTest::ReconException);
  EXPECT_EQ("Header", CalibrationFile::HeaderGroup);
  EXPECT_EQ("PatientEntry", CalibrationFile::PatientEntryTag);
  EXPECT_EQ("PatientPosition", CalibrationFile::PatientPositionTag);
  EXPECT_EQ("Landmark", CalibrationFile::LandmarkTag);
  EXPECT_EQ("FirstSliceCornerPoints", CalibrationFile::FirstSliceCornerPointsTag);
}

}  // namespace
