#include "Legacy/RvControlSource.h"

#include <boost/pointer_cast.hpp>

#include "Common/ReconException.h"
#include "Legacy/RvDownloadData.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

RvControlSource::RvControlSource() : myDownloadData() {}

RvControlSource::RvControlSource(boost::shared_ptr<RvDownloadData const> const& downloadData)
    : myDownloadData(downloadData)
{
}

RvControlSource::~RvControlSource() {}

void RvControlSource::Initialize(boost::shared_ptr<VoRecon::DownloadData const> const& downloadData)
{
  myDownloadData = boost::dynamic_pointer_cast<RvDownloadData const>(downloadData);
}

boost::shared_ptr<VoRecon::Control::ProcessingControl>
RvControlSource::CreateQuorvantaProcessingControl() const
{
  throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
      VO_CODE_LOCATION,
      "The processing control of a Pfile scan is not available: the header-derived parameter "
      "groups are not built yet.",
      false);
}

}  // namespace Legacy
}  // namespace VoRecon
