#include "support/ChildScenario.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "System/Utilities/ProgramOptions.h"

namespace VoTest
{

ChildScenarioTest::ChildScenarioTest(char const* program, char const* directoryVariable)
    : myProgram(program), myDirectoryVariable(directoryVariable)
{
}

void ChildScenarioTest::SetUp()
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char const* existing = std::getenv(myDirectoryVariable);
  if (existing != nullptr)
  {
    myTmp = existing;
    return;
  }
  myOwner.reset(new TempDirectory);
  myTmp = myOwner->Path();
  setenv(myDirectoryVariable, myTmp.c_str(), 1);
}

void ChildScenarioTest::TearDown()
{
  unsetenv(myDirectoryVariable);
}

void ChildScenarioTest::Child(std::vector<std::string> const& arguments,
                              std::function<void()> const& scenario) const
{
  try
  {
    std::vector<char const*> argv{myProgram};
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
    std::_Exit(1);
  }
  std::_Exit(0);
}

std::string ChildScenarioTest::TmpOption() const
{
  return "--VoSystem.Path.Tmp=" + myTmp.string();
}

}  // namespace VoTest
