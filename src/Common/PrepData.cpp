/*
 * Holds one scan's prepared data as shared read-only pointers and plain values. The constructors
 * only copy their arguments, so a default-built object has no download data and its scan time is
 * not a date-time.
 */
#include "Common/PrepData.h"

#include "Common/ArchiveHeader.h"
#include "Common/DownloadData.h"

namespace VoRecon
{

PrepData::PrepData() : myScanTime(boost::posix_time::not_a_date_time), myLocalOffset(0, 0, 0) {}

PrepData::PrepData(boost::shared_ptr<DownloadData const> const& downloadData,
                   boost::posix_time::ptime const& scanTime,
                   boost::posix_time::time_duration const& localOffset,
                   SystemID const& systemIdentity,
                   boost::shared_ptr<ArchiveHeader const> const& originalHeader)
    : myDownloadData(downloadData),
      myScanTime(scanTime),
      myLocalOffset(localOffset),
      mySystemIdentity(systemIdentity),
      myOriginalHeader(originalHeader)
{
}

PrepData::~PrepData() = default;

}  // namespace VoRecon
