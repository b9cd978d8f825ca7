#pragma once
// Helpers of the option-store and path tests: a temporary directory that removes itself, an
// environment variable set for one scope, and small file writers.

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <boost/chrono/duration.hpp>

#include "support/RegisteredOptions.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "System/Trace/TracePrinter.h"
#include "System/Utilities/ProgramOptions.h"

namespace VoSystemTest
{

using TemporaryDirectory = VoTest::TempDirectory;

// Sets (or, with boost::none, unsets) a variable and restores the former state.
class ScopedEnvironment
{
public:
  ScopedEnvironment(const std::string& name, const boost::optional<std::string>& value)
      : myName(name)
  {
    if (const char* former = std::getenv(name.c_str()))
    {
      former_ = std::string(former);
    }
    Apply(value);
  }
  ~ScopedEnvironment() { Apply(former_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  void Apply(const boost::optional<std::string>& value)
  {
    if (value)
    {
      ::setenv(myName.c_str(), value->c_str(), 1);
    }
    else
    {
      ::unsetenv(myName.c_str());
    }
  }

  std::string myName;
  boost::optional<std::string> former_;
};

// Lets the trace printer finish what is queued, so that a test capturing standard output
// sees only its own text.
inline void DrainTracePrinter()
{
  VoSystem::TracePrinter::Instance()->Drain(VoTest::LastGuardTime());
}

inline void WriteText(const boost::filesystem::path& file, const std::string& text)
{
  VoTest::WriteFile(file, text);
}

inline std::string ReadText(const boost::filesystem::path& file)
{
  return VoTest::ReadFile(file);
}

// Rewrites a file and gives it a last-write time of its own, so that a change check sees
// the change without waiting for the clock's next second.
inline void RewriteText(const boost::filesystem::path& file, const std::string& text,
                        std::time_t writeTime)
{
  WriteText(file, text);
  boost::filesystem::last_write_time(file, writeTime);
}

// An option file of the process-wide store (priority Application) for one scope.
using ScopedOptionFile = VoTest::RegisteredOptions;

}  // namespace VoSystemTest
