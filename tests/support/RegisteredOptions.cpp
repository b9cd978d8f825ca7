/*
 * Writes the given lines to options.voopts inside a temporary directory the object owns, registers
 * that file with the process-wide option store, and unregisters it on destruction; myPath depends
 * on myDirectory being constructed first.
 */
#include "support/RegisteredOptions.h"

#include "System/Utilities/ProgramOptions.h"
#include "support/TestFiles.h"

namespace VoTest
{

RegisteredOptions::RegisteredOptions(std::string const& lines)
    : myPath(myDirectory.Path() / "options.voopts")
{
  WriteFile(myPath, lines);
  VoSystem::ProgramOptions().Impl().AddConfigFile(myPath,
                                                  VoSystem::ProgramOptionsImpl::Application);
}

RegisteredOptions::~RegisteredOptions()
{
  VoSystem::ProgramOptions().Impl().RemoveConfigFile(myPath);
}

}  // namespace VoTest
