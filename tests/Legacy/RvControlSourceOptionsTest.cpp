// The program-option overrides: each case gives options through an option file registered with
// the process-wide store while it runs; one case gives them on the command line of a process of
// its own, before they are declared.

#include <sys/stat.h>

#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/ChannelTranslationTable.h"
#include "Common/EnhancerType.h"
#include "Common/Gradwarp2DInterpType.h"
#include "Common/GradwarpMode.h"
#include "Common/GradwarpSphericalHarmonicFunType.h"
#include "Core/ChannelCompression.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/RegisteredOptions.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::ChannelCompressionPolicy;
using VoRecon::ChannelCompressionUniformityProfile;
using VoRecon::ChannelNoiseProcessingMethod;
using VoRecon::EnhancerType;
using VoRecon::Legacy::CttImagingReceive;
using VoRecon::Legacy::CttVolumeReceive;
using VoRecon::Legacy::RvControlSource;
using VoTest::Absent;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::BuildError;
using VoTest::Check;
using VoTest::Coil;
using VoTest::ComplexAre;
using VoTest::ControlPointer;
using VoTest::ExpectRefused;
using VoTest::Is;
using VoTest::Joined;
using VoTest::MessageOf;
using VoTest::ReconException;
using VoTest::SetCoilConfiguration;
using VoTest::SyntheticPfile;
using VoTest::TempDirectory;
using VoTest::TraceCapture;
using VoTest::WriteFile;

typedef VoTest::RegisteredOptions OptionSet;

// n surface channels.
void SurfaceChannels(SyntheticPfile& scan, int n)
{
  // stop_rcv holds the index of the last receiver in DAB 0, so n channels run from 0 to n-1; for
  // example, SurfaceChannels(scan, 32) stores 31.
  scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = static_cast<short>(n - 1);
  // Configuration 0 gets n identical imaging-receive coils and is flagged true, which is the
  // active-configuration flag the Scan Info test relies on when it names the active coil.
  SetCoilConfiguration(scan, 0, "COIL", true,
                       std::vector<Coil>(static_cast<std::size_t>(n), Coil{CttImagingReceive}));
}

// n volume channels of weight 1.
void VolumeChannels(SyntheticPfile& scan, int n)
{
  // Unlike SurfaceChannels, a count of 0 is clamped to 0 here rather than going to -1; the
  // configuration then holds no coils.
  scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = static_cast<short>(n > 0 ? n - 1 : 0);
  // Each coil is both volume and imaging receive with weight 1.0f, which is where the "override
  // off" row's expected {1, 0} weights come from.
  SetCoilConfiguration(
      scan, 0, "VOLUME", true,
      std::vector<Coil>(
          static_cast<std::size_t>(n),
          Coil{static_cast<unsigned short>(CttVolumeReceive | CttImagingReceive), 1.0f}));
}

// One row of an option test: a label for failure output, the option-file text, the checks run on
// the built control, and an optional header edit.
struct OptionCase
{
  char const* what;
  std::string options;
  std::vector<Check> checks;
  // A row without a fourth element leaves BaseScan untouched.
  std::function<void(SyntheticPfile&)> edit = nullptr;
};

// Each row starts from a fresh BaseScan, so no header edit leaks into the next row; only the
// options, registered before Build, differ.
void RunOptionCases(std::vector<OptionCase> const& cases)
{
  for (OptionCase const& c : cases)
  {
    // Failures inside the row are reported under its label.
    SCOPED_TRACE(c.what);
    SyntheticPfile scan = BaseScan();
    if (c.edit)
    {
      c.edit(scan);
    }
    // The option set is registered before Build reads it and unregistered at the end of this
    // iteration, so one row's options never reach the next.
    OptionSet const options(c.options);
    ControlPointer control;
    // A thrown ReconException turns into a non-empty message; ASSERT then leaves RunOptionCases
    // and skips the remaining rows, because control would be empty.
    ASSERT_EQ("", MessageOf<ReconException>([&] { control = Build(scan); }));
    for (Check const& check : c.checks)
    {
      // Checks run in row order against the one built control.
      check(*control);
    }
  }
}

TEST(ProgramOptionOverrides, ReplaceTheHeadersValues)
{
  // The "none" row fixes the defaults every other row changes: 2-D gradwarp, no position
  // detection, no define filter type, no channel-count override and a Parax tuning factor of 15.
  RunOptionCases({
      {"none",
       "",
       {Is("GradwarpMode", VoRecon::GradwarpMode::TwoD), Is("PositionDetectionEnabled", false),
        Is("DefineFilterPassthrough", false), Absent("DefineFilterType"),
        Absent("NumCompressedChannelsOverride"), Is("ParaxTuningFactor", 15.0f)}},
      {"gradient warp switches",
       "VoRecon.DisableGradwarp=true\n"
       "VoRecon.Gradwarp.DisableExpandedSphericalHarmonicFun=true\n"
       "VoRecon.Gradwarp.DisableSeperableProcess=true\n"
       "VoRecon.Gradwarp.Compute2DJacobianInRecurSphHarm=true\n",
       {Is("GradwarpMode", VoRecon::GradwarpMode::Off),
        Is("GradwarpSphericalHarmonicFunType",
           VoRecon::GradwarpSphericalHarmonicFunType::Recursive),
        Is("Gradwarp2DInterpType", VoRecon::Gradwarp2DInterpType::NonSeparable),
        Is("TwoDJacobianInRecurSphFuncEnabled", true)}},
      {"switches given as false",
       "VoRecon.DisableGradwarp=false\n",
       {Is("GradwarpMode", VoRecon::GradwarpMode::TwoD)}},
      {"position detection on",
       "VoRecon.PositionDetection.EnablePositionDetection=true\n",
       {Is("PositionDetectionEnabled", true)}},
      {"position detection off",
       "VoRecon.PositionDetection.EnablePositionDetection=false\n",
       {Is("PositionDetectionEnabled", false)},
       [](SyntheticPfile& scan)
       {
         // The header turns position detection on, yet the option's false wins, showing that an
         // option given as false still overrides.
         scan.Set("rdb_hdr_rec.rdb_hdr_position_detection", 1);
       }},
      {"pass-through", "VoRecon.DefinePassthrough=true\n", {Is("DefineFilterPassthrough", true)}},
      {"define dimension 2 alone",
       "VoRecon.DefineDimension=2\n",
       {Is("DefineFilterNoiseReduction", 0), Is("DefineFilterSharpening", 0),
        Is("DefineFilterType", EnhancerType::Define2D), Is("Define2DModeEnabled", true),
        Is("Define3DModeEnabled", false)},
       [](SyntheticPfile& scan)
       {
         // The header's noise-reduction value of 4 is not kept: DefineDimension alone yields noise
         // reduction 0 and sharpening 0.
         scan.Set("rdb_hdr_rec.rdb_hdr_dromeline_filter_x_nr_val", 4);
       }},
      {"noise reduction alone forces 3-D",
       "VoRecon.FilterNR=5\n",
       {Is("DefineFilterNoiseReduction", 5), Is("DefineFilterSharpening", 0),
        Is("DefineFilterType", EnhancerType::Define3D), Is("Define3DModeEnabled", true),
        Is("Define2DModeEnabled", false)}},
      {"define dimension 7 counts as 3",
       "VoRecon.DefineDimension=7\nVoRecon.FilterSH=2\n",
       {Is("DefineFilterSharpening", 2), Is("DefineFilterType", EnhancerType::Define3D)}},
      {"Parax tuning",
       "VoRecon.Parax.TuningFactor=3.5\nVoRecon.Parax.SnrScalar=0.25\n",
       {Is("ParaxTuningFactor", 3.5f), Is("ParaxSnrMin", 10.0f), Is("ParaxSnrMax", 75.0f),
        Is("ParaxSnrScalar", 0.25f)}},
      {"policy and channel count",
       "VoRecon.ReceiverCompression.CompressionPolicy=2\n"
       "VoRecon.ReceiverCompression.NumCompressedChannels=8\n",
       {Is("ChannelCompressionPolicy", ChannelCompressionPolicy::CvDefinedVirtualChannels),
        Is("NumCompressedChannelsOverride", 8), Is("CompressionEnabled", true),
        Is("NumCompressedChannels", 8)},
       [](SyntheticPfile& scan)
       {
         // 32 channels leave room for the 8 requested, so the requested count passes through
         // unchanged.
         SurfaceChannels(scan, 32);
       }},
      {"a channel count sets the policy whatever the policy option says",
       "VoRecon.ReceiverCompression.CompressionPolicy=0\n"
       "VoRecon.ReceiverCompression.NumCompressedChannels=40\n",
       {Is("ChannelCompressionPolicy", ChannelCompressionPolicy::CvDefinedVirtualChannels),
        Is("NumCompressedChannels", 32)},
       [](SyntheticPfile& scan)
       {
         // 40 channels are asked for but only 32 exist, so NumCompressedChannels comes out as 32,
         // and policy 0 is overruled by the count.
         SurfaceChannels(scan, 32);
       }},
      {"numbers outside the lists",
       "VoRecon.ReceiverCompression.CompressionPolicy=5\n"
       "VoRecon.ReceiverCompression.UniformityProfile=9\n"
       "VoRecon.ReceiverCompression.NoiseProcessing=9\n",
       {Is("ChannelCompressionPolicy", ChannelCompressionPolicy::ChannelCompressionDisabled),
        Is("CompressionUniformityProfile",
           ChannelCompressionUniformityProfile::NoCompressionUniformity),
        Is("ChannelNoiseProcessingMethod", ChannelNoiseProcessingMethod::BalancedPrescanNoise),
        Is("CompressionEnabled", false)},
       [](SyntheticPfile& scan)
       {
         // The header's policy 1, noise type 2 and uniformity 1 are ignored; the out-of-range
         // option values 5, 9 and 9 resolve to the expected defaults instead, and compression ends
         // up off.
         scan.Set("rdb_hdr_rec.rdb_hdr_virtual_chan_policy", 1)
             .Set("rdb_hdr_rec.rdb_hdr_optimal_snr_noise_type", 2)
             .Set("rdb_hdr_rec.rdb_hdr_virtual_chan_uniformity_type", 1);
         SurfaceChannels(scan, 4);
       }},
      {"matched on the low 16 bits",
       "VoRecon.ReceiverCompression.CompressionPolicy=65537\n"
       "VoRecon.ReceiverCompression.UniformityProfile=65539\n",
       {Is("ChannelCompressionPolicy", ChannelCompressionPolicy::ReconDefinedVirtualChannels),
        Is("CompressionUniformityProfile",
           ChannelCompressionUniformityProfile::SelfSensitivityUniformityCombinedToBalanced),
        Is("NumCompressedChannels", 4), Is("UniformityCorrectionEnabled", true)},
       [](SyntheticPfile& scan)
       {
         // 65537 is 0x10001 and 65539 is 0x10003, so only their low 16 bits, 1 and 3, choose the
         // policy and the profile; the recon-defined policy then compresses to all 4 channels.
         SurfaceChannels(scan, 4);
       }},
      {"optimal recon voids the other options",
       "VoRecon.OptimalRecon=true\nVoRecon.ReceiverCompression.NoiseProcessing=2\n"
       "VoRecon.ReceiverCompression.NumCompressedChannels=2\n",
       {Is("ChannelCompressionPolicy", ChannelCompressionPolicy::ReconDefinedVirtualChannels),
        Is("ChannelNoiseProcessingMethod",
           ChannelNoiseProcessingMethod::OptimalSnrNoiseDecorrelation),
        Is("CompressionUniformityProfile",
           ChannelCompressionUniformityProfile::CalScanCompressionUniformity),
        Is("NumCompressedChannelsOverride", 6), Is("NumCompressedChannels", 6),
        Is("UniformityCorrectionEnabled", true)},
       [](SyntheticPfile& scan)
       {
         // With OptimalRecon the requested 2 channels are overruled: the override and the count
         // both become the 6 channels present.
         SurfaceChannels(scan, 6);
       }},
  });
}

// Magnitude 2 at 90 degrees gives (2cos90°, 2sin90°); in float, cos of the rounded pi/2 is about
// -4.37e-08, hence the expected real part of -8.742278e-08 instead of an exact 0.
std::string const Weight0 =
    "VoRecon.VolumeReceiver.OverrideWeightWithConfig=true\n"
    "VoRecon.VolumeReceiver.VolumeReceiverWeight0Magnitude=2\n"
    "VoRecon.VolumeReceiver.VolumeReceiverWeight0PhaseDeg=90\n";
// Magnitude 0.5 at 180 degrees gives (-0.5, 0); this string lacks the override switch, so each
// case that uses it must add one.
std::string const Weight1 =
    "VoRecon.VolumeReceiver.VolumeReceiverWeight1Magnitude=0.5\n"
    "VoRecon.VolumeReceiver.VolumeReceiverWeight1PhaseDeg=180\n";

TEST(ProgramOptionOverrides, VolumeReceiverWeights)
{
  RunOptionCases({
      {"one receiver needs Weight0 only",
       Weight0,
       {Is("NumVolumeReceivers", 1), ComplexAre("VolumeReceiverWeights", {{-8.742278e-08f, 2.0f}})},
       [](SyntheticPfile& scan)
       {
         // A single volume channel needs no Weight1 option.
         VolumeChannels(scan, 1);
       }},
      {"three receivers: the third weight is 0",
       Weight0 + Weight1,
       {ComplexAre("VolumeReceiverWeights", {{-8.742278e-08f, 2.0f}, {-0.5f, 0.0f}, {0.0f, 0.0f}})},
       [](SyntheticPfile& scan)
       {
         // Only Weight0 and Weight1 are demanded; a third channel gets (0, 0) rather than refusing
         // the build.
         VolumeChannels(scan, 3);
       }},
      {"no receiver needs no weight",
       "VoRecon.VolumeReceiver.OverrideWeightWithConfig=true\n",
       {ComplexAre("VolumeReceiverWeights", {})}},
      {"override off",
       Weight1 + "VoRecon.VolumeReceiver.OverrideWeightWithConfig=false\n",
       {ComplexAre("VolumeReceiverWeights", {{1.0f, 0.0f}, {1.0f, 0.0f}})},
       [](SyntheticPfile& scan)
       {
         // With the override off, the header's weights of 1 are kept, and the Weight1 options are
         // ignored.
         VolumeChannels(scan, 2);
       }},
  });

  // Both refusal blocks share this two-channel scan; each block's OptionSet ends with its braces
  // before the next one is registered.
  SyntheticPfile two = BaseScan();
  VolumeChannels(two, 2);
  {
    OptionSet const options(Weight0);
    // Two channels with only Weight0 given are refused, and the message names the missing Weight1.
    ExpectRefused(two,
                  "Recon error occurred: VolumeReceiverWeights for the 2nd (Weight1) "
                  "channel were not found");
  }
  {
    // Weight1 without Weight0 is refused too, so the two weights are checked separately.
    OptionSet const options("VoRecon.VolumeReceiver.OverrideWeightWithConfig=true\n" + Weight1);
    ExpectRefused(two,
                  "Recon error occurred: VolumeReceiverWeights for the 1st (Weight0) "
                  "channel were not found");
  }
}

TEST(ProgramOptionOverrides, Traces)
{
  OptionSet const options(
      "VoRecon.Parax.SnrMin=20\nVoRecon.Parax.SnrMax=60\nVoRecon.DefineDimension=2\n"
      "VoRecon.ReceiverCompression.NoiseProcessing=1\n");
  // The capture is made after the options are registered and before Build, so it sees the trace
  // that Build writes.
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  Build(BaseScan());
  std::string const text = Joined(trace.Bodies());
  // HasSubstr lets other trace lines surround the block, but these lines must appear consecutively
  // and in this order: current Parax settings, each update, the define-filter override, then
  // compression.
  EXPECT_THAT(text,
              ::testing::HasSubstr("Parax Tuning: Current setting (TuningFactor=15.000000, "
                                   "SNR_Min=10.000000, SNR_Max=75.000000, SNR_Scalar=1.000000)\n"
                                   "Parax Tuning: Updated snrMin=20.000000\n"
                                   "Parax Tuning: Updated snrMax=60.000000\n"
                                   "Define Filter overridden to 2D Mode\n"
                                   "Channel compression and optimal SNR recon options are enabled. "
                                   "Overriding control parameters.\n"
                                   "CompressionEnabled: true\n"));
}

TEST(ProgramOptionOverrides, ChannelTranslationTableFiles)
{
  // The scan gets two surface channels, so the saved table's configuration 0 has two active
  // channels.
  SyntheticPfile scan = BaseScan();
  SurfaceChannels(scan, 2);
  TempDirectory const directory;
  // Every block below uses files in this one temporary directory.
  boost::filesystem::path const file = directory.Path() / "ctt.xml";

  // Saved from the header's table and read back in one build.
  {
    // The file does not exist before this build, so a successful load proves that the save runs
    // before the load within one build.
    OptionSet const options("VoRecon.SaveCTT=" + file.string() +
                            "\nVoRecon.LoadCTT=" + file.string() + "\n");
    ControlPointer const control = Build(scan);
    VoRecon::ChannelTranslationTable const& table =
        control->ValueStrict<VoRecon::ChannelTranslationTable>("CTT");
    EXPECT_EQ("COIL", table[0].LogicalName);
    EXPECT_EQ(2u, table[0].ActiveChannels.size());
    EXPECT_TRUE(boost::filesystem::exists(file));
  }
  // A loaded table replaces the header's; the values derived from the header's table stay.
  {
    // The other scan keeps BaseScan's own coils, so the name COIL can only come from the loaded
    // file.
    SyntheticPfile other = BaseScan();
    OptionSet const options("VoRecon.LoadCTT=" + file.string() + "\n");
    ControlPointer const control = Build(other);
    EXPECT_EQ("COIL", control->ValueStrict<VoRecon::ChannelTranslationTable>("CTT")[0].LogicalName);
    // The loaded table holds only imaging-receive coils, so IsVolumeReceive being true must come
    // from the header's table.
    EXPECT_TRUE(control->ValueStrict<bool>("IsVolumeReceive"));
  }
  // A table that cannot be read fails the build by name.
  {
    boost::filesystem::path const absent = directory.Path() / "absent.xml";
    OptionSet const options("VoRecon.LoadCTT=" + absent.string() + "\n");
    // The message carries the system's reason after the colon.
    ExpectRefused(scan, "Cannot open the channel translation table file " + absent.string() +
                            " given by VoRecon.LoadCTT: No such file or directory.");
  }
  // A FIFO is refused at once, not waited on for a writer.
  {
    boost::filesystem::path const pipe = directory.Path() / "pipe.xml";
    // mkfifo must succeed, or the test stops here; opening a FIFO for reading would otherwise
    // block until some writer opened it.
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    OptionSet const options("VoRecon.LoadCTT=" + pipe.string() + "\n");
    ExpectRefused(scan, "Cannot open the channel translation table file " + pipe.string() +
                            " given by VoRecon.LoadCTT: it is a FIFO, not a regular file.");
  }
  {
    boost::filesystem::path const broken = directory.Path() / "broken.xml";
    // The text is not a table, so opening succeeds and reading fails, which gives the "Cannot
    // read" form of the message.
    WriteFile(broken, "not a table");
    OptionSet const options("VoRecon.LoadCTT=" + broken.string() + "\n");
    ExpectRefused(scan, "Cannot read the channel translation table file " + broken.string() +
                            " given by "
                            "VoRecon.LoadCTT: ");
  }
  // A table that cannot be saved is an error on the console; the build goes on.
  {
    // The parent directory "missing" is never created, so opening the file for writing fails.
    boost::filesystem::path const unwritable = directory.Path() / "missing" / "ctt.xml";
    OptionSet const options("VoRecon.SaveCTT=" + unwritable.string() + "\n");
    // Save failures go to the process-wide error buffer rather than a thrown exception, so they
    // are captured there.
    TraceCapture const errors(*VoSystem::TraceBuffer::ErrorBuffer());
    // An empty BuildError means the build completed despite the failed save.
    EXPECT_EQ("", BuildError(scan));
    EXPECT_THAT(Joined(errors.Bodies()),
                ::testing::HasSubstr("Cannot open " + unwritable.string() + " for writing."));
  }
}

// In a process of its own: options on the command line before any component declared them.
void BuildWithCommandLine()
{
  // "--VoRecon.DisableGradwarp" has no value and is expected to act as true; FilterSH takes its
  // value 4 from the next token.
  char const* const argv[] = {"test", "--VoRecon.DisableGradwarp", "--VoRecon.FilterSH", "4"};
  // The command line is set before Build, and so before any component declares these options.
  VoSystem::ProgramOptions().SetupCommandLine(4, argv);
  ControlPointer const control = Build(BaseScan());
  bool const ok =
      control->ValueStrict<VoRecon::GradwarpMode>("GradwarpMode") == VoRecon::GradwarpMode::Off &&
      control->ValueStrict<int>("DefineFilterSharpening") == 4 &&
      control->ValueStrict<EnhancerType>("DefineFilterType") == EnhancerType::Define3D;
  // The child process reports its result through its exit code, which is all that EXPECT_EXIT
  // checks.
  std::exit(ok ? 0 : 1);
}

TEST(ProgramOptionOverridesDeathTest, CommandLineOptionsGivenBeforeTheyAreDeclared)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The empty pattern accepts any stderr output; only exit code 0 counts.
  EXPECT_EXIT(BuildWithCommandLine(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
