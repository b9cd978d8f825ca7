// The reconstruction's path keys: defaults, explicit sets, the group setters and options.
#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/Path.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/PathRegistry.h"
#include "System/Utilities/ProgramOptions.h"

namespace
{

using VoRecon::Path;
using VoSystem::SetPathOption;

// Every key that has not been set resolves to this directory, so the tests compare against it
// rather than a fixed literal path.
boost::filesystem::path const& Initial()
{
  return VoSystem::PathRegistry::InitialDirectory();
}

// Get on a key nobody registered falls back to the initial directory, and the Find check shows
// that such a lookup does not add the key to the registry.
TEST(ReconPathTest, UnsetKeysGiveTheInitialDirectory)
{
  EXPECT_EQ(Initial(), Path::Get(Path::ReconConfigKey()));
  EXPECT_EQ(Initial(), Path::Get("VoRecon.Path.NotAKey"));
  EXPECT_EQ(nullptr, VoSystem::PathRegistry::Instance().Find("VoRecon.Path.NotAKey"));
}

TEST(ReconPathTest, MustExistRefusesAMissingDirectory)
{
  // NoCheck stores the path without looking at the disk, so a directory that does not exist can
  // still be recorded and read back.
  Path::InputAppData("/no/such/dir/for/params", SetPathOption::NoCheck);
  EXPECT_EQ(boost::filesystem::path("/no/such/dir/for/params"), Path::InputAppData());
  // MustExist makes the setter throw for a missing directory, and the expectation after it shows
  // the earlier value stays in place.
  EXPECT_ANY_THROW(Path::InputAppData("/another/missing/dir", SetPathOption::MustExist));
  EXPECT_EQ(boost::filesystem::path("/no/such/dir/for/params"), Path::InputAppData());
  // Initialize runs after the explicit set; the value read next shows that it does not restore the
  // default.
  Path::Initialize();  // a later registration keeps what was set
  EXPECT_EQ(boost::filesystem::path("/no/such/dir/for/params"), Path::InputAppData());
}

// The home key is set first so the test can show the two group setters leave it alone.
TEST(ReconPathTest, GroupSettersTouchOnlyTheirKeys)
{
  Path::Set(Path::HomeKey(), "/home-marker", SetPathOption::NoCheck);
  Path::SetAllInputPaths("/inputs", SetPathOption::NoCheck);
  Path::SetAllOutputPaths("/outputs", SetPathOption::NoCheck);
  // The keys SetAllInputPaths is expected to cover; PsdData and ScannerConfig count as inputs
  // here.
  for (std::string const& key :
       {Path::InputAppDataKey(), Path::InputExamDataKey(), Path::InputRawDataKey(),
        Path::InputLogDataKey(), Path::InputSystemCalibrationKey(), Path::PsdDataKey(),
        Path::ScannerConfigKey()})
  {
    EXPECT_EQ(boost::filesystem::path("/inputs"), Path::Get(key)) << key;
  }
  // The output group also reaches the system-level log key, which is not one of VoRecon::Path's
  // own keys.
  for (std::string const& key :
       {Path::AcquisitionRootKey(), Path::ArchiveRootKey(), Path::ImagesKey(),
        Path::OutputAppDataKey(), Path::OutputExamDataKey(), Path::OutputRawDataKey(),
        Path::OutputSystemCalibrationKey(), Path::ProcessingLogsKey(), VoSystem::Path::LogKey()})
  {
    EXPECT_EQ(boost::filesystem::path("/outputs"), Path::Get(key)) << key;
  }
  EXPECT_EQ(boost::filesystem::path("/home-marker"), Path::Get(Path::HomeKey()));
  // These keys are only required to differ from both group values, because their own defaults are
  // not fixed by this test.
  for (std::string const& key : {Path::AppRootKey(), Path::InputTestDataRootKey(),
                                 Path::OutputTestDataRootKey(), Path::UnitTestDataKey()})
  {
    EXPECT_NE(boost::filesystem::path("/inputs"), Path::Get(key)) << key;
    EXPECT_NE(boost::filesystem::path("/outputs"), Path::Get(key)) << key;
  }
}

// In a process of its own whose command line names the scanner configuration directory.
void ScannerConfigFromCommandLine()
{
  char const* const argv[] = {"test", "--VoRecon.Path.ScannerConfig=/cfg"};
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  // Results are gathered into the exit code because expectations checked in a death-test child are
  // not reported to the parent.
  bool const fromOption = Path::ScannerConfig() == boost::filesystem::path("/cfg");
  Path::ScannerConfig("/data", SetPathOption::NoCheck);
  bool const explicitWins = Path::ScannerConfig() == boost::filesystem::path("/data");
  std::exit(fromOption && explicitWins ? 0 : 1);
}

// Threadsafe style runs the child as a fresh execution of the test binary, so the command line set
// up there starts from an empty option store and cannot leak into other tests.
TEST(ReconPathDeathTest, OptionGivesTheDirectoryUntilSetExplicitly)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Exit code 0 only when the option supplied the directory and a later explicit set replaced it.
  EXPECT_EXIT(ScannerConfigFromCommandLine(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
