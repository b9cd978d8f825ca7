// The enhancement, define-filter, homodyne and compressed-sensing groups: image-enhancement
// filters and intensity corrections, partial-Fourier settings and compressed sensing.

#include <cstdint>

#include "Common/EnhancerType.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::Bit;
using ControlRows::Do;
using ControlRows::HalfNex;
using ControlRows::Scan;
using ControlRows::Table;
using ControlRows::TraceOf;
using ControlRows::TruncateToInt;
using ControlRows::Walk;

// The Miro mode is compared as an unsigned 16-bit number.
bool MiroIs(_RDB_HEADER_REC const& h, unsigned int mode)
{
  // The cast keeps only the low 16 bits of the stored value, so any value whose low 16 bits equal
  // `mode` matches.
  return static_cast<std::uint16_t>(h.rdb_hdr_miro) == mode;
}

// Tests position 11 of the data-collect type. AddHomodyneParams uses it for the Homodyne,
// HalfEcho, HomodyneCenter and MinTEPeak rows.
bool HalfEcho(_RDB_HEADER_REC const& h)
{
  return Bit(h.rdb_hdr_data_collect_type, 11);
}

}  // namespace

// Adds the Dromeline, Scic, Miro and unenhanced-image rows by walking a table. It then always adds
// the define-filter group, so one call yields both groups.
void RvControlSource::AddEnhancementParams(ProcessingControl& control,
                                           RvDownloadData const& data) const
{
  // Static, so the table is built on the first call only; the row expressions use `h` and `scan`
  // of the Scan given to Walk, not this call's arguments. Miro mode 4 sets both calibration flags,
  // mode 1 sets only MiroCalibration, 2 sets MiroEnabled and 3 sets Miro2Enabled; any other mode
  // leaves all four false. DromelineType is filled even when DromelineEnabled is false, and a type
  // of 0 maps to Dromeline1.
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "DromelineEnabled", h.rdb_hdr_dromeline_type != 0),
      VO_CONTROL_PARAM(float, "DromelineFocus", h.rdb_hdr_dromeline_focus),
      VO_CONTROL_PARAM(float, "DromelineSmooth", h.rdb_hdr_dromeline_smooth),
      VO_CONTROL_PARAM(float, "DromelineEdge", h.rdb_hdr_dromeline_edge),
      VO_CONTROL_PARAM(VoRecon::EnhancerType, "DromelineType",
                       scan.source.InterpretDromelineType(h.rdb_hdr_dromeline_type)),
      VO_CONTROL_PARAM(bool, "ScicEnabled", h.rdb_hdr_ime_scic_enable != 0),
      VO_CONTROL_PARAM(float, "ScicFocus", h.rdb_hdr_ime_scic_focus),
      VO_CONTROL_PARAM(float, "ScicSmooth", h.rdb_hdr_ime_scic_smooth),
      VO_CONTROL_PARAM(float, "ScicEdge", h.rdb_hdr_ime_scic_edge),
      VO_CONTROL_PARAM(float, "ScicGauss", h.rdb_hdr_scic_gauss),
      VO_CONTROL_PARAM(float, "ScicThreshold", h.rdb_hdr_scic_threshold),
      VO_CONTROL_PARAM(int, "ScicReduction", TruncateToInt(h.rdb_hdr_scic_reduction)),
      VO_CONTROL_PARAM(bool, "MiroCalibration", MiroIs(h, 1) || MiroIs(h, 4)),
      VO_CONTROL_PARAM(bool, "SensitivityCompensatedMiroCalibration", MiroIs(h, 4)),
      VO_CONTROL_PARAM(bool, "MiroEnabled", MiroIs(h, 2)),
      VO_CONTROL_PARAM(float, "MiroScale", h.rdb_hdr_miro_scale),
      VO_CONTROL_PARAM(bool, "MiroApplyPreFilter",
                       h.rdb_hdr_miro_filter == 1 && h.rdb_hdr_cfg_miro_filter == 1),
      VO_CONTROL_PARAM(int, "MiroLPFRadius", h.rdb_hdr_cfg_miro_weight_radius),
      VO_CONTROL_PARAM(int, "MiroMovingAvgKernel", h.rdb_hdr_cfg_miro_kernelsize_z),
      VO_CONTROL_PARAM(int, "MiroNoiseThreadhold", h.rdb_hdr_cfg_miro_noise_threshold),
      VO_CONTROL_PARAM(int, "MiroFitOrder", h.rdb_hdr_cfg_miro_fit_order),
      VO_CONTROL_PARAM(int, "MiroLowerSaturation", h.rdb_hdr_miro_correction_threshold),
      VO_CONTROL_PARAM(bool, "Miro2Enabled", MiroIs(h, 3)),
      VO_CONTROL_PARAM(float, "MiroLambda", h.rdb_hdr_miro_lambda),
      VO_CONTROL_PARAM(int, "MiroAlgorithmMode", h.rdb_hdr_miro_filtering_mode),
      VO_CONTROL_PARAM(float, "MiroSurfaceTuningFactor", h.rdb_hdr_miro_tuning_factor_surface),
      VO_CONTROL_PARAM(float, "MiroBodyTuningFactor", h.rdb_hdr_miro_tuning_factor_body),
      VO_CONTROL_PARAM(float, "MiroNewCalFermiRadius", h.rdb_hdr_miro_derived_cal_reapodization),
      VO_CONTROL_PARAM(float, "MiroCalVsDerivedBlendFraction", h.rdb_hdr_miro_derived_cal_fraction),
      VO_CONTROL_PARAM(int, "MiroFilterMode", h.rdb_hdr_miro_blur_enable),
      VO_CONTROL_PARAM(float, "MiroBodyFilterParam", h.rdb_hdr_miro_blur),
      VO_CONTROL_PARAM(float, "MiroMixInterpolationConstant", h.rdb_hdr_miro_alpha),
      VO_CONTROL_PARAM(int, "MiroMixOtsuClassQty", h.rdb_hdr_miro_otsu_class),
      VO_CONTROL_PARAM(float, "MiroMixExponent", h.rdb_hdr_miro_exp_wt),
      VO_CONTROL_PARAM(int, "MiroMixErosionDistance", h.rdb_hdr_miro_erode_dist),
      VO_CONTROL_PARAM(int, "MiroMixDilationDistance", h.rdb_hdr_miro_dilate_dist),
      VO_CONTROL_PARAM(int, "MiroMixAnisoIterationQuantity", h.rdb_hdr_miro_aniso_blur),
      VO_CONTROL_PARAM(int, "MiroMixAnisoErosionDistance", h.rdb_hdr_miro_aniso_erode_dist),
      VO_CONTROL_PARAM(int, "MiroMixAnisoDilationDistance", h.rdb_hdr_miro_aniso_dilate_dist),
      Do(
          [](Scan const& scan)
          {
            // Traces the whole img_ctrl word as an int; only position 0 of it becomes
            // CreateUnenhancedImages in the next row.
            TraceOf(scan).Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                "Save Original Enable  = %d",
                                static_cast<int>(scan.header.rdb_hdr_img_ctrl));
          }),
      VO_CONTROL_PARAM(bool, "CreateUnenhancedImages", Bit(h.rdb_hdr_img_ctrl, 0)),
  };
  // Scan bundles this source, the control being filled and the download data, so every row sees
  // the same three.
  Walk(rows, Scan(*this, control, data));
  // Called after the walk, so the define-filter parameters always follow the enhancement rows in
  // the control.
  AddDefineFilterParams(control, data);
}

// Derives the define filter's mode from its noise-reduction and sharpening levels. With both at
// zero or below, the filter is off: no DefineFilterType is added and both mode flags are false.
// Passthrough, the two levels and the two flags are added on every call.
void RvControlSource::AddDefineFilterParams(ProcessingControl& control,
                                            RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  CreateAndAddParam(control, "DefineFilterPassthrough", false);
  int const noiseReduction = h.rdb_hdr_dromeline_filter_x_nr_val;
  int const sharpening = h.rdb_hdr_dromeline_filter_x_sh_val;
  CreateAndAddParam(control, "DefineFilterNoiseReduction", noiseReduction);
  CreateAndAddParam(control, "DefineFilterSharpening", sharpening);

  // Both flags start false, so the disabled case still adds them, as false.
  bool twoD = false;
  bool threeD = false;
  if (noiseReduction > 0 || sharpening > 0)
  {
    // Example: noise reduction 2, one slice group and 10 slices give Define3D, and with 2 slices
    // it becomes Define2D below. Noise reduction 0 with sharpening 3 gives Define2D straight from
    // InterpretDefineMode.
    VoRecon::EnhancerType mode =
        InterpretDefineMode(noiseReduction, data.ImageHeaderData().number_of_slice_groups > 1);
    // Two slices or fewer are filtered in plane.
    if (h.rdb_hdr_nslices <= 2 && mode == VoRecon::EnhancerType::Define3D)
    {
      mode = VoRecon::EnhancerType::Define2D;
    }
    CreateAndAddParam(control, "DefineFilterType", mode);
    twoD = mode == VoRecon::EnhancerType::Define2D;
    // The mode can only be Define2D or Define3D here, so exactly one flag is set when the filter
    // is on.
    threeD = !twoD;
  }
  CreateAndAddParam(control, "Define2DModeEnabled", twoD);
  CreateAndAddParam(control, "Define3DModeEnabled", threeD);
  // The trace names the mode from the same flags that were just added.
  VoSystem::TraceBuffer& trace = ControlTrace()->Buffer();
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "Define Filter %s",
              twoD     ? "Enabled as 2D Mode"
              : threeD ? "Enabled as 3D Mode"
                       : "Disabled");
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "Define Filter parameters : Noise Reduction = %d, Sharpening = %d", noiseReduction,
              sharpening);
}

// Adds the partial-Fourier rows. Homodyne is on when either half NEX or half echo is set, and the
// centre comes from hnover or feextra, or is 0 when neither is set.
void RvControlSource::AddHomodyneParams(ProcessingControl& control,
                                        RvDownloadData const& data) const
{
  // MinTEPeak counts back from the acquired X resolution only when half echo is set and feextra is
  // positive: 256 and feextra 32 give 224. Otherwise feextra passes through unchanged, zero or
  // negative included. The transition and window widths are truncated to int.
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "Homodyne", HalfNex(h) || HalfEcho(h)),
      VO_CONTROL_PARAM(bool, "HalfNex", HalfNex(h)),
      VO_CONTROL_PARAM(bool, "HalfEcho", HalfEcho(h)),
      // Half NEX decides the centre when both are set.
      VO_CONTROL_PARAM(int, "HomodyneCenter",
                       HalfNex(h)    ? h.rdb_hdr_hnover
                       : HalfEcho(h) ? h.rdb_hdr_feextra
                                     : 0),
      VO_CONTROL_PARAM(int, "HomodyneTransitionWidth", TruncateToInt(h.rdb_hdr_ntran)),
      VO_CONTROL_PARAM(int, "HomodyneWindowWidth", TruncateToInt(h.rdb_hdr_nwin)),
      VO_CONTROL_PARAM(int, "HomodyneIterations", h.rdb_hdr_hniter),
      VO_CONTROL_PARAM(int, "MinTEPeak",
                       h.rdb_hdr_feextra > 0 && HalfEcho(h)
                           ? scan.source.AcquiredXRes(scan.data) - h.rdb_hdr_feextra
                           : h.rdb_hdr_feextra),
  };
  Walk(rows, Scan(*this, control, data));
}

// Only a cs_flag of exactly 1 marks a compressed-sensing scan; the other five rows copy their
// header fields whatever the flag.
void RvControlSource::AddCompressedSensingParams(ProcessingControl& control,
                                                 RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "CSScan", h.rdb_hdr_cs_flag == 1),
      VO_CONTROL_PARAM(int, "CSMaxIterations", h.rdb_hdr_cs_maxiter),
      VO_CONTROL_PARAM(float, "CSTuningFactor", h.rdb_hdr_cs_consistency),
      VO_CONTROL_PARAM(int, "CSPhaseAcceleration", h.rdb_hdr_cs_ph_stride),
      VO_CONTROL_PARAM(int, "CSSliceAcceleration", h.rdb_hdr_cs_sl_stride),
      VO_CONTROL_PARAM(float, "CSFactor", h.rdb_hdr_cs_factor),
  };
  Walk(rows, Scan(*this, control, data));
}

// Codes 2 to 5 pick their matching Dromeline types. Every other code, including 0, 1 and
// negatives, falls back to Dromeline1.
VoRecon::EnhancerType RvControlSource::InterpretDromelineType(int type) const
{
  switch (type)
  {
    case 2:
      return VoRecon::EnhancerType::Dromeline2;
    case 3:
      return VoRecon::EnhancerType::Dromeline3;
    case 4:
      return VoRecon::EnhancerType::Dromeline4;
    case 5:
      return VoRecon::EnhancerType::Dromeline5;
  }
  return VoRecon::EnhancerType::Dromeline1;
}

// Noise reduction 0 (sharpening only) or more than one slice group gives Define2D; anything else
// gives Define3D. AddDefineFilterParams still turns Define3D into Define2D for two slices or
// fewer.
VoRecon::EnhancerType RvControlSource::InterpretDefineMode(int noiseReduction,
                                                           bool severalSliceGroups)
{
  return noiseReduction == 0 || severalSliceGroups ? VoRecon::EnhancerType::Define2D
                                                   : VoRecon::EnhancerType::Define3D;
}

}  // namespace Legacy
}  // namespace VoRecon
