// The reconstruction group: transform sizes, k-space filters, chopping, the image scales,
// channel combination, blanking and the switches that skip steps of the chain.

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Common/EchoHandling.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::Bit;
using ControlRows::Scan;
using ControlRows::Table;
using ControlRows::TruncateToInt;
using ControlRows::Walk;
using ControlRows::WrapMultiply;

// Bit 7 of the recon control skips the whole chain.
bool SkipAll(_RDB_HEADER_REC const& h)
{
  // This bit also forces every Skip* switch below to true.
  return Bit(h.rdb_hdr_recon_ctrl, 7);
}

bool BlankingOn(_RDB_HEADER_REC const& h)
{
  return Bit(h.rdb_hdr_data_collect_type1, 16);
}

bool ThreeD(_RDB_HEADER_REC const& h)
{
  // Kissoffs and Overlaps are read from the header only when this bit is set, and are 0 otherwise.
  return Bit(h.rdb_hdr_data_collect_type, 6);
}

}  // namespace

void RvControlSource::AddReconstructionParams(ProcessingControl& control,
                                              RvDownloadData const& data) const
{
  // The tables are static, so they are built once. Walk applies each row in order against the Scan
  // it is given. The leading rows must run before ScalingParams, because it reads TransformXRes
  // and TransformYRes back from the control.
  static Table const leading = {
      VO_CONTROL_PARAM(
          int, "TransformXRes",
          scan.source.TransformXRes(scan.control.Value<int>("AcquiredXRes"), scan.data)),
      VO_CONTROL_PARAM(int, "TransformYRes", scan.source.TransformYRes(scan.data)),
      VO_CONTROL_PARAM(
          int, "TransformZRes",
          scan.source.TransformZRes(scan.control.Value<int>("AcquiredZRes"), scan.data)),
      VO_CONTROL_PARAM(bool, "RampSamplingEnabled", h.rdb_hdr_vrgf != 0),
      VO_CONTROL_PARAM(int, "VrgfInterpolatedXRes", h.rdb_hdr_vrgfxres),
      VO_CONTROL_PARAM(int, "SliceZipFactor", h.rdb_hdr_zip_factor),
      VO_CONTROL_PARAM(int, "Kissoffs", ThreeD(h) ? h.rdb_hdr_slblank : 0),
      VO_CONTROL_PARAM(int, "Overlaps", ThreeD(h) ? h.rdb_hdr_ovl : 0),
      VO_CONTROL_PARAM(bool, "WeightedOverlapProcessing", Bit(h.rdb_hdr_data_collect_type1, 6)),
      VO_CONTROL_PARAM(bool, "ZFft", !Bit(h.rdb_hdr_recon_ctrl, 14)),
      VO_CONTROL_PARAM(int, "FinalImageKissoffViews", h.rdb_hdr_kissoff_views),
      VO_CONTROL_PARAM(float, "FermiRadius", h.rdb_hdr_fermi_radius),
      VO_CONTROL_PARAM(float, "FermiWidth", h.rdb_hdr_fermi_width),
      VO_CONTROL_PARAM(float, "FermiEccentricity", h.rdb_hdr_fermi_ecc),
      VO_CONTROL_PARAM(bool, "WienerFilterEnabled", h.rdb_hdr_wiener > 0),
      VO_CONTROL_PARAM(short, "WienerFilterOffset", h.rdb_hdr_ech2skip),
      VO_CONTROL_PARAM(float, "WienerFilterEchoSpacing", h.rdb_hdr_wieneresp),
      VO_CONTROL_PARAM(float, "WienerFilterT2", h.rdb_hdr_wienert2),
      VO_CONTROL_PARAM(float, "WienerFilterA", h.rdb_hdr_wienera),
      VO_CONTROL_PARAM(float, "WienerFilterB", h.rdb_hdr_wienerb),
      VO_CONTROL_PARAM(short, "3DWinType", h.rdb_hdr_3dwin_type),
      VO_CONTROL_PARAM(float, "3DWinApodization", h.rdb_hdr_3dwin_apod),
      VO_CONTROL_PARAM(float, "3DWinQ", h.rdb_hdr_3dwin_q),
      VO_CONTROL_PARAM(bool, "ChopX", true),
      VO_CONTROL_PARAM(bool, "ChopY",
                       Bit(h.rdb_hdr_data_collect_type, 0) || Bit(h.rdb_hdr_data_format, 2)),
      VO_CONTROL_PARAM(bool, "ChopZ", !Bit(h.rdb_hdr_data_format, 2)),
      VO_CONTROL_PARAM(float, "FrequencyShift", h.rdb_hdr_xoff),
      VO_CONTROL_PARAM(float, "PhaseShift", h.rdb_hdr_yoff),
  };
  // ReconAutoNexingCount starts at 1 here. The realtime update later overwrites it with the
  // packet's count. SkipRotateTranspose also follows the X, Y and final-scaling skip bits, not
  // only its own condition.
  static Table const trailing = {
      VO_CONTROL_PARAM(bool, "SaveRawData", Bit(h.rdb_hdr_exec_ctrl, 1)),
      VO_CONTROL_PARAM(bool, "SaveProcessingData", Bit(h.rdb_hdr_exec_ctrl, 5)),
      VO_CONTROL_PARAM(VoRecon::EchoHandling::CombineMethod, "EchoCombineType",
                       static_cast<VoRecon::EchoHandling::CombineMethod>(
                           static_cast<std::uint8_t>(h.rdb_hdr_corvelmlf & 0xff))),
      VO_CONTROL_PARAM(bool, "IntermediateImages", Bit(h.rdb_hdr_exec_ctrl, 6)),
      // The channel count is only asked for when the bit is set.
      VO_CONTROL_PARAM(bool, "IntermediateChannelImages",
                       Bit(h.rdb_hdr_exec_ctrl, 6) && scan.source.NumChannels(scan.data) > 1u),
      VO_CONTROL_PARAM(bool, "UseComplexCombine", h.rdb_hdr_channel_combine_method == 1),
      VO_CONTROL_PARAM(
          bool, "UseComplexCombineForMagPhaseIQImages",
          h.rdb_hdr_channel_combine_method == 2 || h.rdb_hdr_channel_combine_method == 4),
      VO_CONTROL_PARAM(bool, "UseEnhancedComplexChannelCombine",
                       h.rdb_hdr_channel_combine_method == 4),
      VO_CONTROL_PARAM(bool, "RetrospectivePhaseCorrectionEnabled",
                       Bit(h.rdb_hdr_data_collect_type1, 17)),
      VO_CONTROL_PARAM(int, "BlankPointsLeft", BlankingOn(h) ? h.rdb_hdr_left_blank : 0),
      VO_CONTROL_PARAM(int, "BlankPointsRight", BlankingOn(h) ? h.rdb_hdr_right_blank : 0),
      VO_CONTROL_PARAM(bool, "SkipAllRecon", SkipAll(h)),
      VO_CONTROL_PARAM(bool, "SkipXTransform", Bit(h.rdb_hdr_recon_ctrl, 8) || SkipAll(h)),
      VO_CONTROL_PARAM(bool, "SkipYTransform", Bit(h.rdb_hdr_recon_ctrl, 9) || SkipAll(h)),
      VO_CONTROL_PARAM(bool, "SkipTransformAndRationalScaling",
                       Bit(h.rdb_hdr_recon_ctrl, 12) || SkipAll(h)),
      VO_CONTROL_PARAM(bool, "SkipFinalImageScaling", Bit(h.rdb_hdr_recon_ctrl, 13) || SkipAll(h)),
      VO_CONTROL_PARAM(bool, "SkipRotateTranspose",
                       SkipAll(h) || Bit(h.rdb_hdr_recon_ctrl, 8) || Bit(h.rdb_hdr_recon_ctrl, 9) ||
                           Bit(h.rdb_hdr_recon_ctrl, 13)),
      VO_CONTROL_PARAM(
          bool, "SkipFermiFilter",
          Bit(h.rdb_hdr_recon_ctrl, 11) || SkipAll(h) || Bit(h.rdb_hdr_data_format, 1)),
      VO_CONTROL_PARAM(bool, "SkipPhaseShiftFilter", Bit(h.rdb_hdr_recon_ctrl, 11) || SkipAll(h)),
      VO_CONTROL_PARAM(int, "ReconAutoNexingCount", 1),
  };
  // One Scan serves both walks, so both tables see the same control, including the parameters
  // written in between.
  Scan const scan(*this, control, data);
  Walk(leading, scan);
  float rational = 1.0f;
  float threeD = 1.0f;
  ScalingParams(rational, threeD, control, data);
  // The initial factor is kept separately because realtime updates divide this stored value by
  // each packet's divisor, rather than dividing the current factor again.
  CreateAndAddParam(control, "InitialRationalScalingFactor", rational);
  // The realtime updates may change this one only.
  CreateAndAddParam(control, "RationalScalingFactor", rational);
  CreateAndAddParam(control, "3DScalingFactor", threeD);
  Walk(trailing, scan);
}

void RvControlSource::ScalingParams(float& rationalScale, float& threeDScale,
                                    ProcessingControl const& control,
                                    RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  VoSystem::TraceBuffer& trace = ControlTrace()->Buffer();
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "rdb_hdr_2dscale[%f]",
              h.rdb_hdr_2dscale);
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "rdb_hdr_3dscale[%f]",
              h.rdb_hdr_3dscale);
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "rdb_hdr_scalei[%f]", h.rdb_hdr_scalei);
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "rdb_hdr_user0[%f]", h.rdb_hdr_user0);

  // The 2-D factor in units of 1/10000; a scale out of range (or not a number) is 1.
  float const scale2D = h.rdb_hdr_2dscale;
  // The factor is fixed-point with 10000 standing for 1.0. For example, a 2-D scale of 1.5 gives
  // 15000. The upper bound keeps the product within int: 214748 × 10000 = 2147480000. Bit 24 of
  // v_type makes the header's scale be ignored.
  int factor = 10000;
  if (!Bit(h.rdb_hdr_v_type, 24) && scale2D > 0.0f && scale2D <= 214748.0f)
  {
    factor = static_cast<int>(scale2D * 10000.0f);
  }
  // A zero or denormal scalei would zero the whole image scale, so it falls back to 2.5.
  float base = h.rdb_hdr_scalei;
  if (base == 0.0f || std::fabs(base) <= FLT_MIN)
  {
    base = 2.5f;
  }
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "rdb_hdr_2dscale[%f]",
              h.rdb_hdr_2dscale);

  // When user1 holds this value, user2 replaces the factor outright, even a default set by bit 24.
  // Each pair multiplies base only when both of its members are non-zero. For example, user5 = 3
  // with user6 = 2 gives 1.5 × base, and user8 = 3 with user9 = 1 gives 4 × base.
  if (h.rdb_hdr_user1 == -376.0f)
  {
    factor = TruncateToInt(10000.0f * h.rdb_hdr_user2);
    if (h.rdb_hdr_user5 != 0.0f && h.rdb_hdr_user6 != 0.0f)
    {
      base = (h.rdb_hdr_user5 / h.rdb_hdr_user6) * base;
    }
    if (h.rdb_hdr_user8 != 0.0f && h.rdb_hdr_user9 != 0.0f)
    {
      base = powf(2.0f, h.rdb_hdr_user8 - h.rdb_hdr_user9) * base;
    }
  }

  // Unless bit 4 is set, base is normalised to a 256-point area. A 256 × 256 transform leaves it
  // unchanged, and 128 × 128 (area 16384) gives base × 4. A zero area throws instead of dividing.
  if (!Bit(h.rdb_hdr_data_collect_type, 4))
  {
    int const x = control.Value<int>("TransformXRes");
    int const y = control.Value<int>("TransformYRes");
    int const area = WrapMultiply(x, y);
    if (area == 0)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "The image scale cannot be normalised: the transform area "
                           "TransformXRes x TransformYRes (%d x %d) is zero",
                           x, y, false);
    }
    base = 256.0f * base / static_cast<float>(area);
  }
  // A non-positive 3dscale leaves user0 unscaled.
  threeDScale = h.rdb_hdr_3dscale > 0.0f ? h.rdb_hdr_user0 * h.rdb_hdr_3dscale : h.rdb_hdr_user0;
  // For example, a factor of 15000 with a base of 2.5 gives 1.5 × 2.5 = 3.75.
  rationalScale = (static_cast<float>(factor) / 10000.0f) * base;
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "2DScalingFactor[%f]", rationalScale);
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "3DScalingFactor[%f]", threeDScale);
}

}  // namespace Legacy
}  // namespace VoRecon
