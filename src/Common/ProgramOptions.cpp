/*
 * Each constructor builds the base option handle, then runs InitializeConfigFile through the
 * process-wide once-flag. The first handle made in a process therefore declares the two file
 * options and registers the files they name at Recon priority. File locations come from the TOPDIR
 * environment variable, with a fixed root as fallback. OptionValue reads a value under the store's
 * lock and releases it before the caller registers the file.
 */
#include "Common/ProgramOptions.h"

#include <string>

#include <boost/optional.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "System/Utilities/SystemInfo.h"

namespace VoRecon
{

ProgramOptions::OnceFlag ProgramOptions::OnceInitFlag;

namespace
{

char const* const OptionsKey = "VoRecon.QuorvantaOptions";
char const* const PlatformOptionsKey = "VoRecon.QuorvantaPlatformOptions";

std::string ConfigDirectory()
{
  // With TOPDIR set to /work the directory is /work/recon/Quorvanta/Config/, and
  // DefaultOptionsFile gives /work/recon/Quorvanta/Config/Quorvanta.voopts.
  std::string root = VoSystem::SystemInfo::GetEnvVariable("TOPDIR").first;
  if (root.empty())
  {
    root = "/vobs";
  }
  return root + "/recon/Quorvanta/Config/";
}

// The option's value when the store has one, read under one hold of the store's lock.
boost::optional<std::string> OptionValue(VoSystem::ProgramOptions const& options,
                                         std::string const& key)
{
  boost::recursive_mutex::scoped_lock lock(options.Impl().Lock());
  // An absent key yields none, and the caller then skips that file instead of registering an empty
  // name.
  if (!options.Impl().Has(key))
  {
    return boost::none;
  }
  return options.Impl().Get<std::string>(key);
}

}  // namespace

ProgramOptions::ProgramOptions() : VoSystem::ProgramOptions()
{
  // Runs after the base constructor has finished; an exception from the initialisation leaves the
  // flag clear, so the next handle retries.
  OnceInitFlag.Run(&ProgramOptions::InitializeConfigFile);
}

ProgramOptions::ProgramOptions(boost::program_options::options_description const& group)
    : VoSystem::ProgramOptions(group)
{
  OnceInitFlag.Run(&ProgramOptions::InitializeConfigFile);
}

ProgramOptions::ProgramOptions(boost::filesystem::path const& file,
                               VoSystem::ProgramOptionsImpl::Priorities priority)
    : VoSystem::ProgramOptions(file, priority)
{
  OnceInitFlag.Run(&ProgramOptions::InitializeConfigFile);
}

ProgramOptions::~ProgramOptions() = default;

void ProgramOptions::AddApplicationConfigFile(boost::filesystem::path const& file) const
{
  Impl().AddConfigFile(file, VoSystem::ProgramOptionsImpl::Application);
}

void ProgramOptions::AddApplicationConfigFile(
    boost::filesystem::path const& file,
    boost::program_options::options_description const& group) const
{
  Impl().AddConfigFile(file, group, VoSystem::ProgramOptionsImpl::Application);
}

boost::filesystem::path ProgramOptions::DefaultOptionsFile()
{
  return ConfigDirectory() + "Quorvanta" + ".voopts";
}

boost::filesystem::path ProgramOptions::DefaultPlatformOptionsFile()
{
  return ConfigDirectory() + "Quorvanta" + "LinuxSim" + ".voopts";
}

void ProgramOptions::InitializeConfigFile()
{
  namespace po = boost::program_options;
  po::options_description group;
  group.add_options()(OptionsKey,
                      po::value<std::string>()->default_value(DefaultOptionsFile().string()),
                      "Specify the name of the Quorvanta configuration file")(
      PlatformOptionsKey,
      po::value<std::string>()->default_value(DefaultPlatformOptionsFile().string()),
      "Specify the name of the platform-specific (ex. Windows, Linux, Mac) Quorvanta "
      "configuration file.");

  // A base-class handle, not this class: constructing VoRecon::ProgramOptions here would re-enter
  // OnceInitFlag.Run while its non-recursive mutex is held.
  VoSystem::ProgramOptions options;
  options.AddOptions(group);
  // The file is registered after the lock is released: registering reads the file.
  for (char const* key : {OptionsKey, PlatformOptionsKey})
  {
    boost::optional<std::string> const file = OptionValue(options, key);
    if (file)
    {
      options.Impl().AddConfigFile(*file, VoSystem::ProgramOptionsImpl::Recon);
    }
  }
}

}  // namespace VoRecon
