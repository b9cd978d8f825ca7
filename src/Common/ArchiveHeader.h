// The small header of every archive file: what kind of archive it is, which scan (study,
// exam, series, sequence, scan type, date and time) and which system it came from, and the
// reconstruction that wrote it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>

#include "Common/SystemID.h"
#include "System/Serialization/PendingLoads.h"

namespace VoRecon
{

class AnonymizationPolicy;
class PrepData;

class ArchiveHeader
{
public:
  // Texts and paths empty, numbers 0, the date-time not a date-time, the offset zero.
  ArchiveHeader();
  // The scan's identification from the prep data's download data, its date and time and
  // system identity; prep data without download data are refused.
  ArchiveHeader(std::string const& archiveType, PrepData const& prep,
                std::string const& reconName = std::string(),
                boost::filesystem::path const& reconPath = boost::filesystem::path());

  // Removes what the policy's level asks for: the study UID (partial and full), the exam
  // number (replaced at the full level, or at level none when the policy was given one) and
  // the system identity's site fields (full).
  void Anonymize(AnonymizationPolicy const& policy);

  // One line: "Type: ..., Exam: ..., Series: ..., Sequence: ..., Scan Type: ...".
  void Print(std::ostream& stream) const;

  std::string const& ArchiveType() const { return myArchiveType; }
  std::string const& StudyUID() const { return myStudyUID; }
  std::uint32_t ExamNumber() const { return myExamNumber; }
  std::uint32_t SeriesNumber() const { return mySeriesNumber; }
  std::uint32_t SequenceNumber() const { return mySequenceNumber; }
  std::string const& ScanType() const { return myScanType; }
  boost::posix_time::ptime const& DateTime() const { return myDateTime; }
  boost::posix_time::time_duration const& DateTimeLocalOffset() const
  {
    return myDateTimeLocalOffset;
  }
  std::string const& ReconName() const { return myReconName; }
  boost::filesystem::path const& ReconPath() const { return myReconPath; }
  SystemID const& SystemIdentity() const { return mySystemIdentity; }

  bool operator==(ArchiveHeader const& other) const;
  bool operator!=(ArchiveHeader const& other) const { return !(*this == other); }

private:
  friend class boost::serialization::access;

  // The fields in declared order under their element names. Compiled for the XML and binary
  // archives in ArchiveDocuments.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

  std::string myArchiveType;
  std::string myStudyUID;
  std::uint32_t myExamNumber;
  std::uint32_t mySeriesNumber;
  std::uint32_t mySequenceNumber;
  std::string myScanType;
  boost::posix_time::ptime myDateTime;
  boost::posix_time::time_duration myDateTimeLocalOffset;
  std::string myReconName;
  boost::filesystem::path myReconPath;
  SystemID mySystemIdentity;
};

VO_OWN_LOAD_ENDS_ON_FAILURE(ArchiveHeader)

}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::ArchiveHeader, "VoRecon::ArchiveHeader")
