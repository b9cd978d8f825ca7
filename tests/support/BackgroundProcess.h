// Programs that a test runs beside itself (a network peer, for instance): started with an
// argument vector, never through a shell, their output written to a file, and stopped by the
// test or, at the latest, when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace VoTest
{

class BackgroundProcess
{
public:
  // Runs the program named by the first argument (a path; PATH is not searched) with its
  // standard output and standard error appended to `output`. Throws std::runtime_error when
  // it cannot be started.
  BackgroundProcess(std::vector<std::string> arguments, boost::filesystem::path const& output);
  // The same, the program ended by SIGSYS the moment it makes the system call `endingCall` (a
  // number SYS_...), before the call does anything: a seccomp filter set before the program
  // starts; no core file. A test that must stop a run at one point of its work stops it there,
  // without racing it.
  BackgroundProcess(std::vector<std::string> arguments, boost::filesystem::path const& output,
                    long endingCall);
  // The same with standard output on a copy of the descriptor (a pipe that the test holds, for
  // instance) and standard error alone appended to `output`.
  BackgroundProcess(std::vector<std::string> arguments, int standardOutput,
                    boost::filesystem::path const& output);
  // Stop().
  ~BackgroundProcess();
  BackgroundProcess(BackgroundProcess const&) = delete;
  BackgroundProcess& operator=(BackgroundProcess const&) = delete;

  // Whether the program is still running.
  bool Running();
  // Waits until the program's output holds the text: true then; false when the program ended
  // without writing it, or when the last guard passed first.
  bool WaitForOutput(std::string const& text);
  // Sends the signal (SIGTERM unless another is given), waits at most `grace` for the end,
  // then SIGKILL. The exit code, or -1 when the program did not exit normally (also when it
  // had to be killed). A test that looks at how the program ended gives the last guard as the
  // grace; the default is for programs that are only cleared away.
  int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000), int signal = SIGTERM);
  // The signal that ended the program; 0 while it runs or when it exited.
  int Signal() const { return mySignal; }
  // The program's process id; until Running() has found it ended, no other process has it.
  pid_t Id() const { return myId; }

private:
  // Starts the program with standard output on `standardOutput` (-1: appended to myOutput,
  // as standard error always is).
  void Start(std::vector<std::string> arguments, int standardOutput);

  boost::filesystem::path myOutput;
  pid_t myId;
  bool myEnded;
  int myExitCode;
  int mySignal;
};

// A TCP port of 127.0.0.1 that was free a moment ago: the system's choice for a socket bound
// to port 0, released again. Throws std::runtime_error when no socket can be bound.
unsigned short FreeLoopbackPort();

// Waits until something accepts TCP connections on 127.0.0.1:port (tried every few
// milliseconds; each attempt connects and closes at once): true then; false when the program
// that is to listen there ended first, or when the last guard passed.
bool WaitForLoopbackPort(unsigned short port, BackgroundProcess& listener);

}  // namespace VoTest
