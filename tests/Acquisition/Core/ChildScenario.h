// Scenarios that must run in a process of their own (a file-size limit, a deadlock that must
// not hang the test program): a death test in the "threadsafe" style starts the test program
// again for the statement alone. The parent makes the directory and hands its name to the
// child through the environment, so that the child writes where the parent looks.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include "support/ResourceLimits.h"
#include "support/TempDirectory.h"

namespace VoTest
{

class ChildScenario
{
public:
  // In the parent: a new directory, named in the variable; in the child: the parent's.
  explicit ChildScenario(char const* variable) : myVariable(variable)
  {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char const* const existing = std::getenv(variable);
    if (existing != nullptr)
    {
      myPath = existing;
      return;
    }
    myDirectory.reset(new TempDirectory);
    myPath = myDirectory->Path();
    setenv(variable, myPath.c_str(), 1);
  }

  ~ChildScenario()
  {
    if (myDirectory)
    {
      unsetenv(myVariable);
    }
  }

  ChildScenario(ChildScenario const&) = delete;
  ChildScenario& operator=(ChildScenario const&) = delete;

  boost::filesystem::path const& Path() const { return myPath; }

  // In the child: sets the command line up, limits the time (a hang ends with SIGALRM) and,
  // when fileSizeLimit is not 0, the size of every file the process writes (SIGXFSZ is
  // ignored, so that a write past the limit fails with EFBIG instead of ending the process).
  // Runs the scenario; ends with 0, or with 1 and the error on standard error.
  [[noreturn]] static void Run(std::function<void()> const& scenario, unsigned int seconds,
                               rlim_t fileSizeLimit = 0)
  {
    RunInChild("childscenario", {},
               [&]()
               {
                 alarm(seconds);
                 if (fileSizeLimit != 0)
                 {
                   LimitFileSize(fileSizeLimit);
                 }
                 scenario();
               });
  }

private:
  char const* myVariable;
  std::unique_ptr<TempDirectory> myDirectory;
  boost::filesystem::path myPath;
};

}  // namespace VoTest
