// The data prepared for a scan: its download data, its date and time, the acquiring system
// and, for a scan derived from another one, the original scan's archive header. A scan
// archive stores its download data and builds its header from it.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/SystemID.h"

namespace VoRecon
{

class ArchiveHeader;
class DownloadData;

class PrepData
{
public:
  // No download data, no original header; the time not a date-time, the offset zero.
  PrepData();
  PrepData(boost::shared_ptr<DownloadData const> const& downloadData,
           boost::posix_time::ptime const& scanTime,
           boost::posix_time::time_duration const& localOffset, SystemID const& systemIdentity,
           boost::shared_ptr<ArchiveHeader const> const& originalHeader =
               boost::shared_ptr<ArchiveHeader const>());
  virtual ~PrepData();

  boost::shared_ptr<DownloadData const> const& ScanDownloadData() const { return myDownloadData; }
  // The scan's date and time, in local time, and that time's offset from universal time.
  boost::posix_time::ptime const& ScanTime() const { return myScanTime; }
  boost::posix_time::time_duration const& LocalOffset() const { return myLocalOffset; }
  SystemID const& SystemIdentity() const { return mySystemIdentity; }
  // Empty for a scan that was not derived from another one.
  boost::shared_ptr<ArchiveHeader const> const& OriginalHeader() const { return myOriginalHeader; }

private:
  boost::shared_ptr<DownloadData const> myDownloadData;
  boost::posix_time::ptime myScanTime;
  boost::posix_time::time_duration myLocalOffset;
  SystemID mySystemIdentity;
  boost::shared_ptr<ArchiveHeader const> myOriginalHeader;
};

}  // namespace VoRecon
