#pragma once
// One registered option file of the program option store.

#include <ctime>
#include <map>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>

#include "System/Utilities/ProgramOptionsImpl.h"

namespace VoSystem
{

// Remembers the last-write time seen by the last change check, so that the store re-reads
// the file when it changes and drops it when it disappears.
class ProgramOptionsImpl::ConfigFile
{
public:
  ConfigFile(const boost::filesystem::path& path, Priorities priority);

  const boost::filesystem::path& FilePath() const { return myPath; }
  Priorities Priority() const { return myPriority; }
  std::time_t WriteTime() const { return myWriteTime; }

  // Whether the file can be opened for reading.
  bool Exists() const;
  // The last-write time in seconds; 0 when the file cannot be opened or its time not read.
  std::time_t ReadWriteTime() const;
  // (changed, removed), updating the stored write time.
  std::pair<bool, bool> Dirty();
  // Deletes the file from the disk.
  void Remove() const;
  // Writes "key=value" lines, in key order, in front of the file's former content; the new
  // content replaces the file atomically. False when the temporary file cannot be written.
  bool Write(const std::map<std::string, std::string>& pairs);

private:
  boost::filesystem::path myPath;
  Priorities myPriority;
  std::time_t myWriteTime;
};

}  // namespace VoSystem
