// How the tests wait for another thread or process: until the event that they wait for (a
// count reached, a file changed, a line written, a process ended), never for a time. Each wait
// has one last guard, far above what the slowest machine under load takes, that only ends a
// hang: no verdict depends on how fast the machine is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace VoTest
{

// The last guard of every wait of the tests. A suite that waits at several places stays
// within CTest's limit of a suite unless something hangs; what hangs fails at its guard, or
// at the latest at that limit.
constexpr unsigned int LastGuardSeconds = 300;
constexpr std::chrono::seconds LastGuard{LastGuardSeconds};

// The same as a Boost time, for the system's own waits (the trace printer's drain, the
// counting condition's pend).
inline boost::posix_time::time_duration LastGuardTime()
{
  return boost::posix_time::seconds(LastGuardSeconds);
}

// Checks the condition every millisecond until it holds: true then; false when the last guard
// passed first.
bool WaitUntil(std::function<bool()> const& condition);

// A watch over the code that runs while it lives: should the last guard pass before it goes,
// the process ends (abort) with a message naming what hung. For a call that the test cannot
// leave behind, because it works on the test's own objects.
class HangGuard
{
public:
  explicit HangGuard(std::string what);
  ~HangGuard();
  HangGuard(HangGuard const&) = delete;
  HangGuard& operator=(HangGuard const&) = delete;

private:
  void Watch();

  std::string const myWhat;
  std::mutex myMutex;
  std::condition_variable myDone;
  bool myDismissed = false;
  std::thread myWatch;  // last: it starts once the others are made
};

// Runs the call under a HangGuard.
template <class Call>
void WithoutHang(std::string const& what, Call&& call)
{
  HangGuard const guard(what);
  call();
}

}  // namespace VoTest
