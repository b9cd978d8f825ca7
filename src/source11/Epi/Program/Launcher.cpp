// The program `epi-recon`: starts the program proper with SIGINT and SIGTERM blocked from its
// first instant (source11/Epi/ProcessStart.h says why).
#include <signal.h>
#include <sys/syscall.h>

#include "source11/Epi/ProcessStart.h"

// The process's entry point (the linker's -e): its first instructions block SIGINT and SIGTERM,
// then the C library's own entry point runs as the system started it (the stack and %rdx as
// they were). The C library's start takes milliseconds on a virtual machine, where each of its
// many processor queries traps, and a signal in that time would end the process at once.
static_assert(SYS_rt_sigprocmask == 14 && SIG_BLOCK == 0, "the entry's system call");
static_assert(((1ul << (SIGINT - 1)) | (1ul << (SIGTERM - 1))) == 0x4002ul, "the entry's set");
asm(R"(
  .text
  .globl VoEpiLauncherEntry
  .type VoEpiLauncherEntry, @function
VoEpiLauncherEntry:
  mov %rdx, %r12
  mov $14, %eax
  xor %edi, %edi
  lea VoEpiLauncherSignals(%rip), %rsi
  xor %edx, %edx
  mov $8, %r10d
  syscall
  mov %r12, %rdx
  jmp _start
  .size VoEpiLauncherEntry, .-VoEpiLauncherEntry
  .section .rodata
  .balign 8
VoEpiLauncherSignals:
  .quad 0x4002
  .text
)");

int main(int argc, char** argv, char** environment)
{
  return VoRecon::Epi::LaunchProgram(argc, argv, environment);
}
