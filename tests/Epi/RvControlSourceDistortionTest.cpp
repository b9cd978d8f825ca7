// Distortion correction from the header's control word, the two EPI program options (given in
// an option file registered while a case runs), and the EPI text of the prognostics.

#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Epi/EpiControlSourceTestSupport.h"
#include "support/RegisteredOptions.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using VoTest::Apply;
using VoTest::BuildEpi;
using VoTest::Check;
using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::DataOf;
using VoTest::EpiBuildError;
using VoTest::EpiScan;
using VoTest::EpiSource;
using VoTest::ErrorOf;
using VoTest::ExpectEpiRefused;
using VoTest::Has;
using VoTest::Is;
using VoTest::Joined;
using VoTest::MessageOf;
using VoTest::P;
using VoTest::ReconException;
using VoTest::RunEpiCases;
using VoTest::RunRefusedEpiCases;
using VoTest::Setting;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;
typedef EpiSource::NexType NexType;

// Expected refusal text, leading space included, for a word with bit 0 (B0) set and bit 3 (RPG
// volume) clear; the 0x11 row below also expects it, so with bits 0 and 4 both set the B0 check is
// reported rather than the reverse-T2 one.
std::string const B0WithoutRpg = " B0 correction is enabled but RPG volume is not acquired";
// Expected refusal text for a word with bit 4 (reverse T2) set and bit 3 (RPG volume) clear.
std::string const ReverseWithoutRpg =
    " RPG volume is not acquired. So, we cannot output reverse T2 images";

// The index of each name is its bit in the control word: bit 0 B0, bit 1 rigid, bit 2 affine, bit
// 3 RPG volume, bit 4 reverse T2. So 0x09 sets B0 and the RPG volume, and 0x18 sets the RPG volume
// and reverse T2.
std::vector<std::string> const Switches = {"B0CorrectionEnabled", "RigidCorrectionEnabled",
                                           "AffineCorrectionEnabled", "IsRpgVolumeAcquired",
                                           "GenerateReverseT2Images"};

// The five switches of a control word, and whether any correction is on.
std::vector<Check> SwitchesOf(int word)
{
  std::vector<Check> checks;
  for (std::size_t bit = 0; bit < Switches.size(); ++bit)
  {
    // Each switch is expected to equal its own bit. For word 0x18, bits 3 and 4 are 1, so
    // IsRpgVolumeAcquired and GenerateReverseT2Images are expected true and the other three false.
    checks.push_back(Is(Switches[bit], ((word >> bit) & 1) != 0));
  }
  // Only the three correction bits (mask 7) decide the overall flag. 0x18 & 7 = 0 expects it off
  // even with reverse T2 on, while 0x04 & 7 = 4 expects it on.
  checks.push_back(Is("DistortionCorrectionEnabled", (word & 7) != 0));
  return checks;
}

TEST(EpiDistortionCorrection, SwitchesOfTheHeadersWord)
{
  // The hidden T2 count follows the RPG bit. With bit 3 set and no T2 excitations in the header,
  // one excitation and two hidden images are expected. With two excitations only one hidden image
  // is expected. Without bit 3 (0x04, 0) no images are hidden, and for 0x04 the excitation count
  // stays 0.
  RunEpiCases({
      {"B0 correction with an RPG volume, no T2 excitations",
       {{"rdb_hdr_distcorr_ctrl", 0x09}, {"rdb_hdr_difnext2", 0}},
       Joined({SwitchesOf(0x09),
               {Is("DiffusionT2NumberOfNexes", 1), Is("NumHiddenT2Images", 2),
                Is("RpgT2Index", 0u)}})},
      {"B0 correction with an RPG volume, two T2 excitations",
       {{"rdb_hdr_distcorr_ctrl", 0x09}, {"rdb_hdr_difnext2", 2}},
       {Is("DiffusionT2NumberOfNexes", 2), Is("NumHiddenT2Images", 1)}},
      {"affine correction alone",
       {{"rdb_hdr_distcorr_ctrl", 0x04},
        {"rdb_hdr_distcorr_B0_filter_size", 5},
        {"rdb_hdr_distcorr_B0_filter_std_dev", 1.5},
        {"rdb_hdr_tensor_file_number", 7}},
       Joined({SwitchesOf(0x04),
               {Is("NumHiddenT2Images", 0), Is("RpgT2Index", 0u), Is("GaussianKernelSize", 5),
                Is("GaussianKernelStdDev", 1.5f), Is("TensorFileNumber", 7),
                Is("DiffusionT2NumberOfNexes", 0)}})},
      {"reverse T2 images with an RPG volume",
       {{"rdb_hdr_distcorr_ctrl", 0x18}},
       Joined({SwitchesOf(0x18), {Is("NumHiddenT2Images", 2)}})},
      {"nothing", {}, Joined({SwitchesOf(0), {Is("NumHiddenT2Images", 0)}})},
  });
  // Each refused word lacks bit 3: 0x01 has B0 alone, 0x10 has reverse T2 alone, and 0x11 has both
  // but reports only the B0 message.
  RunRefusedEpiCases({
      {"B0 without RPG volume", {{"rdb_hdr_distcorr_ctrl", 0x01}}, B0WithoutRpg},
      {"reverse T2 without RPG volume", {{"rdb_hdr_distcorr_ctrl", 0x10}}, ReverseWithoutRpg},
      {"both without RPG volume", {{"rdb_hdr_distcorr_ctrl", 0x11}}, B0WithoutRpg},
  });
}

// An Options object registers its option text for as long as it lives, so each one below is scoped
// to the build it should affect.
typedef VoTest::RegisteredOptions Options;

TEST(EpiProgramOptions, DistortionCorrectionWord)
{
  struct Case
  {
    char const* what;
    std::string options;
    std::vector<Setting> settings;
    std::vector<Check> checks;
  };
  // VoRecon.DistCorr replaces the header word when setting the switches: 6 gives rigid and affine,
  // 9 gives B0 with the RPG volume. In the third row, 0 turns every switch off over a header word
  // of 9, yet the hidden-image count 2 and the excitation count 1 still come from the header.
  Case const cases[] = {
      {"rigid and affine over a header word of 0",
       "VoRecon.DistCorr=6\n",
       {},
       Joined({SwitchesOf(6), {Is("NumHiddenT2Images", 0)}})},
      // The option changes the switches only; the hidden images keep the header's count.
      {"B0 with RPG volume over a header word of 0",
       "VoRecon.DistCorr=9\n",
       {},
       Joined({SwitchesOf(9), {Is("NumHiddenT2Images", 0), Is("DiffusionT2NumberOfNexes", 0)}})},
      {"everything off over a header word of 9",
       "VoRecon.DistCorr=0\n",
       {{"rdb_hdr_distcorr_ctrl", 0x09}},
       Joined({SwitchesOf(0), {Is("NumHiddenT2Images", 2), Is("DiffusionT2NumberOfNexes", 1)}})},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh scan per case, so header settings from an earlier case never carry into the next
    // one.
    SyntheticPfile scan = EpiScan();
    Apply(scan, c.settings);
    // The options are registered before BuildEpi, and they stay registered until the end of this
    // loop pass, so only this case's build sees them.
    Options const options(c.options);
    ControlPointer control;
    // Asserting, rather than expecting, stops the case before *control is dereferenced when the
    // build fails or yields no control.
    ASSERT_EQ("", MessageOf<ReconException>([&] { control = BuildEpi(scan); }));
    for (Check const& check : c.checks)
    {
      check(*control);
    }
  }
  struct Refused
  {
    std::string options;
    std::string message;
  };
  // The default scan has a header word of 0, so the option alone causes each refusal: 1 sets B0
  // without the RPG bit, and 16 sets reverse T2 without it.
  Refused const refused[] = {{"VoRecon.DistCorr=1\n", B0WithoutRpg},
                             {"VoRecon.DistCorr=16\n", ReverseWithoutRpg}};
  for (Refused const& r : refused)
  {
    SCOPED_TRACE(r.options);
    Options const options(r.options);
    ExpectEpiRefused(EpiScan(), r.message);
  }
}

TEST(EpiProgramOptions, TemporalFilterRateOfDynamicCorrection)
{
  // Registered for the whole test, so every build below runs with a rate of 0.5.
  Options const options("VoRecon.DynamicPhaseCorrection.TemporalFilterRate=0.5\n");
  SyntheticPfile dynamic = EpiScan();
  // Phase correction on with reference kind 4 selects dynamic correction, the only kind here that
  // carries a temporal filter rate.
  Apply(dynamic, {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 4}});
  // The build is repeated to show the option is read on every build and not consumed by the first.
  EXPECT_FLOAT_EQ(0.5f, BuildEpi(dynamic)->ValueStrict<float>("DynamicPCTemporalFilterRate"));
  // A second build in the process applies the option again.
  EXPECT_FLOAT_EQ(0.5f, BuildEpi(dynamic)->ValueStrict<float>("DynamicPCTemporalFilterRate"));

  // Static correction has no temporal filter: the option is passed over with a trace.
  SyntheticPfile staticCorrection = EpiScan();
  // Reference kind 2 selects static correction, which has no temporal filter for the option to
  // set.
  Apply(staticCorrection, {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 2}});
  // The capture is started before any build, so the message about the ignored option is recorded.
  TraceCapture const trace(EpiSource::OurTrace()->Buffer());
  ControlPointer control;
  // EpiBuildError runs one build only to confirm it is accepted. The control is then built a
  // second time to be inspected, with both builds inside the capture.
  ASSERT_EQ("", EpiBuildError(staticCorrection));
  control = BuildEpi(staticCorrection);
  EXPECT_FALSE(Has(*control, "DynamicPCTemporalFilterRate"));
  EXPECT_THAT(Joined(trace.Bodies()),
              HasSubstr("VoRecon.DynamicPhaseCorrection.TemporalFilterRate ignored: the scan's "
                        "phase correction is not dynamic"));
}

// With no options registered, the header alone decides. Reference kind 3 gives the default rate
// 0.2, and word 0x02 turns on rigid correction only.
TEST(EpiProgramOptions, WithoutOptionsTheHeaderRules)
{
  SyntheticPfile dynamic = EpiScan();
  Apply(dynamic, {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 3}, {"rdb_hdr_distcorr_ctrl", 0x02}});
  ControlPointer const control = BuildEpi(dynamic);
  EXPECT_FLOAT_EQ(0.2f, control->ValueStrict<float>("DynamicPCTemporalFilterRate"));
  for (Check const& check : SwitchesOf(0x02))
  {
    check(*control);
  }
}

TEST(EpiPrognostics, FeatureText)
{
  SyntheticPfile const scan = EpiScan();
  // The source is needed only for CreateApplicationPrognostics, which reads the hand-built
  // controls below rather than a control built from the scan.
  EpiSource const source(DataOf(scan));
  ControlPointer const all = ControlWith(
      {P("DiffusionNexType", NexType::Complex), P("HoecEnabled", true),
       P("IntegratedReferenceScan", true), P("MultibandEnabled", true), P("MultibandFactor", 3)});
  // Features appear in a fixed order, each followed by one space, so the text ends in a space. The
  // multiband factor is appended after a colon.
  EXPECT_EQ("CompNex HOEC Integrated Reference Scan MultiBand:3 ",
            source.CreateApplicationPrognostics(*all));
  ControlPointer const none = ControlWith(
      {P("DiffusionNexType", NexType::Standard), P("HoecEnabled", false),
       P("IntegratedReferenceScan", false), P("MultibandEnabled", false), P("MultibandFactor", 1)});
  // Standard excitations, features switched off and a factor of 1 add no text at all.
  EXPECT_EQ("", source.CreateApplicationPrognostics(*none));
  // Missing parameters add nothing; a factor stored as another number kind is converted.
  ControlPointer const partial =
      ControlWith({P("MultibandEnabled", true), P("MultibandFactor", static_cast<short>(2))});
  // HoecEnabled, IntegratedReferenceScan and DiffusionNexType are absent here, and a short factor
  // of 2 is still written as 2.
  EXPECT_EQ("MultiBand:2 ", source.CreateApplicationPrognostics(*partial));
  // A switch of another kind is a bad cast.
  ControlPointer const wrongKind = ControlWith({P("HoecEnabled", 1)});
  // An int 1 given where a bool is read must raise an error whose text contains BadCast.
  EXPECT_THAT(ErrorOf([&] { source.CreateApplicationPrognostics(*wrongKind); }),
              HasSubstr("BadCast"));
}

}  // namespace
