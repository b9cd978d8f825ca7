#include "source11/Epi/MemoryLimit.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Common/ReconException.h"
#include "Math/LinearAlgebra/Lapack.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

// What the run needs besides its threads' work once they start: the main thread's own
// allocations, the files it writes, the trace.
constexpr std::uint64_t RunReserveBytes = std::uint64_t(64) << 20;

// The text of a file of /proc ("" when it cannot be read).
std::string ProcessFile(char const* path)
{
  int const descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
  {
    return std::string();
  }
  char text[8192];
  ssize_t length = 0;
  while ((length = ::read(descriptor, text, sizeof(text) - 1)) < 0 && errno == EINTR)
  {
  }
  ::close(descriptor);
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::uint64_t PageBytes()
{
  long const size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

// The decimal number at the start of the text; false where there is none.
bool LeadingNumber(char const* text, std::uint64_t& number)
{
  char* end = nullptr;
  errno = 0;
  unsigned long long const value = std::strtoull(text, &end, 10);
  if (end == text || errno != 0)
  {
    return false;
  }
  number = value;
  return true;
}

// What the address-space limit counts: the whole virtual size. False where it cannot be read.
bool AddressSpaceUsed(std::uint64_t& bytes)
{
  std::string const statm = ProcessFile("/proc/self/statm");
  std::uint64_t pages = 0;
  if (statm.empty() || !LeadingNumber(statm.c_str(), pages))
  {
    return false;
  }
  bytes = pages * PageBytes();
  return true;
}

// What the data limit counts: the private writable mappings and the heap. False where it
// cannot be read.
bool DataUsed(std::uint64_t& bytes)
{
  std::string const status = ProcessFile("/proc/self/status");
  std::size_t const at = status.find("VmData:");
  std::uint64_t kilobytes = 0;
  if (at == std::string::npos || !LeadingNumber(status.c_str() + at + 7, kilobytes))
  {
    return false;
  }
  bytes = kilobytes * 1024;
  return true;
}

MemoryRoom Room(int resource, bool (*used)(std::uint64_t&), char const* kind, char const* option)
{
  MemoryRoom room;
  struct rlimit limit;
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
  {
    return room;
  }
  room.limited = true;
  room.limit = static_cast<std::uint64_t>(limit.rlim_cur);
  room.usageKnown = used(room.used);
  room.name = std::string("the ") + kind + " limit of " + std::to_string(room.limit) +
              " bytes (ulimit " + option + " " + std::to_string(room.limit / 1024) + ")";
  return room;
}

// A new thread's stack, as the system gives it to a thread started without attributes.
std::uint64_t ThreadStackBytes()
{
  std::size_t size = 0;
  pthread_attr_t attributes;
  if (::pthread_getattr_default_np(&attributes) == 0)
  {
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
  }
  // Glibc takes the stack limit for threads, and 8 MiB where that is unlimited.
  return std::max<std::uint64_t>(size, std::uint64_t(8) << 20) + PageBytes();
}

std::string RoomText(MemoryRoom const& room)
{
  return room.name + " leaves this run " + std::to_string(room.Left()) + " bytes";
}

// Whether the process can map `bytes` more now, as both limits count them (private, writable):
// the test of the room where the process's use cannot be read. Nothing stays mapped.
bool MapsNow(std::uint64_t bytes)
{
  void* const block = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED)
  {
    return false;
  }
  ::munmap(block, static_cast<std::size_t>(bytes));
  return true;
}

// Throws the reconstruction exception naming the limit where the room does not hold `bytes`
// (`what` in words) besides the reserve for the run; where the room is unknown, where that much
// cannot be mapped now.
void RequireRoom(MemoryRoom const& room, std::uint64_t bytes, std::string const& what)
{
  std::uint64_t const needed = bytes + RunReserveBytes;
  if (room.usageKnown ? room.Left() >= needed : MapsNow(needed))
  {
    return;
  }
  std::string const roomText =
      room.usageKnown ? RoomText(room)
                      : room.name + " leaves this run fewer than " + std::to_string(needed) +
                            " bytes (what the run uses cannot be read from /proc/self)";
  throw ReconException(VO_CODE_LOCATION,
                       "Not enough memory for the run: %s, too few for %s and a reserve of %s "
                       "bytes.",
                       roomText, what, std::to_string(RunReserveBytes), false);
}

// From now on every thread allocates from the one arena of the process. The C library gives
// a thread its own arena at the thread's first allocation where it can map one (64 MiB, and
// twice that while it makes one), at any instant of the run, the trace's printer thread among
// them. Such an arena, made after the run's room was checked, takes 64 MiB of it: a larger
// limit, under which the arena can be made, would then refuse a run that a smaller one, under
// which it cannot, completes. Set before the run's threads allocate.
void AllocateFromOneArena()
{
  ::mallopt(M_ARENA_MAX, 1);
}

}  // namespace

MemoryRoom CurrentMemoryRoom()
{
  MemoryRoom const space = Room(RLIMIT_AS, &AddressSpaceUsed, "address-space", "-v");
  MemoryRoom const data = Room(RLIMIT_DATA, &DataUsed, "data", "-d");
  if (!space.limited || !data.limited)
  {
    return space.limited ? space : data;
  }
  if (space.usageKnown && data.usageKnown)
  {
    return data.Left() < space.Left() ? data : space;
  }
  // One use unknown: the smaller limit, and the room unknown.
  MemoryRoom room = data.limit < space.limit ? data : space;
  room.usageKnown = false;
  return room;
}

void PrepareForMemoryLimit()
{
  MemoryRoom const room = CurrentMemoryRoom();
  if (room.limited)
  {
    AllocateFromOneArena();
    RequireRoom(room, VoMath::Lapack::WorkBufferBytes,
                "the matrix library's work buffer of " +
                    std::to_string(VoMath::Lapack::WorkBufferBytes) + " bytes");
    if (!room.usageKnown)
    {
      // The room is unknown: the library keeps to the buffer that its first call takes below.
      VoMath::Lapack::RunCallsOneAtATime();
    }
  }
  // The library's first call (its set-up's product) takes a buffer while there is room for
  // it: calls that run one at a time later (ThreadsWithinMemoryLimit) take no other.
  VoMath::Lapack::InitialiseThreading();
}

unsigned int ThreadsWithinMemoryLimit(unsigned int wanted, std::uint64_t jobBytes)
{
  wanted = std::max(1u, wanted);
  MemoryRoom const room = CurrentMemoryRoom();
  if (!room.limited)
  {
    return wanted;
  }
  RequireRoom(room, jobBytes, "its work of " + std::to_string(jobBytes) + " bytes");
  if (!room.usageKnown)
  {
    // The room is unknown: the caller's thread alone (the library's calls run one at a time
    // since the run's start).
    VoMath::Lapack::RunCallsOneAtATime();
    return 1;
  }
  std::uint64_t const forThreads = room.Left() - RunReserveBytes;
  // Threads that each may take a buffer of the matrix library run as without a limit, as many
  // as the room holds: two of them export faster than any number whose products wait for each
  // other.
  std::uint64_t const ownBuffers =
      forThreads / (VoMath::Lapack::WorkBufferBytes + ThreadStackBytes() + jobBytes);
  if (ownBuffers >= 2 || ownBuffers >= wanted)
  {
    return static_cast<unsigned int>(std::min<std::uint64_t>(wanted, ownBuffers));
  }
  // Otherwise the library's calls run one at a time on the buffers it holds already: each
  // thread needs its stack and its work.
  VoMath::Lapack::RunCallsOneAtATime();
  std::uint64_t const threads = forThreads / (ThreadStackBytes() + jobBytes);
  return static_cast<unsigned int>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(wanted, threads)));
}

std::string MemoryLimitNote()
{
  MemoryRoom const room = CurrentMemoryRoom();
  return room.limited ? ", more than " + room.name + " allows" : std::string();
}

}  // namespace Epi
}  // namespace VoRecon
