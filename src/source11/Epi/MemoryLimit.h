// A run under a memory limit: `ulimit -v` (RLIMIT_AS, the address space) or `ulimit -d`
// (RLIMIT_DATA, which counts every private writable mapping: thread stacks and the matrix
// library's work buffers among them), as batch schedulers set for a job. A limit too small for
// the run must end it with a message that names the limit, never leave it waiting: the matrix
// library retries a failed allocation of its work buffer forever, so under a finite limit its
// calls run one at a time on the one buffer taken at the start, and the export's threads are as
// many as the room left holds. Nothing changes under no limit.
#pragma once

#include <cstdint>
#include <string>

namespace VoRecon
{
namespace Epi
{

// What the tightest finite limit leaves the process.
struct MemoryRoom
{
  bool limited = false;
  std::uint64_t limit = 0;  // bytes
  std::uint64_t used = 0;   // bytes the process counts against it now
  // "the address-space limit of 536870912 bytes (ulimit -v 524288)"
  std::string name;

  std::uint64_t Left() const { return used < limit ? limit - used : 0; }
};

// The room under the finite limit that leaves the least of it; not limited when neither is
// finite.
MemoryRoom CurrentMemoryRoom();

// At the start of a run, before it starts threads; nothing under no limit. Under a finite
// limit: one allocation arena for all threads (each further one reserves 64 MiB of address
// space), and the matrix library's calls one at a time, the buffer they need taken now. Throws
// the reconstruction exception naming the limit when not even that buffer fits.
void PrepareForMemoryLimit();

// The threads, at most `wanted` (at least 1), whose stacks and work of `jobBytes` each fit the
// room the limit leaves besides a reserve for the rest of the run: `wanted` under no limit; 1 is
// the caller's thread alone. Throws the reconstruction exception naming the limit where not even
// the caller's own work fits.
unsigned int ThreadsWithinMemoryLimit(unsigned int wanted, std::uint64_t jobBytes);

// For a failure for want of memory: ", more than <the limit's name> allows" under a finite
// limit, "" under none.
std::string MemoryLimitNote();

}  // namespace Epi
}  // namespace VoRecon
