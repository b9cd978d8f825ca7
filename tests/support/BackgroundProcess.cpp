#include "support/BackgroundProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

sockaddr_in LoopbackAddress(unsigned short port)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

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
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (std::string& argument : arguments)
  {
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);
  int const spawned = posix_spawn(&myId, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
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
  pid_t const waited = waitpid(myId, &status, WNOHANG);
  if (waited == myId)
  {
    myEnded = true;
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
        connected = probe >= 0 && connect(probe, reinterpret_cast<sockaddr const*>(&address),
                                          sizeof address) == 0;
        if (probe >= 0)
        {
          close(probe);
        }
        return connected || !listener.Running();
      });
  return connected;
}

}  // namespace VoTest
