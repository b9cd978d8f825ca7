// The control source's frame: construction, the build order of the parameter groups, the
// header check that runs first and the wrapping of every failure of a build.

#include "Legacy/RvControlSource.h"

#include <exception>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "Arrays/ArrayHolders.h"
#include "Cartesian2D/RetrospectivePhaseCorrection.h"
#include "Common/ReconException.h"
#include "Legacy/ControlSourceRows.h"
#include "Legacy/RvDownloadData.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

// Leaves the download data empty, so CreateQuorvantaProcessingControl throws its "no download
// data" exception until Initialize is given this generation's data.
RvControlSource::RvControlSource() : myDownloadData() {}

RvControlSource::RvControlSource(boost::shared_ptr<RvDownloadData const> const& downloadData)
    : myDownloadData(downloadData)
{
}

RvControlSource::~RvControlSource() {}

void RvControlSource::Initialize(boost::shared_ptr<VoRecon::DownloadData const> const& downloadData)
{
  // The dynamic cast gives an empty pointer when the data belongs to another generation, so a
  // later build reports missing data instead of reading a header of the wrong layout.
  myDownloadData = boost::dynamic_pointer_cast<RvDownloadData const>(downloadData);
}

boost::shared_ptr<VoRecon::Control::ProcessingControl>
RvControlSource::CreateQuorvantaProcessingControl() const
{
  // The value kinds the build stores are written and read with the control: make sure their
  // registrations are linked into every program that builds one.
  RegisterControlSourceHolders();
  // The registrations run on every call, before the build and outside its try block.
  VoRecon::Cartesian2D::RegisterRetrospectivePhaseCorrectionHolders();
  MDArray::RegisterArrayHolders();
  try
  {
    if (!myDownloadData)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "The control source holds no download data of a Pfile scan: it was "
                           "given none, or data of another scanner generation.",
                           false);
    }
    // Each call creates a new control and keeps nothing in the source, so repeated calls give
    // independent controls.
    boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
    BuildProcessingControl(*control, *myDownloadData);
    return control;
  }
  catch (std::exception const& error)
  {
    // The new exception carries the failed step's what() text inside the fixed message, so the
    // first cause of any failed group stays visible.
    throw ReconException(VO_CODE_LOCATION,
                         "RvControlSource failed to create an Quorvanta ProcessingControl: %s",
                         std::string(error.what()), false);
  }
}

void RvControlSource::BuildProcessingControl(ProcessingControl& control,
                                             RvDownloadData const& data) const
{
  // The check runs before any group adds a parameter, so a rejected header leaves no partly filled
  // control behind.
  Validate(data);
  DisableBaselineProcessing(data);
  DisableArvel(data);
  // "RvSliceTable" must be stored before AddAcquisitionParams, which reads it back to count the
  // acquisitions of multi-volume 3-D scans.
  CreateAndAddParam(control, "RvSliceTable", BuildLegacySliceTable(data));
  AddPrescanParams(control, data);
  AddAcquisitionParams(control, data);
  AddReconstructionParams(control, data);
  AddEnhancementParams(control, data);
  AddImageParams(control, data);
  // The date and time group is skipped for kq data only; every other group runs for every scan.
  if (!IsKqData(data))
  {
    AddDateTime(control, data);
  }
  AddUserParams(control, data);
  // Channel compression comes after acquisition because it reads back "IsVolumeReceive",
  // "NumVolumeReceivers" and "NumChannels".
  AddFsePhaseCorrectionParams(control, data);
  AddParaxParams(control, data);
  AddZebParams(control, data);
  AddCompressedSensingParams(control, data);
  AddChannelCompressionOptimalReconParams(control, data);
  AddHomodyneParams(control, data);
  AddCollapseProjectParams(control, data);
  AddOmbraParams(control, data);
  AddPhaseContrastParams(control, data);
  AddEnhancedC3Params(control, data);
  AddVornParams(control, data);
  AddSpiralParams(control, data);
  AddWindowWidthAndLevelParams(control, data);
  AddApplicationParams(control, data);

  VoRecon::SliceInfoTable table;
  // The slice table is filled after every group, so it can read any parameter they stored; it is
  // checked before it is stored.
  PopulateSliceTable(table, control, data);
  table.Validate();
  CreateAndAddParam(control, "SliceTable", table);

  // The image count is computed after "SliceTable" is stored, so ImageCount can read it from the
  // control.
  CreateAndAddParam<int>(control, "TotalNumberOfImages", ImageCount(control, data));
  ApplyProgramOptions(control, data);
  CreateAndLogPrognostics(control, data);
}

void RvControlSource::Validate(RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& header = data.RawHeader();
  short const phases = header.rdb_hdr_nphases;
  short const repetitions = header.rdb_hdr_reps;
  // Example: 4 phases and 4 repetitions pass, 1 and 6 pass, 4 and 2 throw. This is why "NumPhases"
  // can later be taken as the larger of the two.
  if (phases > 1 && repetitions > 1 && phases != repetitions)
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "rdb_hdr_reps and rdb_hdr_nphases are both greater than 1 and not equal to each other",
        false);
  }
}

// The base source adds no application parameters, accepts every table's shifts and scales, makes
// no change after a realtime update and adds no application prognostics; derived sources override
// these.
void RvControlSource::AddApplicationParams(ProcessingControl&, RvDownloadData const&) const {}

bool RvControlSource::ValidateShiftsAndScalesForApplication(VoRecon::SliceInfoTable const&,
                                                            ProcessingControl const&) const
{
  return true;
}

void RvControlSource::RefineUpdatedProcessingControl(ProcessingControl&,
                                                     RvRealtimeUpdate const&) const
{
}

std::string RvControlSource::CreateApplicationPrognostics(ProcessingControl const&) const
{
  return std::string();
}

}  // namespace Legacy
}  // namespace VoRecon
