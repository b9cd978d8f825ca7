// The command line of a benchmark that needs the option store: the program's name and a fresh,
// empty temporary directory, removed at exit, so that no switch file is found and every debug
// snapshot is off, as in a run of the program. And the trace kept off the console, so that a
// benchmark's output holds its results only.
#pragma once

#include "System/Trace/TraceFilters.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/ProgramOptions.h"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace VoBench
{

// No trace entry reaches the console from now on (entries are still recorded): the threshold
// of the shared thresholds, which every buffer uses while no trace configuration is loaded, is
// set one above the most severe level. Call it before anything traces, the option store's
// search for its files included.
inline void QuietTrace()
{
  boost::shared_ptr<VoSystem::TraceFilters> const& filters =
      VoSystem::TraceFilters::DefaultTraceFilters();
  VoSystem::TraceLevel const never =
      static_cast<VoSystem::TraceLevel>(static_cast<int>(VoSystem::HighestTraceLevel) + 1);
  filters->SetLevels(filters->IncludeLevel(), never, filters->CriticalLevel(),
                     filters->ErrorLevel());
}

// A fresh directory under the temporary directory (TMPDIR), named from the prefix and six random
// characters, removed with everything in it when the process exits.
inline boost::filesystem::path TemporaryDirectoryRemovedAtExit(char const* prefix)
{
  // Never destroyed: the handler that removes the directories runs at exit.
  static std::vector<std::string>* const made = []
  {
    std::atexit(
        []
        {
          for (std::string const& directory : *made)
          {
            boost::system::error_code ignored;
            boost::filesystem::remove_all(directory, ignored);
          }
        });
    return new std::vector<std::string>();
  }();
  std::string pattern =
      (boost::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(&pattern[0]) == nullptr)
  {
    throw std::runtime_error("cannot make a temporary directory in " +
                             boost::filesystem::temp_directory_path().string());
  }
  made->push_back(pattern);
  return pattern;
}

// Once per process: later calls change nothing. The directory is named from the prefix and
// six random characters. The trace is quieted first.
inline void SetUpCommandLineWithEmptyTmp(char const* program, char const* directoryPrefix)
{
  static bool const done = [&]
  {
    QuietTrace();
    static std::string const tmpOption =
        "--VoSystem.Path.Tmp=" + TemporaryDirectoryRemovedAtExit(directoryPrefix).string();
    char const* const argv[] = {program, tmpOption.c_str()};
    VoSystem::ProgramOptions().SetupCommandLine(2, argv);
    return true;
  }();
  (void)done;
}

}  // namespace VoBench
