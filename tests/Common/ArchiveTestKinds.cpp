// The archive forms of the test kinds, registered for the XML archives.
#include "Common/ArchiveTestKinds.h"

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include "Common/AnonymizationPolicy.h"
#include "Common/Scan.h"

namespace VoTest
{

// Zeroes the three numbers and leaves both strings and the note empty. When an archive reads the
// object through a pointer, Boost builds it with this constructor, and serialize then overwrites
// every field.
TestDownloadData::TestDownloadData() : myExam(0), mySeries(0), mySequence(0) {}

TestDownloadData::TestDownloadData(std::string const& studyUID, std::int64_t exam,
                                   std::int64_t series, std::int64_t sequence,
                                   std::string const& scanType)
    : myStudyUID(studyUID),
      myExam(exam),
      mySeries(series),
      mySequence(sequence),
      myScanType(scanType)
{
}

boost::shared_ptr<VoRecon::Scan> TestDownloadData::CreateScan(
    boost::shared_ptr<VoRecon::PrepData const> const&) const
{
  return boost::make_shared<VoRecon::Scan>();
}

void TestDownloadData::Anonymize(VoRecon::AnonymizationPolicy const& policy)
{
  if (policy.Apply(VoRecon::AnonymizationPolicy::Partial))
  {
    myStudyUID.clear();
  }
  if (policy.Apply(VoRecon::AnonymizationPolicy::Full))
  {
    myExam = policy.ExamNumber();
  }
}

template <class Archive>
void TestDownloadData::serialize(Archive& archive, unsigned int)
{
  // The guard is held for the whole of serialize, so it spans the base part and every field below.
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  using boost::serialization::make_nvp;
  // The base is written and read before the test's own fields. Saving and loading run this same
  // sequence, so reordering or renaming a line changes the document form and stops older documents
  // from being read back.
  archive& make_nvp("Base", boost::serialization::base_object<VoRecon::DownloadData>(*this));
  archive& make_nvp("StudyUID", myStudyUID);
  archive& make_nvp("Exam", myExam);
  archive& make_nvp("Series", mySeries);
  archive& make_nvp("Sequence", mySequence);
  archive& make_nvp("ScanType", myScanType);
  archive& make_nvp("Note", myNote);
}

TestStorage::TestStorage() : mySegments(0) {}

TestStorage::TestStorage(unsigned int segments) : mySegments(segments) {}

TestStorage::~TestStorage() {}

template <class Archive>
void TestStorage::serialize(Archive& archive, unsigned int)
{
  using boost::serialization::make_nvp;
  archive& make_nvp("Base", boost::serialization::base_object<VoRecon::AcquisitionStorage>(*this));
  archive& make_nvp("Segments", mySegments);
}

}  // namespace VoTest

// These pair with the export keys of the header. They instantiate the serialization for the
// archive types whose headers are included above: the XML output archive and the system's XML
// input archive.
BOOST_CLASS_EXPORT_IMPLEMENT(VoTest::TestDownloadData)
BOOST_CLASS_EXPORT_IMPLEMENT(VoTest::TestStorage)
