/*
 * Runs test scenarios as death-test children and shares a directory between parent and child. The
 * parent's ChildScenario makes a temporary directory and names it in an environment variable. The
 * child, started anew by the threadsafe death-test style, inherits the variable and takes that
 * path instead of making its own. RunInChild then sets up the command line, runs the scenario and
 * ends the process itself.
 */
#include "support/ChildScenario.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <unistd.h>

#include "System/Utilities/ProgramOptions.h"
#include "support/ResourceLimits.h"
#include "support/TempDirectory.h"
#include "support/Waiting.h"

namespace VoTest
{

void RunInChild(std::vector<std::string> const& arguments, std::function<void()> const& scenario)
{
  RunInChild("limitedchild", arguments, scenario);
}

void RunInChild(char const* program, std::vector<std::string> const& arguments,
                std::function<void()> const& scenario)
{
  try
  {
    std::vector<char const*> argv{program};
    for (std::string const& argument : arguments)
    {
      argv.push_back(argument.c_str());
    }
    VoSystem::ProgramOptions().SetupCommandLine(static_cast<int>(argv.size()), argv.data());
    scenario();
  }
  catch (std::exception const& error)
  {
    std::fprintf(stderr, "error: %s\n", error.what());
    std::fflush(stderr);
    // std::_Exit runs no static destructors or atexit handlers, so output is flushed and the
    // temporary directories are removed by hand first.
    RemoveThisProcessesTempDirectories();
    std::_Exit(1);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  RemoveThisProcessesTempDirectories();
  std::_Exit(0);
}

void PrepareChildProcess()
{
  VoSystem::ProgramOptions const options;
  if (!options.Ready())
  {
    char const* const argv[] = {"limitedchild"};
    options.SetupCommandLine(1, argv);
  }
}

ChildScenario::ChildScenario(char const* variable) : myVariable(variable)
{
  // Set in parent and child alike, before any death test of the fixture starts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char const* const existing = std::getenv(variable);
  if (existing != nullptr)
  {
    myPath = existing;
    return;
  }
  // Only the parent gets here. The variable, overwritten if it was set, is inherited by the child,
  // which then takes the branch above.
  myDirectory.reset(new TempDirectory);
  myPath = myDirectory->Path();
  setenv(variable, myPath.c_str(), 1);
}

ChildScenario::~ChildScenario()
{
  if (myDirectory)
  {
    // Only the parent unsets the variable; the child's environment ends with its process.
    unsetenv(myVariable);
  }
}

void ChildScenario::Run(std::function<void()> const& scenario, std::uint64_t fileSizeLimit)
{
  RunInChild("childscenario", {},
             [&]()
             {
               // SIGALRM ends the process by default, so a scenario that hangs ends at the last
               // guard.
               alarm(LastGuardSeconds);
               if (fileSizeLimit != 0)
               {
                 LimitFileSize(fileSizeLimit);
               }
               scenario();
             });
}

ChildScenarioTest::ChildScenarioTest(char const* program, char const* directoryVariable)
    : myProgram(program), myDirectoryVariable(directoryVariable)
{
}

void ChildScenarioTest::SetUp()
{
  myScenario.reset(new ChildScenario(myDirectoryVariable));
}

void ChildScenarioTest::TearDown()
{
  myScenario.reset();
}

void ChildScenarioTest::Child(std::vector<std::string> const& arguments,
                              std::function<void()> const& scenario) const
{
  RunInChild(myProgram, arguments, scenario);
}

std::string ChildScenarioTest::TmpOption() const
{
  return "--VoSystem.Path.Tmp=" + myScenario->Path().string();
}

}  // namespace VoTest
