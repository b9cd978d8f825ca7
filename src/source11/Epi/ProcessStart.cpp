#include "source11/Epi/ProcessStart.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace VoRecon
{
namespace Epi
{

namespace
{

// The system's signal set: the first 64 bits of the C library's, here SIGINT and SIGTERM.
unsigned long const InterruptionSignalBits = (1ul << (SIGINT - 1)) | (1ul << (SIGTERM - 1));
constexpr unsigned long KernelSignalSetBytes = sizeof(unsigned long);

}  // namespace

void StartBeforeLibraries(int argc, char** argv, char** environment)
{
  (void)argc;
  (void)argv;
  (void)environment;
  ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &InterruptionSignalBits, nullptr, KernelSignalSetBytes);
}

}  // namespace Epi
}  // namespace VoRecon
