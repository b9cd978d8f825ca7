/*
 * Runs a program as a child of the test and watches it, with the child's output appended to a
 * file. Two constructors spawn through Start with posix_spawn. The third forks by hand, so the
 * child can install a seccomp filter before exec that kills it at its first use of one given
 * system call. Running reaps the child without blocking and records its exit code and signal once.
 * Stop, also run by the destructor, signals the child, waits a grace period and then kills it.
 * FreeLoopbackPort and WaitForLoopbackPort pick a port and wait until a listener accepts on it.
 */
#include "support/BackgroundProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/TestFiles.h"
#include "support/Waiting.h"

extern char** environ;

namespace VoTest
{

namespace
{

// A port of 0 lets the kernel choose one when binding.
sockaddr_in LoopbackAddress(unsigned short port)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

#if defined(__x86_64__)
// The seccomp filter compares the architecture of each call against this one.
unsigned int const OwnArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
unsigned int const OwnArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "BackgroundProcess: the seccomp architecture of this processor is not listed"
#endif

}  // namespace

BackgroundProcess::BackgroundProcess(std::vector<std::string> arguments,
                                     boost::filesystem::path const& output)
    : myOutput(output), myId(-1), myEnded(false), myExitCode(-1), mySignal(0)
{
  Start(std::move(arguments), -1);
}

BackgroundProcess::BackgroundProcess(std::vector<std::string> arguments, int standardOutput,
                                     boost::filesystem::path const& output)
    : myOutput(output), myId(-1), myEnded(false), myExitCode(-1), mySignal(0)
{
  Start(std::move(arguments), standardOutput);
}

void BackgroundProcess::Start(std::vector<std::string> arguments, int standardOutput)
{
  if (arguments.empty())
  {
    throw std::runtime_error("BackgroundProcess: no program to run");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions run in the child in order. Standard error is opened first on the output file,
  // appending and owner-only, so the dup2 below points standard output at that same file.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, myOutput.string().c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (standardOutput < 0)
  {
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  }
  else
  {
    posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
  }
  // Standard input is /dev/null, so a read from it sees end of file at once.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (std::string& argument : arguments)
  {
    // argv points into the strings held by arguments, which stay alive until posix_spawn returns.
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so the first argument must be a path to the program.
  int const spawned = posix_spawn(&myId, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
  {
    throw std::runtime_error("BackgroundProcess: cannot start " + arguments.front());
  }
}

BackgroundProcess::BackgroundProcess(std::vector<std::string> arguments,
                                     boost::filesystem::path const& output, long endingCall)
    : myOutput(output), myId(-1), myEnded(false), myExitCode(-1), mySignal(0)
{
  if (arguments.empty())
  {
    throw std::runtime_error("BackgroundProcess: no program to run");
  }
  // Everything the child uses is made before the fork: it only makes system calls.
  std::vector<char*> argv;
  for (std::string& argument : arguments)
  {
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);
  std::string const outputPath = output.string();
  // The filter loads the architecture first; for any other architecture it allows the call. It
  // then loads the call number: the given call falls through to the kill, and every other call
  // jumps to the allow.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, OwnArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned int>(endingCall), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog const program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                              filter};
  // A core limit of zero keeps the killed child from leaving a core file.
  rlimit const noCore = {0, 0};
  myId = fork();
  if (myId == 0)
  {
    int const out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int const in = open("/dev/null", O_RDONLY);
    // After fork the child makes only system calls. Any setup failure exits with 126, and a failed
    // execve exits with 127. PR_SET_NO_NEW_PRIVS must be set before an unprivileged process may
    // install a seccomp filter.
    if (out < 0 || in < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0 ||
        dup2(in, STDIN_FILENO) < 0 || setrlimit(RLIMIT_CORE, &noCore) != 0 ||
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    {
      _exit(126);
    }
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  if (myId < 0)
  {
    throw std::runtime_error("BackgroundProcess: cannot start " + arguments.front());
  }
}

BackgroundProcess::~BackgroundProcess()
{
  Stop();
}

bool BackgroundProcess::Running()
{
  if (myEnded)
  {
    return false;
  }
  int status = 0;
  // WNOHANG returns at once while the child runs. Once the child is reaped it cannot be waited for
  // again, so its status is stored and myEnded answers every later call.
  pid_t const waited = waitpid(myId, &status, WNOHANG);
  if (waited == myId)
  {
    myEnded = true;
    // A child killed by a signal reports exit code -1, and one that exited normally reports signal
    // 0.
    myExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    mySignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return !myEnded;
}

bool BackgroundProcess::WaitForOutput(std::string const& text)
{
  auto const written = [&]
  {
    return ReadFile(myOutput).find(text) != std::string::npos;
  };
  // Once the program has ended, its output is complete: one more look decides.
  return WaitUntil([&] { return written() || !Running(); }) && written();
}

int BackgroundProcess::Stop(std::chrono::milliseconds grace, int signal)
{
  if (!Running())
  {
    return myExitCode;
  }
  kill(myId, signal);
  auto const deadline = std::chrono::steady_clock::now() + grace;
  while (Running() && std::chrono::steady_clock::now() < deadline)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (Running())
  {
    // After SIGKILL the exit code stays -1. waitpid is retried while a signal interrupts it, so
    // the child is always reaped.
    kill(myId, SIGKILL);
    int status = 0;
    while (waitpid(myId, &status, 0) < 0 && errno == EINTR)
    {
    }
    myEnded = true;
    myExitCode = -1;
    mySignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return myExitCode;
}

unsigned short FreeLoopbackPort()
{
  int const probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0)
  {
    throw std::runtime_error("FreeLoopbackPort: no socket");
  }
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  // getsockname runs only if bind succeeded. The port is free again after close, so another
  // process could take it before the caller does.
  bool const bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(probe);
  if (!bound)
  {
    throw std::runtime_error("FreeLoopbackPort: cannot bind to 127.0.0.1");
  }
  return ntohs(address.sin_port);
}

bool WaitForLoopbackPort(unsigned short port, BackgroundProcess& listener)
{
  bool connected = false;
  WaitUntil(
      [&]
      {
        int const probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in const address = LoopbackAddress(port);
        // Each attempt opens a new socket and closes it whether or not it connected.
        connected = probe >= 0 && connect(probe, reinterpret_cast<sockaddr const*>(&address),
                                          sizeof address) == 0;
        if (probe >= 0)
        {
          close(probe);
        }
        // The wait ends early if the listener has ended; the function then returns false.
        return connected || !listener.Running();
      });
  return connected;
}

}  // namespace VoTest
