// The EPI reconstruction and system-tools groups, checked against the legacy control source's
// build of the same header: what EPI changes (kissoff, ramp sampling, partial-ky zero fill,
// doubled scale, skip switches, graph mode) and what it keeps.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Epi/EpiControlSourceTestSupport.h"

namespace
{

using VoTest::AllAre;
using VoTest::Apply;
using VoTest::Build;
using VoTest::BuildEpi;
using VoTest::ControlPointer;
using VoTest::EpiScan;
using VoTest::Is;
using VoTest::Joined;
using VoTest::RunEpiCases;
using VoTest::Setting;
using VoTest::SyntheticPfile;

// Header value for rdb_hdr_v_type that selects phase contrast in these cases.
int const PhaseContrast = 3;

// The EPI control and the legacy control of one header.
struct Pair
{
  // The EPI source's control and the legacy control built from the same scan, so each EPI value
  // can be checked against the legacy one.
  ControlPointer epi;
  ControlPointer legacy;
};

Pair BuildBoth(std::vector<Setting> const& settings)
{
  SyntheticPfile scan = EpiScan();
  Apply(scan, settings);
  // Both builds read the same scan, so any difference between the two controls comes from the EPI
  // source alone.
  return Pair{BuildEpi(scan), Build(scan)};
}

TEST(EpiReconstructionGroup, KissoffAndScale)
{
  // EPI moves the 4 kissoff views from the final image to the transform and doubles both scaling
  // factors of the legacy build.
  Pair const plain = BuildBoth({{"rdb_hdr_kissoff_views", 4}});
  EXPECT_EQ(4, plain.legacy->ValueStrict<int>("FinalImageKissoffViews"));
  EXPECT_EQ(0, plain.epi->ValueStrict<int>("FinalImageKissoffViews"));
  EXPECT_EQ(4, plain.epi->ValueStrict<int>("TransformKissoffViews"));
  float const legacyScale = plain.legacy->ValueStrict<float>("RationalScalingFactor");
  EXPECT_GT(legacyScale, 0.0f);
  EXPECT_FLOAT_EQ(2.0f * legacyScale, plain.epi->ValueStrict<float>("RationalScalingFactor"));
  EXPECT_FLOAT_EQ(2.0f * legacyScale,
                  plain.epi->ValueStrict<float>("InitialRationalScalingFactor"));

  // For phase contrast, EPI drops kissoff at both stages and keeps the legacy scaling factors
  // undoubled.
  Pair const phaseContrast =
      BuildBoth({{"rdb_hdr_kissoff_views", 4}, {"rdb_hdr_v_type", PhaseContrast}});
  EXPECT_EQ(0, phaseContrast.epi->ValueStrict<int>("TransformKissoffViews"));
  EXPECT_EQ(0, phaseContrast.epi->ValueStrict<int>("FinalImageKissoffViews"));
  EXPECT_FLOAT_EQ(phaseContrast.legacy->ValueStrict<float>("RationalScalingFactor"),
                  phaseContrast.epi->ValueStrict<float>("RationalScalingFactor"));
  EXPECT_FLOAT_EQ(phaseContrast.legacy->ValueStrict<float>("InitialRationalScalingFactor"),
                  phaseContrast.epi->ValueStrict<float>("InitialRationalScalingFactor"));
}

TEST(EpiReconstructionGroup, PartialKyZeroFillAndRampSampling)
{
  // 72 image views (one extra frame and the baseline view beside them), 8 overscan views.
  Pair const partial = BuildBoth({{"rdb_hdr_da_yres", 74}, {"rdb_hdr_hnover", 8}});
  EXPECT_EQ(72, partial.epi->ValueStrict<int>("AcquiredYRes"));
  EXPECT_TRUE(partial.epi->ValueStrict<bool>("ZeroFillPartialKy"));
  // Without half NEX, EPI zero-fills the 72 partial-ky views to 128 with no offset.
  EXPECT_EQ(128, partial.epi->ValueStrict<int>("ZerofilledYRes"));
  EXPECT_EQ(0, partial.epi->ValueStrict<int>("ZerofillYOffset"));

  // Half NEX: the legacy partial-ky values stay.
  Pair const halfNex = BuildBoth(
      {{"rdb_hdr_da_yres", 74}, {"rdb_hdr_hnover", 8}, {"rdb_hdr_data_collect_type", 16}});
  // With half NEX (data_collect_type 16), the partial-ky size, offset and switch must all match
  // the legacy build.
  for (char const* name : {"ZerofilledYRes", "ZerofillYOffset"})
  {
    EXPECT_EQ(halfNex.legacy->ValueStrict<int>(name), halfNex.epi->ValueStrict<int>(name)) << name;
  }
  EXPECT_EQ(halfNex.legacy->ValueStrict<bool>("ZeroFillPartialKy"),
            halfNex.epi->ValueStrict<bool>("ZeroFillPartialKy"));

  // vrgf 1 turns ramp sampling on, and bit 11 of data_collect_type1 adds the fast variant.
  RunEpiCases({
      {"ramp sampling without the fast bit",
       {{"rdb_hdr_vrgf", 1}},
       {Is("RampSamplingEnabled", true), Is("FastRampSamplingEnabled", false)}},
      {"fast ramp sampling",
       {{"rdb_hdr_vrgf", 1}, {"rdb_hdr_data_collect_type1", 1 << 11}},
       {Is("RampSamplingEnabled", true), Is("FastRampSamplingEnabled", true)}},
  });
}

// The skip switches that raw mode and skip-all set as one group.
std::vector<std::string> const SkipSwitches = {
    "SkipXTransform",       "SkipYTransform",      "SkipFermiFilter",
    "SkipPhaseShiftFilter", "SkipRotateTranspose", "SkipTransformAndRationalScaling"};

TEST(EpiSystemToolsGroup, RawModeAndSkipAll)
{
  // Ramp sampled, with static phase correction on.
  std::vector<Setting> const rampSampled = {{"rdb_hdr_vrgf", 1},
                                            {"rdb_hdr_data_collect_type1", 1 << 11},
                                            {"rdb_hdr_pccon", 1},
                                            {"rdb_hdr_ref", 2}};
  std::vector<Setting> raw = rampSampled;
  raw.push_back({"rdb_hdr_ut_ctrl", 1});
  std::vector<Setting> skipAll = rampSampled;
  skipAll.push_back({"rdb_hdr_recon_ctrl", 128});
  // ut_ctrl 1 (raw) also skips final scaling, while recon_ctrl 128 skips everything except final
  // scaling. Both turn off ramp sampling and phase correction, and without either flag all of them
  // stay on.
  RunEpiCases({
      {"raw mode", raw,
       Joined({AllAre(SkipSwitches, true),
               {Is("SkipFinalImageScaling", true), Is("RampSamplingEnabled", false),
                Is("FastRampSamplingEnabled", false), Is("SkipPhaseCorrection", true),
                Is("GraphModeEnabled", false)}})},
      {"skip all", skipAll,
       Joined({AllAre(SkipSwitches, true),
               {Is("SkipFinalImageScaling", false), Is("RampSamplingEnabled", false),
                Is("FastRampSamplingEnabled", false), Is("SkipPhaseCorrection", true)}})},
      {"neither", rampSampled,
       Joined({AllAre(SkipSwitches, false),
               {Is("SkipFinalImageScaling", false), Is("RampSamplingEnabled", true),
                Is("FastRampSamplingEnabled", true), Is("SkipPhaseCorrection", false)}})},
      // The legacy bits of single steps skip nothing for EPI; the data format still skips
      // the Fermi filter.
      {"recon control bits 8, 9, 11, 12 and 13",
       {{"rdb_hdr_recon_ctrl", (1 << 8) | (1 << 9) | (1 << 11) | (1 << 12) | (1 << 13)}},
       Joined({AllAre(SkipSwitches, false), {Is("SkipFinalImageScaling", false)}})},
      {"data format bit 1",
       {{"rdb_hdr_data_format", 2}},
       {Is("SkipFermiFilter", true), Is("SkipXTransform", false)}},
  });
}

TEST(EpiSystemToolsGroup, GraphMode)
{
  // 128 x 128 images, 128 views without overscan.
  std::vector<Setting> const square = {{"rdb_hdr_im_size", 128}, {"rdb_hdr_da_yres", 130}};
  std::vector<Setting> graph = square;
  graph.push_back({"rdb_hdr_ut_ctrl", 2});
  Pair const plain = BuildBoth(square);
  Pair const graphMode = BuildBoth(graph);
  // The sizes are asserted first so the 64-fold scale and the 256 zero fill below are read against
  // 128 × 128 images.
  ASSERT_EQ(128, graphMode.epi->ValueStrict<int>("TransformXRes"));
  ASSERT_EQ(128, graphMode.epi->ValueStrict<int>("TransformYRes"));
  ASSERT_EQ(128, graphMode.epi->ValueStrict<int>("AcquiredYRes"));
  EXPECT_TRUE(graphMode.epi->ValueStrict<bool>("GraphModeEnabled"));
  EXPECT_FALSE(plain.epi->ValueStrict<bool>("GraphModeEnabled"));
  float const doubled = plain.epi->ValueStrict<float>("RationalScalingFactor");
  EXPECT_FLOAT_EQ(2.0f * plain.legacy->ValueStrict<float>("RationalScalingFactor"), doubled);
  // Graph mode (ut_ctrl 2) multiplies the doubled EPI scale by 64 and zero-fills the 128 views to
  // 256. It also inverts ChopY and still runs the X transform.
  EXPECT_FLOAT_EQ(64.0f * doubled, graphMode.epi->ValueStrict<float>("RationalScalingFactor"));
  // The initial factor keeps the doubled value.
  EXPECT_FLOAT_EQ(doubled, graphMode.epi->ValueStrict<float>("InitialRationalScalingFactor"));
  EXPECT_EQ(256, graphMode.epi->ValueStrict<int>("ZerofilledYRes"));
  EXPECT_EQ(!plain.epi->ValueStrict<bool>("ChopY"), graphMode.epi->ValueStrict<bool>("ChopY"));
  EXPECT_FALSE(graphMode.epi->ValueStrict<bool>("SkipXTransform"));
}

}  // namespace
