// A download data and an acquisition storage of the tests' own, registered under their own
// export keys, so that archive documents can be written and read back without the classes of
// any scanner generation.
#pragma once

#include <cstdint>
#include <string>

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>

#include "Common/AcquisitionStorage.h"
#include "Common/DownloadData.h"
#include "System/Serialization/PendingLoads.h"

namespace VoTest
{

class TestDownloadData : public VoRecon::DownloadData
{
public:
  TestDownloadData();
  TestDownloadData(std::string const& studyUID, std::int64_t exam, std::int64_t series,
                   std::int64_t sequence, std::string const& scanType);

  boost::shared_ptr<VoRecon::Scan> CreateScan(
      boost::shared_ptr<VoRecon::PrepData const> const&) const override;
  std::string ScanType() const override { return myScanType; }
  std::string StudyUID() const override { return myStudyUID; }
  std::int64_t ExamNumber() const override { return myExam; }
  std::int64_t SeriesNumber() const override { return mySeries; }
  std::int64_t SequenceNumber() const override { return mySequence; }
  // Partial and full: the study UID goes; full: the policy's exam number replaces the exam.
  void Anonymize(VoRecon::AnonymizationPolicy const& policy) override;

  // A text of its own, to tell objects apart after a round trip.
  std::string myNote;

private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

  std::string myStudyUID;
  std::int64_t myExam;
  std::int64_t mySeries;
  std::int64_t mySequence;
  std::string myScanType;
};

// Read through a pointer by the archive documents, like the system's download data.
VO_OWN_LOAD_ENDS_ON_FAILURE(TestDownloadData)

class TestStorage : public VoRecon::AcquisitionStorage
{
public:
  TestStorage();
  explicit TestStorage(unsigned int segments);
  ~TestStorage() override;

  unsigned int mySegments;

private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);
};

}  // namespace VoTest

BOOST_CLASS_EXPORT_KEY2(VoTest::TestDownloadData, "VoTest::TestDownloadData")
BOOST_CLASS_EXPORT_KEY2(VoTest::TestStorage, "VoTest::TestStorage")
