#include "source11/Epi/Interruption.h"

#include <signal.h>

#include <atomic>
#include <cstring>
#include <string>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

std::atomic<int> theSignal(0);
static_assert(std::atomic<int>::is_always_lock_free, "the handler stores into an atomic int");

// Declared before it is defined: clang gives a function of C linkage external linkage even here.
extern "C" void NoteSignal(int signal);
extern "C" void NoteSignal(int signal)
{
  int expected = 0;
  theSignal.compare_exchange_strong(expected, signal);
}

}  // namespace

void CatchInterruptions()
{
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = &NoteSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes are resumed; the run looks at the signal between steps.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM})
  {
    ::sigaction(signal, &action, nullptr);
  }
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

namespace
{

void RestoreDefaultAction(int signal)
{
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

int RestoreDefaultInterruptions()
{
  for (int signal : {SIGINT, SIGTERM})
  {
    RestoreDefaultAction(signal);
  }
  // A signal noted before the default action was back is not lost.
  return theSignal.load();
}

int EndBySignal(int signal)
{
  RestoreDefaultAction(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  return 128 + signal;
}

}  // namespace Epi
}  // namespace VoRecon
