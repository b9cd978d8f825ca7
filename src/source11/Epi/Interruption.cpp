#include "source11/Epi/Interruption.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <boost/shared_ptr.hpp>

#include "Common/ReconException.h"
#include "System/Trace/TracePrinter.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DescriptorIo.h"
#include "System/Utilities/LiveTemporaryPaths.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

// Who prints the run's last line.
enum InterruptionStage : int
{
  RunGoesOn,         // nobody yet
  RunPrintsVerdict,  // the run (its entry point)
  WatchEndsRun,      // the watching thread, after the grace
  EndAtOnce          // nobody: the verdict is out, a signal ends the process at once
};

// Plain atomics: constant-initialized and never destroyed, so that the signal handler and the
// watching thread may use them at any instant, also while the process exits.
std::atomic<int> theSignal(0);
std::atomic<int> theStage(RunGoesOn);
std::atomic<long> theWatchThread(0);
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free,
              "the handler uses lock-free atomics only");

// The watching thread's own waits once it ends the run: short, as the run has had its grace.
constexpr std::chrono::milliseconds WatchRemovalBound{500};
constexpr std::chrono::milliseconds WatchDrainBound{250};
constexpr int WatchWriteBoundMilliseconds = 500;
// The watching thread only waits, removes files and prints: a small stack, which counts little
// against an address-space limit.
constexpr std::size_t WatchStackBytes = std::size_t(2) << 20;

sigset_t InterruptionSignals()
{
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// The first signal is the one the run ends by.
void NoteInterruption(int signal)
{
  int expected = 0;
  theSignal.compare_exchange_strong(expected, signal);
}

long ThisThread()
{
  return static_cast<long>(::syscall(SYS_gettid));
}

// Runs in a thread that does not block the signals (started before CatchInterruptions, or the
// entry point when the watching thread could not be started): notes the signal and hands it
// to the watching thread. Declared before it is defined: clang gives a function of C linkage
// external linkage even here.
extern "C" void HandOverInterruption(int signal);
extern "C" void HandOverInterruption(int signal)
{
  int const savedErrno = errno;
  NoteInterruption(signal);
  long const watch = theWatchThread.load();
  if (watch != 0 && watch != ThisThread())
  {
    ::syscall(SYS_tgkill, static_cast<long>(::getpid()), watch, signal);
  }
  errno = savedErrno;
}

// Writes the whole text to the descriptor when it takes it within the bound: a standard output
// that nobody reads (a full pipe) gets nothing rather than holding the end of the process.
void WriteIfWritable(int descriptor, char const* text)
{
  pollfd ready{descriptor, POLLOUT, 0};
  if (::poll(&ready, 1, WatchWriteBoundMilliseconds) != 1 || (ready.revents & POLLOUT) == 0)
  {
    return;
  }
  VoSystem::WriteAll(descriptor, text, std::strlen(text));
}

// The end of a run that did not stop within the grace: its live temporary files and folders
// removed, the trace lines queued so far and the run's last line printed where standard output
// takes them, and the process ended by the signal.
void EndRunFromWatch(int signal, bool printVerdict)
{
  VoSystem::LiveTemporaryPaths::RemoveAll(WatchRemovalBound);
  if (printVerdict)
  {
    try
    {
      boost::shared_ptr<VoSystem::TracePrinter> const& printer = VoSystem::TracePrinter::Instance();
      if (printer)
      {
        printer->Drain(boost::posix_time::milliseconds(WatchDrainBound.count()));
      }
    }
    catch (...)
    {
      // The line below is what counts.
    }
    // Not through std::cout: a thread blocked in a write to it holds its stream. Nothing
    // allocated: the run may have ended for want of memory.
    char line[128];
    std::snprintf(line, sizeof(line), "%s\n", InterruptionLine(signal));
    WriteIfWritable(STDOUT_FILENO, line);
  }
  EndBySignal(signal);
}

void* WatchInterruptions(void*)
{
  theWatchThread.store(ThisThread());
  sigset_t const set = InterruptionSignals();
  // A signal that a handler noted before this thread was known is not lost.
  while (theSignal.load() == 0)
  {
    int received = 0;
    if (::sigwait(&set, &received) == 0)
    {
      NoteInterruption(received);
    }
  }
  int const signal = theSignal.load();
  if (theStage.load() == EndAtOnce)
  {
    EndBySignal(signal);
  }
  // The run's chance to stop at its next frame or file and print its own line.
  std::this_thread::sleep_for(InterruptionGrace);
  int stage = RunGoesOn;
  if (theStage.compare_exchange_strong(stage, WatchEndsRun))
  {
    EndRunFromWatch(signal, true);
  }
  if (stage == RunPrintsVerdict)
  {
    // The run is printing its last line: as long again for that.
    std::this_thread::sleep_for(InterruptionGrace);
  }
  EndRunFromWatch(signal, false);
  return nullptr;
}

bool StartWatch()
{
  sigset_t const set = InterruptionSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  bool watching = false;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0)
  {
    ::pthread_attr_setstacksize(&attributes, WatchStackBytes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    watching = ::pthread_create(&thread, &attributes, &WatchInterruptions, nullptr) == 0;
    ::pthread_attr_destroy(&attributes);
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = &HandOverInterruption;
  action.sa_mask = set;
  // Interrupted reads and writes are resumed; the run looks at the signal between steps.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM})
  {
    ::sigaction(signal, &action, nullptr);
  }
  if (!watching)
  {
    // No thread to take them (the process may start no more): the handler notes them here.
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
  return watching;
}

}  // namespace

void CatchInterruptions()
{
  static bool const watching = StartWatch();
  (void)watching;
}

int InterruptingSignal()
{
  return theSignal.load();
}

void ThrowIfInterrupted()
{
  int const signal = theSignal.load(std::memory_order_relaxed);
  if (signal != 0)
  {
    throw ReconException(VO_CODE_LOCATION, "The run was interrupted by %s.",
                         std::string(SignalName(signal)), false);
  }
}

char const* SignalName(int signal)
{
  switch (signal)
  {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

char const* InterruptionLine(int signal)
{
  switch (signal)
  {
    case SIGINT:
      return "Interrupted by SIGINT: the run was stopped and its temporary files removed.";
    case SIGTERM:
      return "Interrupted by SIGTERM: the run was stopped and its temporary files removed.";
    default:
      return "Interrupted by a signal: the run was stopped and its temporary files removed.";
  }
}

void TakeVerdict()
{
  int stage = RunGoesOn;
  if (theStage.compare_exchange_strong(stage, RunPrintsVerdict) || stage != WatchEndsRun)
  {
    return;
  }
  // The watching thread prints the line and ends the process.
  for (;;)
  {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

int EndAtOnceOnInterruption()
{
  theStage.store(EndAtOnce);
  // A signal noted before is not lost.
  return theSignal.load();
}

int EndBySignal(int signal)
{
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  return 128 + signal;
}

}  // namespace Epi
}  // namespace VoRecon
