// The EPI control source's frame: construction, the order of the EPI groups within the
// application step of the legacy build, and the raw-mode exception to the baseline check.

#include "Epi/RvControlSource.h"

#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Epi
{

namespace
{
using VoRecon::Legacy::ControlRows::Bit;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

RvControlSource::RvControlSource() : VoRecon::Legacy::RvControlSource()
{
  // The enumerations stored by the EPI groups are written with the control.
  RegisterEpiControlSourceHolders();
}

RvControlSource::RvControlSource(boost::shared_ptr<RvDownloadData const> const& downloadData)
    : VoRecon::Legacy::RvControlSource(downloadData)
{
  RegisterEpiControlSourceHolders();
}

RvControlSource::~RvControlSource() {}

void RvControlSource::AddApplicationParams(ProcessingControl& control,
                                           RvDownloadData const& data) const
{
  AddEpiAcquisitionParams(control, data);
  AddEpiReconstructionParams(control, data);
  AddSystemToolsParams(control, data);
  CheckUserUsageTagValidity(data);
  ApplyEpiProgramOptions(control);
}

bool RvControlSource::IsRawModeEnabled(RvDownloadData const& data) const
{
  return Bit(data.RawHeader().rdb_hdr_ut_ctrl, 0);
}

void RvControlSource::DisableBaselineProcessing(RvDownloadData const& data) const
{
  if (IsRawModeEnabled(data))
  {
    return;
  }
  VoRecon::Legacy::RvControlSource::DisableBaselineProcessing(data);
}

}  // namespace Epi
}  // namespace VoRecon
