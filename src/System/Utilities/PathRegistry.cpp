// The path registry: path keys to directories.

#include "System/Utilities/PathRegistry.h"

#include <atomic>
#include <iostream>

#include <boost/filesystem/operations.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/EnvironmentReferences.h"
#include "System/Utilities/ProgramOptions.h"

namespace fs = boost::filesystem;
namespace po = boost::program_options;

namespace VoSystem
{

namespace
{

// An empty prefix matches any text; a prefix longer than the text never matches, because the
// compared part is shorter than the prefix.
bool StartsWith(const std::string& text, const std::string& prefix)
{
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Recorded while static objects are made, before anything can change the working directory.
const bool initialDirectoryRecorded = !PathRegistry::InitialDirectory().empty();

}  // namespace

PathRegistry& PathRegistry::Instance()
{
  // Both statics are shared by every call; CreateSingletonOnce gets the factory that builds the
  // one registry the handle then keeps alive.
  static boost::shared_ptr<PathRegistry> inst_handle;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  return *CreateSingletonOnce(inst_handle, inst_hint,
                              [] { return boost::shared_ptr<PathRegistry>(new PathRegistry); });
}

// Starts uninitialized, so the first Set or Get tries to read the option store.
PathRegistry::PathRegistry() : myInitialized(false)
{
  (void)initialDirectoryRecorded;
}

const fs::path& PathRegistry::InitialDirectory()
{
  // Captured at the first call and never updated, so a later change of the working directory does
  // not move default paths.
  static const fs::path directory = fs::initial_path();
  return directory;
}

void PathRegistry::LoadPaths(const ProgramOptions& options, const std::vector<std::string>& keys)
{
  // Each key becomes a string option and an entry with source Default; registering a key again
  // resets it to Default at the initial directory, even after an explicit Set.
  po::options_description group(po::options_description::m_default_line_length,
                                po::options_description::m_default_line_length / 2);
  for (const std::string& key : keys)
  {
    group.add_options()(key.c_str(), po::value<std::string>(), "Path");
    myPaths[key] = Entry(PathSource::Default, InitialDirectory());
  }
  options.AddOptions(group);
  // Rereads every key that is not explicit, so the new keys pick up option values right away.
  LoadConfig(options, "");
}

void PathRegistry::Set(const std::string& key, const fs::path& directory, SetPathOption option)
{
  Initialize();
  std::string text = directory.string();
  // Expansion comes before the existence check, so the check, the created directory and the stored
  // entry all use the expanded path.
  FillEnvironmentVariables(text, "./");
  const fs::path expanded(text);

  if (!fs::exists(fs::status(expanded)))
  {
    if (option == SetPathOption::MustExist)
    {
      throw CommonExceptionBaseT<DefaultExceptionInfo>(
          VO_CODE_LOCATION, "Failed to set path %s to %s, directory does not exist.", key.c_str(),
          expanded.string().c_str(), false);
    }
    // With NoCheck, or any other option value, a missing directory is stored unchecked.
    if (option == SetPathOption::CreateIfMissing)
    {
      fs::create_directories(expanded);
    }
  }
  // Explicit entries are skipped by LoadNamedPaths, so no later option reload overwrites them.
  myPaths[key] = Entry(PathSource::Explicit, expanded);
}

const fs::path& PathRegistry::Get(const std::string& key)
{
  Initialize();
  const auto found = myPaths.find(key);
  // An unknown key yields the initial directory; the returned reference stays valid while the
  // key's entry exists, as map elements do not move.
  return found != myPaths.end() ? found->second.second : InitialDirectory();
}

const PathRegistry::Entry* PathRegistry::Find(const std::string& key) const
{
  const auto found = myPaths.find(key);
  return found != myPaths.end() ? &found->second : nullptr;
}

void PathRegistry::RestorePaths(const std::string& prefix)
{
  // Only keys under the prefix that are not explicit are reread; a key with no option value keeps
  // its current directory.
  const ProgramOptions options;
  LoadConfig(options, prefix);
}

void PathRegistry::PrintPaths(const std::string& prefix) const
{
  for (const auto& path : myPaths)
  {
    if (StartsWith(path.first, prefix))
    {
      // The stream form of a path: quoted, with '"' and '&' escaped by '&'.
      std::cout << path.first << " = " << path.second.second << std::endl;
    }
  }
}

void PathRegistry::Initialize()
{
  if (myInitialized)
  {
    return;
  }
  const ProgramOptions options;
  // Until the store is Ready the flag stays false, so every Set and Get retries; calls made before
  // that see the default directories.
  if (options.Ready())
  {
    LoadConfig(options, "");
    myInitialized = true;
  }
}

void PathRegistry::LoadConfig(const ProgramOptions& options, const std::string& prefix)
{
  if (options.Ready())
  {
    LoadNamedPaths(options, prefix);
  }
}

void PathRegistry::LoadNamedPaths(const ProgramOptions& options, const std::string& prefix)
{
  for (auto& path : myPaths)
  {
    if (StartsWith(path.first, prefix) && path.second.first != PathSource::Explicit)
    {
      UpdatePath(options, path.first, path.second);
    }
  }
}

void PathRegistry::UpdatePath(const ProgramOptions& options, const std::string& key,
                              Entry& entry) const
{
  if (!options.Ready())
  {
    return;
  }
  std::string value;
  bool found = false;
  {
    // The read happens under the store's recursive lock, which the same thread may already hold.
    boost::recursive_mutex::scoped_lock lock(options.Impl().Lock());
    found = options.Get<std::string>(key, value);
  }
  // When the option is absent the entry keeps its source and directory, so a Default key stays at
  // the initial directory.
  if (found)
  {
    FillEnvironmentVariables(value, "./");
    entry.first = PathSource::Option;
    entry.second = value;
  }
}

}  // namespace VoSystem
