/*
 * Supplies the base download data's neutral answers, which a derived class gets for every virtual
 * it does not override, plus the byte size of each raw sample format.
 */
#include "Common/DownloadData.h"

#include <boost/make_shared.hpp>

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/FieldMap.h"

namespace VoRecon
{

unsigned int DataSampleSize(DataSampleType const& type)
{
  switch (type)
  {
    case DataSampleType::Sample16:
      // A complex sample has two parts, so two 16-bit parts make 4 bytes and two 32-bit parts make
      // 8.
      return 4;
    case DataSampleType::Sample32:
      return 8;
  }
  // Reached when the value matches no enumerator, as a number cast from raw data can; a value of 3
  // throws with 3 in the message.
  throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(VO_CODE_LOCATION,
                                                           "Unknown acquisition sample type: %u",
                                                           static_cast<unsigned int>(type), true);
}

DownloadData::DownloadData() {}

DownloadData::~DownloadData() = default;

std::string DownloadData::ScanType() const
{
  return "";
}

std::string DownloadData::StudyUID() const
{
  return "";
}

std::int64_t DownloadData::ExamNumber() const
{
  return 0;
}

std::int64_t DownloadData::SeriesNumber() const
{
  return 0;
}

std::int64_t DownloadData::SequenceNumber() const
{
  return 0;
}

std::uint16_t DownloadData::ChannelCount() const
{
  return 0;
}

std::string DownloadData::Coil() const
{
  return "C-unknown";
}

std::string DownloadData::SeriesDescription() const
{
  return "Unknown";
}

bool DownloadData::EnableScanArchive() const
{
  return false;
}

void DownloadData::Anonymize(AnonymizationPolicy const&) {}

bool DownloadData::SupportsRawDataServer() const
{
  return false;
}

boost::shared_ptr<VoSystem::StructMap> DownloadData::StructMap()
{
  return boost::make_shared<VoSystem::StructMap>();
}

ChannelTranslationTable DownloadData::CTT() const
{
  return ChannelTranslationTable();
}

// The base ignores the table, so CTT() still returns a fresh default table afterwards.
void DownloadData::CTT(ChannelTranslationTable const&) {}

std::vector<std::string> DownloadData::EntryPoints() const
{
  // The default list is not empty: it holds the single entry "scan".
  return std::vector<std::string>(1, "scan");
}

void DownloadData::OverrideEntryPoints(std::vector<std::string> const&) {}

bool DownloadData::ScanDonePacketExpected() const
{
  return true;
}

}  // namespace VoRecon
