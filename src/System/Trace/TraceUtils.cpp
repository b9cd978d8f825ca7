/*
 * Works out which address ranges of the process hold read-only, file-backed memory of shared
 * libraries or the program's own file. It does this by parsing "/proc/self/status" and
 * "/proc/self/maps" once, on the first query. IsPersistent checks a text's address against that
 * table, and FilterString strips line-breaking characters from strings. The table is loaded behind
 * a mutex and published through an acquire/release flag, and it is never reloaded.
 */
#include "System/Trace/TraceUtils.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "System/Threading/Singleton.h"

namespace VoSystem
{
namespace TraceDetails
{

TraceUtils::TraceUtils() : myLoaded(false), myMutex(), myBlocks() {}

boost::shared_ptr<TraceUtils>& TraceUtils::Instance()
{
  // Never destroyed: entries printed during process exit still ask it.
  static boost::shared_ptr<TraceUtils>& inst_handle = *new boost::shared_ptr<TraceUtils>;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  CreateSingletonOnce(inst_handle, inst_hint,
                      [] { return boost::shared_ptr<TraceUtils>(new TraceUtils); });
  return inst_handle;
}

// Either stream may be null. With no maps stream the table is empty, and with no status stream
// only shared libraries are matched.
TraceUtils::BlockTable TraceUtils::ParseMaps(std::istream* status, std::istream* maps)
{
  std::string processName;
  if (status != nullptr)
  {
    std::string label;
    *status >> label >> processName;
  }

  BlockTable blocks;
  if (maps == nullptr)
  {
    return blocks;
  }
  std::string line;
  while (std::getline(*maps, line))
  {
    if (line.empty())
    {
      continue;
    }
    std::istringstream fields(line);
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    char separator = 0;
    // A line starts "start-end perms offset dev inode path". For "7f00-7f80 r-xp ..." the hex
    // reads give start 0x7f00 and end 0x7f80, and the separator takes the '-'.
    fields >> std::hex >> start >> separator >> end;
    if (!fields)
    {
      continue;
    }
    std::string permissions;
    std::string offset;
    std::string device;
    std::string inode;
    std::string path;
    fields >> permissions >> offset >> device >> inode >> path;

    // Only memory that nothing can change or unmap while the process runs: read-only
    // mappings of a file. Anonymous memory ("[heap]", "[stack]", unnamed blocks) and
    // writable data never count, whatever their names contain.
    bool const readOnly = permissions.size() >= 2 && permissions[1] != 'w';
    bool const fileBacked = !path.empty() && path[0] == '/';
    if (!readOnly || !fileBacked)
    {
      continue;
    }
    std::string name = path;
    std::string::size_type const slash = name.rfind('/');
    if (slash != std::string::npos)
    {
      name = name.substr(slash + 1);
    }
    // A path ending in '/' leaves no name to match.
    if (name.empty())
    {
      continue;
    }
    // An unknown process name matches nothing: only shared libraries count then.
    bool const library = name.find(".so") != std::string::npos;
    bool const program = !processName.empty() && name.find(processName) != std::string::npos;
    if (library || program)
    {
      // InBlocks expects the table to be ordered by start address.
      blocks.insert(LinuxMemoryBlock{start, end});
    }
  }
  return blocks;
}

void TraceUtils::Load() const
{
  // The flag is checked again under the lock, so of two threads that both missed the fast path
  // only one parses the files.
  boost::mutex::scoped_lock lock(myMutex);
  if (myLoaded.load(std::memory_order_acquire))
  {
    return;
  }
  std::ifstream status("/proc/self/status");
  std::ifstream maps("/proc/self/maps");
  // If either file cannot be opened the table is built without it. With no maps file the table is
  // empty and every address counts as not persistent.
  myBlocks = ParseMaps(status.is_open() ? &status : nullptr, maps.is_open() ? &maps : nullptr);
  // The release store makes the finished table visible to threads that see the flag with an
  // acquire load in Blocks.
  myLoaded.store(true, std::memory_order_release);
}

TraceUtils::BlockTable const& TraceUtils::Blocks() const
{
  if (!myLoaded.load(std::memory_order_acquire))
  {
    Load();
  }
  return myBlocks;
}

bool TraceUtils::IsPersistent(char const* address) const
{
  return InBlocks(Blocks(), reinterpret_cast<std::uintptr_t>(address));
}

bool TraceUtils::InBlocks(BlockTable const& blocks, std::uint64_t value)
{
  // upper_bound finds the first block starting after the value, and stepping back gives the last
  // block starting at or before it. With a block [0x1000, 0x2000), 0x1800 is inside, but 0x2000 is
  // not.
  auto found = blocks.upper_bound(LinuxMemoryBlock{value, 0});
  if (found == blocks.begin())
  {
    return false;
  }
  --found;
  return value < found->End;
}

// Filters a copy and leaves the input untouched. Returns true when any character was removed.
bool TraceUtils::FilterString(std::string const& text, std::string& filtered)
{
  filtered = text;
  return FilterString(filtered);
}

bool TraceUtils::FilterString(std::string& text)
{
  std::string::size_type const before = text.size();
  // remove_if moves the kept characters forward and erase cuts off the leftover tail. Only the
  // size change shows whether anything was removed.
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return c == '\n' || c == '\t' || c == '\r'; }),
             text.end());
  return text.size() != before;
}

}  // namespace TraceDetails
}  // namespace VoSystem
