// A run under a memory limit: `ulimit -v` (RLIMIT_AS, the address space) or `ulimit -d`
// (RLIMIT_DATA, which counts every private writable mapping: thread stacks and the matrix
// library's work buffers among them), as batch schedulers set for a job. A limit too small for
// the run must end it with a message that names the limit, never leave it waiting: the matrix
// library retries a failed allocation of its work buffer forever, and takes one for each call
// that runs beside another. So a run under a finite limit takes one buffer at its start, all
// its threads allocate from one arena (so that nothing of the size of a check's reserve is
// mapped at an instant that no check knows, and a larger limit never refuses what a smaller one
// completes), and the export runs on as many threads as the room left holds with a buffer
// each; where that is fewer than two, the library's calls run one at a time on the buffers it
// holds already and the threads are as many as the room holds without. Nothing changes under
// no limit. Where the process's use cannot be read (no /proc, as in a container or chroot that
// does not mount it), the room is unknown: the run checks that what it needs least can be
// mapped now, and then runs on one thread with the library's calls one at a time on its first
// buffer.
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
  bool usageKnown = true;   // false where `used` cannot be read (no /proc): the room is unknown
  // "the address-space limit of 536870912 bytes (ulimit -v 524288)"
  std::string name;

  // Meaningful only where the usage is known.
  std::uint64_t Left() const { return used < limit ? limit - used : 0; }
};

// The room under the finite limit that leaves the least of it (where the usage is unknown, the
// smaller limit); not limited when neither is finite.
MemoryRoom CurrentMemoryRoom();

// At the start of a run, before it starts threads: sets the matrix library up
// (VoMath::Lapack::InitialiseThreading), whose first call takes its first buffer. Under a
// finite limit, first checks that the room holds that buffer besides a reserve for the run, and
// throws the reconstruction exception naming the limit where it does not (the library would
// wait for ever for a buffer that cannot be mapped); where the room is unknown, the library's
// calls run one at a time from now on. Under a finite limit all threads allocate from one
// arena from now on.
void PrepareForMemoryLimit();

// The threads for jobs of `jobBytes` each, at most `wanted` (at least 1; 1 is the caller's
// thread alone): `wanted` under no limit; else as many as the room the limit leaves, besides a
// reserve for the rest of the run, holds with a stack, the work and a buffer of the matrix
// library each. Where that is fewer than two (and fewer than `wanted`), from now on the
// library's calls run one at a time, and the threads are as many as the room holds with their
// stacks and work. Where the room is unknown, 1. Call it between the pools of threads, never
// while one runs. Throws the reconstruction exception naming the limit where not even the
// caller's own work fits.
unsigned int ThreadsWithinMemoryLimit(unsigned int wanted, std::uint64_t jobBytes);

// For a failure for want of memory: ", more than <the limit's name> allows" under a finite
// limit, "" under none.
std::string MemoryLimitNote();

}  // namespace Epi
}  // namespace VoRecon
