// The command line of a test that reads program options: set up the way the program's main
// does, so that the options are read from it.
#pragma once

#include <vector>

#include "System/Utilities/ProgramOptions.h"

namespace VoTest
{

// The arguments after a program name "test".
inline void SetUpCommandLine(std::vector<char const*> arguments)
{
  arguments.insert(arguments.begin(), "test");
  VoSystem::ProgramOptions().SetupCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

}  // namespace VoTest
