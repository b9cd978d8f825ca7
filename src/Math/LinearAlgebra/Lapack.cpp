// The library's invalid-argument handler, its work buffers' claims and its threading set-up.
#include "Math/LinearAlgebra/Lapack.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// OpenBLAS's thread-count switch, weak so that another BLAS without it still links; it is then
// null and nothing needs setting.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));
// OpenBLAS's stop of its own thread team (what it runs before a fork), weak likewise.
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));
// OpenBLAS's build: 0 sequential, 1 threaded, 2 OpenMP; weak likewise.
extern "C" int openblas_get_parallel(void) __attribute__((weak));

namespace VoMath
{
namespace Lapack
{
namespace
{
std::atomic<unsigned long> xerblaCalls{0};

// Plain objects, constant-initialized and never destroyed before a thread's last call.
std::atomic<bool> callsOneAtATime{false};
std::mutex oneCallAtATime;
std::mutex bufferClaims;
std::atomic<unsigned long> claimedBuffers{0};
// The claims that reached this system's definition on the calling thread: what the probe of
// InitialiseThreading counts, whatever other threads do meanwhile.
thread_local unsigned long claimsOnThisThread = 0;
// The calls into the library that this system makes on the calling thread and that have not
// returned (LibraryCall): a claim where there are none is the library's own.
thread_local unsigned int callsOnThisThread = 0;

// What a claim of the library's own must leave besides its buffer, for what the process's
// other threads allocate between the test of the room and the library's own mapping.
constexpr std::size_t OwnClaimSpareBytes = std::size_t(16) << 20;

// The orders of the probe's products: a small one, and, where that claimed nothing (a library
// may multiply small matrices without a work buffer), one of two million multiply-adds, beyond
// such small sizes.
constexpr integer SmallProbeOrder = 32;
constexpr integer LargeProbeOrder = 128;

// The library's own claim and release of a work buffer, behind the ones defined below.
template <class Function>
Function LibraryFunction(char const* name)
{
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// One library thread: the reconstruction multiplies small matrices (a few hundred rows)
// once per frame, where a thread team costs more than it saves; callers may run products
// and solves on several threads of their own at once, which a threaded BLAS would
// oversubscribe; and a fixed thread count keeps results the same on every machine.
void SetSingleThreaded()
{
  if (openblas_set_num_threads != nullptr)
  {
    openblas_set_num_threads(1);
    // A threaded build starts its team (a thread per further processor) when it is loaded,
    // and each of those threads first waits for work by spinning, a processor each for a good
    // part of a second. No call hands them work now, so they are stopped; the library starts
    // them again should a later caller ask for more threads. The sequential build that the
    // programs link has neither.
    if (blas_thread_shutdown_ != nullptr)
    {
      blas_thread_shutdown_();
    }
  }
}

// The claims of work buffers that reached this system's definition during one product of
// square complex matrices of the order.
unsigned long ClaimsOfAProduct(integer order)
{
  std::vector<complex> const a(static_cast<std::size_t>(order) * order, complex{1.0f, 0.5f});
  std::vector<complex> c(a.size());
  unsigned long const before = claimsOnThisThread;
  Gemm('N', 'N', order, order, order, complex{1.0f, 0.0f}, a.data(), order, a.data(), order,
       complex{0.0f, 0.0f}, c.data(), order);
  return claimsOnThisThread - before;
}

// Where the library's calls claim their work buffers, as seen from here: the library's own
// calls of the claim may bind to the library's definition (a library linked so that its calls
// stay within it), whatever the process's lookup of the name finds, so only a claim that
// arrives here shows that the library's calls pass here.
BufferClaims FindBufferClaims()
{
  if (ClaimsOfAProduct(SmallProbeOrder) > 0 || ClaimsOfAProduct(LargeProbeOrder) > 0)
  {
    return BufferClaims::ThroughThisSystem;
  }
  if (openblas_get_parallel != nullptr && openblas_get_parallel() != 0)
  {
    return BufferClaims::LockedByTheLibrary;
  }
  return BufferClaims::Unseen;
}

// Whether a private writable mapping of `bytes` can be made now, as a memory limit counts the
// library's buffer (`ulimit -v` and `ulimit -d` alike). Nothing stays mapped.
bool MapsNow(std::size_t bytes)
{
  void* const block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED)
  {
    return false;
  }
  ::munmap(block, bytes);
  return true;
}

// Set up once, by the first caller; the others wait for it.
BufferClaims SetUpLibrary()
{
  static BufferClaims const claims = []
  {
    SetSingleThreaded();
    BufferClaims const found = FindBufferClaims();
    // Unseen claims may be shared by calls that start at once: the calls run one at a time,
    // slower, never wrong.
    if (found == BufferClaims::Unseen)
    {
      RunCallsOneAtATime();
    }
    return found;
  }();
  return claims;
}
}  // namespace

void InitialiseThreading()
{
  SetUpLibrary();
}

BufferClaims LibraryBufferClaims()
{
  return SetUpLibrary();
}

std::string LibraryFile()
{
  Dl_info information;
  if (::dladdr(reinterpret_cast<void*>(&cgemm_), &information) == 0 ||
      information.dli_fname == nullptr)
  {
    return std::string();
  }
  return information.dli_fname;
}

unsigned long XerblaCallCount()
{
  return xerblaCalls.load();
}

unsigned long ClaimedBufferCount()
{
  return claimedBuffers.load();
}

void RunCallsOneAtATime()
{
  callsOneAtATime.store(true);
}

bool CallsRunOneAtATime()
{
  return callsOneAtATime.load();
}

LibraryCall::LibraryCall() : myExclusive(callsOneAtATime.load(std::memory_order_acquire))
{
  if (myExclusive)
  {
    oneCallAtATime.lock();
  }
  ++callsOnThisThread;
}

LibraryCall::~LibraryCall()
{
  --callsOnThisThread;
  if (myExclusive)
  {
    oneCallAtATime.unlock();
  }
}

// Replaces the library's handler, which would print and carry on as well but in a format of
// its own: a rejected argument must come back to the caller as INFO below 0, so this prints
// the one-line notice and returns. The name is a Fortran string: not terminated, its length
// passed hidden (the C parts of OpenBLAS pass a terminated literal and a 32-bit length, so
// both a terminator and an implausible length are guarded against).
extern "C" void xerbla_(char const* srname, integer const* info, FortranLength srnameLength)
{
  ++xerblaCalls;
  std::size_t length = std::min<std::size_t>(static_cast<std::uint32_t>(srnameLength), 32);
  std::string name;
  if (srname != nullptr)
  {
    for (std::size_t i = 0; i < length && srname[i] != '\0'; ++i)
    {
      name.push_back(srname[i]);
    }
  }
  std::printf("** On entry to %6s, parameter number %2i had an illegal value\n", name.c_str(),
              info != nullptr ? static_cast<int>(*info) : 0);
  std::fflush(stdout);
}

// The sequential OpenBLAS claims a work buffer for each call from a table of its own, whose
// entries it tests and marks without a lock: two calls that start at once on two threads may
// take the same buffer, and each then overwrites the other's partial products (a wrong result,
// seen in about one call in thirty with four threads). The claim and the release are defined
// here in place of the library's, as xerbla_ is, and hand over to the library's own under one
// lock; the calls themselves still run side by side.
//
// The library retries a buffer that it cannot map for ever, under that lock. A threaded build
// starts a team of threads as it loads, each of which claims a buffer as it starts, for work
// that a caller may hand it later; this system runs the library at one thread and stops that
// team before its first call, so no work ever reaches them. Under a memory limit such a claim
// may not be met: the thread would retry for ever, every other claim would wait for the lock,
// and the team's stop (before the first call, or by the library as the process exits) would
// wait for that thread. A claim that no call of this system makes (the library's own) is
// therefore refused where its buffer cannot be mapped now: the thread gets none, waits for work
// without one and ends when the team is stopped, its release of the refused buffer skipped
// below. A claim of a call of this system is always handed over: its call needs the buffer,
// and the programs check the room for it before they call.
extern "C" void* blas_memory_alloc(int position)
{
  static auto const claim = LibraryFunction<void* (*)(int)>("blas_memory_alloc");
  std::lock_guard<std::mutex> const lock(bufferClaims);
  if (callsOnThisThread == 0 && !MapsNow(WorkBufferBytes + OwnClaimSpareBytes))
  {
    return nullptr;
  }
  ++claimedBuffers;
  ++claimsOnThisThread;
  return claim != nullptr ? claim(position) : nullptr;
}

extern "C" void blas_memory_free(void* buffer)
{
  static auto const release = LibraryFunction<void (*)(void*)>("blas_memory_free");
  // A refused claim's release: the library holds nothing for it.
  if (buffer == nullptr)
  {
    return;
  }
  std::lock_guard<std::mutex> const lock(bufferClaims);
  if (release != nullptr)
  {
    release(buffer);
  }
}

}  // namespace Lapack
}  // namespace VoMath
