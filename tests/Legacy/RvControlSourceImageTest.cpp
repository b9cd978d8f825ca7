// The enhancement, define-filter, homodyne, compressed-sensing, image, date-time, user and
// windowing groups, and the plane, rotate and transpose translations.

#include <cstring>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/EnhancerType.h"
#include "Common/Gradwarp2DInterpType.h"
#include "Common/GradwarpMode.h"
#include "Common/GradwarpSphericalHarmonicFunType.h"
#include "Common/InterpolationType.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::EnhancerType;
using VoRecon::Legacy::RvControlSource;
using VoTest::Absent;
using VoTest::AllAre;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::BuildFailure;
using VoTest::ControlPointer;
using VoTest::DataOf;
using VoTest::Is;
using VoTest::Joined;
using VoTest::MessageOf;
using VoTest::PfileLayout;
using VoTest::ReconException;
using VoTest::RunCases;
using VoTest::Setting;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;
namespace pt = boost::posix_time;

// Ten slices per pass, so the define-filter cases that set one or two slices or slice groups are
// the only reason the mode changes.
PfileLayout TenSlices()
{
  PfileLayout layout;
  layout.slicesPerPass = 10;
  return layout;
}

TEST(EnhancementGroup, Parameters)
{
  // Each case applies its header settings to BaseScan, builds, and checks only the listed
  // parameters; the first case shows the defaults when nothing is set.
  RunCases({
      {"no filter",
       {},
       {Is("DromelineEnabled", false), Is("DromelineType", EnhancerType::Dromeline1),
        Is("ScicEnabled", false), Is("MiroCalibration", false), Is("MiroEnabled", false),
        Is("CreateUnenhancedImages", false)}},
      {"filter type 1",
       {{"rdb_hdr_dromeline_type", 1}},
       {Is("DromelineEnabled", true), Is("DromelineType", EnhancerType::Dromeline1)}},
      {"filter type 6",
       {{"rdb_hdr_dromeline_type", 6}},
       {Is("DromelineType", EnhancerType::Dromeline1)}},
      {"filter type -1",
       {{"rdb_hdr_dromeline_type", -1}},
       {Is("DromelineEnabled", true), Is("DromelineType", EnhancerType::Dromeline1)}},
      {"filter type 2",
       {{"rdb_hdr_dromeline_type", 2}},
       {Is("DromelineType", EnhancerType::Dromeline2)}},
      {"filter type 3",
       {{"rdb_hdr_dromeline_type", 3}},
       {Is("DromelineType", EnhancerType::Dromeline3)}},
      {"filter type 4",
       {{"rdb_hdr_dromeline_type", 4}},
       {Is("DromelineType", EnhancerType::Dromeline4)}},
      {"filter type 5",
       {{"rdb_hdr_dromeline_type", 5}},
       {Is("DromelineType", EnhancerType::Dromeline5)}},
      {"filter values",
       {{"rdb_hdr_dromeline_focus", 1.5},
        {"rdb_hdr_dromeline_smooth", 2.5},
        {"rdb_hdr_dromeline_edge", 3.5},
        {"rdb_hdr_ime_scic_enable", 1},
        {"rdb_hdr_ime_scic_focus", 4.5},
        {"rdb_hdr_scic_gauss", 0.75},
        {"rdb_hdr_scic_threshold", 12.5},
        {"rdb_hdr_scic_reduction", 2.9},
        {"rdb_hdr_img_ctrl", 1}},
       {Is("DromelineFocus", 1.5f), Is("DromelineSmooth", 2.5f), Is("DromelineEdge", 3.5f),
        Is("ScicEnabled", true), Is("ScicFocus", 4.5f), Is("ScicGauss", 0.75f),
        Is("ScicThreshold", 12.5f), Is("ScicReduction", 2), Is("CreateUnenhancedImages", true)}},
      {"sensitivity-compensated Miro calibration",
       {{"rdb_hdr_miro", 4}},
       {Is("MiroCalibration", true), Is("SensitivityCompensatedMiroCalibration", true),
        Is("MiroEnabled", false), Is("Miro2Enabled", false)}},
      {"Miro calibration",
       {{"rdb_hdr_miro", 1}},
       {Is("MiroCalibration", true), Is("SensitivityCompensatedMiroCalibration", false)}},
      {"Miro", {{"rdb_hdr_miro", 2}}, {Is("MiroEnabled", true), Is("MiroCalibration", false)}},
      {"Miro 2", {{"rdb_hdr_miro", 3}}, {Is("Miro2Enabled", true), Is("MiroEnabled", false)}},
      {"pre-filter needs both switches",
       {{"rdb_hdr_miro_filter", 1}, {"rdb_hdr_cfg_miro_filter", 0}},
       {Is("MiroApplyPreFilter", false)}},
      {"pre-filter",
       {{"rdb_hdr_miro_filter", 1}, {"rdb_hdr_cfg_miro_filter", 1}},
       {Is("MiroApplyPreFilter", true)}},
      {"Miro values",
       {{"rdb_hdr_cfg_miro_weight_radius", 7},
        {"rdb_hdr_cfg_miro_kernelsize_z", -3},
        {"rdb_hdr_miro_filtering_mode", 5},
        {"rdb_hdr_miro_lambda", 0.125},
        {"rdb_hdr_miro_aniso_dilate_dist", 9},
        {"rdb_hdr_miro_exp_wt", 1.75}},
       {Is("MiroLPFRadius", 7), Is("MiroMovingAvgKernel", -3), Is("MiroAlgorithmMode", 5),
        Is("MiroLambda", 0.125f), Is("MiroMixAnisoDilationDistance", 9),
        Is("MiroMixExponent", 1.75f)}},
  });
}

TEST(DefineFilterGroup, ModeFromTheHeader)
{
  // Sharpening alone selects 2D; noise reduction selects 3D only with a single slice group, while
  // two slices or two slice groups fall back to 2D.
  RunCases(
      {
          {"off",
           {},
           {Is("DefineFilterPassthrough", false), Is("DefineFilterNoiseReduction", 0),
            Is("DefineFilterSharpening", 0), Absent("DefineFilterType"),
            Is("Define2DModeEnabled", false), Is("Define3DModeEnabled", false)}},
          {"sharpening only",
           {{"rdb_hdr_dromeline_filter_x_sh_val", 3}},
           {Is("DefineFilterType", EnhancerType::Define2D), Is("DefineFilterSharpening", 3),
            Is("Define2DModeEnabled", true), Is("Define3DModeEnabled", false)}},
          {"noise reduction, one slice group",
           {{"rdb_hdr_dromeline_filter_x_nr_val", 2}, {"rdb_hdr_image.number_of_slice_groups", 1}},
           {Is("DefineFilterType", EnhancerType::Define3D), Is("Define3DModeEnabled", true),
            Is("Define2DModeEnabled", false)}},
          {"noise reduction, two slices",
           {{"rdb_hdr_dromeline_filter_x_nr_val", 2}, {"rdb_hdr_nslices", 2}},
           {Is("DefineFilterType", EnhancerType::Define2D)}},
          {"noise reduction, two slice groups",
           {{"rdb_hdr_dromeline_filter_x_nr_val", 2}, {"rdb_hdr_image.number_of_slice_groups", 2}},
           {Is("DefineFilterType", EnhancerType::Define2D)}},
      },
      TenSlices());

  // The same rule called directly: 0 gives Define2D, and 4 gives Define3D only when the flag is
  // false.
  EXPECT_EQ(EnhancerType::Define2D, RvControlSource::InterpretDefineMode(0, false));
  EXPECT_EQ(EnhancerType::Define2D, RvControlSource::InterpretDefineMode(4, true));
  EXPECT_EQ(EnhancerType::Define3D, RvControlSource::InterpretDefineMode(4, false));
}

// The trace must hold the mode line and the parameters line, and the joined bodies must show them
// next to each other in that order.
TEST(DefineFilterGroup, Traces)
{
  struct Case
  {
    int noiseReduction;
    int sharpening;
    char const* mode;
  };
  Case const cases[] = {{0, 0, "Define Filter Disabled"},
                        {0, 3, "Define Filter Enabled as 2D Mode"},
                        {2, 3, "Define Filter Enabled as 3D Mode"}};
  for (Case const& c : cases)
  {
    SyntheticPfile scan = BaseScan(TenSlices());
    scan.Set("rdb_hdr_rec.rdb_hdr_dromeline_filter_x_nr_val", c.noiseReduction)
        .Set("rdb_hdr_rec.rdb_hdr_dromeline_filter_x_sh_val", c.sharpening);
    // The capture is set up before Build so that it records the trace lines written during the
    // build.
    TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
    Build(scan);
    std::string const parameters =
        "Define Filter parameters : Noise Reduction = " + std::to_string(c.noiseReduction) +
        ", Sharpening = " + std::to_string(c.sharpening);
    EXPECT_THAT(trace.Bodies(), ::testing::IsSupersetOf({c.mode, parameters.c_str()}));
    EXPECT_THAT(Joined(trace.Bodies()),
                ::testing::HasSubstr(std::string(c.mode) + "\n" + parameters));
  }
}

TEST(HomodyneAndCompressedSensingGroups, Parameters)
{
  // The first case shows the full-scan defaults: with no half echo, MinTEPeak is just feextra, 24,
  // and the centre stays 0.
  RunCases({
      {"full scan, extra readout points",
       {{"rdb_hdr_feextra", 24}},
       {Is("Homodyne", false), Is("HalfNex", false), Is("HalfEcho", false), Is("HomodyneCenter", 0),
        Is("MinTEPeak", 24)}},
      {"half echo",
       {{"rdb_hdr_data_collect_type", 2048}, {"rdb_hdr_feextra", 24}, {"rdb_hdr_frame_size", 256}},
       {Is("Homodyne", true), Is("HalfEcho", true), Is("HomodyneCenter", 24),
        Is("MinTEPeak", 232)}},
      {"half echo without extra points",
       {{"rdb_hdr_data_collect_type", 2048}},
       {Is("MinTEPeak", 0), Is("HomodyneCenter", 0)}},
      {"half NEX decides the centre",
       {{"rdb_hdr_data_collect_type", 16 + 2048},
        {"rdb_hdr_hnover", 8},
        {"rdb_hdr_feextra", 24},
        {"rdb_hdr_frame_size", 256}},
       {Is("HalfNex", true), Is("HomodyneCenter", 8), Is("MinTEPeak", 232)}},
      {"homodyne values",
       {{"rdb_hdr_ntran", -1.5}, {"rdb_hdr_nwin", 32.9}, {"rdb_hdr_hniter", 4}},
       {Is("HomodyneTransitionWidth", -1), Is("HomodyneWindowWidth", 32),
        Is("HomodyneIterations", 4)}},
      {"compressed sensing",
       {{"rdb_hdr_cs_flag", 1},
        {"rdb_hdr_cs_maxiter", 30},
        {"rdb_hdr_cs_consistency", 0.5},
        {"rdb_hdr_cs_ph_stride", 2},
        {"rdb_hdr_cs_sl_stride", 3},
        {"rdb_hdr_cs_factor", 1.75}},
       {Is("CSScan", true), Is("CSMaxIterations", 30), Is("CSTuningFactor", 0.5f),
        Is("CSPhaseAcceleration", 2), Is("CSSliceAcceleration", 3), Is("CSFactor", 1.75f)}},
      {"compressed sensing flag 2", {{"rdb_hdr_cs_flag", 2}}, {Is("CSScan", false)}},
  });
}

// The four image-kind parameters, each set by its own bit of rdb_hdr_recon_ctrl.
std::vector<std::string> const ImageKinds = {"CreateMagnitudeImages", "CreatePhaseImages",
                                             "CreateRealImages", "CreateImaginaryImages"};

TEST(ImageGroup, Parameters)
{
  using VoRecon::GradwarpMode;
  // The base scan case lists the defaults every other case starts from, including 2D gradient warp
  // with separable interpolation and scalings of 1.
  RunCases({
      {"base scan",
       {},
       Joined({{Is("ImageXRes", 256),
                Is("ImageYRes", 256),
                Is("RunNumber", 100),
                Is("SequenceNumber", 0),
                Is("PatientChecksum", 0u),
                Is("PatientName", "PATIENT^NAME"),
                Is("PatientID", "PID-0815"),
                Is("Protocol", ""),
                Is("SystemID", ""),
                Is("ExamNumber", 4711u),
                Is("SeriesNumber", 3u),
                Is("SeriesBaseImageNumber", 0),
                Is("DatabaseKeyMagicNumber", short(0)),
                Is("DatabaseKeyString", ""),
                Is("ChopPhaseImages", true),
                Is("FieldStrength", 0u),
                Is("PositionDetectionEnabled", false),
                Is("GradwarpMode", GradwarpMode::TwoD),
                Is("GradwarpEnabled", true),
                Is("ThreeDGradwarpEnabled", false),
                Is("GradwarpSphericalHarmonicFunType",
                   VoRecon::GradwarpSphericalHarmonicFunType::Expanded),
                Is("Gradwarp2DInterpType", VoRecon::Gradwarp2DInterpType::Separable),
                Is("InterpolationType", VoRecon::InterpolationType::BiCubic),
                Is("TwoDJacobianInRecurSphFuncEnabled", false),
                Is("FrequencyPixelScaling", 1.0f),
                Is("PhasePixelScaling", 1.0f),
                Is("NegativePhaseScaleEnabled", false)},
               AllAre(ImageKinds, false)})},
      {"magnitude images and a negative phase scale",
       {{"rdb_hdr_recon_ctrl", 1 + (1 << 15)}},
       {Is("CreateMagnitudeImages", true), Is("CreatePhaseImages", false),
        Is("CreateRealImages", false), Is("CreateImaginaryImages", false),
        Is("NegativePhaseScaleEnabled", true)}},
      {"every image kind", {{"rdb_hdr_recon_ctrl", 15}}, AllAre(ImageKinds, true)},
      {"gradient warp off wins over 3-D",
       {{"rdb_hdr_data_format", 1}, {"rdb_hdr_data_collect_type1", 1 << 22}},
       {Is("GradwarpMode", GradwarpMode::Off), Is("GradwarpEnabled", false),
        Is("ThreeDGradwarpEnabled", true)}},
      {"3-D gradient warp",
       {{"rdb_hdr_data_collect_type1", 1 << 22}},
       {Is("GradwarpMode", GradwarpMode::ThreeD), Is("GradwarpEnabled", true)}},
      {"header fields",
       {{"rdb_hdr_scan_seq", 7},
        {"rdb_hdr_patient_checksum", 123456},
        {"rdb_hdr_fov", 240},
        {"rdb_hdr_position_detection", 1},
        {"rdb_hdr_gradwarp_interp_type", 3},
        {"rdb_hdr_grad_mode", 2},
        {"rdb_hdr_default_offset", 1.5},
        {"rdb_hdr_channel_combine_filter_type", 1},
        {"rdb_hdr_exam.magstrength", 15000},
        {"rdb_hdr_series.se_no", 12}},
       {Is("SequenceNumber", 7), Is("PatientChecksum", 123456u), Is("FieldOfView", 240.0f),
        Is("PositionDetectionEnabled", true),
        Is("InterpolationType", VoRecon::InterpolationType::BiCubicBSpline),
        Is("GradientCoilSelection", 2), Is("ImageOffset", 1.5f), Is("ChopPhaseImages", false),
        Is("FieldStrength", 15000u), Is("SeriesNumber", 12u), Is("Protocol", "PROTO-1"),
        Is("SystemID", "SYSTEM17CHARSLONG")},
       [](SyntheticPfile& scan)
       {
         // The protocol fits in its field with room to spare, so strcpy leaves a terminating NUL.
         std::strcpy(scan.Header().rdb_hdr_series.prtcl, "PROTO-1");
         // A text that fills its field has no NUL: the field's width ends it.
         std::memcpy(scan.Header().rdb_hdr_exam.ex_sysid, "SYSTEM17CHARSLONG", 17);
       }},
      {"phase scale above 1",
       {{"rdb_hdr_freq_scale", 0.9}, {"rdb_hdr_phase_scale", 1.25}},
       {Is("FrequencyPixelScaling", 0.72f), Is("PhasePixelScaling", 1.0f)}},
      {"non-positive scales",
       {{"rdb_hdr_freq_scale", -2}, {"rdb_hdr_phase_scale", -0.5}},
       {Is("FrequencyPixelScaling", 1.0f), Is("PhasePixelScaling", 1.0f)}},
      {"phase scale kept: no-phase-wrap transform of twice the image",
       {{"rdb_hdr_phase_scale", 0.8}, {"rdb_hdr_data_collect_type", 256}},
       {Is("TransformYRes", 512), Is("PhasePixelScaling", 0.8f)}},
      {"phase scale dropped: the same transform without the bit",
       {{"rdb_hdr_phase_scale", 0.8}, {"rdb_hdr_nframes", 300}, {"rdb_hdr_data_format", 64}},
       {Is("TransformYRes", 512), Is("PhasePixelScaling", 1.0f)}},
      {"phase scale kept: transform of the image",
       {{"rdb_hdr_phase_scale", 0.8}, {"rdb_hdr_freq_scale", 1.25}},
       {Is("TransformYRes", 256), Is("PhasePixelScaling", 0.8f),
        Is("FrequencyPixelScaling", 1.25f)}},
  });
}

// The packet's database key is changed on the data object itself, so the source is built straight
// from that object rather than through Build, which would start from a fresh scan.
TEST(ImageGroup, ReadyPacketKeyAndNegativePhaseTrace)
{
  SyntheticPfile scan = BaseScan();
  scan.Set("rdb_hdr_rec.rdb_hdr_recon_ctrl", 1 << 15);
  auto const data = DataOf(scan);
  data->ReadyPacket().req.dbkey.im_no = 17;
  data->ReadyPacket().req.dbkey.mg_no = -3;
  std::memcpy(data->ReadyPacket().req.dbkey.su_id, "AB12", 4);
  // The capture is set up before the control is created so that the negative phase scaling trace
  // written during creation is recorded.
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  ControlPointer const control = RvControlSource(data).CreateQuorvantaProcessingControl();
  EXPECT_EQ(17, control->ValueStrict<int>("SeriesBaseImageNumber"));
  EXPECT_EQ(-3, control->ValueStrict<short>("DatabaseKeyMagicNumber"));
  // The four bytes of su_id have no NUL after them, yet only "AB12" comes back.
  EXPECT_EQ("AB12", control->ValueStrict<std::string>("DatabaseKeyString"));
  EXPECT_THAT(trace.Bodies(), ::testing::Contains("Negative Phase scaling = Enabled"));
}

TEST(DateTimeAndUserGroups, Parameters)
{
  // Clears both fields before copying so that no characters of the base scan's date or time remain
  // after a shorter text.
  auto at = [](char const* date, char const* time)
  {
    return [date, time](SyntheticPfile& scan)
    {
      _RDB_HEADER_REC& record = scan.Header().rdb_hdr_rec;
      std::memset(record.rdb_hdr_scan_date, 0, sizeof(record.rdb_hdr_scan_date));
      std::memset(record.rdb_hdr_scan_time, 0, sizeof(record.rdb_hdr_scan_time));
      std::memcpy(record.rdb_hdr_scan_date, date, std::strlen(date));
      std::memcpy(record.rdb_hdr_scan_time, time, std::strlen(time));
    };
  };
  RunCases({
      {"7 March 2015", {}, {Is("ScanTime", pt::time_from_string("2015-03-07 14:05:00"))}},
      {"separators repeated",
       {},
       {Is("ScanTime", pt::time_from_string("1999-12-31 23:59:00"))},
       at("/12//31/99", "23::59")},
      {"signs",
       {},
       {Is("ScanTime", pt::time_from_string("2015-03-07 01:05:00"))},
       at("03/07/115", "+1:5")},
      {"a negative time counts back from midnight",
       {},
       {Is("ScanTime", pt::time_from_string("2015-03-06 21:30:00"))},
       at("03/07/115", "-2:30")},
      {"user values",
       {{"rdb_hdr_user0", 0.5}, {"rdb_hdr_user7", -7.25}, {"rdb_hdr_user19", 19.5}},
       {Is("UserValue0", 0.5f), Is("UserValue7", -7.25f), Is("UserValue19", 19.5f),
        Is("UserValue18", 0.0f), Absent("UserValue20")}},
  });
}

TEST(WindowingGroup, Parameters)
{
  // The window percentages are the header fractions times 100 cut toward zero: 0.057 gives 5 and
  // 0.9 gives 90.
  RunCases({
      {"subset windowing",
       {{"rdb_hdr_new_wnd_level_flag", 1},
        {"rdb_hdr_wnd_image_hist_area", 75},
        {"rdb_hdr_wnd_lower_hist", 0.057},
        {"rdb_hdr_wnd_high_hist", 0.9}},
       {Is("PixelSubsetWindowingEnabled", true), Is("MinValueToZeroWindowingEnabled", false),
        Is("ImageAreaPercent", 75), Is("HistPercentToExcludeBottom", 5),
        Is("HistPercentToExcludeTop", 90)}},
      {"not for realtime scans",
       {{"rdb_hdr_new_wnd_level_flag", 1},
        {"rdb_hdr_exec_ctrl", 4096},
        {"rdb_hdr_wnd_lower_hist", -0.057}},
       {Is("PixelSubsetWindowingEnabled", false), Is("HistPercentToExcludeBottom", -5)}},
      {"minimum to zero",
       {{"rdb_hdr_v_type", (1 << 24) + 3}},
       {Is("MinValueToZeroWindowingEnabled", true)}},
      {"minimum to zero needs bit 1",
       {{"rdb_hdr_v_type", (1 << 24) + 1}},
       {Is("MinValueToZeroWindowingEnabled", false)}},
  });
}

TEST(ImageGroups, RefusedScans)
{
  // Builds a scan with the given settings and, when a date is given, replaces the first 10 bytes
  // of the scan date with it, NULs included.
  auto with = [](std::vector<Setting> const& settings, char const* date = nullptr)
  {
    SyntheticPfile scan = BaseScan();
    Apply(scan, settings);
    if (date != nullptr)
    {
      std::memset(scan.Header().rdb_hdr_rec.rdb_hdr_scan_date, 0, 10);
      std::memcpy(scan.Header().rdb_hdr_rec.rdb_hdr_scan_date, date, std::strlen(date));
    }
    return scan;
  };
  struct Case
  {
    char const* what;
    SyntheticPfile scan;
    char const* message;
  };
  std::vector<Case> const cases = {
      {"negative series", with({{"rdb_hdr_series.se_no", -1}}),
       "Raw header has bad format: se_no is -1, outside 0 to 4294967295."},
      {"negative field strength", with({{"rdb_hdr_exam.magstrength", -1}}),
       "Raw header has bad format: magstrength is -1, outside 0 to 4294967295."},
      {"30 February", with({}, "02/30/115"), "Day of month is not valid for year"},
      {"month 13", with({}, "13/01/115"), "Month number is out of range 1..12"},
      {"day 32", with({}, "01/32/115"), "Day of month value is out of range 1..31"},
      {"no year", with({}, "03/07"),
       "bad lexical cast: source type value could not be interpreted as target"},
      {"letters", with({}, "03/xx/115"),
       "bad lexical cast: source type value could not be interpreted as target"},
      {"window percentage", with({{"rdb_hdr_wnd_high_hist", 3e7}}),
       "Raw header has bad format: 100 x rdb_hdr_wnd_high_hist is 3e+09, outside -2147483648 to "
       "2147483647."},
      {"negative window percentage", with({{"rdb_hdr_wnd_lower_hist", -3e7}}),
       "Raw header has bad format: 100 x rdb_hdr_wnd_lower_hist is -3e+09, outside -2147483648 "
       "to 2147483647."},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuildFailure() + c.message, BuildError(c.scan));
  }
  SyntheticPfile time = BaseScan();
  // A time of only "14" with no minutes fails the number conversion, so the build is refused.
  std::memcpy(time.Header().rdb_hdr_rec.rdb_hdr_scan_time, "14\0\0\0", 5);
  EXPECT_EQ(
      BuildFailure() + "bad lexical cast: source type value could not be interpreted as target",
      BuildError(time));
}

TEST(Translations, RotationTransposeAndPlane)
{
  RvControlSource const source;
  // Rotation codes 0 to 3 map to quarter turns; any other code, such as 4, throws.
  EXPECT_EQ(VoRecon::Rotation::Rotate0, source.TranslateRotationValue(0));
  EXPECT_EQ(VoRecon::Rotation::Rotate90, source.TranslateRotationValue(1));
  EXPECT_EQ(VoRecon::Rotation::Rotate180, source.TranslateRotationValue(2));
  EXPECT_EQ(VoRecon::Rotation::Rotate270, source.TranslateRotationValue(3));
  EXPECT_EQ("Recon error occurred: Rotation value 4 from Rv Rx is not recognized.",
            MessageOf<ReconException>([&] { source.TranslateRotationValue(4); }));
  // Only transpose codes 0, 1, 3 and -1 are accepted; 2 throws.
  EXPECT_EQ(VoRecon::Transpose::Code0, source.TranslateTransposeType(0));
  EXPECT_EQ(VoRecon::Transpose::Code1, source.TranslateTransposeType(1));
  EXPECT_EQ(VoRecon::Transpose::Code3, source.TranslateTransposeType(3));
  EXPECT_EQ(VoRecon::Transpose::CodeMinus1, source.TranslateTransposeType(-1));
  EXPECT_EQ("Recon error occurred: Transpose value 2 from Rv Rx is not recognized.",
            MessageOf<ReconException>([&] { source.TranslateTransposeType(2); }));

  struct Plane
  {
    int plane;
    int oblique;
    char const* text;
  };
  // Plane 16 uses obplane to choose the oblique name, and obplane 22 gives plain "Oblique"; other
  // planes ignore obplane (4 with 18 is still "Sagittal"), and 1 and -2 give "Unknown".
  Plane const planes[] = {
      {2, 0, "Axial"},           {4, 18, "Sagittal"},          {8, 0, "Coronal"},
      {16, 18, "Oblique Axial"}, {16, 20, "Oblique Sagittal"}, {16, 24, "Oblique Coronal"},
      {16, 22, "Oblique"},       {32, 0, "3 Plane"},           {1, 0, "Unknown"},
      {-2, 0, "Unknown"}};
  for (Plane const& p : planes)
  {
    SyntheticPfile scan = BaseScan();
    scan.Set("rdb_hdr_image.plane", p.plane).Set("rdb_hdr_image.obplane", p.oblique);
    EXPECT_EQ(p.text, RvControlSource::ScanPlaneAsString(*DataOf(scan))) << p.plane;
  }
}

}  // namespace
