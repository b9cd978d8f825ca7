// The EPI reconstruction group (kissoff, ramp sampling, partial-ky zero fill and the doubled
// image scale, then the EPI sub-groups) and the system-tools group (raw mode switches the
// processing chain off, graph mode rescales the image and flips the ky chopping).

#include "Epi/RvControlSource.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Epi
{

namespace
{
using VoRecon::Legacy::ControlRows::Bit;
using VoRecon::Legacy::ControlRows::Table;
using VoRecon::Legacy::ControlRows::Walk;
using VoRecon::Legacy::ControlRows::When;
using VoRecon::Legacy::ControlRows::WrapMultiply;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

namespace
{

bool PhaseContrast(Scan const& scan)
{
  return scan.control.ValueStrict<bool>("PhaseContrastEnabled");
}

bool NotPhaseContrast(Scan const& scan)
{
  return !PhaseContrast(scan);
}

// A partial-ky acquisition zero-filled to its full size.
bool PartialKy(Scan const& scan)
{
  return scan.header.rdb_hdr_hnover > 0 && !Bit(scan.header.rdb_hdr_data_collect_type, 4);
}

// Twice the views beyond the overscan: the full symmetric size of a partial-ky acquisition.
int SymmetricPartialViews(Scan const& scan)
{
  return WrapMultiply(2, scan.control.Value<int>("AcquiredYRes") - scan.header.rdb_hdr_hnover);
}

float DoubledScale(Scan const& scan)
{
  return 2.0f * scan.control.Value<float>("RationalScalingFactor");
}

bool RawMode(_RDB_HEADER_REC const& h)
{
  return Bit(h.rdb_hdr_ut_ctrl, 0);
}

// Raw mode, or the recon control's skip-all bit.
bool SkipAll(_RDB_HEADER_REC const& h)
{
  return RawMode(h) || Bit(h.rdb_hdr_recon_ctrl, 7);
}

bool SkipAllOf(Scan const& scan)
{
  return SkipAll(scan.header);
}

bool GraphMode(Scan const& scan)
{
  return Bit(scan.header.rdb_hdr_ut_ctrl, 1);
}

// The transform-area normalisation of the image scale undone: X x Y / 256.
float GraphModeScale(Scan const& scan)
{
  int const x = scan.control.ValueStrict<int>("TransformXRes");
  int const y = scan.control.ValueStrict<int>("TransformYRes");
  float const scale = scan.control.ValueStrict<float>("RationalScalingFactor");
  return static_cast<float>(WrapMultiply(x, y)) * 0.00390625f * scale;
}

}  // namespace

void RvControlSource::AddEpiReconstructionParams(ProcessingControl& control,
                                                 RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_UPDATE(int, "FinalImageKissoffViews", 0),
      VO_CONTROL_PARAM(int, "TransformKissoffViews",
                       PhaseContrast(scan) ? 0 : static_cast<int>(h.rdb_hdr_kissoff_views)),
      VO_CONTROL_PARAM(bool, "FastRampSamplingEnabled",
                       h.rdb_hdr_vrgf != 0 && Bit(h.rdb_hdr_data_collect_type1, 11)),
      When(PartialKy, VO_CONTROL_UPDATE(bool, "ZeroFillPartialKy", true)),
      When(PartialKy, VO_CONTROL_UPDATE(int, "ZerofilledYRes", SymmetricPartialViews(scan))),
      When(PartialKy, VO_CONTROL_UPDATE(int, "ZerofillYOffset", 0)),
      When(NotPhaseContrast,
           VO_CONTROL_UPDATE(float, "InitialRationalScalingFactor", DoubledScale(scan))),
      When(NotPhaseContrast, VO_CONTROL_UPDATE(float, "RationalScalingFactor", DoubledScale(scan))),
  };
  Walk(rows, Scan(*this, control, data));

  AddPhaseCorrectionParams(control, data);
  AddDiffusionParams(control, data);
  AddHoecParams(control, data);
  AddMultibandParams(control, data);
  AddDistortionCorrectionParams(control, data);
  AddRavoParams(control, data);
}

void RvControlSource::AddSystemToolsParams(ProcessingControl& control,
                                           RvDownloadData const& data) const
{
  // These switches replace the reconstruction group's: for EPI only raw mode and the skip-all
  // bit skip steps (and the data format the Fermi filter).
  static Table const rows = {
      VO_CONTROL_UPDATE(bool, "SkipXTransform", SkipAll(h)),
      VO_CONTROL_UPDATE(bool, "SkipYTransform", SkipAll(h)),
      VO_CONTROL_UPDATE(bool, "SkipFermiFilter", SkipAll(h) || Bit(h.rdb_hdr_data_format, 1)),
      VO_CONTROL_UPDATE(bool, "SkipPhaseShiftFilter", SkipAll(h)),
      VO_CONTROL_UPDATE(bool, "SkipFinalImageScaling", RawMode(h)),
      VO_CONTROL_UPDATE(bool, "SkipRotateTranspose", SkipAll(h)),
      VO_CONTROL_UPDATE(bool, "SkipTransformAndRationalScaling", SkipAll(h)),
      When(SkipAllOf, VO_CONTROL_UPDATE(bool, "RampSamplingEnabled", false)),
      When(SkipAllOf, VO_CONTROL_UPDATE(bool, "FastRampSamplingEnabled", false)),
      When(SkipAllOf, VO_CONTROL_UPDATE(bool, "SkipPhaseCorrection", true)),
      VO_CONTROL_PARAM(bool, "GraphModeEnabled", GraphMode(scan)),
      When(GraphMode, VO_CONTROL_UPDATE(float, "RationalScalingFactor", GraphModeScale(scan))),
      When(GraphMode, VO_CONTROL_UPDATE(int, "ZerofilledYRes", SymmetricPartialViews(scan))),
      When(GraphMode, VO_CONTROL_UPDATE(bool, "ChopY", !scan.control.ValueStrict<bool>("ChopY"))),
  };
  AddLegacyPhaseCorrectionParams(control, data);
  Walk(rows, Scan(*this, control, data));
}

}  // namespace Epi
}  // namespace VoRecon
