// A shared object that a test preloads into a program (LD_PRELOAD): its initialiser, which the
// loader runs after the program's pre-initialisation array and before any initialiser of the
// program itself, writes which of SIGINT and SIGTERM the process blocks at that instant to the
// file named by VO_TEST_BLOCKED_SIGNALS_FILE: "SIGINT 1 SIGTERM 1" where both are blocked.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace
{

__attribute__((constructor)) void RecordBlockedSignals()
{
  char const* const path = std::getenv("VO_TEST_BLOCKED_SIGNALS_FILE");
  sigset_t blocked;
  if (path == nullptr || ::sigemptyset(&blocked) != 0 ||
      ::sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0)
  {
    return;
  }
  std::FILE* const file = std::fopen(path, "w");
  if (file == nullptr)
  {
    return;
  }
  std::fprintf(file, "SIGINT %d SIGTERM %d\n", ::sigismember(&blocked, SIGINT),
               ::sigismember(&blocked, SIGTERM));
  std::fclose(file);
}

}  // namespace
