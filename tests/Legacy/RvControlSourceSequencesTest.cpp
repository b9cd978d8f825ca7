// The sequence-specific groups: FSE phase correction, collapse and projection, echo phase
// correction, Ombra fat-water separation, phase contrast, enhanced complex combination, Vorn
// and spiral.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Cartesian2D/RetrospectivePhaseCorrection.h"
#include "Common/EchoHandling.h"
#include "Common/PhaseContrast.h"
#include "Common/PhaseCorrectAndCombine.h"
#include "Common/ProjectionTypes.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "System/Utilities/SyslogEntry.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::Legacy::RvControlSource;
using VoTest::Absent;
using VoTest::AllAre;
using VoTest::Apply;
using VoTest::BaseScan;
using VoTest::Check;
using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::DataOf;
using VoTest::ExpectRefused;
using VoTest::Is;
using VoTest::Joined;
using VoTest::MessageOf;
using VoTest::P;
using VoTest::RunCases;
using VoTest::Setting;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;
// Retro names the enums for the rejection and computation modes that the FSE cases expect.
typedef VoRecon::Cartesian2D::RetrospectivePhaseCorrection Retro;
typedef VoRecon::PhaseCorrectAndCombine::FilterType FilterType;
using VoRecon::EchoHandling::CombineMethod;

// Bit 17 of rdb_hdr_data_collect_type1: the FSE cases below show that without it no retrospective
// correction parameters are added.
int const Fse = 1 << 17;

TEST(FsePhaseCorrectionGroup, Parameters)
{
  RunCases({
      {"not retrospectively corrected",
       {{"rdb_hdr_etl", 16}},
       {Is("NumberOfReferenceViews", 0), Absent("NumRefEchoTrains"), Absent("EchoTrainLength"),
        Absent("RetroPcRejectionMode"), Absent("RetroPcComputationMode")}},
      {"two reference trains",
       {{"rdb_hdr_data_collect_type1", Fse}, {"rdb_hdr_etl", 16}},
       {Is("NumRefEchoTrains", 2), Is("NumberOfReferenceViews", 32), Is("EchoTrainLength", 16),
        Is("RetroPcRejectionMode", Retro::ChannelRejectionMode::NoRejection),
        Is("RetroPcComputationMode", Retro::ComputationMode::AhnCho)}},
      {"one reference train",
       {{"rdb_hdr_data_collect_type1", Fse}, {"rdb_hdr_etl", 16}, {"rdb_hdr_retro_control", 16}},
       {Is("NumRefEchoTrains", 1), Is("NumberOfReferenceViews", 16)}},
      {"bits 0, 1, 7 and 8",
       {{"rdb_hdr_data_collect_type1", Fse}, {"rdb_hdr_retro_control", 1 + 2 + 128 + 256}},
       {Is("RetroPcRejectionMode", Retro::ChannelRejectionMode::RejectAllChannels),
        Is("RetroPcComputationMode", Retro::ComputationMode::LeastSquaresPlusAhnCho)}},
      {"bit 1",
       {{"rdb_hdr_data_collect_type1", Fse}, {"rdb_hdr_retro_control", 2}},
       {Is("RetroPcRejectionMode", Retro::ChannelRejectionMode::NoRejection),
        Is("RetroPcComputationMode", Retro::ComputationMode::LeastSquares)}},
      {"bits 0 and 7",
       {{"rdb_hdr_data_collect_type1", Fse}, {"rdb_hdr_retro_control", 1 + 128}},
       {Is("RetroPcRejectionMode", Retro::ChannelRejectionMode::RejectChannel),
        Is("RetroPcComputationMode", Retro::ComputationMode::AhnCho)}},
  });
}

TEST(CollapseProjectAndSpiralGroups, Parameters)
{
  RunCases({
      {"none",
       {},
       {Is("CollapseSlice", false), Is("Projections5Degrees", false),
        Is("ProjectionAspectRatio", 0.0f), Is("ProjectionScanPlane", VoRecon::ScanPlane::Plane3),
        Is("ProjectionSliceOrder", VoRecon::SliceOrder::Order4),
        Is("ProjectionPatientPosition", VoRecon::PatientPosition::Position1),
        Is("SpiralEnabled", false)}},
      {"collapse and projections",
       {{"rdb_hdr_v_type", (1 << 12) | (1 << 13) | (1 << 14) | (1 << 19) | (1 << 20)},
        {"rdb_hdr_user1", 2.5},
        {"rdb_hdr_user2", 2},
        {"rdb_hdr_user5", 1}},
       {Is("CollapseSlice", true), Is("CollapseReadout", true), Is("CollapsePhase", true),
        Is("Projections10Degrees", true), Is("Projections5Degrees", true),
        Is("ProjectionAspectRatio", 2.5f), Is("ProjectionScanPlane", VoRecon::ScanPlane::Plane1),
        Is("ProjectionSliceOrder", VoRecon::SliceOrder::Order2),
        Is("ProjectionPatientPosition", VoRecon::PatientPosition::Position4),
        Is("TotalNumberOfImages", 2 + 1 + 19)}},
      {"spiral", {{"rdb_hdr_data_collect_type1", 1 << 10}}, {Is("SpiralEnabled", true)}},
  });
}

TEST(EchoPhaseCorrectionGroup, Parameters)
{
  RunCases({
      {"off, reference lines left in",
       {{"rdb_hdr_echo_pc_ylines", 4}, {"rdb_hdr_nframes", 20}},
       {Is("TurnOnEchoPhaseCorrection", false), Is("AcquiredYRes", 20),
        Is("AhnChoAdaptiveStepSizeFactor", 3u),
        Is("NumReferenceViewsForEchoPhaseCorrection", static_cast<unsigned short>(4))}},
      {"on: the reference lines leave the image",
       {{"rdb_hdr_echo_pc_ctrl", 2}, {"rdb_hdr_echo_pc_ylines", 4}, {"rdb_hdr_nframes", 20}},
       {Is("TurnOnEchoPhaseCorrection", true), Is("AcquiredYRes", 16)}},
      {"control bits and counts",
       {{"rdb_hdr_echo_pc_ctrl", 1 + 4 + 8 + 16 + 32 + 64 + 128 + 256 + 512 + (15 << 27)},
        {"rdb_hdr_echo_pc_yxfitorder", 3},
        {"rdb_hdr_echo_pc_extra_frames_bot", 5},
        {"rdb_hdr_echo_pc_primary_yfirst", 6},
        {"rdb_hdr_echo_pc_reverse_yfirst", 7},
        {"rdb_hdr_echo_pc_zlines", 8}},
       Joined({AllAre({"ExtraLinesAcquired", "EstimatePCCoefficientsSliceBySlice",
                       "EstimatePCCoefficientsReceiverByReceiver", "SkipApplyFermiFilter",
                       "SkipZeroFillProcessing", "ModifiedAhnChoAdaptiveStepSize",
                       "ModifiedAhnChoWeightClipping", "SkipConstantTermAlignment",
                       "IgnoreConstantTermPhaseCorrection", "DumpImageBeforeAfterPhaseCorrection",
                       "SkipHeaderCheck", "DumpAdditionalTraces", "DumpIntermediateProcessingData",
                       "MaxFitOrder"},
                      true),
               {Is("TurnOnEchoPhaseCorrection", false),
                Is("BotFrames", static_cast<unsigned short>(5)),
                Is("PrimaryY", static_cast<unsigned short>(6)),
                Is("ReverseY", static_cast<unsigned short>(7)),
                Is("NumZRefLines", static_cast<unsigned short>(8)),
                Is("Fitorder", static_cast<unsigned short>(3))}})},
  });
}

// The Ombra group run on its own, after the groups it reads.
ControlPointer Ombra(std::vector<Setting> const& settings, int acquiredX, int acquiredY, int imageX,
                     int imageY, bool zeb = false, unsigned int series = 1305, int echoes = 1,
                     int slices = 1)
{
  // The scan settings are applied before the control is made, so AddOmbraParams sees them.
  SyntheticPfile scan = BaseScan();
  Apply(scan, settings);
  // The control holds only the values from earlier groups that AddOmbraParams reads, so the Ombra
  // group is checked without running a full build.
  ControlPointer const control =
      ControlWith({P("SeriesNumber", series), P("AcquiredXRes", acquiredX),
                   P("AcquiredYRes", acquiredY), P("NumEchoes", echoes), P("NumSlices", slices),
                   P("ImageXRes", imageX), P("ImageYRes", imageY), P("ZebScan", zeb)});
  RvControlSource().AddOmbraParams(*control, *DataOf(scan));
  return control;
}

// All 17 image-sending flags: each one is false when Ombra is off, and each one is true when every
// sending bit is set.
std::vector<std::string> const SendingFlags = {"SendOmbraWaterImage",
                                               "SendOmbraFatImage",
                                               "SendOmbraInPhaseImage",
                                               "SendOmbraOutPhaseImage",
                                               "SendOmbraFieldMapImage",
                                               "SendOmbraEchoImages",
                                               "SendOmbraFatFractionImage",
                                               "SendOmbraR2StarImage",
                                               "SendOmbraWaterFractionImage",
                                               "SendOmbraWaterImageBeforeT2StarCorrection",
                                               "SendOmbraFatImageBeforeT2StarCorrection",
                                               "SendOmbraInPhaseImageBeforeT2StarCorrection",
                                               "SendOmbraOutPhaseImageBeforeT2StarCorrection",
                                               "SendOmbraFieldMapImageBeforeT2StarCorrection",
                                               "SendOmbraFatFractionImageBeforeT2StarCorrection",
                                               "SendOmbraWaterFractionImageBeforeT2StarCorrection",
                                               "SendOmbraComplexChannelCombinedImages"};

TEST(OmbraGroup, Parameters)
{
  struct Case
  {
    char const* what;
    ControlPointer control;
    std::vector<Check> checks;
  };
  std::vector<Case> const cases = {
      {"disabled", Ombra({}, 160, 192, 256, 200),
       Joined({{Is("OmbraEnabled", false), Is("SeriesNumber", 1305u),
                Is("PartialKSpaceNumAcquiredPointsPastCenter", 0u), Is("ZerofilledXRes", 160),
                Is("ZerofilledYRes", 192), Is("ZerofillXOffset", 0), Is("ZerofillYOffset", 0),
                Is("OmbraKaiserWindowSize", short(20)), Is("OmbraDebug", 0u)},
               AllAre(SendingFlags, false)})},
      {"disabled, Zeb",
       Ombra({}, 160, 192, 256, 200, true),
       {Is("OmbraKaiserWindowSize", short(96))}},
      {"enabled: the series number in hundreds",
       Ombra({{"rdb_hdr_rcombra", 1}}, 160, 192, 256, 256),
       {Is("OmbraEnabled", true), Is("SeriesNumber", 12u)}},
      {"series 198",
       Ombra({{"rdb_hdr_rcombra", 1}}, 160, 192, 256, 256, false, 198),
       {Is("SeriesNumber", 198u)}},
      {"series 199",
       Ombra({{"rdb_hdr_rcombra", 1}}, 160, 192, 256, 256, false, 199),
       {Is("SeriesNumber", 1u)}},
      {"half NEX",
       Ombra({{"rdb_hdr_rcombra", 2}, {"rdb_hdr_hnover", 16}}, 160, 192, 256, 256),
       {Is("OmbraHalfNexProcessing", true), Is("ZeroFillPartialKy", true),
        Is("PartialKSpaceNumAcquiredPointsPastCenter", 16u), Is("ZerofilledYRes", 352),
        Is("OmbraKaiserWindowSize", short(20))}},
      {"half NEX, Zeb",
       Ombra({{"rdb_hdr_rcombra", 2}, {"rdb_hdr_hnover", 16}}, 160, 192, 256, 256, true),
       {Is("OmbraKaiserWindowSize", short(32))}},
      {"half NEX without phase wrap",
       Ombra({{"rdb_hdr_rcombra", 2}, {"rdb_hdr_hnover", 16}, {"rdb_hdr_data_collect_type", 256}},
             160, 192, 256, 256),
       {Is("PartialKSpaceNumAcquiredPointsPastCenter", 8u), Is("ZerofilledYRes", 352),
        Is("OmbraKaiserWindowSize", short(16))}},
      {"half echo",
       Ombra({{"rdb_hdr_rcombra", 4}, {"rdb_hdr_feextra", 32}}, 160, 192, 256, 256),
       {Is("OmbraHalfEchoProcessing", true), Is("ZeroFillPartialKx", true),
        Is("ZerofilledXRes", 256), Is("ZerofillXOffset", 96),
        Is("PartialKSpaceNumAcquiredPointsPastCenter", 32u)}},
      {"half echo cut to the image",
       Ombra({{"rdb_hdr_rcombra", 4}, {"rdb_hdr_feextra", 32}}, 160, 192, 200, 256),
       {Is("ZerofilledXRes", 200), Is("ZerofillXOffset", 68),
        Is("OmbraKaiserWindowSize", short(20))}},
      {"minimum TE keeps the image window",
       Ombra({{"rdb_hdr_rcombra", 16}, {"rdb_hdr_feextra", 8}}, 160, 192, 256, 12),
       {Is("OmbraMinTEScan", true), Is("ZeroFillPartialKx", true), Is("ZerofilledXRes", 256),
        Is("ZerofillXOffset", 120), Is("OmbraKaiserWindowSize", short(12))}},
      {"fitting and control bits",
       Ombra({{"rdb_hdr_rcombra", 32 + 64 + 128},
              {"rdb_hdr_rcombractrl", (1 << 2) | (1 << 3) | (1 << 4) | (1 << 6) | (1 << 7) |
                                          (1 << 8) | (1 << 11) | (1 << 13) | (1 << 16) | (1 << 17) |
                                          (1 << 18) | (1 << 19)},
              {"rdb_hdr_rcdixproc", (1 << 17) - 1}},
             160, 192, 256, 256),
       Joined({AllAre({"T2StarCorrection", "MultiPeakFatModel", "MagnitudeFitting",
                       "OutputImagesBeforeVolumePostChecker", "VolumePostCheckerEnabled",
                       "PerformComplexGradwarp", "OmbraChannelCombineEnabled",
                       "ClipBeforeChannelCombine", "ApplyGradwarpAfterChannelCombine",
                       "DisableChemicalShift", "DisableNewComputeCenterFrequency",
                       "ReverseHomodyneFlag", "ReverseFrequencyDirection",
                       "GetOmbraParametersFromConfigFile", "EnableOmbraMultiPeakSelfCalibration"},
                      true),
               AllAre(SendingFlags, true),
               {Is("FloatToFixEnabled", false)}})},
      {"512 x 512 x 8 bytes x 8 echoes x 64 slices",
       Ombra({}, 160, 192, 512, 512, false, 1, 8, 64),
       {Is("ChannelCombinedDataFileWriteEnabled", true)}},
      {"128 slices reach 2^31",
       Ombra({}, 160, 192, 512, 512, false, 1, 8, 128),
       {Is("ChannelCombinedDataFileWriteEnabled", false)}},
      {"256 slices",
       Ombra({}, 160, 192, 512, 512, false, 1, 8, 256),
       {Is("ChannelCombinedDataFileWriteEnabled", false)}},
      {"4 bytes when converted to fixed point",
       Ombra({{"rdb_hdr_rcombractrl", 32}}, 160, 192, 512, 512, false, 1, 8, 128),
       {Is("FloatToFixEnabled", true), Is("ChannelCombinedDataFileWriteEnabled", true)}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    for (Check const& check : c.checks)
    {
      check(*c.control);
    }
  }
  // An image width of 40000 makes the group fail with a numeric conversion overflow.
  EXPECT_EQ("bad numeric conversion: positive overflow",
            MessageOf<std::exception>([] { Ombra({}, 160, 192, 40000, 256); }));
  // Counts past the centre far outside the matrix give sizes no int holds: refused.
  for (int const past : {2000000000, -2000000000})
  {
    SCOPED_TRACE(past);
    EXPECT_EQ(
        "InvalidParam. Invalid int value for: rdb_hdr_feextra, Value was: " + std::to_string(past),
        MessageOf<std::exception>(
            [past] {
              // Half echo needs rdb_hdr_feextra, and each of these values is refused as an invalid
              // int, so no size is computed from it.
              Ombra({{"rdb_hdr_rcombra", 4}, {"rdb_hdr_feextra", double(past)}}, 160, 192, 256,
                    256);
            }));
  }
}

TEST(PhaseContrastGroup, Parameters)
{
  // Value 3 sets bits 0 and 1 of rdb_hdr_v_type; the first case shows that bit 0 alone does not
  // enable phase contrast.
  int const PhaseContrast = 3;
  RunCases({
      {"bit 0 alone is no phase contrast",
       {{"rdb_hdr_v_type", 1}, {"rdb_hdr_kissoff_views", 4}},
       {Is("PSMDEFilterBeta", 10.0f), Is("PhaseContrastEnabled", false), Is("PSMDE", false),
        Absent("PhaseDifferenceMethod"), Absent("SendMagnitudeImage"),
        Is("FinalImageKissoffViews", 4)}},
      {"two echoes: one flow direction",
       {{"rdb_hdr_v_type", PhaseContrast}, {"rdb_hdr_nechoes", 2}, {"rdb_hdr_kissoff_views", 4}},
       {Is("PhaseContrastEnabled", true), Is("NumberOfFlowDirections", 1),
        Is("SendFlowPhaseImageDirection0", true), Is("SendFlowPhaseImageDirection1", false),
        Is("SendFlowPhaseImageDirection2", false), Is("SendCombinedSpeedImage", false),
        Is("FinalImageKissoffViews", 0),
        Is("PhaseDifferenceMethod", VoRecon::PhaseContrast::DifferenceMethod::Standard),
        Is("FlowAnalysisEnabled", true)}},
      {"four echoes, directions 1 and 2",
       {{"rdb_hdr_v_type", PhaseContrast | (1 << 10) | (1 << 11) | (1 << 8)},
        {"rdb_hdr_nechoes", 4}},
       {Is("NumberOfFlowDirections", 3), Is("SendFlowPhaseImageDirection0", false),
        Is("SendFlowPhaseImageDirection1", true), Is("SendFlowPhaseImageDirection2", true),
        Is("SendMagnitudeImage", true), Is("SendCombinedSpeedImage", true),
        Is("TotalNumberOfImages", 2 * 4)}},
      {"flow analysis follows bit 22 once bit 5 is set",
       {{"rdb_hdr_v_type", PhaseContrast | (1 << 5)}},
       {Is("FlowAnalysisEnabled", false), Is("PhaseContrastPhaseCorrectionEnabled", true)}},
      {"alternate differencing",
       {{"rdb_hdr_v_type",
         PhaseContrast | (1 << 21) | (1 << 22) | (1 << 6) | (1 << 7) | (1 << 23) | (1 << 24)}},
       {Is("PhaseDifferenceMethod", VoRecon::PhaseContrast::DifferenceMethod::Alternate),
        Is("FlowAnalysisEnabled", true), Is("PhaseContrastMaxwellCorrectionEnabled", true),
        Is("ApplyPhaseDifferenceNoiseMask", true), Is("IsBlochSiegertB1MapScan", true),
        Is("PSMDE", true)}},
      {"coefficients and limits",
       {{"rdb_hdr_v_type", PhaseContrast},
        {"rdb_hdr_v_coefxa", -1.7},
        {"rdb_hdr_v_coefzd", 2.9},
        {"rdb_hdr_maxcoef2c", 0.125},
        {"rdb_hdr_v_venc", 150},
        {"rdb_hdr_clip_min", -5},
        {"rdb_hdr_clip_max", 5}},
       {Is("FlowDirectionIndexDir0A", -1), Is("FlowDirectionIndexDir2D", 2),
        Is("FlowDirectionIndexDir1B", 0), Is("MaxwellCoefficient2C", 0.125f),
        Is("VascularPhaseContrastVelocityEncodeScalar", 150.0f),
        Is("PhaseContrastMinClipValue", -5.0f), Is("PhaseContrastMaxClipValue", 5.0f)}},
  });
}

TEST(PhaseContrastGroup, RefusedScans)
{
  SyntheticPfile saveinter = BaseScan();
  // Exec control 64 together with data collect bit 7 is the saveinter case that phase contrast
  // refuses.
  saveinter.Set("rdb_hdr_rec.rdb_hdr_v_type", 3)
      .Set("rdb_hdr_rec.rdb_hdr_exec_ctrl", 64)
      .Set("rdb_hdr_rec.rdb_hdr_data_collect_type1", 128);
  // Both captures are opened before the build so they record its syslog entry and its trace.
  TraceCapture const syslog(VoSystem::SyslogInterface::SharedTrace()->Buffer());
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  ExpectRefused(saveinter, "Recon error occurred: saveinter is not supported for this Scan");
  EXPECT_THAT(Joined(syslog.Bodies()),
              ::testing::HasSubstr("Code 2227938. Operator advice code 0. Arg0: Phase Contrast "
                                   "reconstruction does not support saveinter. Arg1: "
                                   "rdb_hdr_exec_ctrl."));
  // The saveinter refusal is reported without the fast phase off message.
  EXPECT_THAT(Joined(trace.Bodies()), ::testing::Not(::testing::HasSubstr("Fast Phase Off")));

  SyntheticPfile fastPhaseOff = BaseScan();
  // Data collect 129 adds bit 0 to bit 7, which is refused as fast phase off.
  fastPhaseOff.Set("rdb_hdr_rec.rdb_hdr_v_type", 3)
      .Set("rdb_hdr_rec.rdb_hdr_data_collect_type1", 128 + 1);
  TraceCapture const fastTrace(RvControlSource::OurTrace()->Buffer());
  ExpectRefused(fastPhaseOff, "Invalid int value for: rdb_hdr_data_collect_type1, Value was: 129");
  EXPECT_THAT(
      fastTrace.Bodies(),
      ::testing::Contains(
          "Invalid rdb_hdr_data_collect_type1 - Fast Phase Off Enabled for Phase Contrast"));
}

TEST(EnhancedC3Group, Parameters)
{
  // Combine method 4 turns on enhanced combination. The coil map 2 width of 0.2 is below the
  // combine width of 0.4, as the check at 695 demands.
  std::vector<Setting> const valid = {{"rdb_hdr_channel_combine_method", 4},
                                      {"rdb_hdr_coil_map_smooth_factor", 0.5},
                                      {"rdb_hdr_channel_combine_filter_width", 0.4},
                                      {"rdb_hdr_coil_map_2_filter_width", 0.2},
                                      {"rdb_hdr_grad_intensity_thres", 3.5},
                                      {"rdb_hdr_anne_mask_dilation_length", 4},
                                      {"rdb_hdr_ec3_iterations", 2},
                                      {"rdb_hdr_ec3_iteration_method", 1}};
  RunCases({
      {"enhanced combination",
       valid,
       {Is("GradientIntensityThreshold", 3.5f), Is("AnnefactMaskDilationLength", 4),
        Is("EnhancedC3Iterations", 2), Is("CombinedCoilMapSmoothFactor", 0.5f),
        Is("CoilMap2FilterWidth", 0.2f), Is("UsePhaseCorrectionForEnhancedC3", true)}},
      {"other combination methods add nothing",
       {{"rdb_hdr_channel_combine_method", 3}, {"rdb_hdr_coil_map_smooth_factor", -1}},
       {Absent("GradientIntensityThreshold"), Absent("CombinedCoilMapSmoothFactor")}},
  });

  SyntheticPfile smooth = BaseScan();
  Apply(smooth, valid);
  // Both rules are broken here, and the refusal names the smooth factor, so that check is reported
  // first.
  smooth.Set("rdb_hdr_rec.rdb_hdr_coil_map_smooth_factor", 0)
      .Set("rdb_hdr_rec.rdb_hdr_coil_map_2_filter_width", 1);
  ExpectRefused(smooth,
                "Invalid value for: header.rdb_hdr_coil_map_smooth_factor, "
                "rdb_hdr_coil_map_smooth_factor need to be a positive value");
  SyntheticPfile width = BaseScan();
  Apply(width, valid);
  // A coil map 2 width equal to the combine width of 0.4 is not smaller, so the scan is refused.
  width.Set("rdb_hdr_rec.rdb_hdr_coil_map_2_filter_width", 0.4);
  ExpectRefused(width,
                "Invalid value for: header.rdb_hdr_coil_map_2_filter_width, "
                "rdb_hdr_coil_map_2_filter_width need to be smaller than "
                "rdb_hdr_channel_combine_filter_width to enable eC3");
}

// The Vorn group run on its own, after the groups it reads.
ControlPointer Vorn(std::vector<Setting> const& settings, bool psmde = false,
                    bool magnitudePhase = false, bool complex = false)
{
  SyntheticPfile scan = BaseScan();
  Apply(scan, settings);
  // EchoCombineType is seeded from the low byte of rdb_hdr_corvelmlf, in place of the value an
  // earlier group would have set.
  ControlPointer const control = ControlWith(
      {P("TransformXRes", 256), P("TransformYRes", 192),
       P("UseComplexCombineForMagPhaseIQImages", magnitudePhase), P("UseComplexCombine", complex),
       P("PSMDE", psmde),
       P("EchoCombineType",
         static_cast<CombineMethod>(scan.Header().rdb_hdr_rec.rdb_hdr_corvelmlf & 0xff))});
  RvControlSource().AddVornParams(*control, *DataOf(scan));
  return control;
}

TEST(VornGroup, Parameters)
{
  // A corvelmlf of 6 with recon control 2 enables Vorn, and the combine filter values are given so
  // the case can check which filter wins.
  std::vector<Setting> const vorn = {{"rdb_hdr_corvelmlf", 6},
                                     {"rdb_hdr_recon_ctrl", 2},
                                     {"rdb_hdr_channel_combine_filter_type", 1},
                                     {"rdb_hdr_channel_combine_filter_width", 0.25},
                                     {"rdb_hdr_channel_combine_filter_beta", 3},
                                     {"rdb_hdr_phase_scale", 1}};
  std::vector<Setting> masked = vorn;
  // Bit 26 of rdb_hdr_data_collect_type1 turns on phase image masking.
  masked.push_back({"rdb_hdr_data_collect_type1", 1 << 26});
  std::vector<Setting> const header = {{"rdb_hdr_channel_combine_filter_type", 2},
                                       {"rdb_hdr_channel_combine_filter_width", 0.7},
                                       {"rdb_hdr_channel_combine_filter_beta", 5},
                                       {"rdb_hdr_corvelmlf", 262}};
  struct Case
  {
    char const* what;
    ControlPointer control;
    std::vector<Check> checks;
  };
  std::vector<Case> const cases = {
      {"Vorn",
       Vorn(vorn),
       {Is("VornPhaseImagingEnabled", true), Is("CreateVornMagnitudeImages", true),
        Is("CreateVornPhaseImages", true), Is("SingleChannelProcessing", true),
        Is("MaskPhaseImages", false), Is("FilterType", FilterType::Standard),
        Is("FilterRatioX", 0.5f), Is("FilterRatioY", 0.6666667f), Is("FilterBeta", 3.0f),
        Is("EchoCombineType", static_cast<CombineMethod>(2))}},
      {"masked Vorn", Vorn(masked), {Is("MaskPhaseImages", true)}},
      {"no Vorn, no complex combination",
       Vorn({{"rdb_hdr_channel_combine_filter_width", 0.7},
             {"rdb_hdr_channel_combine_filter_beta", 5}}),
       {Is("VornPhaseImagingEnabled", false), Is("FilterType", FilterType::Standard),
        Is("FilterBeta", 2.0f), Is("FilterRatioX", 0.3f), Is("FilterRatioY", 0.3f)}},
      {"PSMDE",
       Vorn(header, true),
       {Is("FilterType", FilterType::Standard), Is("FilterBeta", 2.0f), Is("FilterRatioX", 1.0f),
        Is("FilterRatioY", 1.0f)}},
      // A field of 262 has 6 in its low byte: echoes combined by method 2, but no Vorn.
      {"complex combination keeps the header's filter",
       Vorn(header, false, false, true),
       {Is("VornPhaseImagingEnabled", false), Is("FilterType", FilterType::Alternate),
        Is("FilterBeta", 5.0f), Is("FilterRatioX", 0.7f), Is("FilterRatioY", 0.7f),
        Is("EchoCombineType", static_cast<CombineMethod>(2))}},
      {"echo combination 3",
       Vorn({{"rdb_hdr_corvelmlf", 0x103}}),
       {Is("EchoCombineType", static_cast<CombineMethod>(3))}},
  };
  // Each case's control was fully built when the case list was made, so only its checks run here.
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    for (Check const& check : c.checks)
    {
      check(*c.control);
    }
  }

  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  // This build traces exactly two lines: the masking state and the filter values, printed with six
  // decimals.
  Vorn(masked);
  EXPECT_THAT(trace.Bodies(),
              ::testing::ElementsAre("VORN Phase Image Masking = Enabled",
                                     "Filter parameters are:Filter Beta = 3.000000 ,Filter RatioX "
                                     "= 0.500000 ,Filter RatioY = 0.666667"));
}

}  // namespace
