// The path registry: explicit directories, option values with environment references,
// the initial working directory as fallback, and the path printout. Most tests use a
// registry of their own on the process-wide option store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Utilities/Path.h"
#include "System/Utilities/PathRegistry.h"
#include "System/Utilities/ProgramOptions.h"
#include "System/Utilities/OptionsTestSupport.h"

namespace fs = boost::filesystem;
using VoSystem::PathRegistry;
using VoSystem::ProgramOptions;
using VoSystem::SetPathOption;
using VoSystemTest::ScopedEnvironment;
using VoSystemTest::ScopedOptionFile;
using VoSystemTest::TemporaryDirectory;

namespace
{

const std::vector<std::string> Keys = {"PathTest.Tmp", "PathTest.Log", "PathTest.Data"};

// Keys handed to LoadPaths; no option file written in these tests gives PathTest.Data a value, so
// it shows the default case.
std::string RegistryPrinted(const PathRegistry& registry, const std::string& prefix)
{
  // Returns exactly what PrintPaths writes to stdout for the given prefix, taken through gtest's
  // stdout capture.
  VoSystemTest::DrainTracePrinter();
  testing::internal::CaptureStdout();
  registry.PrintPaths(prefix);
  return testing::internal::GetCapturedStdout();
}

TEST(PathRegistryTest, UnknownKeyGivesTheInitialWorkingDirectory)
{
  PathRegistry registry;
  // Get on a key that was never set neither fails nor registers the key: it returns the initial
  // working directory, and Find still gives null.
  EXPECT_EQ(fs::initial_path(), registry.Get("PathTest.Never.Registered"));
  EXPECT_EQ(fs::initial_path(), PathRegistry::InitialDirectory());
  EXPECT_EQ(nullptr, registry.Find("PathTest.Never.Registered"));
}

TEST(PathRegistryTest, OptionValuesWithEnvironmentReferences)
{
  ScopedEnvironment home("VO_PATH_HOME", std::string("/home/u"));
  ScopedEnvironment unset("VO_PATH_UNSET", boost::none);
  // "$(NAME)" in an option value is replaced by that variable's value; the variable is set for Tmp
  // and removed for Log.
  ScopedOptionFile file("PathTest.Tmp=$(VO_PATH_HOME)/scratch\nPathTest.Log=$(VO_PATH_UNSET)/x\n");
  PathRegistry registry;
  registry.LoadPaths(ProgramOptions(), Keys);

  EXPECT_EQ(fs::path("/home/u/scratch"), registry.Get("PathTest.Tmp"));
  // Find gives a pair whose first member records where the value came from.
  EXPECT_EQ(PathRegistry::PathSource::Option, registry.Find("PathTest.Tmp")->first);
  EXPECT_EQ(fs::path(".//x"), registry.Get("PathTest.Log"));
  // No option value: the default stays.
  EXPECT_EQ(fs::initial_path(), registry.Get("PathTest.Data"));
  EXPECT_EQ(PathRegistry::PathSource::Default, registry.Find("PathTest.Data")->first);
}

TEST(PathRegistryTest, SetMustExist)
{
  TemporaryDirectory dir;
  PathRegistry registry;
  // With MustExist an existing directory is stored.
  registry.Set("PathTest.Log", dir.Path(), SetPathOption::MustExist);
  try
  {
    registry.Set("PathTest.Log", "/no/such/dir", SetPathOption::MustExist);
    FAIL() << "a missing directory must be refused";
  }
  catch (const VoSystem::ExceptionBase& error)
  {
    EXPECT_THAT(error.what(),
                ::testing::HasSubstr("Failed to set path PathTest.Log to /no/such/dir, "
                                     "directory does not exist."));
  }
  // The refused Set leaves the earlier value in place.
  EXPECT_EQ(dir.Path(), registry.Get("PathTest.Log"));

  // Only existence counts: a regular file passes.
  VoSystemTest::WriteText(dir / "file", "");
  registry.Set("PathTest.File", dir / "file", SetPathOption::MustExist);
  EXPECT_EQ(dir / "file", registry.Get("PathTest.File"));
  EXPECT_EQ(PathRegistry::PathSource::Explicit, registry.Find("PathTest.File")->first);
}

TEST(PathRegistryTest, SetCreateIfMissingAndNoCheck)
{
  TemporaryDirectory dir;
  ScopedEnvironment root("VO_PATH_ROOT", dir.Path().string());
  PathRegistry registry;
  // CreateIfMissing expands the reference and then creates each missing level, here a, b and c
  // below the temporary directory.
  registry.Set("PathTest.Created", "$(VO_PATH_ROOT)/a/b/c", SetPathOption::CreateIfMissing);
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_EQ(dir / "a/b/c", registry.Get("PathTest.Created"));

  // NoCheck and a value outside the named options (7) act alike here: the path is stored as given
  // and nothing is created on disk.
  for (SetPathOption option : {SetPathOption::NoCheck, static_cast<SetPathOption>(7)})
  {
    registry.Set("PathTest.Unchecked", dir / "not/there", option);
    EXPECT_EQ(dir / "not/there", registry.Get("PathTest.Unchecked"));
    EXPECT_FALSE(fs::exists(dir / "not"));
  }
}

TEST(PathRegistryTest, ExplicitBeatsOptionUntilLoadPathsNamesTheKeyAgain)
{
  ScopedOptionFile file("PathTest.Tmp=/from/option\n");
  PathRegistry registry;
  registry.LoadPaths(ProgramOptions(), Keys);
  // Set after LoadPaths wins over the option value, and RestorePaths with the empty prefix does
  // not bring the option value back for an explicit key.
  registry.Set("PathTest.Tmp", "/explicit", SetPathOption::NoCheck);
  registry.Set("PathTest.Data", "/explicit/data", SetPathOption::NoCheck);
  registry.RestorePaths("");
  EXPECT_EQ(fs::path("/explicit"), registry.Get("PathTest.Tmp"));

  // Naming the keys in LoadPaths again drops their explicit values: Tmp takes its option value,
  // and Data, which has none, falls back to the initial directory.
  registry.LoadPaths(ProgramOptions(), {"PathTest.Tmp", "PathTest.Data"});
  EXPECT_EQ(fs::path("/from/option"), registry.Get("PathTest.Tmp"));
  EXPECT_EQ(fs::initial_path(), registry.Get("PathTest.Data"));
}

TEST(PathRegistryTest, RestorePathsReadsChangedOptionValuesForThePrefix)
{
  PathRegistry registry;
  registry.LoadPaths(ProgramOptions(), Keys);
  EXPECT_EQ(fs::initial_path(), registry.Get("PathTest.Tmp"));
  ScopedOptionFile file("PathTest.Tmp=/later\nPathTest.Log=/later/log\n");
  EXPECT_EQ(fs::initial_path(), registry.Get("PathTest.Tmp"));  // not re-read by itself
  // Only keys starting with the prefix are read again: "PathTest.T" matches PathTest.Tmp, so Log
  // keeps its default though the file now gives it /later/log.
  registry.RestorePaths("PathTest.T");
  EXPECT_EQ(fs::path("/later"), registry.Get("PathTest.Tmp"));
  EXPECT_EQ(fs::initial_path(), registry.Get("PathTest.Log"));
}

TEST(PathRegistryTest, PrintPathsInKeyOrderWithQuotedDirectories)
{
  PathRegistry registry;
  // Set out of key order to show that the printout sorts by key.
  registry.Set("PathTest.B", "/tmp/a&b", SetPathOption::NoCheck);
  registry.Set("PathTest.A", "/tmp/say \"hi\"", SetPathOption::NoCheck);
  registry.Set("Other.C", "/c", SetPathOption::NoCheck);
  // Each line is key = quoted directory; inside the quotes '&' is doubled and '"' is written as
  // '&"', so say "hi" prints as say &"hi&".
  EXPECT_EQ(
      "PathTest.A = \"/tmp/say &\"hi&\"\"\n"
      "PathTest.B = \"/tmp/a&&b\"\n",
      RegistryPrinted(registry, "PathTest."));
  // A prefix no key starts with prints nothing; the empty prefix matches all three keys, one line
  // each.
  EXPECT_EQ("", RegistryPrinted(registry, "Nothing."));
  const std::string all = RegistryPrinted(registry, "");
  EXPECT_EQ(3, std::count(all.begin(), all.end(), '\n'));
}

TEST(PathTest, SystemKeysAreRegisteredOnceAndPrinted)
{
  // Called twice to show that a second initialisation adds no second entry for any key.
  VoSystem::Path::InitialzePaths();
  VoSystem::Path::InitialzePaths();
  for (const std::string& key :
       {VoSystem::Path::LogKey(), VoSystem::Path::TmpKey(), VoSystem::Path::UnitTestDataKey()})
  {
    EXPECT_NE(nullptr, PathRegistry::Instance().Find(key)) << key;
    EXPECT_EQ(VoSystem::Path::BaseGet(key), PathRegistry::Instance().Get(key));
  }
  VoSystemTest::DrainTracePrinter();
  testing::internal::CaptureStdout();
  VoSystem::Path::PrintPaths();
  const std::string printed = testing::internal::GetCapturedStdout();
  // MatchesRegex must match the whole output, so the three system keys are the only lines printed,
  // in this order.
  EXPECT_THAT(printed, ::testing::MatchesRegex("VoSystem.Path.Log = \"[^\n]*\"\n"
                                               "VoSystem.Path.Tmp = \"[^\n]*\"\n"
                                               "VoSystem.Path.UnitTestData = \"[^\n]*\"\n"));
}

TEST(PathTest, BaseSetAndBaseGetGoThroughTheProcessWideRegistry)
{
  const std::string key = "PathTest.Front.End";
  VoSystem::Path::BaseSet(key, "/front/end", SetPathOption::NoCheck);
  EXPECT_EQ(fs::path("/front/end"), VoSystem::Path::BaseGet(key));
  // Same address: BaseGet hands back a reference to the value held in the process-wide registry.
  EXPECT_EQ(&PathRegistry::Instance().Get(key), &VoSystem::Path::BaseGet(key));
}

}  // namespace
