// The reference-scan pipeline on generated reference scans: "ref.h5" as h5py reads it holds
// half the injected even-minus-odd errors with the view's sign, the strongest coil as each
// slice's best channel, and the refusals of sizes the pipeline relies on.
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Legacy/Pfile.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/EpiReferenceScanRecon.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::CapturedOutput;
using EpiAppTest::CoefficientCheck;
using EpiAppTest::EpiAppFixture;
using EpiAppTest::ExpectedCoefficients;
using EpiAppTest::Lines;
using EpiAppTest::Open;
using VoRecon::Control::Param;
using VoRecon::Epi::EpiReferenceScanRecon;
using VoRecon::Legacy::Pfile;

class ReferenceScan : public EpiAppFixture
{
protected:
  // Spec holds the scan every test here starts from: 32 by 32, 2 slices, 3 channels, with channel
  // 2 made the strongest, so with equal weights each slice's best channel is 2, which is why the
  // coefficient check expects {2, 2}.
  VoTest::EpiScanSpec Spec() const
  {
    VoTest::EpiScanSpec spec;
    spec.referenceScan = true;
    spec.xRes = 32;
    spec.yRes = 32;
    spec.slices = 2;
    spec.channels = 3;
    spec.strongestChannel = 2;
    return spec;
  }
};

// One row of the coefficient test: acquiredXRes, sampleBits and extraViewsTop go into the scan
// spec, phaseAlignment into the control's PhaseAlignmentEnabled, and tolerance reaches the Python
// check as text through std::to_string.
struct CoefficientCase
{
  char const* name;
  int acquiredXRes;
  int sampleBits;
  int extraViewsTop;
  bool phaseAlignment;
  double tolerance;  // radians (constant) and radians per sample (linear); found: 2e-6 to 7e-5
};

class ReferenceCoefficients : public ReferenceScan,
                              public testing::WithParamInterface<CoefficientCase>
{
};

// Writes the scan, runs the recon with its output captured, then lets CoefficientCheck compare
// "ref.h5" with ExpectedCoefficients for best channels {2, 2}; exit code 0 means the check passed,
// and its output is shown otherwise.
TEST_P(ReferenceCoefficients, RefH5HoldsHalfTheInjectedErrorsWithTheViewSign)
{
  CoefficientCase const& c = GetParam();
  VoTest::EpiScanSpec spec = Spec();
  spec.acquiredXRes = c.acquiredXRes;
  spec.sampleBits = c.sampleBits;
  spec.extraViewsTop = c.extraViewsTop;
  VoTest::SyntheticEpiScan const scan(spec);
  fs::path const path = scan.Write(Dir());
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control = scan.Control();
  // Set after scan.Control(), so the row's value replaces whatever the scan's control holds.
  control->Update("PhaseAlignmentEnabled", c.phaseAlignment);

  // The capture must span the recon call, so that Text() below holds the progress lines it
  // printed.
  CapturedOutput output;
  EpiReferenceScanRecon(Open(path), *control);

  VoTest::ProcessResult const checked = VoTest::RunPython(
      CoefficientCheck(), {(Dir() / "ref.h5").string(), ExpectedCoefficients(scan, {2, 2}),
                           std::to_string(c.tolerance)});
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  // Slices in the outer loop, channels in the inner one: 2 slices times 3 channels gives these 6
  // lines, in this order.
  std::vector<std::string> const expectedLines = {
      "Processing Slice 0 : Channel 0", "Processing Slice 0 : Channel 1",
      "Processing Slice 0 : Channel 2", "Processing Slice 1 : Channel 0",
      "Processing Slice 1 : Channel 1", "Processing Slice 1 : Channel 2"};
  EXPECT_EQ(Lines(output.Text(), "Processing Slice "), expectedLines);
}

// Only the third row adds extra top views (3) and turns alignment off. Every row's tolerance lies
// above the 2e-6 to 7e-5 range noted on the field.
CoefficientCase const CoefficientCases[] = {
    {"Uniform16Bit", 0, 16, 0, true, 1e-4},
    {"RampSampled32Bit", 40, 32, 0, true, 2e-4},
    {"ExtraViewsWithoutAlignment", 0, 32, 3, false, 1e-5},
};

// The lambda turns each row's name into the test's suffix, e.g.
// Scans/ReferenceCoefficients.RefH5HoldsHalfTheInjectedErrorsWithTheViewSign/Uniform16Bit; the
// names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Scans, ReferenceCoefficients, testing::ValuesIn(CoefficientCases),
                         [](testing::TestParamInfo<CoefficientCase> const& info)
                         { return std::string(info.param.name); });

// With channel 2's measure divided by its weight of 8, neither slice may pick channel 2. The check
// looks for the character "2" anywhere in the printed list, e.g. "[0, 1]" passes.
TEST_F(ReferenceScan, AChannelWeightDividesTheSnrMeasure)
{
  VoTest::SyntheticEpiScan const scan(Spec());
  fs::path const path = scan.Write(Dir());
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control = scan.Control();
  // The comma initialiser fills the three weights in channel order.
  blitz::Array<float, 1> weights(3);
  weights = 1.0f, 1.0f, 8.0f;  // the strongest coil, channel 2, no longer wins
  control->Update("NormalizedChannelWeights", weights);

  CapturedOutput output;
  EpiReferenceScanRecon(Open(path), *control);
  VoTest::ProcessResult const best = VoTest::RunPython(
      "import sys, h5py; print(list(h5py.File(sys.argv[1], 'r')['ChannelsWithMaxSnr'][()]))",
      {(Dir() / "ref.h5").string()});
  EXPECT_EQ(best.exitCode, 0) << best.output;
  EXPECT_EQ(best.output.find("2"), std::string::npos) << best.output;
}

// Runs the same 3-slice, ramp-sampled scan on 1 and then 4 threads and compares both files byte
// for byte.
TEST_F(ReferenceScan, SeveralThreadsWriteTheFileOfOne)
{
  VoTest::EpiScanSpec spec = Spec();
  spec.acquiredXRes = 40;
  spec.slices = 3;
  VoTest::SyntheticEpiScan const scan(spec);
  fs::path const path = scan.Write(Dir());
  std::string files[2];
  unsigned int const threads[2] = {1, 4};
  for (int run = 0; run < 2; ++run)
  {
    CapturedOutput output;
    EpiReferenceScanRecon(Open(path), *scan.Control(), threads[run]);
    // Read inside the loop, because the second run overwrites "ref.h5".
    files[run] = VoTest::ReadFile(Dir() / "ref.h5");
  }
  // Without this, two empty reads would also compare equal.
  EXPECT_FALSE(files[0].empty());
  EXPECT_TRUE(files[0] == files[1]);
}

// With one channel, the best channel can only be 0 for both slices; the tolerance of 0.002 is
// looser than in the coefficient rows.
TEST_F(ReferenceScan, SingleChannelStoresChannelZero)
{
  VoTest::EpiScanSpec spec = Spec();
  spec.channels = 1;
  spec.strongestChannel = 0;
  VoTest::SyntheticEpiScan const scan(spec);
  fs::path const path = scan.Write(Dir());
  CapturedOutput output;
  EpiReferenceScanRecon(Open(path), *scan.Control());
  VoTest::ProcessResult const checked =
      VoTest::RunPython(CoefficientCheck(),
                        {(Dir() / "ref.h5").string(), ExpectedCoefficients(scan, {0, 0}), "0.002"});
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

// Each row breaks one size the pipeline relies on; the run fails before "ref.h5" is written
// and an older file stays as it was.
struct RefusalCase
{
  char const* name;
  std::function<void(VoRecon::Control::ProcessingControl&)> change;
  char const* message;
};

class ReferenceRefusal : public ReferenceScan, public testing::WithParamInterface<RefusalCase>
{
};

// A file holding "older" is written first, so that an unchanged file shows the refusal came before
// anything was written.
TEST_P(ReferenceRefusal, NamesTheParameterAndLeavesTheOlderFile)
{
  VoTest::SyntheticEpiScan const scan(Spec());
  fs::path const path = scan.Write(Dir());
  VoTest::WriteFile(Dir() / "ref.h5", "older");
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control = scan.Control();
  // Applied after Control(), so the row's change overrides the scan's own values.
  GetParam().change(*control);
  CapturedOutput output;
  std::string const message =
      VoTest::ErrorOf<VoTest::ReconException>([&] { EpiReferenceScanRecon(Open(path), *control); });
  // Only a substring must match, so the exception's text may carry more around it.
  EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
  EXPECT_EQ(VoTest::ReadFile(Dir() / "ref.h5"), "older");
}

// The messages carry Spec's numbers: 2 weights against 3 channels; view 32 against views 0 to 31
// for yRes 32; ExtraFramesTop 1 plus AcquiredYRes 32 is 33, more than the 32 views.
RefusalCase const RefusalCases[] = {
    {"TooFewChannelWeights",
     [](VoRecon::Control::ProcessingControl& control)
     {
       blitz::Array<float, 1> weights(2);
       weights = 1.0f;
       control.Update("NormalizedChannelWeights", weights);
     },
     "NormalizedChannelWeights holds 2 weights for 3 channels"},
    {"SnrViewOutsideTheFrame",
     [](VoRecon::Control::ProcessingControl& control)
     { control.Update("ViewToUseForMaxChannelSnrComputation", 32); },
     "ViewToUseForMaxChannelSnrComputation 32 is outside the views 0 to 31"},
    {"FrameShorterThanTheViewsUsed",
     [](VoRecon::Control::ProcessingControl& control) { control.Update("ExtraFramesTop", 1); },
     "has 32 views, fewer than ExtraFramesTop 1 + AcquiredYRes 32"},
    {"MoreChannelsThanTheReferenceFile",
     [](VoRecon::Control::ProcessingControl& control) { control.Update("NumChannels", 2); },
     "2 slices and 3 channels do not fit a reference file of 2 slice locations (SliceTable) "
     "and 2 channels"},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ReferenceRefusal, testing::ValuesIn(RefusalCases),
                         [](testing::TestParamInfo<RefusalCase> const& info)
                         { return std::string(info.param.name); });

}  // namespace
