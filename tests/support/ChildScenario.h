// The children of tests: scenarios that need a process of their own, because the program
// options and the switch sets are read once per process, or because the process is limited (an
// address space, a file size). Each runs as the statement of a death test in the
// "threadsafe" style, which starts the test program anew for it. A directory made by the parent
// is handed to the child through an environment variable, so that the child writes where the
// parent looks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "support/TempDirectory.h"

namespace VoTest
{

// In the child: sets the command line up (a program name, then the arguments; unless
// PrepareChildProcess did), runs the scenario and ends the process with 0, or with 1 and
// "error: " and the exception's message on standard error.
[[noreturn]] void RunInChild(char const* program, std::vector<std::string> const& arguments,
                             std::function<void()> const& scenario);
// The same with the program name "limitedchild".
[[noreturn]] void RunInChild(std::vector<std::string> const& arguments,
                             std::function<void()> const& scenario);

// Sets the command line up with the program name alone when nothing has set it up yet: a
// death-test child starts without one, and a test whose set-up reads options before the
// child's statement runs calls this first.
void PrepareChildProcess();

// The directory that a parent and its child share, and the "threadsafe" death-test style.
class ChildScenario
{
public:
  // In the parent: a new directory, named in the variable; in the child: the parent's.
  explicit ChildScenario(char const* variable);
  // In the parent: the variable unset and the directory removed.
  ~ChildScenario();
  ChildScenario(ChildScenario const&) = delete;
  ChildScenario& operator=(ChildScenario const&) = delete;

  boost::filesystem::path const& Path() const { return myPath; }

  // In the child: sets the command line up, ends a hang (SIGALRM at the last guard) and,
  // when fileSizeLimit is not 0, limits the size of every file the process writes (SIGXFSZ
  // is ignored, so that a write past the limit fails with EFBIG instead of ending the
  // process). Runs the scenario; ends with 0, or with 1 and the error on standard error.
  [[noreturn]] static void Run(std::function<void()> const& scenario,
                               std::uint64_t fileSizeLimit = 0);

private:
  char const* myVariable;
  std::unique_ptr<TempDirectory> myDirectory;  // the parent's only
  boost::filesystem::path myPath;
};

// A fixture whose tests run scenarios in children that share the fixture's directory as the
// system's temporary directory.
class ChildScenarioTest : public ::testing::Test
{
protected:
  // The program name that the child's command line starts with, and the environment variable
  // through which the child finds the parent's directory.
  ChildScenarioTest(char const* program, char const* directoryVariable);

  // The parent makes the directory, the child (which runs this again) finds it.
  void SetUp() override;
  void TearDown() override;

  // In the child: sets the command line up (the program name, then the arguments), runs the
  // scenario and ends the process with 0, or with 1 and the error on standard error.
  [[noreturn]] void Child(std::vector<std::string> const& arguments,
                          std::function<void()> const& scenario) const;

  // The option that points the system's temporary directory at the shared directory.
  std::string TmpOption() const;

  boost::filesystem::path const& Tmp() const { return myScenario->Path(); }

private:
  char const* myProgram;
  char const* myDirectoryVariable;
  std::unique_ptr<ChildScenario> myScenario;
};

}  // namespace VoTest
