// A private directory for the files of one test: made fresh (mode 0700) under the system's
// temporary directory and removed with its contents when the object goes.
//
// A death test's child ends without unwinding its stack, so its own directories would stay
// behind; RemoveThisProcessesTempDirectories removes those that this process made and still
// holds, and runs as the child ends (at exit, and before RunInChild's immediate exit).
#pragma once

#include <string>

#include <boost/filesystem.hpp>

namespace VoTest
{

class TempDirectory
{
public:
  // The directory's name is the prefix and six random characters; throws std::runtime_error
  // when no directory can be made.
  explicit TempDirectory(std::string const& prefix = "vo-test-");
  ~TempDirectory();
  TempDirectory(TempDirectory const&) = delete;
  TempDirectory& operator=(TempDirectory const&) = delete;

  boost::filesystem::path const& Path() const { return myPath; }
  boost::filesystem::path operator/(std::string const& name) const { return myPath / name; }
  std::string File(std::string const& name) const { return (myPath / name).string(); }

private:
  boost::filesystem::path myPath;
};

// Removes the directories that this process (not a parent it was forked from) made and has not
// removed yet. The objects stay valid; their destructors find nothing left to remove.
void RemoveThisProcessesTempDirectories();

}  // namespace VoTest
