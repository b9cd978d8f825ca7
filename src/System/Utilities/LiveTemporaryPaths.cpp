#include "System/Utilities/LiveTemporaryPaths.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace VoSystem
{

namespace
{

struct TemporaryPathRecords
{
  // Timed, so that RemoveAll never waits for a Make that hangs (a creation on a file system
  // that no longer answers).
  std::timed_mutex lock;
  std::map<LiveTemporaryPaths::Key, std::pair<std::string, LiveTemporaryPaths::Remover>> paths;
  LiveTemporaryPaths::Key lastKey = 0;
  bool removed = false;
};

// Never destroyed: RemoveAll may run on a thread of its own while the process exits and its
// static objects go.
TemporaryPathRecords& LiveRecords()
{
  static TemporaryPathRecords* const records = new TemporaryPathRecords();
  return *records;
}

}  // namespace

LiveTemporaryPaths::Key LiveTemporaryPaths::Make(std::string const& path, Remover remover,
                                                 std::function<bool()> const& make)
{
  TemporaryPathRecords& records = LiveRecords();
  std::lock_guard<std::timed_mutex> const guard(records.lock);
  if (records.removed)
  {
    errno = ECANCELED;
    return 0;
  }
  // Recorded first: what can fail for want of memory fails before anything is made.
  Key const key = ++records.lastKey;
  auto const entry = records.paths.emplace(key, std::make_pair(path, remover)).first;
  if (!make())
  {
    int const reason = errno;
    records.paths.erase(entry);
    errno = reason;
    return 0;
  }
  return key;
}

void LiveTemporaryPaths::Forget(Key key)
{
  if (key == 0)
  {
    return;
  }
  TemporaryPathRecords& records = LiveRecords();
  std::lock_guard<std::timed_mutex> const guard(records.lock);
  records.paths.erase(key);
}

bool LiveTemporaryPaths::RemoveAll(std::chrono::milliseconds bound)
{
  TemporaryPathRecords& records = LiveRecords();
  std::unique_lock<std::timed_mutex> guard(records.lock, std::defer_lock);
  if (!guard.try_lock_for(bound))
  {
    return false;
  }
  records.removed = true;
  for (auto entry = records.paths.rbegin(); entry != records.paths.rend(); ++entry)
  {
    entry->second.second(entry->second.first);
  }
  records.paths.clear();
  return true;
}

void LiveTemporaryPaths::RemoveFile(std::string const& path)
{
  ::unlink(path.c_str());
}

}  // namespace VoSystem
