// The EPI phase-correction groups: the switches of the Nyquist-ghost correction, the
// correction type that the reference-scan kind asks for, and the older fit settings.

#include <cmath>
#include <string>

#include "Control/InvalidParamException.h"
#include "Epi/RvControlSource.h"
#include "Legacy/ControlSourceRows.h"
#include "System/Utilities/SyslogEntry.h"

namespace VoRecon
{
namespace Epi
{

namespace
{
using VoRecon::Legacy::ControlRows::Bit;
using VoRecon::Legacy::ControlRows::Table;
using VoRecon::Legacy::ControlRows::TruncateToInt;
using VoRecon::Legacy::ControlRows::Walk;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

namespace
{

typedef RvControlSource::PhaseCorrectionType CorrectionType;

// Only the value 1 enables the term. Any other value, including 2, leaves it off.
bool Constant(_RDB_HEADER_REC const& h)
{
  return h.rdb_hdr_pccon == 1;
}

bool Linear(_RDB_HEADER_REC const& h)
{
  return h.rdb_hdr_pclin == 1;
}

// An integrated reference scan: the scan's own reference phase gives the coefficients.
bool Integrated(_RDB_HEADER_REC const& h)
{
  // Reference kind 5 counts here and also reaches the Static case of InterpretRhref.
  return Bit(h.rdb_hdr_pcctrl, 4) || h.rdb_hdr_ref == 5;
}

// The view of the largest signal: the centre of k-space, or the last overscan view.
int MaxSnrView(Scan const& scan)
{
  int const views = scan.control.ValueStrict<int>("AcquiredYRes");
  int const overscan = scan.header.rdb_hdr_hnover;
  // With 40 views and an overscan of 8 this gives view 32. With no overscan, 64 views give the
  // centre, view 32.
  return overscan != 0 ? views - overscan : views / 2;
}

std::string YesNo(bool value)
{
  return value ? "true" : "false";
}

}  // namespace

void RvControlSource::AddPhaseCorrectionParams(ProcessingControl& control,
                                               RvDownloadData const& data) const
{
  // DynamicPCNumViewsToPartialFourierCenter copies HomodyneCenter as it stands now.
  // AddEpiReconstructionParams calls this group before the multiband and Ravo groups, so it gets
  // the value before their rescaling.
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "ApplyConstantPhaseCorrection", Constant(h)),
      VO_CONTROL_PARAM(bool, "ApplyLinearPhaseCorrection", Linear(h)),
      VO_CONTROL_PARAM(int, "SliceSpecificPhaseCorrection", h.rdb_hdr_pcspacial),
      VO_CONTROL_PARAM(int, "ChannelSpecificPhaseCorrection", h.rdb_hdr_pccoil),
      VO_CONTROL_PARAM(bool, "ParaxPhaseCorrectionOptimizationEnabled", Bit(h.rdb_hdr_pccoil, 15)),
      VO_CONTROL_PARAM(int, "ViewToUseForMaxChannelSnrComputation", MaxSnrView(scan)),
      VO_CONTROL_PARAM(bool, "PhaseAlignmentEnabled", Bit(h.rdb_hdr_pcctrl, 2)),
      VO_CONTROL_PARAM(bool, "ApplyPhaseCorrectionWeight", Bit(h.rdb_hdr_pcctrl, 1)),
      VO_CONTROL_PARAM(bool, "UseProjectionViewForPhaseCorrection", Bit(h.rdb_hdr_pcctrl, 0)),
      VO_CONTROL_PARAM(bool, "IntegratedReferenceScan", Integrated(h)),
      VO_CONTROL_PARAM(bool, "DynamicPCB0Only", Bit(h.rdb_hdr_pcctrl, 5)),
      VO_CONTROL_PARAM(bool, "SkipPhaseCorrection", false),
      VO_CONTROL_PARAM(int, "BaselinePhase", 0),
      VO_CONTROL_PARAM(bool, "DynamicPCUnchopAlternateNexs", Bit(h.rdb_hdr_pcctrl, 6)),
      VO_CONTROL_PARAM(int, "DynamicPCNumViewsToPartialFourierCenter",
                       scan.control.Value<int>("HomodyneCenter")),
  };
  Walk(rows, Scan(*this, control, data));

  // The header is read again here because the rows' Scan goes out of scope after the Walk.
  _RDB_HEADER_REC const& h = data.RawHeader();
  bool const integrated = Integrated(h);
  // The correction type is chosen only when a term is asked for or the reference scan is
  // integrated. Otherwise the reference kind is ignored.
  if (Constant(h) || Linear(h) || integrated)
  {
    // Bit 21 of data_collect_type1 is passed as the diffusion flag. ImageCount uses the same bit
    // to choose its diffusion count.
    InterpretRhref(control, h.rdb_hdr_ref, Bit(h.rdb_hdr_data_collect_type1, 21));
    // An integrated reference scan always corrects both terms.
    if (integrated)
    {
      control.Update("ApplyConstantPhaseCorrection", true);
      control.Update("ApplyLinearPhaseCorrection", true);
    }
  }
  else
  {
    // No dynamic filter rate is added on this path. Later readers of DynamicPCTemporalFilterRate
    // find it only for the dynamic types.
    control.Update("SkipPhaseCorrection", true);
    CreateAndAddParam(control, "PhaseCorrectionType", CorrectionType::None);
  }

  VoSystem::TraceBuffer& trace = ControlTrace()->Buffer();
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "EpiPCInfo: rhpcctrl = %d, rhref = %d",
              static_cast<int>(h.rdb_hdr_pcctrl), static_cast<int>(h.rdb_hdr_ref));
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "EpiPCinfo: DynamicPC B0 Only: %s",
              YesNo(Bit(h.rdb_hdr_pcctrl, 5)));
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "EpiPCInfo: Integrated Ref: %s, Unchop Nexs: %s", YesNo(integrated),
              YesNo(Bit(h.rdb_hdr_pcctrl, 6)));
}

void RvControlSource::InterpretRhref(ProcessingControl& control, int rhref, bool diffusion) const
{
  // The temporal filter of dynamic correction starts at this rate; an option may change it.
  float const filterRate = 0.2f;
  // Every case either adds PhaseCorrectionType or throws, so the strict read after the switch
  // always finds it.
  switch (rhref)
  {
    case 0:
      // The type with no reference scan is allowed only for single-shot scans. Any other shot
      // count is refused with the reference kind.
      if (control.Value<unsigned int>("NumberOfShots") != 1u)
      {
        throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION, "rdb_hdr_ref", rhref);
      }
      CreateAndAddParam(control, "PhaseCorrectionType", CorrectionType::SingleShot);
      break;
    // Reference kind 1 is always refused.
    case 1:
      throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION, "rdb_hdr_ref", rhref);
    case 2:
    case 5:
      CreateAndAddParam(control, "PhaseCorrectionType", CorrectionType::Static);
      break;
    case 3:
      // The baseline phase is 0 for diffusion scans and 2 otherwise. Kind 4 always uses 0.
      control.Update("BaselinePhase", diffusion ? 0 : 2);
      CreateAndAddParam(control, "PhaseCorrectionType", CorrectionType::DynamicBaselinePhase);
      CreateAndAddParam(control, "DynamicPCTemporalFilterRate", filterRate);
      break;
    case 4:
      control.Update("BaselinePhase", 0);
      CreateAndAddParam(control, "PhaseCorrectionType", CorrectionType::Dynamic);
      CreateAndAddParam(control, "DynamicPCTemporalFilterRate", filterRate);
      break;
    // Unknown kinds skip correction in the same way as the no-correction branch of
    // AddPhaseCorrectionParams.
    default:
      control.Update("SkipPhaseCorrection", true);
      CreateAndAddParam(control, "PhaseCorrectionType", CorrectionType::None);
      break;
  }

  CorrectionType const type = control.ValueStrict<CorrectionType>("PhaseCorrectionType");
  // The shot count comes from the held download data, not from a data argument, because this
  // method takes none.
  int const shots = ShotCount(control, HeldDownloadData().get());
  // Both dynamic types are refused for multi-shot scans, after the control has already been
  // updated. The syslog entry is sent before the throw.
  if (shots != 1 &&
      (type == CorrectionType::DynamicBaselinePhase || type == CorrectionType::Dynamic))
  {
    VoSystem::SyslogEntry const entry(VO_CODE_LOCATION, 2228304u,
                                      "MultiShot Dynamic Phase Correction is not supported",
                                      "rdb_hdr_ref");
    entry.Send();
    throw ReconException(VO_CODE_LOCATION, "MultiShot Dynamic Phase Correction is not supported",
                         false);
  }
}

void RvControlSource::AddLegacyPhaseCorrectionParams(ProcessingControl& control,
                                                     RvDownloadData const& data) const
{
  // ViewToPerformFitAround turns a 1-based fractional view into a 0-based index: 32.4 rounds up to
  // 33 and gives 32.
  static Table const rows = {
      VO_CONTROL_PARAM(int, "NumPointsToDiscardAtViewEdge", h.rdb_hdr_pcdiscbeg),
      VO_CONTROL_PARAM(float, "PhaseCorrectionThresholdPercentage",
                       static_cast<float>(h.rdb_hdr_pcthrespct)),
      VO_CONTROL_PARAM(int, "ViewToPerformFitAround",
                       TruncateToInt(std::ceil(h.rdb_hdr_pcbestky) - 1.0f)),
      VO_CONTROL_PARAM(int, "NumPointsToUseInFit", h.rdb_hdr_pclinnpts),
      VO_CONTROL_PARAM(bool, "ApplyConstantNormalization", h.rdb_hdr_pcconnorm > 0.0f),
      VO_CONTROL_PARAM(bool, "ApplyLinearNormalization", h.rdb_hdr_pclinnorm > 0.0f),
  };
  Walk(rows, Scan(*this, control, data));
}

}  // namespace Epi
}  // namespace VoRecon
