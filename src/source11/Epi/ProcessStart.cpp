#include "source11/Epi/ProcessStart.h"

#include <alloca.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace VoRecon
{
namespace Epi
{

char const* const ProgramFileName = "epi-recon-run";
char const* const SingleThreadedBlasEntry = "OPENBLAS_NUM_THREADS=1";

namespace
{

// The system's signal set is the first 64 bits of the C library's.
constexpr std::size_t KernelSignalSetBytes = 8;

bool SameText(char const* a, char const* b)
{
  for (; *a != '\0' && *a == *b; ++a, ++b)
  {
  }
  return *a == *b;
}

bool StartsWith(char const* text, char const* prefix)
{
  for (; *prefix != '\0'; ++text, ++prefix)
  {
    if (*text != *prefix)
    {
      return false;
    }
  }
  return true;
}

void BlockInterruptionsAtStart()
{
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &set, nullptr, KernelSignalSetBytes);
}

bool IsFinite(int resource)
{
  struct rlimit limit;
  return ::syscall(SYS_prlimit64, 0, resource, nullptr, &limit) == 0 &&
         limit.rlim_cur != RLIM_INFINITY;
}

bool HasMemoryLimit()
{
  return IsFinite(RLIMIT_AS) || IsFinite(RLIMIT_DATA);
}

bool HoldsSingleThreadedBlasEntry(char** environment)
{
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry)
  {
    if (SameText(*entry, SingleThreadedBlasEntry))
    {
      return true;
    }
  }
  return false;
}

// Executes the program with the arguments, and with SingleThreadedBlasEntry in place of any
// other setting of that variable where `singleThreadedBlas`. Returns only on failure (errno).
void Execute(char const* program, char** argv, char** environment, bool singleThreadedBlas)
{
  if (!singleThreadedBlas || HoldsSingleThreadedBlasEntry(environment))
  {
    ::syscall(SYS_execve, program, argv, environment);
    return;
  }
  std::size_t count = 0;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry)
  {
    ++count;
  }
  char** const changed = static_cast<char**>(alloca((count + 2) * sizeof(char*)));
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i)
  {
    if (!StartsWith(environment[i], "OPENBLAS_NUM_THREADS="))
    {
      changed[kept++] = environment[i];
    }
  }
  changed[kept++] = const_cast<char*>(SingleThreadedBlasEntry);
  changed[kept] = nullptr;
  ::syscall(SYS_execve, program, argv, changed);
}

// The path of the program proper: the folder of this executable (as the system names it, else
// as the command named it) and ProgramFileName. False when it does not fit the buffer.
bool ProgramBeside(char const* command, char* path, std::size_t size)
{
  long length = ::syscall(SYS_readlink, "/proc/self/exe", path, size - 1);
  if (length <= 0)
  {
    length = command != nullptr ? static_cast<long>(std::strlen(command)) : 0;
    if (static_cast<std::size_t>(length) >= size)
    {
      return false;
    }
    std::memcpy(path, command, static_cast<std::size_t>(length));
  }
  path[length] = '\0';
  char* const slash = std::strrchr(path, '/');
  char* const name = slash != nullptr ? slash + 1 : path;
  std::size_t const used = static_cast<std::size_t>(name - path);
  if (used + std::strlen(ProgramFileName) >= size)
  {
    return false;
  }
  std::strcpy(name, ProgramFileName);
  return true;
}

void WriteOut(char const* text)
{
  std::size_t left = std::strlen(text);
  while (left > 0)
  {
    ssize_t const written = ::write(STDOUT_FILENO, text, left);
    if (written < 0 && errno == EINTR)
    {
      continue;
    }
    if (written <= 0)
    {
      return;
    }
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

int LaunchProgram(int argc, char** argv, char** environment)
{
  BlockInterruptionsAtStart();
  static char program[PATH_MAX];
  if (!ProgramBeside(argc > 0 ? argv[0] : nullptr, program, sizeof(program)))
  {
    WriteOut("Runtime Exception! Cannot start the program: the path of epi-recon is too long.\n");
    return 1;
  }
  Execute(program, argv, environment, HasMemoryLimit());
  int const reason = errno;
  WriteOut("Runtime Exception! Cannot start the program [");
  WriteOut(program);
  WriteOut("]: ");
  WriteOut(std::strerror(reason));
  WriteOut(".\n");
  return 1;
}

void StartBeforeLibraries(int argc, char** argv, char** environment)
{
  (void)argc;
  BlockInterruptionsAtStart();
  if (HasMemoryLimit() && !HoldsSingleThreadedBlasEntry(environment))
  {
    // Without /proc the library starts its team as it would anyway.
    Execute("/proc/self/exe", argv, environment, true);
  }
}

}  // namespace Epi
}  // namespace VoRecon
