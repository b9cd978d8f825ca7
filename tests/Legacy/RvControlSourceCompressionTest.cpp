// The channel-compression groups with the site's lockout file, and the parallel-imaging groups
// (Parax and Zeb).

#include <string>
#include <vector>

#include <blitz/tinyvec2.h>
#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Path.h"
#include "Core/ChannelCompression.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::ChannelCompressionPolicy;
using VoRecon::ChannelCompressionUniformityProfile;
using VoRecon::ChannelNoiseProcessingMethod;
using VoRecon::Legacy::CttImagingReceive;
using VoRecon::Legacy::CttVolumeReceive;
using VoRecon::Legacy::RvControlSource;
using VoTest::Apply;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::Check;
using VoTest::Coil;
using VoTest::Control;
using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::DataOf;
using VoTest::ExpectRefused;
using VoTest::Is;
using VoTest::Joined;
using VoTest::MessageOf;
using VoTest::P;
using VoTest::ReconException;
using VoTest::RunCases;
using VoTest::SetCoilConfiguration;
using VoTest::Setting;
using VoTest::SyntheticPfile;
using VoTest::TempDirectory;
using VoTest::TraceCapture;
using VoTest::VolumeReceive;
using VoTest::WriteFile;

// n surface (imaging only) channels, or n volume channels.
std::function<void(SyntheticPfile&)> Coils(int n, bool volume = false)
{
  // Each receiver gets the same coil entry with weight 1.0. Only the receive type differs between
  // surface and volume coils.
  return [n, volume](SyntheticPfile& scan)
  {
    // The last receiver index, so n receivers run from 0 to n - 1.
    scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = static_cast<short>(n - 1);
    SetCoilConfiguration(
        scan, 0, "COIL", true,
        std::vector<Coil>(
            static_cast<std::size_t>(n),
            Coil{static_cast<unsigned short>(
                     volume ? VolumeReceive : static_cast<unsigned short>(CttImagingReceive)),
                 1.0f}));
  };
}

// Each case gives a name, header settings, expected values and, optionally, a coil setup. The
// cases show that the recon-defined policy gives 32 channels from 48 but keeps 16 from 16, and
// that optimal noise processing keeps all 48 channels even though 8 virtual channels are asked
// for.
TEST(ChannelCompressionGroup, Parameters)
{
  RunCases({
      {"disabled",
       {},
       {Is("ChannelCompressionPolicy", ChannelCompressionPolicy::ChannelCompressionDisabled),
        Is("ChannelNoiseProcessingMethod", ChannelNoiseProcessingMethod::BalancedPrescanNoise),
        Is("CompressionUniformityProfile",
           ChannelCompressionUniformityProfile::NoCompressionUniformity),
        Is("CompressionEnabled", false), Is("UniformityCorrectionEnabled", false),
        Is("NumCompressedChannels", 1)},
       Coils(8)},
      {"optimal noise processing keeps every channel",
       {{"rdb_hdr_optimal_snr_noise_type", 1}, {"rdb_hdr_num_virtual_channels", 8}},
       {Is("ChannelNoiseProcessingMethod",
           ChannelNoiseProcessingMethod::OptimalSnrNoiseDecorrelation),
        Is("CompressionEnabled", true), Is("NumCompressedChannels", 48)},
       Coils(48)},
      {"recon-defined with 48 channels",
       {{"rdb_hdr_virtual_chan_policy", 1}},
       {Is("ChannelCompressionPolicy", ChannelCompressionPolicy::ReconDefinedVirtualChannels),
        Is("CompressionEnabled", true), Is("NumCompressedChannels", 32)},
       Coils(48)},
      {"recon-defined with 16 channels",
       {{"rdb_hdr_virtual_chan_policy", 1}},
       {Is("NumCompressedChannels", 16)},
       Coils(16)},
      {"defined by the sequence",
       {{"rdb_hdr_virtual_chan_policy", 2},
        {"rdb_hdr_num_virtual_channels", 8},
        {"rdb_hdr_optimal_snr_noise_type", 2}},
       {Is("ChannelCompressionPolicy", ChannelCompressionPolicy::CvDefinedVirtualChannels),
        Is("ChannelNoiseProcessingMethod", ChannelNoiseProcessingMethod::Unscaled),
        Is("NumCompressedChannels", 8), Is("UniformityCorrectionEnabled", false)},
       Coils(32)},
      {"calibration-scan uniformity",
       {{"rdb_hdr_virtual_chan_policy", 2},
        {"rdb_hdr_num_virtual_channels", 8},
        {"rdb_hdr_virtual_chan_uniformity_type", 1}},
       {Is("CompressionUniformityProfile",
           ChannelCompressionUniformityProfile::CalScanCompressionUniformity),
        Is("UniformityCorrectionEnabled", true)},
       Coils(32)},
      {"self uniformities",
       {{"rdb_hdr_virtual_chan_uniformity_type", 2}},
       {Is("CompressionUniformityProfile",
           ChannelCompressionUniformityProfile::SelfSensitivityUniformityOptimalToBalanced)}},
      {"uniformity 3",
       {{"rdb_hdr_virtual_chan_uniformity_type", 3}, {"rdb_hdr_virtual_chan_policy", 7}},
       {Is("CompressionUniformityProfile",
           ChannelCompressionUniformityProfile::SelfSensitivityUniformityCombinedToBalanced),
        Is("ChannelCompressionPolicy", ChannelCompressionPolicy::ChannelCompressionDisabled)}},
      {"intermediate results keep the defaults",
       {{"rdb_hdr_virtual_chan_policy", 1}, {"rdb_hdr_exec_ctrl", 64}},
       {Is("CompressionEnabled", false), Is("NumCompressedChannels", 1)},
       Coils(48)},
      {"one volume receiver",
       {{"rdb_hdr_virtual_chan_policy", 1}, {"rdb_hdr_virtual_chan_uniformity_type", 1}},
       {Is("IsVolumeReceive", true), Is("CompressionEnabled", true),
        Is("UniformityCorrectionEnabled", false), Is("NumCompressedChannels", 1)},
       Coils(1, true)},
      {"two volume receivers",
       {},
       {Is("NumVolumeReceivers", 2), Is("CompressionEnabled", true),
        Is("UniformityCorrectionEnabled", false), Is("NumCompressedChannels", 1)},
       Coils(2, true)},
  });
}

// The trace lines must appear in exactly this order and wording, as one block.
TEST(ChannelCompressionGroup, Traces)
{
  SyntheticPfile scan = BaseScan();
  scan.Set("rdb_hdr_rec.rdb_hdr_virtual_chan_policy", 2)
      .Set("rdb_hdr_rec.rdb_hdr_num_virtual_channels", 8);
  Coils(32)(scan);
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  Build(scan);
  EXPECT_THAT(Joined(trace.Bodies()),
              ::testing::HasSubstr(
                  "CompressionEnabled: true\nChannelNoiseProcessingMethod: BalancedPrescanNoise\n"
                  "NumCompressedChannels: 8, ChannelCompressionPolicy: CvDefinedVirtualChannels\n"
                  "UniformityCorrectionEnabled: false, CompressionUniformityProfile: "
                  "NoCompressionUniformity\n"));
}

// Points the scanner-configuration directory somewhere else while it lives.
class ScannerConfigDirectory
{
public:
  // Path::Initialize runs before the current directory is read, so the saved value is the one the
  // destructor puts back.
  explicit ScannerConfigDirectory(boost::filesystem::path const& directory)
  {
    VoRecon::Path::Initialize();
    myPrevious = VoRecon::Path::ScannerConfig();
    // NoCheck sets the path without checking it first.
    VoRecon::Path::ScannerConfig(directory, VoSystem::SetPathOption::NoCheck);
  }
  // Restores the previous directory even when an assertion fails in between, so later tests see
  // the usual configuration.
  ~ScannerConfigDirectory()
  {
    VoRecon::Path::ScannerConfig(myPrevious, VoSystem::SetPathOption::NoCheck);
  }

private:
  boost::filesystem::path myPrevious;
};

// Two volume receivers turn compression on unless the lockout entry exists in the configuration
// directory.
TEST(ChannelCompressionGroup, LockoutFileKeepsQuadVolumeCombinationOff)
{
  TempDirectory const directory;
  ScannerConfigDirectory const config(directory.Path());
  SyntheticPfile scan = BaseScan();
  Coils(2, true)(scan);
  RvControlSource const source;
  // With no entry at that name, the lockout reports false and the build keeps compression on.
  EXPECT_FALSE(source.LockoutFeatureViaFile("DisableQuadVolumeCombine.txt", true));
  EXPECT_TRUE(Build(scan)->ValueStrict<bool>("CompressionEnabled"));

  boost::filesystem::path const file = directory.Path() / "DisableQuadVolumeCombine.txt";
  // The lockout works whether the name is a file or a directory. remove_all clears what the
  // previous pass left behind.
  for (bool asDirectory : {false, true})
  {
    SCOPED_TRACE(asDirectory ? "directory" : "file");
    boost::filesystem::remove_all(file);
    if (asDirectory)
    {
      boost::filesystem::create_directory(file);
    }
    else
    {
      WriteFile(file, "");
    }
    // An error-level trace, copied into the "Error" buffer.
    TraceCapture const errors(*VoSystem::TraceBuffer::ErrorBuffer());
    EXPECT_FALSE(Build(scan)->ValueStrict<bool>("CompressionEnabled"));
    EXPECT_THAT(errors.Bodies(),
                ::testing::Contains("Feature is deactivated because Lockout File exists: " +
                                    file.string()));
  }
  // After the loop, a directory remains at the lockout name.
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  TraceCapture const errors(*VoSystem::TraceBuffer::ErrorBuffer());
  // With false as the second argument, the report goes to the source's own trace and nothing
  // reaches the error buffer.
  EXPECT_TRUE(source.LockoutFeatureViaFile("DisableQuadVolumeCombine.txt", false));
  EXPECT_THAT(trace.Bodies(),
              ::testing::ElementsAre("Feature Lockout File exists: " + file.string()));
  EXPECT_TRUE(errors.Bodies().empty());
}

// Compares all three components exactly, with no tolerance, so expected values must be exact
// floats.
Check TripleIs(std::string const& name, float x, float y, float z)
{
  return [name, x, y, z](Control const& control)
  {
    blitz::TinyVector<float, 3> const& value =
        control.ValueStrict<blitz::TinyVector<float, 3>>(name);
    EXPECT_EQ(x, value(0));
    EXPECT_EQ(y, value(1));
    EXPECT_EQ(z, value(2));
  };
}

// A volume scan of 64 slices in 2 passes. The tests expect ParaxSlices 64, ParaxMeanScalingFactor
// 32 and a z slice offset of 160.
std::vector<Setting> const VolumeOf64 = {{"rdb_hdr_data_collect_type", 64},
                                         {"rdb_hdr_nslices", 64},
                                         {"rdb_hdr_npasses", 2},
                                         {"rdb_hdr_zip_factor", 2},
                                         {"rdb_hdr_parax_slice_R", 0.5}};

// The Parax group run on its own, after the groups it reads.
ControlPointer Parax(std::vector<Setting> const& settings, int transformX = 256,
                     int transformY = 256)
{
  // The control is given only the two transform sizes that the Parax group reads, each 256 by
  // default, and then the group alone adds its parameters.
  SyntheticPfile scan = BaseScan();
  Apply(scan, settings);
  ControlPointer const control =
      ControlWith({P("TransformXRes", transformX), P("TransformYRes", transformY)});
  RvControlSource().AddParaxParams(*control, *DataOf(scan));
  return control;
}

// Each case lists only the values it changes from the "no Parax" defaults. For example, a phase
// ratio of 0.5 gives a phase acceleration of 2.0, and a slabwrap of -2.7 gives an edge offset of
// -2.
TEST(ParaxGroup, Parameters)
{
  struct Case
  {
    char const* what;
    std::vector<Setting> settings;
    std::vector<Check> checks;
  };
  std::vector<Case> const cases = {
      {"no Parax",
       {},
       {Is("ParaxCalibration", false), Is("Parax", false), Is("PhaseParaxAcceleration", 1.0f),
        Is("SliceParaxAcceleration", 1.0f), Is("StandardModeParax", true),
        Is("AlternateCalibrationType", false), Is("ParaxNoPhaseWrapFactor", 0.25f),
        Is("ParaxMeanScalingFactor", 1.0f), Is("ParaxEdgeOffset", 0), Is("ParaxSlices", 2),
        TripleIs("ParaxSliceOffset", 0.0f, 0.0f, 0.0f), Is("ParaxTuningFactor", 15.0f),
        Is("ParaxSnrMin", 10.0f), Is("ParaxSnrMax", 75.0f), Is("ParaxSnrScalar", 1.0f),
        Is("ParaxCacheInverseSensitivities", false)}},
      {"phase Parax of ratio 0.5",
       {{"rdb_hdr_parax", 2}, {"rdb_hdr_parax_R", 0.5}},
       {Is("PhaseParax", true), Is("Parax", true), Is("PhaseParaxAcceleration", 2.0f),
        Is("SliceParaxAcceleration", 1.0f), Is("ParaxNoPhaseWrapFactor", 0.25f)}},
      {"both ratios 1",
       {{"rdb_hdr_parax_R", 1}, {"rdb_hdr_parax_slice_R", 1}},
       {Is("ParaxNoPhaseWrapFactor", 0.5f)}},
      {"phase ratio 1", {{"rdb_hdr_parax_R", 1}}, {Is("ParaxNoPhaseWrapFactor", 0.0f)}},
      {"calibration",
       {{"rdb_hdr_parax", 6}, {"rdb_hdr_parax_slabwrap", -2.7}},
       {Is("ParaxCalibration", true), Is("Parax", false), Is("ParaxEdgeOffset", -2)}},
      {"volume of 64 slices in 2 passes",
       VolumeOf64,
       {Is("ParaxSlices", 64), Is("ParaxMeanScalingFactor", 32.0f),
        TripleIs("ParaxSliceOffset", 0.0f, 0.0f, 160.0f)}},
      {"half NEX", {{"rdb_hdr_data_collect_type", 16}}, {Is("ParaxMeanScalingFactor", 65536.0f)}},
      {"torso",
       {{"rdb_hdr_parax_torso", 1}},
       {Is("StandardModeParax", false), Is("ParaxSnrMin", 75.0f), Is("ParaxSnrMax", 75.0f),
        Is("ParaxCacheInverseSensitivities", true)}},
      {"torso with alternate calibration",
       {{"rdb_hdr_parax_torso", 1}, {"rdb_hdr_parax_alt_cal", 1}},
       {Is("AlternateCalibrationType", true), Is("ParaxTuningFactor", 2.0f),
        Is("ParaxSnrMin", 10.0f), Is("ParaxCacheInverseSensitivities", false)}},
      {"Torvane",
       {{"rdb_hdr_torvane", 1}},
       {Is("ParaxTuningFactor", 75.0f), Is("ParaxSnrMin", 75.0f), Is("ParaxSnrMax", 75.0f)}},
      {"slice Parax",
       {{"rdb_hdr_parax", 8}},
       {Is("SliceParax", true), Is("Parax", true), Is("ParaxSnrMin", 75.0f),
        Is("ParaxTuningFactor", 15.0f)}},
      {"masking combination turns Parax on",
       {{"rdb_hdr_channel_combine_method", 3}, {"rdb_hdr_parax_R", 0.5}},
       {Is("Parax", true), Is("PhaseParaxAcceleration", 1.0f)}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    ControlPointer const control = Parax(c.settings);
    for (Check const& check : c.checks)
    {
      check(*control);
    }
  }
}

// The cases show which setting wins: alternate calibration over Torvane, and Torvane over torso.
// With no settings, no tuning trace is written.
TEST(ParaxGroup, TuningTracesAndTheLocalTransmitScalar)
{
  RvControlSource const source;
  struct Case
  {
    std::vector<Setting> settings;
    std::vector<std::string> traces;
  };
  std::vector<Case> const cases = {
      {{{"rdb_hdr_parax_alt_cal", 1}, {"rdb_hdr_torvane", 1}},
       {"Parax Tuning: Using Alternate Calibration Settings"}},
      {{{"rdb_hdr_torvane", 1}, {"rdb_hdr_parax_torso", 1}},
       {"Parax Tuning: Using Axial Torvane Settings"}},
      {{{"rdb_hdr_parax_torso", 1}}, {"Parax Tuning: Using Torso Settings"}},
      {{{"rdb_hdr_parax_localTx", 1}}, {"Parax Tuning: Using Local Transmit Settings"}},
      {{{"rdb_hdr_parax", 3}}, {"Parax Tuning: Using Slice PARAX Settings"}},
      {{}, {}},
  };
  for (Case const& c : cases)
  {
    SyntheticPfile scan = BaseScan();
    Apply(scan, c.settings);
    // Starts from zeros, so any value the call writes can be seen apart from the starting value.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
    source.TranslateParaxValues(values[0], values[1], values[2], values[3], *DataOf(scan));
    EXPECT_EQ(c.traces, trace.Bodies());
  }

  // Local transmit with two receivers whose rec_std values are 1 and 3. The test expects an SNR
  // scalar of 0.5 and the standard tuning values.
  SyntheticPfile local = BaseScan();
  local.Set("rdb_hdr_rec.rdb_hdr_parax_localTx", 1);
  local.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = 1;
  local.Header().rdb_hdr_ps.rec_std[0] = 1.0f;
  local.Header().rdb_hdr_ps.rec_std[1] = 3.0f;
  float tuning = 0, snrMin = 0, snrMax = 0, snrScalar = 0;
  source.TranslateParaxValues(tuning, snrMin, snrMax, snrScalar, *DataOf(local));
  EXPECT_EQ(15.0f, tuning);
  EXPECT_EQ(10.0f, snrMin);
  EXPECT_EQ(75.0f, snrMax);
  EXPECT_EQ(0.5f, snrScalar);

  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  // Torso mode turns on caching of the inverse sensitivities, and that is traced.
  Parax({{"rdb_hdr_parax_torso", 1}});
  EXPECT_THAT(trace.Bodies(), ::testing::Contains("Caching Inverse Sensitivities"));
}

TEST(ParaxGroup, RefusedScans)
{
  SyntheticPfile masked = BaseScan();
  masked.Set("rdb_hdr_rec.rdb_hdr_channel_combine_method", 3).Set("rdb_hdr_rec.rdb_hdr_parax", 2);
  TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
  // The refusal message names the channel-combine method, while the reason it conflicts with Parax
  // appears only in the trace.
  ExpectRefused(masked, "Invalid short value for: rdb_hdr_channel_combine_method, Value was: 3");
  EXPECT_THAT(trace.Bodies(),
              ::testing::Contains(
                  "Parax cannot be enabled when Parax masking channel combination is selected"));

  // A volume scan without passes cannot be divided into Parax slices.
  std::vector<Setting> noPasses = VolumeOf64;
  // Adds an npasses of 0 after the value 2 from VolumeOf64, so the refused case depends on the
  // later setting being the one that stays.
  noPasses.push_back({"rdb_hdr_npasses", 0});
  EXPECT_THAT(MessageOf<ReconException>([&] { Parax(noPasses); }),
              ::testing::HasSubstr("rdb_hdr_npasses is 0: the 64 slices of the volume scan "
                                   "cannot be divided among its passes"));
}

TEST(ZebGroup, Parameters)
{
  // When the scan is not Zeb, ZebKYPeak is -1 and the sampling pattern ID is copied from kacq_uid.
  // The 32-bit, half-NEX case with a y resolution of 129 and hnover 16 gives a peak of 112. 16 and
  // 32 channels use kernel size 1, and 8 channels use 2.
  RunCases({
      {"not Zeb",
       {{"rdb_hdr_kacq_uid", 42}},
       {Is("ZebScan", false), Is("ZebSamplingPatternID", 42), Is("ZebKYPeak", -1),
        Is("ZebUnacceleratedDimKernelSize", 3), Is("ZebAcceleratedDimKernelSize", 2)}},
      {"Zeb with 32-bit samples, half NEX",
       {{"rdb_hdr_parax", 11},
        {"rdb_hdr_point_size", 4},
        {"rdb_hdr_data_collect_type", 16},
        {"rdb_hdr_da_yres", 129},
        {"rdb_hdr_hnover", 16}},
       {Is("ZebScan", true), Is("ZebKYPeak", 112)}},
      {"32 channels", {}, {Is("ZebAcceleratedDimKernelSize", 1)}, Coils(32)},
      {"16 channels", {}, {Is("ZebAcceleratedDimKernelSize", 1)}, Coils(16)},
      {"8 channels", {}, {Is("ZebAcceleratedDimKernelSize", 2)}, Coils(8)},
  });
  // The same parax value as the accepted Zeb case, but without the 4-byte point size, is refused.
  SyntheticPfile zeb = BaseScan();
  zeb.Set("rdb_hdr_rec.rdb_hdr_parax", 11);
  ExpectRefused(zeb,
                "Invalid value for: header.rdb_hdr_parax, ZEB is not supported with EDR "
                "disabled");
}

}  // namespace
