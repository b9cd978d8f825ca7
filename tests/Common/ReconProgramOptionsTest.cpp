// The reconstruction's option handle: the option files it registers and their precedence.
#include <cstdlib>
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>
#include <gtest/gtest.h>

#include "Common/ProgramOptions.h"
#include "System/Utilities/OptionsTestSupport.h"

namespace
{

using VoSystemTest::ScopedEnvironment;

TEST(ReconProgramOptionsTest, DefaultFilesFollowTopDir)
{
  {
    ScopedEnvironment const unset("TOPDIR", boost::none);
    EXPECT_EQ("/vobs/recon/Quorvanta/Config/Quorvanta.voopts",
              VoRecon::ProgramOptions::DefaultOptionsFile().string());
    EXPECT_EQ("/vobs/recon/Quorvanta/Config/QuorvantaLinuxSim.voopts",
              VoRecon::ProgramOptions::DefaultPlatformOptionsFile().string());
  }
  {
    ScopedEnvironment const empty("TOPDIR", std::string());
    EXPECT_EQ("/vobs/recon/Quorvanta/Config/Quorvanta.voopts",
              VoRecon::ProgramOptions::DefaultOptionsFile().string());
  }
  {
    ScopedEnvironment const set("TOPDIR", std::string("/opt/x"));
    EXPECT_EQ("/opt/x/recon/Quorvanta/Config/Quorvanta.voopts",
              VoRecon::ProgramOptions::DefaultOptionsFile().string());
    EXPECT_EQ("/opt/x/recon/Quorvanta/Config/QuorvantaLinuxSim.voopts",
              VoRecon::ProgramOptions::DefaultPlatformOptionsFile().string());
  }
}

void Declare(char const* key)
{
  namespace po = boost::program_options;
  po::options_description group;
  group.add_options()(key, po::value<std::string>(), "test key");
  VoSystem::ProgramOptions().AddOptions(group);
}

// A reconstruction option file under TOPDIR gives values, the command line overrides them,
// and many handles register the file once. 0 on success, another number names the failed
// check.
int CheckReconFileUnderTopDir()
{
  VoSystemTest::TemporaryDirectory const top;
  boost::filesystem::path const config = top.Path() / "recon/Quorvanta/Config";
  boost::filesystem::create_directories(config);
  VoSystemTest::WriteText(config / "Quorvanta.voopts",
                          "VoRecon.TestFromFile=file\nVoRecon.TestOverridden=file\n");
  ::setenv("TOPDIR", top.Path().string().c_str(), 1);

  // Before the command line is set up, a handle cannot be made.
  bool refused = false;
  try
  {
    VoRecon::ProgramOptions const early;
  }
  catch (...)
  {
    refused = true;
  }
  if (!refused)
  {
    return 1;
  }

  char const* const argv[] = {"test", "--VoRecon.TestOverridden=command"};
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  Declare("VoRecon.TestFromFile");
  Declare("VoRecon.TestOverridden");
  for (int i = 0; i < 100; ++i)
  {
    VoRecon::ProgramOptions const handle;
  }
  VoRecon::ProgramOptions const options;
  if (options.Get<std::string>("VoRecon.TestFromFile").value_or("") != "file")
  {
    return 2;
  }
  if (options.Get<std::string>("VoRecon.TestOverridden").value_or("") != "command")
  {
    return 3;
  }
  // The platform file does not exist: only the options file is registered.
  if (options.Impl().ConfigFiles()[VoSystem::ProgramOptionsImpl::Recon].size() != 1)
  {
    return 4;
  }
  return 0;
}

// In a process of its own, so that the option store starts fresh; the temporary directory
// is gone before the process exits.
void ReconFileUnderTopDir()
{
  std::exit(CheckReconFileUnderTopDir());
}

TEST(ReconProgramOptionsDeathTest, ReconOptionFileIsRegisteredOnce)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(ReconFileUnderTopDir(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
