// The framework's path keys and the static front end of the path registry.

#include "System/Utilities/Path.h"

#include <atomic>
#include <mutex>

#include "System/Utilities/ProgramOptions.h"

namespace VoSystem
{

Path::~Path() = default;

void Path::BaseSet(const std::string& key, const boost::filesystem::path& directory,
                   SetPathOption option)
{
  // The registry expands environment references in the directory and marks the key explicit, so
  // later option reloads and RestorePaths leave it alone.
  PathRegistry::Instance().Set(key, directory, option);
}

const boost::filesystem::path& Path::BaseGet(const std::string& key)
{
  return PathRegistry::Instance().Get(key);
}

void Path::LoadPaths(const ProgramOptions& options, const std::vector<std::string>& keys)
{
  PathRegistry::Instance().LoadPaths(options, keys);
}

void Path::InitialzePaths()
{
  // Double-checked once-only setup: the acquire load lets every later call skip the mutex once the
  // release store below has published the registered keys.
  static std::atomic<bool> done(false);
  if (done.load(std::memory_order_acquire))
  {
    return;
  }
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // A second thread that waited on the lock sees the flag already set here and does not register
  // the keys again.
  if (!done.load(std::memory_order_relaxed))
  {
    const ProgramOptions options;
    // Each key starts at the initial working directory and is then overridden by an option of the
    // same name, if the store has one.
    LoadPaths(options, {TmpKey(), LogKey(), UnitTestDataKey()});
    done.store(true, std::memory_order_release);
  }
}

void Path::PrintAllPaths()
{
  InitialzePaths();
  // An empty prefix matches every key, so this prints all registered paths, the reconstruction's
  // too.
  PathRegistry::Instance().PrintPaths("");
}

void Path::PrintPaths()
{
  InitialzePaths();
  PathRegistry::Instance().PrintPaths("VoSystem.Path.");
}

void Path::RestorePaths(const std::string& prefix)
{
  InitialzePaths();
  PathRegistry::Instance().RestorePaths(prefix);
}

const std::string& Path::TmpKey()
{
  static const std::string key("VoSystem.Path.Tmp");
  return key;
}

const std::string& Path::LogKey()
{
  static const std::string key("VoSystem.Path.Log");
  return key;
}

const std::string& Path::UnitTestDataKey()
{
  static const std::string key("VoSystem.Path.UnitTestData");
  return key;
}

}  // namespace VoSystem
