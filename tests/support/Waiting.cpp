/*
 * Implements the tests' waits. WaitUntil polls a condition every millisecond until it holds or
 * LastGuard passes. HangGuard starts a watcher thread that waits on a condition variable. The
 * destructor dismisses the watcher, and otherwise it prints what hung and aborts.
 */
#include "support/Waiting.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace VoTest
{

bool WaitUntil(std::function<bool()> const& condition)
{
  auto const guard = std::chrono::steady_clock::now() + LastGuard;
  for (;;)
  {
    if (condition())
    {
      return true;
    }
    // The condition is checked once more before giving up, so a condition that became true at the
    // deadline still returns true.
    if (std::chrono::steady_clock::now() > guard)
    {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HangGuard::HangGuard(std::string what) : myWhat(std::move(what)), myWatch([this] { Watch(); }) {}

HangGuard::~HangGuard()
{
  {
    std::lock_guard<std::mutex> const lock(myMutex);
    // Set under the mutex so the watcher cannot miss it between checking its predicate and
    // starting to wait.
    myDismissed = true;
  }
  myDone.notify_all();
  myWatch.join();
}

void HangGuard::Watch()
{
  std::unique_lock<std::mutex> lock(myMutex);
  // The predicate absorbs spurious wakeups. wait_for returns the predicate's final value, true
  // only if dismissed before the guard.
  if (myDone.wait_for(lock, LastGuard, [this] { return myDismissed; }))
  {
    return;
  }
  std::fprintf(stderr, "%s: still running after %u seconds, it hangs\n", myWhat.c_str(),
               LastGuardSeconds);
  std::fflush(stderr);
  std::abort();
}

}  // namespace VoTest
