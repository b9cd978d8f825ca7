// Test tools of the HDF5 tests: a private temporary directory and an outside reader (h5py
// under the system Python) run with an argument vector, never through a shell.
#ifndef VO_TESTS_HDF5_TESTSUPPORT_H
#define VO_TESTS_HDF5_TESTSUPPORT_H

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace VoHdf5Test
{

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDirectory
{
public:
  TempDirectory()
  {
    std::string pattern = (boost::filesystem::temp_directory_path() / "vohdf5-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr)
    {
      throw std::runtime_error("cannot make a temporary directory");
    }
    path_ = pattern;
  }
  explicit TempDirectory(boost::filesystem::path existing) : path_(std::move(existing)) {}
  ~TempDirectory()
  {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(TempDirectory const&) = delete;
  TempDirectory& operator=(TempDirectory const&) = delete;

  boost::filesystem::path const& Path() const { return path_; }
  std::string File(std::string const& name) const { return (path_ / name).string(); }

private:
  boost::filesystem::path path_;
};

struct ProcessResult
{
  int exitCode;
  std::string output;
};

// Runs a program with the given arguments; standard output (and error) is captured.
inline ProcessResult Run(std::vector<std::string> arguments)
{
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
  {
    return {-1, "pipe failed"};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (std::string& argument : arguments)
  {
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  int const spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
  {
    if (got > 0)
    {
      output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(pipeEnds[0]);
  if (spawned != 0)
  {
    return {-1, "spawn failed"};
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Runs a Python script under the system Python (which has h5py and numpy); the arguments
// arrive as sys.argv[1:].
inline ProcessResult Python(std::string const& script, std::vector<std::string> const& arguments)
{
  char const* python = std::getenv("VO_TEST_PYTHON");
  std::vector<std::string> command{python != nullptr ? python : "/usr/bin/python3", "-c", script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return Run(command);
}

inline void WriteText(std::string const& path, std::string const& text)
{
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << text;
}

inline std::string ReadText(std::string const& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The message of the std::runtime_error that the statement throws ("" when none).
template<typename F>
std::string ErrorOf(F&& statement)
{
  try
  {
    statement();
  }
  catch (std::exception const& e)
  {
    return e.what();
  }
  return "";
}

}  // namespace VoHdf5Test

#endif
