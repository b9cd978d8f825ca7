/*
 * Runs outside programs to their end and builds their command lines. RunProgram spawns the program
 * with standard output and error on one pipe and reads the pipe until end of file or until the
 * last guard of support/Waiting.h passes. It then reaps the child and reports its exit code,
 * signal and output; XxhsumDigest and RunPython are built on it. AsAnotherUser only assembles an
 * argument vector, copying the sanitizer suppression files it names to a place the other user can
 * read.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "support/Waiting.h"

extern char** environ;

namespace VoTest
{

ProcessResult RunProgram(std::vector<std::string> arguments)
{
  if (arguments.empty())
  {
    return {-1, "no program to run"};
  }
  // Closed on exec but for the copies on standard output and error: a program that leaves a
  // process behind (a daemon) hands it only those, which it can redirect, and a child that
  // another thread starts meanwhile gets neither end.
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0)
  {
    return {-1, "pipe failed"};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  // posix_spawn takes non-const char pointers; they point into `arguments`, this function's own
  // copy, which outlives the spawn.
  std::vector<char*> argv;
  for (std::string& argument : arguments)
  {
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  int const spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go: while it is open, read never sees end of file and every run
  // would last until the deadline.
  close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  bool timedOut = false;
  auto const deadline = std::chrono::steady_clock::now() + LastGuard;
  while (true)
  {
    if (spawned == 0)
    {
      // Wait for output no longer than the time that is left; then end the program and
      // keep what it wrote so far.
      auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{pipeEnds[0], POLLIN, 0};
      // Once the deadline has passed, left is zero or negative, so polled is 0 and the program is
      // killed without another poll.
      int const polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
      if (polled < 0 && errno == EINTR)
      {
        continue;
      }
      if (polled == 0)
      {
        kill(child, SIGKILL);
        timedOut = true;
        break;
      }
    }
    // After a failed spawn no one holds the write end any more, so this read returns 0 at once and
    // the loop ends.
    ssize_t const got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got > 0)
    {
      output.append(buffer, static_cast<std::size_t>(got));
    }
    else if (got == 0 || errno != EINTR)
    {
      break;
    }
  }
  close(pipeEnds[0]);
  if (spawned != 0)
  {
    return {-1, "spawn failed"};
  }
  int status = 0;
  // Also reaps a program killed above; only EINTR makes it try again.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  ProcessResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.timedOut = timedOut;
  return result;
}

std::vector<std::string> AsAnotherUser(std::vector<std::string> const& command,
                                       boost::filesystem::path const& readable)
{
  namespace fs = boost::filesystem;
  // /usr/bin/env takes the VAR=value words added below before the command, so they reach the
  // command through setpriv.
  std::vector<std::string> line = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups", "/usr/bin/env"};
  std::string const suppressions = "suppressions=";
  for (char const* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
  {
    char const* const value = std::getenv(variable);
    if (value == nullptr)
    {
      continue;
    }
    // Options are separated by colons, as CMakeLists.txt and scripts/sanitize-test.sh give them.
    std::string options = value;
    // With "detect_leaks=0:suppressions=/src/lsan.supp", the first option is skipped, lsan.supp is
    // copied to readable/sanitizer-settings/lsan.supp and that path replaces the original. End is
    // moved past the new path so that the walk goes on after it. The loop ends once start passes
    // the end of the string, an empty value included.
    for (std::size_t start = 0; start <= options.size();)
    {
      std::size_t end = options.find(':', start);
      end = end == std::string::npos ? options.size() : end;
      if (options.compare(start, suppressions.size(), suppressions) == 0)
      {
        std::size_t const at = start + suppressions.size();
        fs::path const original = options.substr(at, end - at);
        fs::path const folder = readable / "sanitizer-settings";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        fs::path const copy = folder / original.filename();
        fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0644));
        options.replace(at, end - at, copy.string());
        end = at + copy.string().size();
      }
      start = end + 1;
    }
    line.push_back(std::string(variable) + "=" + options);
  }
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

std::string XxhsumDigest(boost::filesystem::path const& file)
{
  // Quiet: without its progress line.
  ProcessResult const result = RunProgram({"/usr/bin/xxhsum", "-q", "-H2", file.string()});
  // The output up to its first space; on failure the whole output, so that a mismatch shows the
  // tool's message.
  return result.exitCode == 0 ? result.output.substr(0, result.output.find(' ')) : result.output;
}

ProcessResult RunPython(std::string const& script, std::vector<std::string> const& arguments)
{
  char const* python = std::getenv("VO_TEST_PYTHON");
  // With -c the words after the script become sys.argv[1:].
  std::vector<std::string> command{python != nullptr ? python : "/usr/bin/python3", "-c", script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command);
}

}  // namespace VoTest
