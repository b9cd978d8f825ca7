// The command line of a benchmark that needs the option store: the program's name and a fresh,
// empty temporary directory, removed at exit, so that no switch file is found and every debug
// snapshot is off, as in a run of the program.
#pragma once

#include "System/Utilities/ProgramOptions.h"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace VoBench
{

// Once per process: later calls change nothing. The directory is named from the prefix and
// six random characters.
inline void SetUpCommandLineWithEmptyTmp(char const* program, char const* directoryPrefix)
{
  static bool const done = [&]
  {
    std::string pattern =
        (boost::filesystem::temp_directory_path() / (std::string(directoryPrefix) + "-XXXXXX"))
            .string();
    if (mkdtemp(&pattern[0]) == nullptr)
    {
      throw std::runtime_error("cannot make a temporary directory");
    }
    static std::string const tmpOption = "--VoSystem.Path.Tmp=" + pattern;
    char const* const argv[] = {program, tmpOption.c_str()};
    VoSystem::ProgramOptions().SetupCommandLine(2, argv);
    std::atexit(
        []
        {
          boost::system::error_code ignored;
          boost::filesystem::remove_all(tmpOption.substr(tmpOption.find('=') + 1), ignored);
        });
    return true;
  }();
  (void)done;
}

}  // namespace VoBench
