// The prescan, acquisition and reconstruction groups: each row sets header fields of the
// synthetic scan and checks the parameters the build derives from them.

#include <complex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/ChannelTranslationTable.h"
#include "Common/EchoHandling.h"
#include "Common/PrescanHardwareValues.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::Legacy::CttImagingReceive;
using VoRecon::Legacy::CttVolumeReceive;
using VoRecon::Legacy::RvControlSource;
using VoTest::AllAre;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::BuildError;
using VoTest::ComplexAre;
using VoTest::ControlPointer;
using VoTest::ExpectRefused;
using VoTest::FloatsAre;
using VoTest::Is;
using VoTest::Joined;
using VoTest::RunCases;
using VoTest::SetCoilConfiguration;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;
using VoTest::VolumeReceive;
// Expected prescan hardware values, compared whole in the prescan rows.
typedef VoRecon::PrescanHardwareValues Prescan;
typedef Prescan::ExciterTypes Exciter;

// n channels in the receiver range of the header.
void Channels(SyntheticPfile& scan, int n)
{
  // Stores the last index of the first receiver range, so n channels write n - 1; two channels
  // store 1.
  scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = static_cast<short>(n - 1);
}

// Each row gives a name, the header fields to set, the parameters expected after the build, and
// optionally a function that edits the scan first. Besides the copied fields, the rows show that a
// realtime scan stops being lossy once bit 12 of the first collect-type field is set, that a point
// size of 4 gives 32-bit samples of size 8, and that a negative shared-view count is kept but
// leaves view sharing off.
TEST(AcquisitionGroup, Parameters)
{
  // Repetitions win over phases (12 repetitions give 12 phases), and phases count only when
  // repetitions are 0. Acquisitions equal passes for 2-D scans and for a 3-D scan of one volume; a
  // 3-D scan of two volumes counts its volumes instead and gets a z resolution of 1. The odd-echo
  // flips from bits 1 and 3 need two echoes, while bit 2 sets the even phase flip with only one.
  RunCases({
      {"base scan",
       {},
       {Is("IsKqData", false), Is("NumPasses", 1), Is("NumSlices", 2), Is("NumEchoes", 1),
        Is("NumChannels", 1), Is("NumVolumes", 0), Is("NumBaselineViews", 0), Is("NumPhases", 1),
        Is("NumAcquisitions", 1), Is("AcquiredXRes", 4), Is("AcquiredYRes", 2),
        Is("AcquiredZRes", 2), Is("IsRealtimeScan", false), Is("IsLossyRealtimeScan", true),
        Is("Is3DAcquisition", false), Is("DataSampleType", VoRecon::DataSampleType::Sample16),
        Is("DataSampleSize", 4), Is("RawNex", 0u), Is("RawPassSize", 96ul),
        Is("RawDataServerControlMode", 3), Is("ViewSharingEnabled", false),
        // No coil configuration has channels: every one is, vacuously, volume receive.
        Is("IsVolumeReceive", true), Is("NumVolumeReceivers", 0),
        ComplexAre("VolumeReceiverWeights", {})}},
      {"repetitions are phases",
       {{"rdb_hdr_nslices", 24}, {"rdb_hdr_reps", 12}},
       {Is("NumPhases", 12), Is("NumSlices", 24)}},
      {"phases without repetitions",
       {{"rdb_hdr_nslices", 16}, {"rdb_hdr_nphases", 8}, {"rdb_hdr_reps", 0}},
       {Is("NumPhases", 8)}},
      {"2-D scan with volumes: the passes",
       {{"rdb_hdr_npasses", 3}, {"rdb_hdr_vquant", 4}},
       {Is("NumPasses", 3), Is("NumAcquisitions", 3), Is("NumVolumes", 4)}},
      {"3-D scan of one volume: the passes",
       {{"rdb_hdr_npasses", 3}, {"rdb_hdr_vquant", 1}, {"rdb_hdr_data_collect_type", 64}},
       {Is("NumAcquisitions", 3), Is("Is3DAcquisition", true)}},
      {"3-D scan of two volumes: the slabs of the slice map",
       {{"rdb_hdr_npasses", 3}, {"rdb_hdr_vquant", 2}, {"rdb_hdr_data_collect_type", 64}},
       {Is("NumAcquisitions", 2), Is("AcquiredZRes", 1)}},
      {"bit 1 of the flips with one echo",
       {{"rdb_hdr_dacq_ctrl", 2}},
       {Is("OddEchoPhaseFlip", false), Is("EvenEchoPhaseFlip", false)}},
      {"bit 1 of the flips with two echoes",
       {{"rdb_hdr_dacq_ctrl", 2}, {"rdb_hdr_nechoes", 2}},
       {Is("OddEchoPhaseFlip", true), Is("EvenEchoPhaseFlip", false)}},
      {"bit 2 of the flips",
       {{"rdb_hdr_dacq_ctrl", 4}},
       {Is("EvenEchoPhaseFlip", true), Is("OddEchoPhaseFlip", false)}},
      {"bits 3 and 4 of the flips",
       {{"rdb_hdr_dacq_ctrl", 8 + 16}, {"rdb_hdr_nechoes", 2}},
       {Is("OddEchoFrequencyFlip", true), Is("EvenEchoFrequencyFlip", true)}},
      {"bit 3 of the flips with one echo",
       {{"rdb_hdr_dacq_ctrl", 8}},
       {Is("OddEchoFrequencyFlip", false)}},
      {"data kinds, low bits",
       {{"rdb_hdr_data_collect_type", 1 + 2 + 4 + 8}},
       AllAre({"ChoppedData", "CineData", "ShimData", "TarvikData"}, true)},
      {"data kinds, high bits",
       {{"rdb_hdr_data_collect_type", 256 + 512 + 4096 + 8192}},
       AllAre({"NoPhaseWrapData", "NoFrequencyWrapData", "OverscanData", "ThreeQuarterNexData"},
              true)},
      {"realtime, not lossy",
       {{"rdb_hdr_exec_ctrl", 2048}, {"rdb_hdr_data_collect_type1", 4096}},
       {Is("IsRealtimeScan", true), Is("IsLossyRealtimeScan", false)}},
      {"32-bit samples",
       {{"rdb_hdr_point_size", 4}},
       {Is("DataSampleType", VoRecon::DataSampleType::Sample32), Is("DataSampleSize", 8)}},
      {"fields copied",
       {{"rdb_hdr_scancent", 12.5},
        {"rdb_hdr_position", 3},
        {"rdb_hdr_entry", 1},
        {"rdb_hdr_lmhor", -7.25},
        {"rdb_hdr_coilConfigUID", 77},
        {"rdb_hdr_bw", 62.5},
        {"rdb_hdr_df", 1.5},
        {"rdb_hdr_image.slthick", 3.5},
        {"rdb_hdr_raw_nex", 2},
        {"rdb_hdr_viewshd_num", 4},
        {"rdb_hdr_baseline_views", 0}},
       {Is("ScanCenter", 12.5f), Is("PatientPosition", 3), Is("PatientEntry", 1),
        Is("Landmark", -7.25f), Is("CoilConfigUID", 77u), Is("Bandwidth", 62.5f),
        Is("DeltaFrequency", 1.5f), Is("SliceThicknessMM", 3.5f), Is("RawNex", 2u),
        Is("NumSharedViews", 4), Is("ViewSharingEnabled", true)}},
      {"negative shared views",
       {{"rdb_hdr_viewshd_num", -3}},
       {Is("NumSharedViews", -3), Is("ViewSharingEnabled", false)}},
      {"volume coil",
       {},
       {Is("NumChannels", 2), Is("IsVolumeReceive", true), Is("NumVolumeReceivers", 2),
        ComplexAre("VolumeReceiverWeights", {{-8.742278e-08f, 2.0f}, {1.0f, 0.0f}})},
       [](SyntheticPfile& scan)
       {
         // Two channels, so the coil configuration below needs two entries.
         Channels(scan, 2);
         // Each entry is a receive type, a magnitude and a phase in degrees, and the expected
         // weight is the polar value: 2 at 90 degrees gives (-8.742278e-08, 2), the real part
         // being the float result of 2·cos 90°, and 1 at 0 gives (1, 0).
         SetCoilConfiguration(scan, 0, "HEAD", true,
                              {{VolumeReceive, 2.0f, 90.0f}, {VolumeReceive, 1.0f, 0.0f}});
       }},
      {"surface coil",
       {},
       {Is("IsVolumeReceive", false), Is("NumVolumeReceivers", 0),
        ComplexAre("VolumeReceiverWeights", {})},
       [](SyntheticPfile& scan)
       {
         Channels(scan, 2);
         // Imaging receive channels make the scan surface receive, so there are no volume
         // receivers and no weights.
         SetCoilConfiguration(scan, 0, "BODY", true, {{CttImagingReceive}, {CttImagingReceive}});
       }},
  });
}

// With all four flip bits set, the trace names each flip in the order even phase, odd phase, even
// frequency, odd frequency, and the reconstruction line reports the channel count and receive
// type.
TEST(AcquisitionGroup, TracesEchoFlipsAndReceiveType)
{
  SyntheticPfile scan = BaseScan();
  scan.Set("rdb_hdr_rec.rdb_hdr_dacq_ctrl", 2 + 4 + 8 + 16);
  Channels(scan, 2);
  SetCoilConfiguration(scan, 0, "HEAD", true, {{VolumeReceive, 1.0f}, {VolumeReceive, 1.0f}});
  // The capture is made before the build so it holds the lines that build writes; a second capture
  // before the second build keeps the two builds' lines apart.
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  Build(scan);
  std::vector<std::string> const bodies = trace.Bodies();
  std::vector<std::string> flips;
  for (std::string const& body : bodies)
  {
    if (body.find("Image Orientation") != std::string::npos)
    {
      flips.push_back(body);
    }
  }
  EXPECT_THAT(flips, ::testing::ElementsAre("Image Orientation SWVP: even echo phase flip",
                                            "Image Orientation SWVP: odd echo phase flip",
                                            "Image Orientation SWVP: even echo frequency flip",
                                            "Image Orientation SWVP: odd echo frequency flip"));
  EXPECT_THAT(bodies,
              ::testing::Contains("Reconstruction SSVP: Imaging with 2 ch Receive Type: Volume"));

  // Same scan with the configuration switched to imaging channels, so only the receive type in the
  // trace line changes.
  SetCoilConfiguration(scan, 0, "BODY", true, {{CttImagingReceive}, {CttImagingReceive}});
  TraceCapture const surface(RvControlSource::OurTrace()->Buffer());
  Build(scan);
  EXPECT_THAT(surface.Bodies(), ::testing::Contains("Reconstruction SSVP: Imaging with 2 ch "
                                                    "Receive Type: Surface or DST"));
}

// Blitz arrays can share one data block between copies, so the test writes 9 into the returned
// weights and checks that the channel translation table still holds 3.
TEST(AcquisitionGroup, VolumeWeightsAreTheParametersOwnCopy)
{
  SyntheticPfile scan = BaseScan();
  Channels(scan, 2);
  SetCoilConfiguration(scan, 0, "HEAD", true, {{VolumeReceive, 3.0f}, {VolumeReceive, 1.0f}});
  ControlPointer const control = Build(scan);
  auto const& weights =
      control->ValueStrict<blitz::Array<std::complex<float>, 1>>("VolumeReceiverWeights");
  const_cast<blitz::Array<std::complex<float>, 1>&>(weights)(0) = 9.0f;
  EXPECT_EQ(3.0f, control->ValueStrict<VoRecon::ChannelTranslationTable>("CTT")[0]
                      .ActiveChannels[0]
                      .QuadVolumeWeight);
}

TEST(AcquisitionGroup, RefusedScans)
{
  SyntheticPfile pointSize = BaseScan();
  pointSize.Set("rdb_hdr_rec.rdb_hdr_point_size", 3);
  ExpectRefused(pointSize, "Recon error occurred: Legacy point size value 3 is not valid.");

  // Two volume channels, but the configuration also images with a surface channel.
  SyntheticPfile hub = BaseScan();
  // Three channels: two volume receive and one imaging, so no hub is purely volume receive.
  Channels(hub, 3);
  SetCoilConfiguration(hub, 0, "MIXED", true,
                       {{VolumeReceive, 1.0f}, {VolumeReceive, 1.0f}, {CttImagingReceive}});
  ExpectRefused(hub, "CTT contained no properly identified pure volume receive hub");

  SyntheticPfile mask = BaseScan();
  // Configuration 1 with an entry mask of 0x0c; the message prints the mask in hex, as c.
  SetCoilConfiguration(mask, 1, "BAD", false, {{0x0c}});
  ExpectRefused(mask, "Invalid CTT Mask Value c for Config 1, Index 0.");
}

TEST(PrescanGroup, Parameters)
{
  // From the rows: broad band select 2 picks the broad band exciter while 1 and -5 keep the
  // standard one; r1 13 gives 12 and r2 0 gives -1; the centre frequency is divided by ten in
  // integers, so 999 gives 99, 10 gives 1 and 9 gives 0. Dual mode 1 and -2 turn the flag on, and
  // -1 leaves it off. Delta counts up to 127 are read, while 128 or a negative count give no
  // deltas.
  RunCases({
      {"base scan",
       {},
       {FloatsAre("ChannelWeights", {0.0f}), FloatsAre("NormalizedChannelWeights", {1.0f}),
        Is("DeltaTGs", std::vector<int>{}),
        Is("PrescanValues", Prescan(Exciter::StandardExciter, 0, -1, -1, 0, false, 0, {}))}},
      {"hardware values",
       {{"rdb_hdr_broad_band_select", 2},
        {"rdb_hdr_psc_ta", 150},
        {"rdb_hdr_ps_mps_r1", 13},
        {"rdb_hdr_ps_mps_r2", 0},
        {"rdb_hdr_ps_mps_freq", 999},
        {"rdb_hdr_dd_mode", 1},
        {"rdb_hdr_dd_q_ta_offset", -7}},
       {Is("PrescanValues", Prescan(Exciter::BroadBandExciter, 150, 12, -1, 99, true, -7, {}))}},
      {"centre frequency 10 and dual mode -2",
       {{"rdb_hdr_broad_band_select", -5}, {"rdb_hdr_ps_mps_freq", 10}, {"rdb_hdr_dd_mode", -2}},
       {Is("PrescanValues", Prescan(Exciter::StandardExciter, 0, -1, -1, 1, true, 0, {}))}},
      {"centre frequency 9 and dual mode -1",
       {{"rdb_hdr_broad_band_select", 1}, {"rdb_hdr_ps_mps_freq", 9}, {"rdb_hdr_dd_mode", -1}},
       {Is("PrescanValues", Prescan(Exciter::StandardExciter, 0, -1, -1, 0, false, 0, {}))}},
      {"three transmit-gain deltas",
       {{"rdb_hdr_ps.delta_tg_num_slices", 3}},
       {Is("DeltaTGs", std::vector<int>{5, -2, 7}),
        Is("PrescanValues", Prescan(Exciter::StandardExciter, 0, -1, -1, 0, false, 0, {5, -2, 7}))},
       [](SyntheticPfile& scan)
       {
         // Four deltas are stored but the count is 3, so the 9 is left out.
         int const deltas[] = {5, -2, 7, 9};
         std::memcpy(scan.Header().rdb_hdr_ps.delta_tg, deltas, sizeof(deltas));
       }},
      {"127 deltas",
       {{"rdb_hdr_ps.delta_tg_num_slices", 127}},
       {Is("DeltaTGs", std::vector<int>(127, 0))}},
      {"128 deltas are too many",
       {{"rdb_hdr_ps.delta_tg_num_slices", 128}},
       {Is("DeltaTGs", std::vector<int>{})}},
      {"a negative count",
       {{"rdb_hdr_ps.delta_tg_num_slices", -1}},
       {Is("DeltaTGs", std::vector<int>{})}},
      {"weights of two channels",
       {},
       {FloatsAre("ChannelWeights", {2.0f, 4.0f}),
        FloatsAre("NormalizedChannelWeights", {2.0f / 3.0f, 4.0f / 3.0f})},
       [](SyntheticPfile& scan)
       {
         // Two channels with standard deviations 2 and 4; the normalised weights divide by their
         // mean 3, giving 2/3 and 4/3, just as the base scan's single weight of 0 normalises to 1.
         Channels(scan, 2);
         scan.Header().rdb_hdr_ps.rec_std[0] = 2.0f;
         scan.Header().rdb_hdr_ps.rec_std[1] = 4.0f;
       }},
  });
}

// A count of 200 is above the limit, so the trace shows the header value 200 next to the 0 that is
// used.
TEST(PrescanGroup, TracesTheDeltaCountUsed)
{
  SyntheticPfile scan = BaseScan();
  scan.Set("rdb_hdr_ps.delta_tg_num_slices", 200);
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  Build(scan);
  EXPECT_THAT(trace.Bodies(),
              ::testing::Contains(" prescanHeader.delta_tg_num_slices=200, deltaTgNumSlices=0"));
}

// The 2-D scale of a base scan: 2.5 x 256 / (256 x 256).
float const BaseScale = 2.5f * 256.0f / 65536.0f;

// The eight skip switches, checked together by AllAre in the base, skip-all and format rows.
std::vector<std::string> const SkipSwitches = {
    "SkipAllRecon",          "SkipXTransform",
    "SkipYTransform",        "SkipTransformAndRationalScaling",
    "SkipFinalImageScaling", "SkipRotateTranspose",
    "SkipFermiFilter",       "SkipPhaseShiftFilter"};

// The base factor is BaseScale. A 2-D scale of 1.5 with scalei 2 replaces the 2.5 by 1.5 × 2; a
// scale of 300000, a negative one, or bit 24 of the v type leave the base. The user fields -376,
// 0.5, 3 and 3 multiply the factor by 0.5 even with bit 24 set, and adding user6 2 and user9 1
// makes it 0.5 × 1.5 × 4. Half NEX scans keep 2.5, not divided by the transform area.
TEST(ReconstructionGroup, Parameters)
{
  using VoRecon::EchoHandling::CombineMethod;
  // A 3-D scale of 2 times user0 1.5 gives 3, and a negative 3-D scale leaves user0 alone, 1.5.
  // Recon control 128 sets all eight skips, and bit 13 sets only final scaling and
  // rotate-transpose among those checked. Format bit 1 skips the Fermi filter alone; format bit 2
  // chops y and not z, while chopped data chops both. Combine method 4 uses the enhanced
  // combination and 3 uses none. Blanking needs bit 16 of the first collect-type field, and the
  // echo combine type is the low byte, 0x103 giving 3.
  RunCases({
      {"base scan",
       {},
       Joined({{Is("TransformXRes", 256), Is("TransformYRes", 256), Is("TransformZRes", 2),
                Is("RampSamplingEnabled", false), Is("SliceZipFactor", 0), Is("Kissoffs", 0),
                Is("Overlaps", 0), Is("ZFft", true), Is("ChopX", true), Is("ChopY", false),
                Is("ChopZ", true), Is("InitialRationalScalingFactor", BaseScale),
                Is("RationalScalingFactor", BaseScale), Is("3DScalingFactor", 0.0f),
                Is("EchoCombineType", CombineMethod::None), Is("ReconAutoNexingCount", 1),
                Is("IntermediateImages", false), Is("UseComplexCombine", false),
                Is("BlankPointsLeft", 0)},
               AllAre(SkipSwitches, false)})},
      {"2-D scale 1.5 with base 2",
       {{"rdb_hdr_2dscale", 1.5}, {"rdb_hdr_scalei", 2}},
       {Is("RationalScalingFactor", 1.5f * 2.0f * 256.0f / 65536.0f)}},
      {"2-D scale too large",
       {{"rdb_hdr_2dscale", 300000}},
       {Is("RationalScalingFactor", BaseScale)}},
      {"2-D scale negative", {{"rdb_hdr_2dscale", -1}}, {Is("RationalScalingFactor", BaseScale)}},
      {"bit 24 of the v type ignores the 2-D scale",
       {{"rdb_hdr_2dscale", 1.5}, {"rdb_hdr_v_type", 1 << 24}},
       {Is("RationalScalingFactor", BaseScale)}},
      {"user override of the factor",
       {{"rdb_hdr_2dscale", 1.5},
        {"rdb_hdr_v_type", 1 << 24},
        {"rdb_hdr_user1", -376},
        {"rdb_hdr_user2", 0.5},
        {"rdb_hdr_user5", 3},
        {"rdb_hdr_user6", 0},
        {"rdb_hdr_user8", 3}},
       {Is("RationalScalingFactor", 0.5f * BaseScale)}},
      {"user override with ratio and power",
       {{"rdb_hdr_user1", -376},
        {"rdb_hdr_user2", 0.5},
        {"rdb_hdr_user5", 3},
        {"rdb_hdr_user6", 2},
        {"rdb_hdr_user8", 3},
        {"rdb_hdr_user9", 1}},
       {Is("RationalScalingFactor", 0.5f * 1.5f * 4.0f * BaseScale)}},
      {"half NEX is not normalised by the area",
       {{"rdb_hdr_data_collect_type", 16}},
       {Is("RationalScalingFactor", 2.5f), Is("InitialRationalScalingFactor", 2.5f)}},
      {"3-D scale",
       {{"rdb_hdr_3dscale", 2}, {"rdb_hdr_user0", 1.5}},
       {Is("3DScalingFactor", 3.0f)}},
      {"negative 3-D scale",
       {{"rdb_hdr_3dscale", -2}, {"rdb_hdr_user0", 1.5}},
       {Is("3DScalingFactor", 1.5f)}},
      {"skip all", {{"rdb_hdr_recon_ctrl", 128}}, AllAre(SkipSwitches, true)},
      {"skip final scaling",
       {{"rdb_hdr_recon_ctrl", 1 << 13}},
       {Is("SkipFinalImageScaling", true), Is("SkipRotateTranspose", true),
        Is("SkipAllRecon", false), Is("SkipXTransform", false), Is("SkipFermiFilter", false)}},
      {"bit 1 of the format",
       {{"rdb_hdr_data_format", 2}},
       Joined({{Is("SkipFermiFilter", true)},
               AllAre({"SkipAllRecon", "SkipXTransform", "SkipYTransform",
                       "SkipTransformAndRationalScaling", "SkipFinalImageScaling",
                       "SkipRotateTranspose", "SkipPhaseShiftFilter"},
                      false)})},
      {"bit 2 of the format",
       {{"rdb_hdr_data_format", 4}},
       {Is("ChopY", true), Is("ChopZ", false)}},
      {"chopped data", {{"rdb_hdr_data_collect_type", 1}}, {Is("ChopY", true), Is("ChopZ", true)}},
      {"enhanced complex combination",
       {{"rdb_hdr_channel_combine_method", 4},
        {"rdb_hdr_coil_map_smooth_factor", 1},
        {"rdb_hdr_channel_combine_filter_width", 1}},
       {Is("UseComplexCombine", false), Is("UseComplexCombineForMagPhaseIQImages", true),
        Is("UseEnhancedComplexChannelCombine", true)}},
      {"combination method 3",
       {{"rdb_hdr_channel_combine_method", 3}},
       AllAre({"UseComplexCombine", "UseComplexCombineForMagPhaseIQImages",
               "UseEnhancedComplexChannelCombine"},
              false)},
      {"intermediate images of one channel",
       {{"rdb_hdr_exec_ctrl", 64 + 2 + 32}},
       {Is("IntermediateImages", true), Is("IntermediateChannelImages", false),
        Is("SaveRawData", true), Is("SaveProcessingData", true)}},
      {"intermediate images of two channels",
       {{"rdb_hdr_exec_ctrl", 64}},
       {Is("IntermediateChannelImages", true)},
       [](SyntheticPfile& scan)
       {
         // With two channels, exec control 64 also turns on channel images; the one-channel row
         // leaves them off.
         Channels(scan, 2);
       }},
      {"blanking off",
       {{"rdb_hdr_left_blank", 5}, {"rdb_hdr_right_blank", 7}},
       {Is("BlankPointsLeft", 0), Is("BlankPointsRight", 0)}},
      {"blanking on",
       {{"rdb_hdr_left_blank", 5},
        {"rdb_hdr_right_blank", 7},
        {"rdb_hdr_data_collect_type1", 1 << 16}},
       {Is("BlankPointsLeft", 5), Is("BlankPointsRight", 7)}},
      {"kissoffs of a 2-D scan",
       {{"rdb_hdr_slblank", 1}, {"rdb_hdr_ovl", 2}},
       {Is("Kissoffs", 0), Is("Overlaps", 0)}},
      {"echo combination from the low byte",
       {{"rdb_hdr_corvelmlf", 0x103}},
       {Is("EchoCombineType", static_cast<CombineMethod>(3))}},
      {"header fields",
       {{"rdb_hdr_vrgf", 1},
        {"rdb_hdr_vrgfxres", 320},
        {"rdb_hdr_recon_ctrl", 1 << 14},
        {"rdb_hdr_kissoff_views", 4},
        {"rdb_hdr_fermi_radius", 100},
        {"rdb_hdr_fermi_width", 10},
        {"rdb_hdr_fermi_ecc", 0.5},
        {"rdb_hdr_wiener", 1},
        {"rdb_hdr_ech2skip", 3},
        {"rdb_hdr_3dwin_type", 2},
        {"rdb_hdr_3dwin_apod", 0.25},
        {"rdb_hdr_xoff", -4},
        {"rdb_hdr_yoff", 6},
        {"rdb_hdr_data_collect_type1", (1 << 6) | (1 << 17)}},
       {Is("RampSamplingEnabled", true), Is("VrgfInterpolatedXRes", 320), Is("ZFft", false),
        Is("FinalImageKissoffViews", 4), Is("FermiRadius", 100.0f), Is("FermiWidth", 10.0f),
        Is("FermiEccentricity", 0.5f), Is("WienerFilterEnabled", true),
        Is("WienerFilterOffset", short(3)), Is("3DWinType", short(2)),
        Is("3DWinApodization", 0.25f), Is("FrequencyShift", -4.0f), Is("PhaseShift", 6.0f),
        Is("WeightedOverlapProcessing", true), Is("RetrospectivePhaseCorrectionEnabled", true)}},
  });
}

// The filtered trace lists the header scale fields, then the chosen 2-D scale and the two factors:
// 0.014648 is 1.5 × BaseScale, and the 3-D factor 2 is user0 alone, since the 3-D scale is 0.
TEST(ReconstructionGroup, ScalingTracesAndAZeroTransformArea)
{
  SyntheticPfile scan = BaseScan();
  scan.Set("rdb_hdr_rec.rdb_hdr_2dscale", 1.5).Set("rdb_hdr_rec.rdb_hdr_user0", 2);
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  Build(scan);
  std::vector<std::string> bodies;
  for (std::string const& body : trace.Bodies())
  {
    // Keeps only lines naming a scale, user0 or a scaling factor, so other trace lines cannot
    // change the expected list.
    if (body.find("scale") != std::string::npos || body.find("user0") != std::string::npos ||
        body.find("ScalingFactor") != std::string::npos)
    {
      bodies.push_back(body);
    }
  }
  EXPECT_THAT(bodies,
              ::testing::ElementsAre("rdb_hdr_2dscale[1.500000]", "rdb_hdr_3dscale[0.000000]",
                                     "rdb_hdr_scalei[0.000000]", "rdb_hdr_user0[2.000000]",
                                     "rdb_hdr_2dscale[1.500000]", "2DScalingFactor[0.014648]",
                                     "3DScalingFactor[2.000000]"));

  // Stored transform sizes of 0 leave the transform area at 0.
  SyntheticPfile zero = BaseScan();
  // Method control 1 takes the stored sizes, and with only the y size set to 64 the x size stays
  // 0, so the build is refused.
  zero.Set("rdb_hdr_rec.rdb_hdr_method_ctrl", 1).Set("rdb_hdr_rec.rdb_hdr_rc_yres", 64);
  ExpectRefused(zero,
                "Recon error occurred: The image scale cannot be normalised: the transform area "
                "TransformXRes x TransformYRes (0 x 64) is zero");
  // Half NEX scans are not normalised: the same header builds.
  zero.Set("rdb_hdr_rec.rdb_hdr_data_collect_type", 16);
  // With half NEX set the area is not used, and the same header builds with an empty error text.
  EXPECT_EQ("", BuildError(zero));
}

}  // namespace
