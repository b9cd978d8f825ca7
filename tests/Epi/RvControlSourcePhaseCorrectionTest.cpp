// The EPI phase-correction groups: the switches, the correction type of each reference-scan
// kind with the refused kinds and shot counts, the view of the largest signal and the older
// fit settings.

#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Epi/EpiControlSourceTestSupport.h"
#include "System/Utilities/SyslogEntry.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using VoTest::Absent;
using VoTest::Apply;
using VoTest::BuildEpi;
using VoTest::Diffusion;
using VoTest::EpiBuildError;
using VoTest::EpiScan;
using VoTest::EpiSource;
using VoTest::Is;
using VoTest::Joined;
using VoTest::RunEpiCases;
using VoTest::RunRefusedEpiCases;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;
// The correction kinds the phase-correction group can write to PhaseCorrectionType.
typedef EpiSource::PhaseCorrectionType Type;

TEST(EpiPhaseCorrectionGroup, CorrectionTypeByReferenceKind)
{
  // With correction off, reference kind 1 is not refused and no temporal filter rate is written.
  // Kinds 3 and 4 are dynamic with the default rate 0.2. Kind 3 gives baseline phase 2 for
  // non-diffusion scans and 0 for diffusion ones. Bit 16 of pcctrl marks an integrated reference
  // and turns correction on even with pccon 0. Unknown kinds such as 7 and -1 skip correction.
  RunEpiCases({
      {"correction off: no kind is refused",
       {{"rdb_hdr_pccon", 0}, {"rdb_hdr_pclin", 0}, {"rdb_hdr_pcctrl", 0}, {"rdb_hdr_ref", 1}},
       {Is("SkipPhaseCorrection", true), Is("PhaseCorrectionType", Type::None),
        Is("BaselinePhase", 0), Is("IntegratedReferenceScan", false),
        Absent("DynamicPCTemporalFilterRate")}},
      {"single shot",
       {{"rdb_hdr_pclin", 1}, {"rdb_hdr_ref", 0}},
       {Is("PhaseCorrectionType", Type::SingleShot), Is("SkipPhaseCorrection", false),
        Is("ApplyConstantPhaseCorrection", false), Is("ApplyLinearPhaseCorrection", true)}},
      {"static",
       {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 2}},
       {Is("PhaseCorrectionType", Type::Static), Is("IntegratedReferenceScan", false),
        Is("ApplyLinearPhaseCorrection", false)}},
      {"integrated reference by kind 5 applies both terms",
       {{"rdb_hdr_pccon", 1}, {"rdb_hdr_pclin", 0}, {"rdb_hdr_ref", 5}},
       {Is("PhaseCorrectionType", Type::Static), Is("IntegratedReferenceScan", true),
        Is("ApplyConstantPhaseCorrection", true), Is("ApplyLinearPhaseCorrection", true)}},
      {"integrated reference by the control bit switches the correction on",
       {{"rdb_hdr_pccon", 0}, {"rdb_hdr_pclin", 0}, {"rdb_hdr_pcctrl", 16}, {"rdb_hdr_ref", 2}},
       {Is("PhaseCorrectionType", Type::Static), Is("IntegratedReferenceScan", true),
        Is("ApplyConstantPhaseCorrection", true), Is("ApplyLinearPhaseCorrection", true),
        Is("SkipPhaseCorrection", false)}},
      {"dynamic with baseline phase, not diffusion",
       {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 3}},
       {Is("PhaseCorrectionType", Type::DynamicBaselinePhase), Is("BaselinePhase", 2),
        Is("DynamicPCTemporalFilterRate", 0.2f)}},
      {"dynamic with baseline phase, diffusion",
       {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 3}, {"rdb_hdr_data_collect_type1", Diffusion}},
       {Is("PhaseCorrectionType", Type::DynamicBaselinePhase), Is("BaselinePhase", 0),
        Is("DynamicPCTemporalFilterRate", 0.2f)}},
      {"dynamic",
       {{"rdb_hdr_pclin", 1}, {"rdb_hdr_ref", 4}},
       {Is("PhaseCorrectionType", Type::Dynamic), Is("BaselinePhase", 0),
        Is("DynamicPCTemporalFilterRate", 0.2f)}},
      {"unknown kind 7 skips the correction",
       {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 7}},
       {Is("PhaseCorrectionType", Type::None), Is("SkipPhaseCorrection", true)}},
      {"negative kind skips the correction",
       {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", -1}},
       {Is("PhaseCorrectionType", Type::None), Is("SkipPhaseCorrection", true)}},
  });
}

TEST(EpiPhaseCorrectionGroup, RefusedKindsAndShotCounts)
{
  // Kind 1 is refused whenever correction is on, and kind 0 when rdb_hdr_ileaves gives more than
  // one shot. The dynamic kinds 3 and 4 are refused for any shot count above one.
  RunRefusedEpiCases({
      {"kind 1",
       {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 1}},
       "Invalid int value for: rdb_hdr_ref, Value was: 1"},
      {"kind 0 with two shots",
       {{"rdb_hdr_pclin", 1}, {"rdb_hdr_ref", 0}, {"rdb_hdr_ileaves", 2}},
       "Invalid int value for: rdb_hdr_ref, Value was: 0"},
      {"kind 3 with two shots",
       {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 3}, {"rdb_hdr_ileaves", 2}},
       "Recon error occurred: MultiShot Dynamic Phase Correction is not supported"},
      {"kind 4 with four shots",
       {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 4}, {"rdb_hdr_ileaves", 4}},
       "Recon error occurred: MultiShot Dynamic Phase Correction is not supported"},
  });
  // The multi-shot refusal is logged first.
  SyntheticPfile scan = EpiScan();
  Apply(scan, {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 4}, {"rdb_hdr_ileaves", 2}});
  // The syslog capture starts before the build so the entry written with the refusal is kept.
  TraceCapture const syslog(VoSystem::SyslogInterface::SharedTrace()->Buffer());
  EXPECT_NE("", EpiBuildError(scan));
  std::string const log = Joined(syslog.Bodies());
  EXPECT_THAT(log, HasSubstr("Code 2228304"));
  EXPECT_THAT(log, HasSubstr("Arg0: MultiShot Dynamic Phase Correction is not supported. Arg1: "
                             "rdb_hdr_ref."));
  // Static correction of a multi-shot scan is accepted.
  SyntheticPfile multiShot = EpiScan();
  // Two shots with reference kind 2 must build, so the multi-shot refusal is limited to kinds 0, 3
  // and 4 in these rows.
  Apply(multiShot, {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 2}, {"rdb_hdr_ileaves", 2}});
  EXPECT_EQ("", EpiBuildError(multiShot));
}

TEST(EpiPhaseCorrectionGroup, SwitchesAndTheViewOfTheLargestSignal)
{
  // EpiScan has one extra frame at the top: the phase size is rdb_hdr_da_yres - 2.
  RunEpiCases({
      {"128 views, no overscan: the centre",
       {{"rdb_hdr_da_yres", 130}},
       {Is("AcquiredYRes", 128), Is("ViewToUseForMaxChannelSnrComputation", 64)}},
      {"128 views, 16 overscan views",
       {{"rdb_hdr_da_yres", 130}, {"rdb_hdr_hnover", 16}},
       {Is("ViewToUseForMaxChannelSnrComputation", 112)}},
      {"127 views: the centre truncated",
       {{"rdb_hdr_da_yres", 129}},
       {Is("ViewToUseForMaxChannelSnrComputation", 63)}},
      {"coil bit 15 and the control bits",
       {{"rdb_hdr_pccoil", -32768},
        {"rdb_hdr_pcspacial", 2},
        {"rdb_hdr_pcctrl", 1 + 2 + 4 + 32 + 64}},
       {Is("ParaxPhaseCorrectionOptimizationEnabled", true),
        Is("ChannelSpecificPhaseCorrection", -32768), Is("SliceSpecificPhaseCorrection", 2),
        Is("UseProjectionViewForPhaseCorrection", true), Is("ApplyPhaseCorrectionWeight", true),
        Is("PhaseAlignmentEnabled", true), Is("DynamicPCB0Only", true),
        Is("DynamicPCUnchopAlternateNexs", true), Is("IntegratedReferenceScan", false)}},
      {"half NEX: the partial-Fourier centre",
       {{"rdb_hdr_data_collect_type", 16}, {"rdb_hdr_hnover", 8}},
       {Is("DynamicPCNumViewsToPartialFourierCenter", 8)}},
  });
}

TEST(EpiPhaseCorrectionGroup, TracesTheReferenceSettings)
{
  SyntheticPfile scan = EpiScan();
  // pcctrl 32 gives the B0-only line and reference kind 5 the integrated-reference line, which the
  // expected text checks in order.
  Apply(scan, {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 5}, {"rdb_hdr_pcctrl", 32}});
  TraceCapture const trace(EpiSource::OurTrace()->Buffer());
  BuildEpi(scan);
  std::string const text = Joined(trace.Bodies());
  EXPECT_THAT(text, HasSubstr("EpiPCInfo: rhpcctrl = 32, rhref = 5\n"
                              "EpiPCinfo: DynamicPC B0 Only: true\n"
                              "EpiPCInfo: Integrated Ref: true, Unchop Nexs: false\n"));
}

TEST(EpiLegacyPhaseCorrectionGroup, FitSettings)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // The rows fit ViewToPerformFitAround = ceil(pcbestky) − 1: 63.2 gives 63, 64.0 gives 63 and 0.0
  // gives -1. A positive normalisation (0.5) turns its term on, while -1.0 and NaN leave it off.
  RunEpiCases({
      {"fit around 63.2",
       {{"rdb_hdr_pcbestky", 63.2},
        {"rdb_hdr_pcdiscbeg", 3},
        {"rdb_hdr_pcthrespct", 15},
        {"rdb_hdr_pclinnpts", 20},
        {"rdb_hdr_pcconnorm", 0.5},
        {"rdb_hdr_pclinnorm", -1.0}},
       {Is("ViewToPerformFitAround", 63), Is("NumPointsToDiscardAtViewEdge", 3),
        Is("PhaseCorrectionThresholdPercentage", 15.0f), Is("NumPointsToUseInFit", 20),
        Is("ApplyConstantNormalization", true), Is("ApplyLinearNormalization", false)}},
      {"fit around 64.0", {{"rdb_hdr_pcbestky", 64.0}}, {Is("ViewToPerformFitAround", 63)}},
      {"fit around 0.0", {{"rdb_hdr_pcbestky", 0.0}}, {Is("ViewToPerformFitAround", -1)}},
      {"normalisations not a number",
       {{"rdb_hdr_pcconnorm", nan}, {"rdb_hdr_pclinnorm", nan}},
       {Is("ApplyConstantNormalization", false), Is("ApplyLinearNormalization", false)}},
  });
}

}  // namespace
