// Process-wide persistence test for texts kept by address, and the text filter of printing.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

namespace VoSystem
{
namespace TraceDetails
{

// Tells whether a text lies in memory that lives until the process ends, so that a trace
// entry may keep its address instead of a copy. Only read-only mappings of the program
// file and of shared libraries count: writable or anonymous memory can change or vanish
// before the entry is printed.
class TraceUtils
{
public:
  // One mapped block, [Start, End); ordered by start alone.
  struct LinuxMemoryBlock
  {
    std::uint64_t Start;
    std::uint64_t End;
    bool operator<(LinuxMemoryBlock const& other) const { return Start < other.Start; }
  };
  using BlockTable = std::set<LinuxMemoryBlock>;

  TraceUtils();
  TraceUtils(TraceUtils const&) = delete;
  TraceUtils& operator=(TraceUtils const&) = delete;

  static boost::shared_ptr<TraceUtils>& Instance();

  // True when the address lies in a persistent block. The memory map is read on the
  // first call and never again.
  bool IsPersistent(char const* address) const;

  // The text without newline, tab and carriage-return characters; true when any was removed.
  static bool FilterString(std::string const& text, std::string& filtered);
  static bool FilterString(std::string& text);

  // Builds a block table from the texts of "/proc/self/status" (for the process name)
  // and "/proc/self/maps". Exposed so that the selection rules can be checked with
  // made-up maps.
  static BlockTable ParseMaps(std::istream* status, std::istream* maps);

  // Whether the address lies in one of the blocks (start included, end excluded).
  static bool InBlocks(BlockTable const& blocks, std::uint64_t address);

  // The table, loading it first when needed.
  BlockTable const& Blocks() const;

private:
  void Load() const;

  mutable std::atomic<bool> myLoaded;
  mutable boost::mutex myMutex;
  mutable BlockTable myBlocks;
};

}  // namespace TraceDetails
}  // namespace VoSystem
