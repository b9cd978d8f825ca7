#include "support/TempDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include <unistd.h>

#include <map>
#include <mutex>

namespace VoTest
{

namespace
{
// The directories alive in this process image, with the process that made each: a child forked
// from a test inherits its parent's entries and must leave them alone.
struct LiveDirectories
{
  std::mutex mutex;
  std::map<std::string, pid_t> owners;
};

// Never destroyed: a directory object with static storage may go after the registry would.
LiveDirectories& Live()
{
  static LiveDirectories* const live = new LiveDirectories;
  return *live;
}
}  // namespace

TempDirectory::TempDirectory(std::string const& prefix)
{
  // mkdtemp, not a generated name and create_directories: the name is claimed atomically, so
  // tests running in parallel never share a directory.
  std::string pattern = (boost::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(&pattern[0]) == nullptr)
  {
    throw std::runtime_error("cannot make a temporary directory " + pattern + ": " +
                             std::strerror(errno));
  }
  myPath = pattern;
  LiveDirectories& live = Live();
  std::lock_guard<std::mutex> const lock(live.mutex);
  live.owners[pattern] = ::getpid();
}

TempDirectory::~TempDirectory()
{
  {
    LiveDirectories& live = Live();
    std::lock_guard<std::mutex> const lock(live.mutex);
    live.owners.erase(myPath.string());
  }
  boost::system::error_code ignored;
  boost::filesystem::remove_all(myPath, ignored);
}

void RemoveThisProcessesTempDirectories()
{
  LiveDirectories& live = Live();
  std::lock_guard<std::mutex> const lock(live.mutex);
  pid_t const self = ::getpid();
  for (auto entry = live.owners.begin(); entry != live.owners.end();)
  {
    if (entry->second == self)
    {
      boost::system::error_code ignored;
      boost::filesystem::remove_all(entry->first, ignored);
      entry = live.owners.erase(entry);
    }
    else
    {
      ++entry;
    }
  }
}

}  // namespace VoTest
