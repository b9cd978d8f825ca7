// The reconstruction's option handle: the option files it registers and their precedence.
#include <cstdlib>
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>
#include <gtest/gtest.h>

#include "Common/ProgramOptions.h"
#include "System/Utilities/OptionsTestSupport.h"
#include "support/ExceptionKinds.h"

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

// A handle made too early is refused; then a reconstruction option file under TOPDIR gives
// values, the command line overrides them, and many handles register the file once. 0 on
// success, another number names the failed check.
int CheckReconFileUnderTopDir()
{
  VoSystemTest::TemporaryDirectory const top;
  boost::filesystem::path const config = top.Path() / "recon/Quorvanta/Config";
  boost::filesystem::create_directories(config);
  VoSystemTest::WriteText(config / "Quorvanta.voopts",
                          "VoRecon.TestFromFile=file\nVoRecon.TestOverridden=file\n");
  ::setenv("TOPDIR", top.Path().string().c_str(), 1);

  // Before the command line is set up, a handle cannot be made: the store refuses the lookup
  // with its assertion, and the one-time initialisation is left to the next handle.
  bool refused = false;
  try
  {
    VoRecon::ProgramOptions const early;
  }
  catch (VoTest::AssertException const& error)
  {
    refused = std::string(error.Location().FunctionName()) == "AllOptionsInternal";
  }
  if (!refused)
  {
    return 1;
  }
  if (VoRecon::ProgramOptions::OnceInitFlag.Done())
  {
    return 2;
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
    return 3;
  }
  if (options.Get<std::string>("VoRecon.TestOverridden").value_or("") != "command")
  {
    return 4;
  }
  // The platform file does not exist: only the options file is registered.
  if (options.Impl().ConfigFiles()[VoSystem::ProgramOptionsImpl::Recon].size() != 1)
  {
    return 5;
  }
  if (!VoRecon::ProgramOptions::OnceInitFlag.Done())
  {
    return 6;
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
