#include "support/ResourceLimits.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

#include "System/Utilities/ProgramOptions.h"

namespace VoTest
{

void RunInChild(std::vector<std::string> const& arguments, std::function<void()> const& scenario)
{
  RunInChild("limitedchild", arguments, scenario);
}

void RunInChild(char const* program, std::vector<std::string> const& arguments,
                std::function<void()> const& scenario)
{
  try
  {
    std::vector<char const*> argv{program};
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
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

void PrepareChildProcess()
{
  VoSystem::ProgramOptions const options;
  if (!options.Ready())
  {
    char const* const argv[] = {"limitedchild"};
    options.SetupCommandLine(1, argv);
  }
}

void LimitAddressSpace(std::uint64_t headroom)
{
  // The first field of statm: the pages the process maps now.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(statm >> pages))
  {
    throw std::runtime_error("cannot read /proc/self/statm");
  }
  rlim_t const bytes =
      static_cast<rlim_t>(pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + headroom);
  struct rlimit const limit = {bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0)
  {
    throw std::runtime_error("setrlimit(RLIMIT_AS) failed");
  }
}

void LimitFileSize(std::uint64_t bytes)
{
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit const limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
  {
    throw std::runtime_error("setrlimit(RLIMIT_FSIZE) failed");
  }
}

}  // namespace VoTest
