// The EPI control source's frame: the baseline check skipped in raw mode only, the EPI groups
// as the application step of the legacy build, the way the raw-data file builds through it,
// and its four enumerations through the control's XML file.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "Epi/EpiControlSourceTestSupport.h"
#include "Legacy/Pfile.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

using ::testing::HasSubstr;
using VoTest::Apply;
using VoTest::Build;
using VoTest::BuildEpi;
using VoTest::Control;
using VoTest::ControlPointer;
using VoTest::DataOf;
using VoTest::EpiBuildError;
using VoTest::EpiScan;
using VoTest::EpiSource;
using VoTest::ExpectEpiRefused;
using VoTest::Has;
using VoTest::ReadFile;
using VoTest::SyntheticPfile;
using VoTest::TempDirectory;
typedef EpiSource::ViewOrder ViewOrder;
typedef EpiSource::MultiPhaseOrdering Ordering;
typedef EpiSource::PhaseCorrectionType CorrectionType;
typedef EpiSource::NexType NexType;

TEST(EpiControlSource, BaselineViewsOnlyInRawMode)
{
  SyntheticPfile raw = EpiScan();
  Apply(raw, {{"rdb_hdr_baseline_views", 2}, {"rdb_hdr_ut_ctrl", 1}});
  EXPECT_EQ("", EpiBuildError(raw));

  SyntheticPfile notRaw = EpiScan();
  Apply(notRaw, {{"rdb_hdr_baseline_views", 2}, {"rdb_hdr_ut_ctrl", 2}});
  ExpectEpiRefused(notRaw,
                   "Recon error occurred: Baseline processing is not supported for this Scan");
  EXPECT_FALSE(EpiSource(DataOf(notRaw)).IsRawModeEnabled(*DataOf(notRaw)));

  // Raw mode leaves the other checks on.
  SyntheticPfile arvel = EpiScan();
  Apply(arvel, {{"rdb_hdr_ut_ctrl", 1}, {"rdb_hdr_arvelenable", 1}});
  ExpectEpiRefused(arvel, "Arvel is not supported for this Scan");
  SyntheticPfile traversal = EpiScan();
  Apply(traversal, {{"rdb_hdr_ut_ctrl", 1}, {"rdb_hdr_kydir", 1}});
  ExpectEpiRefused(traversal, "Unsupported kspace traversal.");
}

TEST(EpiControlSource, ApplicationStepAddsTheEpiGroups)
{
  SyntheticPfile const scan = EpiScan();
  ControlPointer const epi = BuildEpi(scan);
  ControlPointer const legacy = Build(scan);
  for (char const* name :
       {"NumberOfShots", "ViewOrder", "TransformKissoffViews", "PhaseCorrectionType",
        "DiffusionNexType", "HoecEnabled", "MultibandEnabled", "B0CorrectionEnabled", "RavoEnabled",
        "GraphModeEnabled", "NumPointsToUseInFit"})
  {
    EXPECT_TRUE(Has(*epi, name)) << name;
    EXPECT_FALSE(Has(*legacy, name)) << name;
  }
  // Every legacy parameter is there too, and the build ends as the legacy build does.
  for (auto const& entry : legacy->Collection().Entries())
  {
    EXPECT_TRUE(Has(*epi, entry.second->Name())) << entry.second->Name();
  }
  EXPECT_TRUE(Has(*epi, "SliceTable"));
  EXPECT_TRUE(Has(*epi, "ScanPlane"));
  // A plain build of the same header holds no application text; the EPI one neither, here.
  EXPECT_EQ("", EpiSource(DataOf(scan)).CreateApplicationPrognostics(*epi));
}

TEST(EpiControlSource, DefaultConstructedThroughTheRawDataFile)
{
  TempDirectory const directory;
  SyntheticPfile scan = EpiScan();
  Apply(scan, {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 2}});
  boost::filesystem::path const path = scan.Write(directory.Path()).front();
  boost::shared_ptr<VoRecon::Legacy::Pfile> const pfile = VoRecon::Legacy::Pfile::Create(
      path, VoRecon::Legacy::Pfile::AllNoException,
      VoRecon::AnonymizationPolicy(VoRecon::AnonymizationPolicy::None, 0, "", ""));
  ControlPointer const control = pfile->CreateQuorvantaProcessingControl<EpiSource>();
  EXPECT_EQ(CorrectionType::Static, control->ValueStrict<CorrectionType>("PhaseCorrectionType"));
  EXPECT_EQ(64, control->ValueStrict<int>("AcquiredYRes"));

  // Default construction and Initialize, as the raw-data file does.
  EpiSource source;
  source.Initialize(DataOf(scan));
  EXPECT_TRUE(Has(*source.CreateQuorvantaProcessingControl(), "ViewOrder"));
}

TEST(EpiControlSource, EnumerationsHaveNoTextForm)
{
  ControlPointer const control = BuildEpi(EpiScan());
  for (char const* name :
       {"ViewOrder", "MultiPhaseOrdering", "PhaseCorrectionType", "DiffusionNexType"})
  {
    EXPECT_EQ("Unknown", control->Get(name)->RawValue().AsString()) << name;
    EXPECT_EQ(66, control->Get(name)->Type()) << name;
  }
}

// In a process of its own whose command line turns safe serialization on: the EPI kinds come
// back with their numbers. Writes what is wrong to standard error and ends with 1, or with 0.
void SaveAndLoadSafely()
{
  char const* const argv[] = {"test", "--VoRecon.SafeParamCollectionSerialization"};
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  SyntheticPfile scan = EpiScan();
  Apply(scan, {{"rdb_hdr_pccon", 1}, {"rdb_hdr_ref", 2}});
  ControlPointer const built = BuildEpi(scan);
  TempDirectory const directory;
  boost::filesystem::path const file = directory.Path() / "control.xml";
  built->SaveAsXml(file);
  ControlPointer const loaded = Control::Create(file);
  std::string const text = ReadFile(file);

  std::string errors;
  struct Expected
  {
    char const* name;
    char const* kind;
    long number;
  };
  Expected const expected[] = {{"ViewOrder", "ViewOrder", 423},
                               {"MultiPhaseOrdering", "MultiPhaseOrdering", 672},
                               {"PhaseCorrectionType", "PhaseCorrectionType", 235},
                               {"DiffusionNexType", "NexType", 73}};
  for (Expected const& e : expected)
  {
    std::string const key =
        std::string("VoSystem::Any::Holder&amp;lt;VoRecon::Epi::RvControlSource::") + e.kind +
        "&amp;gt;";
    if (text.find(key) == std::string::npos)
    {
      errors += std::string(e.name) + ": no export key in the file\n";
    }
    if (!Has(*loaded, e.name))
    {
      errors += std::string(e.name) + " did not come back\n";
    }
  }
  try
  {
    if (static_cast<long>(loaded->ValueStrict<ViewOrder>("ViewOrder")) != 423 ||
        static_cast<long>(loaded->ValueStrict<Ordering>("MultiPhaseOrdering")) != 672 ||
        static_cast<long>(loaded->ValueStrict<CorrectionType>("PhaseCorrectionType")) != 235 ||
        static_cast<long>(loaded->ValueStrict<NexType>("DiffusionNexType")) != 73)
    {
      errors += "an enumeration came back as another number\n";
    }
  }
  catch (std::exception const& error)
  {
    errors += std::string("an enumeration came back as another kind: ") + error.what() + "\n";
  }
  // The other EPI parameters come back too.
  for (char const* name : {"DiffusionNexTable", "DiffusionBvaluesTable", "NumberOfShots"})
  {
    if (!Has(*loaded, name))
    {
      errors += std::string(name) + " did not come back\n";
    }
  }
  std::fputs(errors.c_str(), stderr);
  std::exit(errors.empty() ? 0 : 1);
}

TEST(EpiControlSourceDeathTest, EnumerationsThroughXmlWithSafeSerialization)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(SaveAndLoadSafely(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
