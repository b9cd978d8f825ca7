// Test tools of the archive tests: a private temporary directory, small file helpers, and
// an outside reader (h5py under the system Python) run with an argument vector, never
// through a shell.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

extern char** environ;

namespace VoSystemTest
{

// A fresh directory under the system's temporary directory, removed with its contents.
class ArchiveTempDirectory
{
public:
  ArchiveTempDirectory()
  {
    std::string pattern = (boost::filesystem::temp_directory_path() / "voarchive-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr)
    {
      throw std::runtime_error("cannot make a temporary directory");
    }
    path_ = pattern;
  }
  ~ArchiveTempDirectory()
  {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
  }
  ArchiveTempDirectory(ArchiveTempDirectory const&) = delete;
  ArchiveTempDirectory& operator=(ArchiveTempDirectory const&) = delete;

  boost::filesystem::path const& Path() const { return path_; }
  boost::filesystem::path operator/(std::string const& name) const { return path_ / name; }

private:
  boost::filesystem::path path_;
};

inline void WriteFile(boost::filesystem::path const& path, std::string const& bytes)
{
  boost::filesystem::create_directories(path.parent_path());
  std::ofstream stream(path.string(), std::ios::binary | std::ios::trunc);
  stream << bytes;
}

inline std::string ReadFile(boost::filesystem::path const& path)
{
  std::ifstream stream(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Every path below the directory (files, directories and links), relative to it, sorted.
inline std::vector<std::string> ListTree(boost::filesystem::path const& directory)
{
  std::vector<std::string> found;
  boost::system::error_code error;
  for (boost::filesystem::recursive_directory_iterator it(directory, error), end;
       !error && it != end; it.increment(error))
  {
    found.push_back(it->path().lexically_relative(directory).generic_string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct ProcessResult
{
  int exitCode;
  std::string output;
};

// Runs a program with the given arguments; standard output and error are captured.
inline ProcessResult RunProgram(std::vector<std::string> arguments)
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
inline ProcessResult RunPython(std::string const& script, std::vector<std::string> const& arguments)
{
  char const* python = std::getenv("VO_TEST_PYTHON");
  std::vector<std::string> command{python != nullptr ? python : "/usr/bin/python3", "-c", script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command);
}

}  // namespace VoSystemTest
