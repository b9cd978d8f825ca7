// Option files of the program option store: registration, change checks, storing and
// writing.

#include "System/Utilities/OptionFile.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options/parsers.hpp>

#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/ProgramOptions.h"
#include "System/Utilities/RegularInputFile.h"
#include "System/Utilities/SystemInfo.h"
#include "System/Utilities/TemporarySiblingFile.h"

namespace fs = boost::filesystem;
namespace po = boost::program_options;

namespace VoSystem
{

// ---------------------------------------------------------------------------------------
// ConfigFile

ProgramOptionsImpl::ConfigFile::ConfigFile(const fs::path& path, Priorities priority)
    : myPath(path), myPriority(priority), myWriteTime(0)
{
}

bool ProgramOptionsImpl::ConfigFile::Exists() const
{
  // Existence means a regular file that opens for reading, as RegularInputFile checks it.
  return RegularInputFile(myPath).IsOpen();
}

std::time_t ProgramOptionsImpl::ConfigFile::ReadWriteTime() const
{
  if (!Exists())
  {
    // A time of 0 stands for "no file": Dirty and the change check read a 0 as the file being
    // gone.
    return 0;
  }
  boost::system::error_code error;
  const std::time_t time = fs::last_write_time(myPath, error);
  // A failed time lookup also yields 0, so it too is taken as a vanished file.
  return error ? 0 : time;
}

std::pair<bool, bool> ProgramOptionsImpl::ConfigFile::Dirty()
{
  const std::time_t time = ReadWriteTime();
  // Unchanged only for an existing file whose time matches the stored one; a new ConfigFile holds
  // 0, so its first check of an existing file reports (true, false).
  if (time != 0 && time == myWriteTime)
  {
    return std::make_pair(false, false);
  }
  myWriteTime = time;
  // The pair is changed, then gone: a deleted file gives (true, true) and stores 0.
  return std::make_pair(true, time == 0);
}

void ProgramOptionsImpl::ConfigFile::Remove() const
{
  // Deletes the file on disk only; its registry entry goes at the next change check, which finds
  // time 0.
  fs::remove(myPath);
}

bool ProgramOptionsImpl::ConfigFile::Write(const std::map<std::string, std::string>& pairs)
{
  // The new pairs come first as key=value lines, and the former content follows unchanged.
  std::ostringstream content;
  for (const auto& pair : pairs)
  {
    content << pair.first << "=" << pair.second << "\n";
  }
  // The mode for a new file; an existing file's permission, setuid, setgid and sticky bits carry
  // over.
  mode_t mode = 0644;
  if (RegularInputFile(myPath).IsOpen())
  {
    std::ifstream former(myPath.string().c_str(), std::ios::binary);
    if (former)
    {
      content << former.rdbuf();
      struct stat info;
      if (::stat(myPath.string().c_str(), &info) == 0)
      {
        mode = info.st_mode & 07777;
      }
    }
  }

  // A uniquely named file beside the option file, renamed over it once complete: a reader
  // sees either the former or the new content, and concurrent writers never share a file.
  TemporarySiblingFile temporary(myPath);
  if (!temporary.IsOpen())
  {
    return false;
  }
  // Stops at the first failing step; a failure before the rename returns false and leaves the
  // option file as it was.
  if (!temporary.SetMode(mode) || !temporary.Write(content.str()) || !temporary.Sync() ||
      !temporary.Close())
  {
    return false;
  }
  // Only a failed rename throws, naming both paths and the temporary file's error.
  if (!temporary.Commit())
  {
    throw fs::filesystem_error("boost::filesystem::rename", temporary.Path(), myPath,
                               temporary.Error());
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The store's option-file registry

void ProgramOptionsImpl::AddConfigFile(const fs::path& path, Priorities priority)
{
  Trace::Instance();  // see SetupCommandLine: never created under the store lock
  boost::recursive_mutex::scoped_lock lock(myMutex);
  AddInternal(path, priority);
}

void ProgramOptionsImpl::AddConfigFile(const fs::path& path, const po::options_description& group,
                                       Priorities priority)
{
  Trace::Instance();
  boost::recursive_mutex::scoped_lock lock(myMutex);
  AddOptions(group);
  AddInternal(path, priority);
}

boost::shared_ptr<ProgramOptionsImpl::ConfigFile> ProgramOptionsImpl::AddInternal(
    const fs::path& path, Priorities priority)
{
  // Callers already hold the lock; the recursive mutex lets it be taken again.
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // Looked at without waiting for a writer: a FIFO, a directory or a device given as an option
  // file is not read, and the trace says what it is.
  RegularInputFile const checked(path);
  if (checked.NotRegular())
  {
    Trace::Instance()->Buffer().Trace(TraceLevel::Error, VO_CODE_LOCATION,
                                      "Program option file %s is not read: %s.", path,
                                      checked.Problem());
    return boost::shared_ptr<ConfigFile>();
  }
  if (!checked.IsOpen())
  {
    // Logged at the fixed location in ProgramOptionsImpl that log readers match.
    Trace::Instance()->Buffer().Trace(TraceLevel::Error,
                                      FixedCodeLocation("ProgramOptionsImpl", 165, "AddInternal"),
                                      "Failed to open program option file with name %s.", path);
    return boost::shared_ptr<ConfigFile>();
  }
  // Keyed by priority, then path: adding the same path with the same priority again returns the
  // existing entry with its stored write time, while another priority gets an entry of its own.
  boost::shared_ptr<ConfigFile>& file = myConfigFiles[priority][path];
  if (!file)
  {
    file.reset(new ConfigFile(path, priority));
  }
  return file;
}

void ProgramOptionsImpl::RemoveConfigFile(const fs::path& path)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // Searches the groups in the map's priority order and acts on the first match only.
  for (auto& group : myConfigFiles)
  {
    const auto found = group.second.find(path);
    if (found != group.second.end())
    {
      found->second->Remove();
      return;
    }
  }
}

void ProgramOptionsImpl::ChangePriority(const fs::path& path, Priorities priority)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  for (auto& group : myConfigFiles)
  {
    const auto found = group.second.find(path);
    if (found != group.second.end())
    {
      // The same object moves to the new group, so its stored write time survives the change.
      const boost::shared_ptr<ConfigFile> file = found->second;
      group.second.erase(found);
      myConfigFiles[priority][path] = file;
      return;
    }
  }
}

bool ProgramOptionsImpl::CheckForChangedConfigFiles()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  bool changed = false;
  for (auto& group : myConfigFiles)
  {
    for (auto file = group.second.begin(); file != group.second.end();)
    {
      // Dirty runs for every file before its result is combined, so each file's stored time is
      // updated even after a change has been found.
      const std::pair<bool, bool> dirty = file->second->Dirty();
      changed = changed || dirty.first || dirty.second;
      if (dirty.second)
      {
        // A vanished file leaves the registry; erase returns the next iterator, so the loop goes
        // on safely.
        file = group.second.erase(file);
      }
      else
      {
        ++file;
      }
    }
  }
  return changed;
}

void ProgramOptionsImpl::StoreFromConfigFiles(ConfigFileGroup& group)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  for (const auto& file : group)
  {
    if (!RegularInputFile(file.first).IsOpen())
    {
      continue;  // the next change check drops it
    }
    std::ifstream in(file.first.string().c_str());
    if (!in)
    {
      continue;  // the next change check drops it
    }
    // The true argument lets unknown options in the file pass instead of throwing.
    po::store(po::parse_config_file(in, myOptions, true), *myView);
  }
}

bool ProgramOptionsImpl::WriteToConfigFile(const fs::path& path,
                                           const std::map<std::string, std::string>& pairs,
                                           Priorities priority)
{
  Trace::Instance();
  boost::recursive_mutex::scoped_lock lock(myMutex);
  boost::shared_ptr<ConfigFile> file;
  // Looked up only under the given priority; the same path registered under another priority is
  // not found here.
  const auto group = myConfigFiles.find(priority);
  if (group != myConfigFiles.end())
  {
    const auto found = group->second.find(path);
    if (found != group->second.end())
    {
      file = found->second;
    }
  }
  if (!file)
  {
    // AddInternal needs the file to exist and open, so writing to a path that is not yet on disk
    // traces an error and returns false.
    file = AddInternal(path, priority);
  }
  return file && file->Write(pairs);
}

bool ProgramOptionsImpl::WriteToConfigFile(const fs::path& path, const std::string& key,
                                           const std::string& value, Priorities priority)
{
  return WriteToConfigFile(path, std::map<std::string, std::string>{{key, value}}, priority);
}

std::pair<fs::path, fs::path> ProgramOptionsImpl::DefaultConfigFiles() const
{
  // The store's own option files, System.voopts and SystemLinuxSim.voopts, under the top
  // directory's recon/System/Config.
  return ProgramOptions::BuildConfigFilePaths("/recon/System/Config/", "System");
}

ProgramOptionsImpl::ConfigFileRegistry ProgramOptionsImpl::ConfigFiles() const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  return myConfigFiles;
}

std::pair<fs::path, fs::path> ProgramOptions::BuildConfigFilePaths(const fs::path& dir,
                                                                   const std::string& name)
{
  std::string top = SystemInfo::GetEnvVariable("TOPDIR").first;
  // An empty text falls back to /vobs.
  if (top.empty())
  {
    top = "/vobs";
  }
  const std::string& dirText = dir.string();
  const fs::path base =
      (!dirText.empty() && dirText[0] == '/') ? fs::path(top + dirText) : fs::path(top) / dir;
  return std::make_pair(base / (name + ".voopts"), base / (name + "LinuxSim.voopts"));
}

}  // namespace VoSystem
