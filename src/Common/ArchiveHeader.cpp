/*
 * Builds an archive header from prep data and its download data, narrowing the download data's
 * 64-bit identification numbers to the header's 32-bit fields through HeaderNumber, which refuses
 * an out-of-range value instead of wrapping it. A built header can then be anonymized in place by
 * a policy, printed as one line and compared field by field.
 */
#include "Common/ArchiveHeader.h"

#include <ostream>

#include <limits>

#include "Common/AnonymizationPolicy.h"
#include "Common/DownloadData.h"
#include "Common/PrepData.h"
#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

// The header keeps the download data's numbers in 32 bits: a number outside that range is
// refused, not wrapped.
std::uint32_t HeaderNumber(std::int64_t value, char const* name)
{
  // The cast widens the 32-bit maximum so both bounds are compared in 64 bits: -1 and 4294967296
  // are refused, while 0 and 4294967295 pass.
  if (value < 0 || value > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The download data's %s %s does not fit an archive header (0 to "
                         "4294967295).",
                         std::string(name), std::to_string(value), false);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

ArchiveHeader::ArchiveHeader()
    : myExamNumber(0),
      mySeriesNumber(0),
      mySequenceNumber(0),
      myDateTime(boost::posix_time::not_a_date_time),
      myDateTimeLocalOffset(0, 0, 0)
{
}

// Delegating to the default constructor first gives every field a defined value before any
// assignment below can throw.
ArchiveHeader::ArchiveHeader(std::string const& archiveType, PrepData const& prep,
                             std::string const& reconName, boost::filesystem::path const& reconPath)
    : ArchiveHeader()
{
  DownloadData const* const download = prep.ScanDownloadData().get();
  // The download data are checked before any field is set, so a throw here fails the construction
  // as a whole.
  if (download == nullptr)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot build a %s header: the prep data hold no download data.",
                         archiveType, false);
  }
  myArchiveType = archiveType;
  myStudyUID = download->StudyUID();
  // Narrowed in the order exam, series, sequence; the first that does not fit throws, and the
  // message names it.
  myExamNumber = HeaderNumber(download->ExamNumber(), "exam number");
  mySeriesNumber = HeaderNumber(download->SeriesNumber(), "series number");
  mySequenceNumber = HeaderNumber(download->SequenceNumber(), "sequence number");
  myScanType = download->ScanType();
  // The date, offset and system identity come from the prep data itself, not from its download
  // data.
  myDateTime = prep.ScanTime();
  myDateTimeLocalOffset = prep.LocalOffset();
  myReconName = reconName;
  myReconPath = reconPath;
  mySystemIdentity = prep.SystemIdentity();
}

void ArchiveHeader::Anonymize(AnonymizationPolicy const& policy)
{
  // When both this step and the full-level step below apply, both write the same
  // policy.ExamNumber(), so their order does not change the result.
  if (policy.Apply(AnonymizationPolicy::None) && policy.ExamNumberGiven())
  {
    myExamNumber = policy.ExamNumber();
  }
  if (policy.Apply(AnonymizationPolicy::Partial))
  {
    myStudyUID.clear();
  }
  if (policy.Apply(AnonymizationPolicy::Full))
  {
    myExamNumber = policy.ExamNumber();
  }
  mySystemIdentity.Anonymize(policy);
}

void ArchiveHeader::Print(std::ostream& stream) const
{
  stream << "Type: " << myArchiveType << ", Exam: " << myExamNumber
         << ", Series: " << mySeriesNumber << ", Sequence: " << mySequenceNumber
         << ", Scan Type: " << myScanType << std::endl;
}

bool ArchiveHeader::operator==(ArchiveHeader const& other) const
{
  return myArchiveType == other.myArchiveType && myStudyUID == other.myStudyUID &&
         myExamNumber == other.myExamNumber && mySeriesNumber == other.mySeriesNumber &&
         mySequenceNumber == other.mySequenceNumber && myScanType == other.myScanType &&
         myDateTime == other.myDateTime && myDateTimeLocalOffset == other.myDateTimeLocalOffset &&
         myReconName == other.myReconName && myReconPath == other.myReconPath &&
         mySystemIdentity == other.mySystemIdentity;
}

}  // namespace VoRecon
