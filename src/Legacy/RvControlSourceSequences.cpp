// The sequence-specific groups: the checks that refuse baseline views and Arvel, FSE phase
// correction, collapse and projection, Ombra fat-water separation, echo phase correction,
// phase contrast, enhanced complex combination, Vorn phase imaging and spiral scans.

#include <algorithm>
#include <limits>
#include <sstream>

#include <boost/numeric/conversion/cast.hpp>

#include "Cartesian2D/RetrospectivePhaseCorrection.h"
#include "Common/EchoHandling.h"
#include "Common/PhaseContrast.h"
#include "Common/PhaseCorrectAndCombine.h"
#include "Control/InvalidParamException.h"
#include "Legacy/ControlSourceRows.h"
#include "System/Utilities/SyslogEntry.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::Bit;
using ControlRows::Do;
using ControlRows::Scan;
using ControlRows::Table;
using ControlRows::TruncateToInt;
using ControlRows::Walk;

typedef VoRecon::Cartesian2D::RetrospectivePhaseCorrection Retro;

// Refuses a scan: the system-log entry, then the exception.
[[noreturn]] void Refuse(VoSystem::CodeLocation const& location, char const* logText,
                         char const* field, char const* message)
{
  // The log entry goes out before the throw. The message is passed through "%s", so a percent sign
  // in it is not read as a format directive.
  VoSystem::SyslogEntry entry(location, 2228304u, logText, field);
  entry.Send();
  throw ReconException(location, "%s", std::string(message), false);
}

Retro::ChannelRejectionMode RejectionMode(_RDB_HEADER_REC const& h)
{
  // When bit 7 is clear, bit 8 is ignored. When bit 7 is set, bit 8 chooses between rejecting all
  // channels and rejecting a single channel.
  if (!Bit(h.rdb_hdr_retro_control, 7))
  {
    return Retro::ChannelRejectionMode::NoRejection;
  }
  return Bit(h.rdb_hdr_retro_control, 8) ? Retro::ChannelRejectionMode::RejectAllChannels
                                         : Retro::ChannelRejectionMode::RejectChannel;
}

Retro::ComputationMode ComputationMode(_RDB_HEADER_REC const& h)
{
  bool const first = Bit(h.rdb_hdr_retro_control, 0);
  bool const second = Bit(h.rdb_hdr_retro_control, 1);
  // Both bits give the combined mode, bit 1 alone gives least squares, and bit 0 alone or neither
  // gives AhnCho.
  if (first && second)
  {
    return Retro::ComputationMode::LeastSquaresPlusAhnCho;
  }
  return second ? Retro::ComputationMode::LeastSquares : Retro::ComputationMode::AhnCho;
}

int ReferenceEchoTrains(_RDB_HEADER_REC const& h)
{
  // Bit 4 selects one reference echo train, and otherwise two are used.
  return Bit(h.rdb_hdr_retro_control, 4) ? 1 : 2;
}

// Ombra processing bits of rdb_hdr_rcombra.
bool OmbraHalfNex(_RDB_HEADER_REC const& h)
{
  return Bit(h.rdb_hdr_rcombra, 1);
}

bool OmbraHalfEcho(_RDB_HEADER_REC const& h)
{
  return Bit(h.rdb_hdr_rcombra, 2);
}

bool OmbraMinTE(_RDB_HEADER_REC const& h)
{
  return Bit(h.rdb_hdr_rcombra, 4);
}

// The partial-k-space geometry of an Ombra scan.
struct PartialKSpace
{
  // Stays 0 and the sizes stay at the acquired resolution when no partial-k-space Ombra bit is
  // set.
  unsigned int pointsPastCenter;
  int zerofilledX;
  int zerofilledY;
  int offsetX;
};

// A zero-filled size or offset computed from a header's count of points past the centre:
// counts far outside the matrix give sizes no int holds, and are refused.
int PartialKSpaceSize(long long size, char const* field, int pastCenter)
{
  // Sizes are computed in long long so that the check sees the true value. The exception names the
  // header field and its raw count.
  if (size < std::numeric_limits<int>::min() || size > std::numeric_limits<int>::max())
  {
    throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION, field, pastCenter);
  }
  return static_cast<int>(size);
}

PartialKSpace PartialKSpaceOf(Scan const& scan)
{
  _RDB_HEADER_REC const& h = scan.header;
  int const acquiredX = scan.control.Value<int>("AcquiredXRes");
  int const acquiredY = scan.control.Value<int>("AcquiredYRes");
  int const imageX = scan.control.Value<int>("ImageXRes");
  PartialKSpace geometry{0u, acquiredX, acquiredY, 0};
  // Half-NEX takes precedence, so with both kinds of bit set only the Y geometry is changed. For
  // example, an acquired Y of 160 with hnover 16 gives a zero-filled Y of (160 - 16) × 2 = 288.
  if (OmbraHalfNex(h))
  {
    int const past = h.rdb_hdr_hnover;
    geometry.pointsPastCenter = static_cast<unsigned int>(past);
    geometry.zerofilledY =
        PartialKSpaceSize((static_cast<long long>(acquiredY) - past) * 2, "rdb_hdr_hnover", past);
    // Halved for no-phase-wrap data; the zero-filled size keeps the full count.
    if (Bit(h.rdb_hdr_data_collect_type, 8))
    {
      // For example, with hnover 16 and bit 8 set, 8 points are reported past the centre, while
      // the zero-filled Y stays at 288.
      geometry.pointsPastCenter >>= 1;
    }
  }
  else if (OmbraHalfEcho(h) || OmbraMinTE(h))
  {
    int const past = h.rdb_hdr_feextra;
    geometry.pointsPastCenter = static_cast<unsigned int>(past);
    // For example, an acquired X of 160 with feextra 32 gives a zero-filled X of 256 and an X
    // offset of 160 - 64 = 96.
    geometry.zerofilledX =
        PartialKSpaceSize((static_cast<long long>(acquiredX) - past) * 2, "rdb_hdr_feextra", past);
    geometry.offsetX = PartialKSpaceSize(acquiredX - 2LL * past, "rdb_hdr_feextra", past);
    // The zero-filled X is capped at the image width, and the offset is recentred. For example,
    // with an image width of 192 and feextra 32, the zero-filled X becomes 192 and the offset 96 -
    // 32 = 64.
    if (imageX < geometry.zerofilledX)
    {
      geometry.zerofilledX = imageX;
      geometry.offsetX =
          PartialKSpaceSize(imageX / 2 - static_cast<long long>(past), "rdb_hdr_feextra", past);
    }
  }
  return geometry;
}

short KaiserWindowSize(Scan const& scan)
{
  _RDB_HEADER_REC const& h = scan.header;
  int const imageX = scan.control.Value<int>("ImageXRes");
  int const imageY = scan.control.Value<int>("ImageYRes");
  // numeric_cast throws if either image resolution does not fit a short.
  short size = boost::numeric_cast<short>(imageX);
  if (imageX > imageY)
  {
    size = boost::numeric_cast<short>(imageY);
  }
  // Half-NEX and half-echo scans use twice the count past the centre instead of the image size.
  // MinTE scans keep the image-based size. For half-NEX data without phase wrap, the halved count
  // is the one doubled here.
  if (OmbraHalfNex(h) || OmbraHalfEcho(h))
  {
    size = static_cast<short>(2 * PartialKSpaceOf(scan).pointsPastCenter);
  }
  // For example, a 256 × 192 image gives 192, which is then capped to 20, or to 96 for a ZebScan.
  short const limit = scan.control.Value<bool>("ZebScan") ? 96 : 20;
  return std::min(size, limit);
}

// Whether the channel-combined data of all echoes and slices stay below 2 GB.
bool CombinedDataFitsAFile(Scan const& scan)
{
  // FloatToFixEnabled must already be in the control. Its row in AddOmbraParams comes before the
  // row that calls this function.
  double const bytesPerPixel = scan.control.Value<bool>("FloatToFixEnabled") ? 4.0 : 8.0;
  // In double precision the product does not overflow, and compares exactly below 2^53.
  double const bytes = static_cast<double>(scan.control.Value<int>("ImageXRes")) *
                       scan.control.Value<int>("ImageYRes") * bytesPerPixel *
                       scan.control.Value<int>("NumEchoes") * scan.control.Value<int>("NumSlices");
  // For example, 512 × 512 pixels × 8 bytes × 4 echoes × 100 slices is 838860800 bytes, which is
  // below 2^31, so the write stays enabled.
  return bytes < 2147483648.0;
}

// The Vorn phase-imaging rule.
bool VornEnabled(_RDB_HEADER_REC const& h)
{
  // Here the whole corvelmlf field must equal 6. All three conditions must hold.
  return h.rdb_hdr_corvelmlf == 6 && Bit(h.rdb_hdr_recon_ctrl, 1) &&
         h.rdb_hdr_channel_combine_filter_type != 0;
}

}  // namespace

void RvControlSource::DisableBaselineProcessing(RvDownloadData const& data) const
{
  // Only a positive count refuses the scan; zero or a negative count passes.
  if (data.RawHeader().rdb_hdr_baseline_views > 0)
  {
    Refuse(VO_CODE_LOCATION, "Baseline processing is not supported", "rdb_hdr_baseline_views",
           "Baseline processing is not supported for this Scan");
  }
}

void RvControlSource::DisableArvel(RvDownloadData const& data) const
{
  // Any non-zero value refuses the scan.
  if (data.RawHeader().rdb_hdr_arvelenable != 0)
  {
    Refuse(VO_CODE_LOCATION, "ARVEL is not supported", "rdb_hdr_arvelenable",
           "Arvel is not supported for this Scan");
  }
}

void RvControlSource::AddFsePhaseCorrectionParams(ProcessingControl& control,
                                                  RvDownloadData const& data) const
{
  static Table const withoutReference = {
      VO_CONTROL_PARAM(int, "NumberOfReferenceViews", 0),
  };
  // For example, with bit 4 of retro_control clear there are 2 trains, so an echo-train length of
  // 8 gives 16 reference views.
  static Table const withReference = {
      VO_CONTROL_PARAM(int, "NumRefEchoTrains", ReferenceEchoTrains(h)),
      VO_CONTROL_PARAM(int, "NumberOfReferenceViews", ReferenceEchoTrains(h) * h.rdb_hdr_etl),
      VO_CONTROL_PARAM(int, "EchoTrainLength", h.rdb_hdr_etl),
      VO_CONTROL_PARAM(Retro::ChannelRejectionMode, "RetroPcRejectionMode", RejectionMode(h)),
      VO_CONTROL_PARAM(Retro::ComputationMode, "RetroPcComputationMode", ComputationMode(h)),
  };
  // This is the same bit that sets RetrospectivePhaseCorrectionEnabled in the reconstruction
  // group.
  bool const reference = Bit(data.RawHeader().rdb_hdr_data_collect_type1, 17);
  Walk(reference ? withReference : withoutReference, Scan(*this, control, data));
}

void RvControlSource::AddCollapseProjectParams(ProcessingControl& control,
                                               RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "CollapseSlice", Bit(h.rdb_hdr_v_type, 12)),
      VO_CONTROL_PARAM(bool, "CollapseReadout", Bit(h.rdb_hdr_v_type, 13)),
      VO_CONTROL_PARAM(bool, "CollapsePhase", Bit(h.rdb_hdr_v_type, 14)),
      VO_CONTROL_PARAM(bool, "Projections10Degrees", Bit(h.rdb_hdr_v_type, 19)),
      VO_CONTROL_PARAM(bool, "Projections5Degrees", Bit(h.rdb_hdr_v_type, 20)),
      VO_CONTROL_PARAM(float, "ProjectionAspectRatio", h.rdb_hdr_user1),
  };
  Walk(rows, Scan(*this, control, data));
  // These values are passed by reference to TranslateProjectionTypes. They are the ones stored if
  // it leaves them unchanged.
  VoRecon::ScanPlane plane = VoRecon::ScanPlane::Plane1;
  VoRecon::SliceOrder order = VoRecon::SliceOrder::Order2;
  VoRecon::PatientPosition position = VoRecon::PatientPosition::Position1;
  TranslateProjectionTypes(data, plane, order, position);
  CreateAndAddParam(control, "ProjectionSliceOrder", order);
  CreateAndAddParam(control, "ProjectionScanPlane", plane);
  CreateAndAddParam(control, "ProjectionPatientPosition", position);
}

void RvControlSource::AddOmbraParams(ProcessingControl& control, RvDownloadData const& data) const
{
  // Each PartialKSpaceOf row recomputes the geometry from the header and from AcquiredXRes,
  // AcquiredYRes and ImageXRes, none of which the rows in between change. ZerofillYOffset is
  // always 0.
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "OmbraEnabled", Bit(h.rdb_hdr_rcombra, 0)),
      Do(
          [](Scan const& scan)
          {
            // Ombra series are numbered in hundreds.
            if (Bit(scan.header.rdb_hdr_rcombra, 0))
            {
              // Numbers up to 198 are kept. Larger ones are reduced, for example 1305 to (1305 -
              // 99) / 100 = 12, and 199 to 1.
              unsigned int const series = scan.control.Value<unsigned int>("SeriesNumber");
              scan.control.Update<unsigned int>("SeriesNumber",
                                                series <= 198 ? series : (series - 99) / 100);
            }
          }),
      VO_CONTROL_PARAM(unsigned int, "OmbraDebug", h.rdb_hdr_rcombractrl),
      VO_CONTROL_PARAM(bool, "OutputImagesBeforeVolumePostChecker", Bit(h.rdb_hdr_rcombractrl, 2)),
      VO_CONTROL_PARAM(bool, "VolumePostCheckerEnabled", Bit(h.rdb_hdr_rcombractrl, 3)),
      VO_CONTROL_PARAM(bool, "PerformComplexGradwarp", Bit(h.rdb_hdr_rcombractrl, 4)),
      VO_CONTROL_PARAM(bool, "FloatToFixEnabled", Bit(h.rdb_hdr_rcombractrl, 5)),
      VO_CONTROL_PARAM(bool, "OmbraChannelCombineEnabled", Bit(h.rdb_hdr_rcombractrl, 6)),
      VO_CONTROL_PARAM(bool, "ClipBeforeChannelCombine", Bit(h.rdb_hdr_rcombractrl, 7)),
      VO_CONTROL_PARAM(bool, "ApplyGradwarpAfterChannelCombine", Bit(h.rdb_hdr_rcombractrl, 8)),
      VO_CONTROL_PARAM(bool, "DisableChemicalShift", Bit(h.rdb_hdr_rcombractrl, 11)),
      VO_CONTROL_PARAM(bool, "DisableNewComputeCenterFrequency", Bit(h.rdb_hdr_rcombractrl, 13)),
      VO_CONTROL_PARAM(bool, "GetOmbraParametersFromConfigFile", Bit(h.rdb_hdr_rcombractrl, 18)),
      VO_CONTROL_PARAM(bool, "OmbraHalfNexProcessing", OmbraHalfNex(h)),
      VO_CONTROL_PARAM(bool, "ZeroFillPartialKy", OmbraHalfNex(h)),
      VO_CONTROL_PARAM(bool, "OmbraHalfEchoProcessing", OmbraHalfEcho(h)),
      VO_CONTROL_PARAM(bool, "OmbraMinTEScan", OmbraMinTE(h)),
      VO_CONTROL_PARAM(bool, "ZeroFillPartialKx", OmbraHalfEcho(h) || OmbraMinTE(h)),
      VO_CONTROL_PARAM(bool, "ReverseHomodyneFlag", Bit(h.rdb_hdr_rcombractrl, 16)),
      VO_CONTROL_PARAM(bool, "ReverseFrequencyDirection", Bit(h.rdb_hdr_rcombractrl, 17)),
      VO_CONTROL_PARAM(unsigned int, "PartialKSpaceNumAcquiredPointsPastCenter",
                       PartialKSpaceOf(scan).pointsPastCenter),
      VO_CONTROL_PARAM(int, "ZerofilledXRes", PartialKSpaceOf(scan).zerofilledX),
      VO_CONTROL_PARAM(int, "ZerofilledYRes", PartialKSpaceOf(scan).zerofilledY),
      VO_CONTROL_PARAM(int, "ZerofillYOffset", 0),
      VO_CONTROL_PARAM(int, "ZerofillXOffset", PartialKSpaceOf(scan).offsetX),
      VO_CONTROL_PARAM(short, "OmbraKaiserWindowSize", KaiserWindowSize(scan)),
      VO_CONTROL_PARAM(bool, "ChannelCombinedDataFileWriteEnabled", CombinedDataFitsAFile(scan)),
      VO_CONTROL_PARAM(bool, "T2StarCorrection", Bit(h.rdb_hdr_rcombra, 5)),
      VO_CONTROL_PARAM(bool, "MultiPeakFatModel", Bit(h.rdb_hdr_rcombra, 6)),
      VO_CONTROL_PARAM(bool, "MagnitudeFitting", Bit(h.rdb_hdr_rcombra, 7)),
      VO_CONTROL_PARAM(bool, "EnableOmbraMultiPeakSelfCalibration", Bit(h.rdb_hdr_rcombractrl, 19)),
      VO_CONTROL_PARAM(bool, "SendOmbraWaterImage", Bit(h.rdb_hdr_rcdixproc, 0)),
      VO_CONTROL_PARAM(bool, "SendOmbraFatImage", Bit(h.rdb_hdr_rcdixproc, 1)),
      VO_CONTROL_PARAM(bool, "SendOmbraInPhaseImage", Bit(h.rdb_hdr_rcdixproc, 2)),
      VO_CONTROL_PARAM(bool, "SendOmbraOutPhaseImage", Bit(h.rdb_hdr_rcdixproc, 3)),
      VO_CONTROL_PARAM(bool, "SendOmbraFieldMapImage", Bit(h.rdb_hdr_rcdixproc, 4)),
      VO_CONTROL_PARAM(bool, "SendOmbraEchoImages", Bit(h.rdb_hdr_rcdixproc, 5)),
      VO_CONTROL_PARAM(bool, "SendOmbraFatFractionImage", Bit(h.rdb_hdr_rcdixproc, 6)),
      VO_CONTROL_PARAM(bool, "SendOmbraR2StarImage", Bit(h.rdb_hdr_rcdixproc, 7)),
      VO_CONTROL_PARAM(bool, "SendOmbraWaterFractionImage", Bit(h.rdb_hdr_rcdixproc, 8)),
      VO_CONTROL_PARAM(bool, "SendOmbraWaterImageBeforeT2StarCorrection",
                       Bit(h.rdb_hdr_rcdixproc, 9)),
      VO_CONTROL_PARAM(bool, "SendOmbraFatImageBeforeT2StarCorrection",
                       Bit(h.rdb_hdr_rcdixproc, 10)),
      VO_CONTROL_PARAM(bool, "SendOmbraInPhaseImageBeforeT2StarCorrection",
                       Bit(h.rdb_hdr_rcdixproc, 11)),
      VO_CONTROL_PARAM(bool, "SendOmbraOutPhaseImageBeforeT2StarCorrection",
                       Bit(h.rdb_hdr_rcdixproc, 12)),
      VO_CONTROL_PARAM(bool, "SendOmbraFieldMapImageBeforeT2StarCorrection",
                       Bit(h.rdb_hdr_rcdixproc, 13)),
      VO_CONTROL_PARAM(bool, "SendOmbraFatFractionImageBeforeT2StarCorrection",
                       Bit(h.rdb_hdr_rcdixproc, 14)),
      VO_CONTROL_PARAM(bool, "SendOmbraWaterFractionImageBeforeT2StarCorrection",
                       Bit(h.rdb_hdr_rcdixproc, 15)),
      VO_CONTROL_PARAM(bool, "SendOmbraComplexChannelCombinedImages", Bit(h.rdb_hdr_rcdixproc, 16)),
  };
  Walk(rows, Scan(*this, control, data));
  // Runs after the Ombra rows, so the partial-k-space geometry above sees AcquiredYRes before the
  // echo reference lines are subtracted from it.
  AddEchoPhaseCorrectionParams(control, data);
}

void RvControlSource::AddEchoPhaseCorrectionParams(ProcessingControl& control,
                                                   RvDownloadData const& data) const
{
  // MaxFitOrder takes only bit 0 of yxfitorder, while Fitorder takes the whole field. The final
  // step must stay after the TurnOnEchoPhaseCorrection row, because it reads that parameter back.
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "ExtraLinesAcquired", Bit(h.rdb_hdr_echo_pc_ctrl, 0)),
      VO_CONTROL_PARAM(bool, "TurnOnEchoPhaseCorrection", Bit(h.rdb_hdr_echo_pc_ctrl, 1)),
      VO_CONTROL_PARAM(bool, "EstimatePCCoefficientsSliceBySlice", Bit(h.rdb_hdr_echo_pc_ctrl, 2)),
      VO_CONTROL_PARAM(bool, "EstimatePCCoefficientsReceiverByReceiver",
                       Bit(h.rdb_hdr_echo_pc_ctrl, 3)),
      VO_CONTROL_PARAM(bool, "SkipApplyFermiFilter", Bit(h.rdb_hdr_echo_pc_ctrl, 4)),
      VO_CONTROL_PARAM(bool, "SkipZeroFillProcessing", Bit(h.rdb_hdr_echo_pc_ctrl, 5)),
      VO_CONTROL_PARAM(bool, "ModifiedAhnChoAdaptiveStepSize", Bit(h.rdb_hdr_echo_pc_ctrl, 6)),
      VO_CONTROL_PARAM(bool, "ModifiedAhnChoWeightClipping", Bit(h.rdb_hdr_echo_pc_ctrl, 7)),
      VO_CONTROL_PARAM(bool, "SkipConstantTermAlignment", Bit(h.rdb_hdr_echo_pc_ctrl, 8)),
      VO_CONTROL_PARAM(bool, "IgnoreConstantTermPhaseCorrection", Bit(h.rdb_hdr_echo_pc_ctrl, 9)),
      VO_CONTROL_PARAM(bool, "DumpImageBeforeAfterPhaseCorrection",
                       Bit(h.rdb_hdr_echo_pc_ctrl, 27)),
      VO_CONTROL_PARAM(bool, "SkipHeaderCheck", Bit(h.rdb_hdr_echo_pc_ctrl, 28)),
      VO_CONTROL_PARAM(bool, "DumpAdditionalTraces", Bit(h.rdb_hdr_echo_pc_ctrl, 29)),
      VO_CONTROL_PARAM(bool, "DumpIntermediateProcessingData", Bit(h.rdb_hdr_echo_pc_ctrl, 30)),
      VO_CONTROL_PARAM(bool, "MaxFitOrder", Bit(h.rdb_hdr_echo_pc_yxfitorder, 0)),
      VO_CONTROL_PARAM(unsigned int, "AhnChoAdaptiveStepSizeFactor", 3u),
      VO_CONTROL_PARAM(unsigned short, "BotFrames", h.rdb_hdr_echo_pc_extra_frames_bot),
      VO_CONTROL_PARAM(unsigned short, "NumReferenceViewsForEchoPhaseCorrection",
                       h.rdb_hdr_echo_pc_ylines),
      VO_CONTROL_PARAM(unsigned short, "PrimaryY", h.rdb_hdr_echo_pc_primary_yfirst),
      VO_CONTROL_PARAM(unsigned short, "ReverseY", h.rdb_hdr_echo_pc_reverse_yfirst),
      VO_CONTROL_PARAM(unsigned short, "NumZRefLines", h.rdb_hdr_echo_pc_zlines),
      VO_CONTROL_PARAM(unsigned short, "Fitorder", h.rdb_hdr_echo_pc_yxfitorder),
      Do(
          [](Scan const& scan)
          {
            // The reference lines are not part of the image.
            if (scan.control.Value<bool>("TurnOnEchoPhaseCorrection"))
            {
              // For example, 256 acquired lines with 8 reference lines leave 248.
              scan.control.Update<int>("AcquiredYRes", scan.control.Value<int>("AcquiredYRes") -
                                                           scan.header.rdb_hdr_echo_pc_ylines);
            }
          }),
  };
  Walk(rows, Scan(*this, control, data));
}

void RvControlSource::AddPhaseContrastParams(ProcessingControl& control,
                                             RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  // This beta is written whether or not phase contrast is enabled.
  CreateAndAddParam(control, "PSMDEFilterBeta", 10.0f);
  bool const enabled = Bit(h.rdb_hdr_v_type, 0) && Bit(h.rdb_hdr_v_type, 1);
  CreateAndAddParam(control, "PhaseContrastEnabled", enabled);
  if (!enabled)
  {
    // PSMDE is still written when phase contrast is off, because AddVornParams reads it
    // unconditionally.
    CreateAndAddParam(control, "PSMDE", false);
    return;
  }
  // Bit 6 of exec_ctrl is the bit that also sets IntermediateImages in the reconstruction group.
  if (Bit(h.rdb_hdr_exec_ctrl, 6))
  {
    VoSystem::SyslogEntry entry(VO_CODE_LOCATION, 2227938u,
                                "Phase Contrast reconstruction does not support saveinter",
                                "rdb_hdr_exec_ctrl");
    entry.Send();
    throw ReconException(VO_CODE_LOCATION, "saveinter is not supported for this Scan", false);
  }
  // Unlike the check above, this refusal writes only a trace and sends no system-log entry.
  if (Bit(h.rdb_hdr_data_collect_type1, 7))
  {
    ControlTrace()->Buffer().Trace(
        VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
        "Invalid rdb_hdr_data_collect_type1 - Fast Phase Off Enabled for Phase Contrast");
    throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION, "rdb_hdr_data_collect_type1",
                                                  static_cast<int>(h.rdb_hdr_data_collect_type1));
  }

  typedef VoRecon::PhaseContrast::DifferenceMethod Difference;
  // The flow-analysis row follows bit 22 when bit 5 or bit 21 is set, and is otherwise true. The
  // last row zeroes the FinalImageKissoffViews written by AddReconstructionParams, so that group
  // must run first.
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "PSMDE", Bit(h.rdb_hdr_v_type, 24)),
      VO_CONTROL_PARAM(Difference, "PhaseDifferenceMethod",
                       Bit(h.rdb_hdr_v_type, 21) ? Difference::Alternate : Difference::Standard),
      VO_CONTROL_PARAM(bool, "ApplyPhaseDifferenceNoiseMask", Bit(h.rdb_hdr_v_type, 7)),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient1A", h.rdb_hdr_maxcoef1a),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient1B", h.rdb_hdr_maxcoef1b),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient1C", h.rdb_hdr_maxcoef1c),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient1D", h.rdb_hdr_maxcoef1d),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient2A", h.rdb_hdr_maxcoef2a),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient2B", h.rdb_hdr_maxcoef2b),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient2C", h.rdb_hdr_maxcoef2c),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient2D", h.rdb_hdr_maxcoef2d),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient3A", h.rdb_hdr_maxcoef3a),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient3B", h.rdb_hdr_maxcoef3b),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient3C", h.rdb_hdr_maxcoef3c),
      VO_CONTROL_PARAM(float, "MaxwellCoefficient3D", h.rdb_hdr_maxcoef3d),
      VO_CONTROL_PARAM(float, "VascularPhaseContrastVelocityEncodeScalar", h.rdb_hdr_v_venc),
      VO_CONTROL_PARAM(int, "NumberOfFlowDirections", h.rdb_hdr_nechoes - 1),
      VO_CONTROL_PARAM(
          bool, "FlowAnalysisEnabled",
          Bit(h.rdb_hdr_v_type, 5) || Bit(h.rdb_hdr_v_type, 21) ? Bit(h.rdb_hdr_v_type, 22) : true),
      VO_CONTROL_PARAM(bool, "PhaseContrastPhaseCorrectionEnabled", Bit(h.rdb_hdr_v_type, 5)),
      VO_CONTROL_PARAM(bool, "PhaseContrastMaxwellCorrectionEnabled", Bit(h.rdb_hdr_v_type, 6)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir0A", TruncateToInt(h.rdb_hdr_v_coefxa)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir0B", TruncateToInt(h.rdb_hdr_v_coefxb)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir0C", TruncateToInt(h.rdb_hdr_v_coefxc)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir0D", TruncateToInt(h.rdb_hdr_v_coefxd)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir1A", TruncateToInt(h.rdb_hdr_v_coefya)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir1B", TruncateToInt(h.rdb_hdr_v_coefyb)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir1C", TruncateToInt(h.rdb_hdr_v_coefyc)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir1D", TruncateToInt(h.rdb_hdr_v_coefyd)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir2A", TruncateToInt(h.rdb_hdr_v_coefza)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir2B", TruncateToInt(h.rdb_hdr_v_coefzb)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir2C", TruncateToInt(h.rdb_hdr_v_coefzc)),
      VO_CONTROL_PARAM(int, "FlowDirectionIndexDir2D", TruncateToInt(h.rdb_hdr_v_coefzd)),
      VO_CONTROL_PARAM(bool, "IsBlochSiegertB1MapScan", Bit(h.rdb_hdr_v_type, 23)),
      Do([](Scan const& scan) { scan.control.Update<int>("FinalImageKissoffViews", 0); }),
  };
  Walk(rows, Scan(*this, control, data));
  // Reads back the direction count just written. For example, 4 echoes give 3 directions.
  AddPhaseContrastImageSendingParams(control, data, control.Value<int>("NumberOfFlowDirections"));
}

void RvControlSource::AddPhaseContrastImageSendingParams(ProcessingControl& control,
                                                         RvDownloadData const& data,
                                                         int flowDirections) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  // Direction 0 is sent when bit 9 is set or there is exactly one direction. Directions 1 and 2
  // also need more than one direction. For example, with one direction and all bits clear, only
  // direction 0 is sent.
  bool const send[3] = {Bit(h.rdb_hdr_v_type, 9) || flowDirections == 1,
                        flowDirections > 1 && Bit(h.rdb_hdr_v_type, 10),
                        flowDirections > 1 && Bit(h.rdb_hdr_v_type, 11)};
  for (int direction = 0; direction < 3; ++direction)
  {
    std::ostringstream name;
    // Produces SendFlowPhaseImageDirection0 through SendFlowPhaseImageDirection2.
    name << "SendFlowPhaseImageDirection" << direction;
    CreateAndAddParam(control, name.str(), send[direction]);
  }
  CreateAndAddParam(control, "SendMagnitudeImage", Bit(h.rdb_hdr_v_type, 8));
  CreateAndAddParam(control, "SendCombinedSpeedImage", flowDirections > 1);
  CreateAndAddParam(control, "PhaseContrastMinClipValue", h.rdb_hdr_clip_min);
  CreateAndAddParam(control, "PhaseContrastMaxClipValue", h.rdb_hdr_clip_max);
}

void RvControlSource::AddEnhancedC3Params(ProcessingControl& control,
                                          RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_PARAM(float, "GradientIntensityThreshold", h.rdb_hdr_grad_intensity_thres),
      VO_CONTROL_PARAM(int, "AnnefactMaskDilationLength", h.rdb_hdr_anne_mask_dilation_length),
      VO_CONTROL_PARAM(float, "AnnefactIntensityThreshold", h.rdb_hdr_anne_intensity_thres),
      VO_CONTROL_PARAM(float, "AnnefactChannelPercentageLimit", h.rdb_hdr_anne_channel_percentage),
      VO_CONTROL_PARAM(int, "EnhancedC3Iterations", h.rdb_hdr_ec3_iterations),
      VO_CONTROL_PARAM(float, "CombinedCoilMapThreshold", h.rdb_hdr_combined_coil_map_thres),
      Do(
          [](Scan const& scan)
          {
            // Written as a negated comparison, so NaN is refused along with zero and negative
            // values. Each check sits before the row it guards, so a bad value is never stored.
            if (!(scan.header.rdb_hdr_coil_map_smooth_factor > 0.0f))
            {
              throw VoRecon::Control::InvalidParamException(
                  VO_CODE_LOCATION, "header.rdb_hdr_coil_map_smooth_factor",
                  std::string("rdb_hdr_coil_map_smooth_factor need to be a positive value"));
            }
          }),
      VO_CONTROL_PARAM(float, "CombinedCoilMapSmoothFactor", h.rdb_hdr_coil_map_smooth_factor),
      Do(
          [](Scan const& scan)
          {
            // The channel-combine width must be strictly larger. Equal widths, and NaN on either
            // side, are refused.
            if (!(scan.header.rdb_hdr_channel_combine_filter_width >
                  scan.header.rdb_hdr_coil_map_2_filter_width))
            {
              throw VoRecon::Control::InvalidParamException(
                  VO_CODE_LOCATION, "header.rdb_hdr_coil_map_2_filter_width",
                  std::string("rdb_hdr_coil_map_2_filter_width need to be smaller than "
                              "rdb_hdr_channel_combine_filter_width to enable eC3"));
            }
          }),
      VO_CONTROL_PARAM(float, "CoilMap2FilterWidth", h.rdb_hdr_coil_map_2_filter_width),
      VO_CONTROL_PARAM(bool, "UsePhaseCorrectionForEnhancedC3",
                       h.rdb_hdr_ec3_iteration_method == 1),
  };
  // Method 4 is the same value that sets UseEnhancedComplexChannelCombine in the reconstruction
  // group. Other methods add none of these rows.
  if (data.RawHeader().rdb_hdr_channel_combine_method == 4)
  {
    Walk(rows, Scan(*this, control, data));
  }
}

void RvControlSource::AddVornParams(ProcessingControl& control, RvDownloadData const& data) const
{
  typedef VoRecon::PhaseCorrectAndCombine::FilterType FilterType;
  _RDB_HEADER_REC const& h = data.RawHeader();
  // Filter type 1 gives Standard, and every other value, 0 included, gives Alternate.
  FilterType filter =
      h.rdb_hdr_channel_combine_filter_type == 1 ? FilterType::Standard : FilterType::Alternate;
  float beta = h.rdb_hdr_channel_combine_filter_beta;
  float ratioX = h.rdb_hdr_channel_combine_filter_width;
  float ratioY = h.rdb_hdr_channel_combine_filter_width;
  // TransformXRes, TransformYRes, both combine switches and PSMDE are read from the control, so
  // the reconstruction and phase-contrast groups must have been added first.
  int const transformX = control.Value<int>("TransformXRes");
  int const transformY = control.Value<int>("TransformYRes");
  bool const magnitudePhaseCombine = control.Value<bool>("UseComplexCombineForMagPhaseIQImages");
  bool const complexCombine = control.Value<bool>("UseComplexCombine");
  bool const vorn = VornEnabled(h);

  CreateAndAddParam(control, "VornPhaseImagingEnabled", vorn);
  CreateAndAddParam(control, "SingleChannelProcessing", NumChannels(data) == 1);
  bool const mask = Bit(h.rdb_hdr_data_collect_type1, 26);
  CreateAndAddParam(control, "MaskPhaseImages", mask);
  CreateAndAddParam(control, "CreateVornMagnitudeImages", vorn);
  CreateAndAddParam(control, "CreateVornPhaseImages", vorn);
  VoSystem::TraceBuffer& trace = ControlTrace()->Buffer();
  // The branches are ordered: Vorn first, then PSMDE, then no complex combine. With complex
  // combine and neither Vorn nor PSMDE, the header's beta, width and filter type are kept.
  if (vorn)
  {
    // For example, a 256-point transform and a width of 0.5 give 1.0 for X, and with a phase scale
    // of 0.75 they give 0.75 for Y.
    ratioX = (512.0f / static_cast<float>(transformX)) * ratioX;
    ratioY = (512.0f / static_cast<float>(transformY)) * h.rdb_hdr_phase_scale * ratioY;
    trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "VORN Phase Image Masking = %s",
                mask ? "Enabled" : "Disabled");
  }
  else if (control.Value<bool>("PSMDE"))
  {
    filter = FilterType::Standard;
    beta = 2.0f;
    ratioX = 1.0f;
    ratioY = 1.0f;
  }
  else if (!magnitudePhaseCombine && !complexCombine)
  {
    filter = FilterType::Standard;
    beta = 2.0f;
    ratioX = 0.3f;
    ratioY = 0.3f;
  }
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "Filter parameters are:Filter Beta = %f ,Filter RatioX = %f ,Filter RatioY = %f",
              beta, ratioX, ratioY);
  CreateAndAddParam(control, "FilterType", filter);
  CreateAndAddParam(control, "FilterRatioX", ratioX);
  CreateAndAddParam(control, "FilterRatioY", ratioY);
  CreateAndAddParam(control, "FilterBeta", beta);
  // A Vorn field (6 in its low byte) combines echoes by method 2.
  unsigned int const method = static_cast<unsigned char>(h.rdb_hdr_corvelmlf & 0xff);
  // Overwrites the EchoCombineType written by AddReconstructionParams. A low byte of 6 becomes 2,
  // and every other low byte passes through unchanged.
  control.Update("EchoCombineType",
                 static_cast<VoRecon::EchoHandling::CombineMethod>(method == 6 ? 2u : method));
}

void RvControlSource::AddSpiralParams(ProcessingControl& control, RvDownloadData const& data) const
{
  // Bit 10 of data_collect_type1 alone decides this flag.
  CreateAndAddParam(control, "SpiralEnabled", Bit(data.RawHeader().rdb_hdr_data_collect_type1, 10));
}

}  // namespace Legacy
}  // namespace VoRecon
