#include "support/ChildScenario.h"

#include <cstdlib>

#include "support/ResourceLimits.h"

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
  RunInChild(myProgram, arguments, scenario);
}

std::string ChildScenarioTest::TmpOption() const
{
  return "--VoSystem.Path.Tmp=" + myTmp.string();
}

}  // namespace VoTest
