// Scenarios that need a process of their own, because the program options and the switch
// sets are read once per process: each runs in the child of a death test in the "threadsafe"
// style, which starts the test program anew, with its own command line, and shares a
// temporary directory with the parent, which checks the files left there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "support/TempDirectory.h"

namespace VoTest
{

class ChildScenarioTest : public ::testing::Test
{
protected:
  // The program name that the child's command line starts with, and the environment variable
  // through which the child finds the parent's directory.
  ChildScenarioTest(char const* program, char const* directoryVariable);

  // Selects the "threadsafe" death-test style; the parent makes the directory, the child
  // (which runs this again) finds it.
  void SetUp() override;
  void TearDown() override;

  // In the child: sets the command line up (the program name, then the arguments), runs the
  // scenario and ends the process with 0, or with 1 and the error on standard error.
  [[noreturn]] void Child(std::vector<std::string> const& arguments,
                          std::function<void()> const& scenario) const;

  // The option that points the system's temporary directory at the shared directory.
  std::string TmpOption() const;

  boost::filesystem::path const& Tmp() const { return myTmp; }

private:
  char const* myProgram;
  char const* myDirectoryVariable;
  std::unique_ptr<TempDirectory> myOwner;
  boost::filesystem::path myTmp;
};

}  // namespace VoTest
