#include "source11/Epi/RunDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/TemporarySiblingFile.h"
#include "source11/Epi/ExportRecord.h"
#include "source11/Epi/ProcessTrace.h"

namespace VoRecon
{
namespace Epi
{

namespace fs = boost::filesystem;
using VoSystem::TemporarySiblingFile;

char const* const ExportFolderName = "cfls";
char const* const ImageFolderName = "dicomImages";

namespace
{

// Whether the name has the pattern's form, where '#' stands for one or more decimal digits and
// every other character for itself.
bool Matches(std::string const& name, char const* pattern)
{
  std::size_t at = 0;
  for (char const* p = pattern; *p != '\0'; ++p)
  {
    if (*p != '#')
    {
      if (at >= name.size() || name[at] != *p)
      {
        return false;
      }
      ++at;
      continue;
    }
    std::size_t const start = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9')
    {
      ++at;
    }
    if (at == start)
    {
      return false;
    }
  }
  return at == name.size();
}

// The names of the cfl pairs that the program writes in the export folder.
bool IsExportName(std::string const& name)
{
  for (char const* extension : {".cfl", ".hdr"})
  {
    std::size_t const length = std::strlen(extension);
    if (name.size() <= length || name.compare(name.size() - length, length, extension) != 0)
    {
      continue;
    }
    std::string const base = name.substr(0, name.size() - length);
    return base == "headerIn" || base == "sens" || Matches(base, "P#_S#_Nex#");
  }
  return name == ExportRecordName;
}

// What a ScanArchive's first pass writes into its temporary export folder.
bool IsFirstPassName(std::string const& name)
{
  return name == "sens.cfl" || name == "sens.hdr" || name == ExportRecordName;
}

bool IsImageName(std::string const& name)
{
  return Matches(name, "Image_#.dcm");
}

bool IsRealDirectory(fs::path const& path)
{
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

ProcessTrace LeftoverTrace("EpiRunDirectory");

// Whether the system refused a removal because the leftover is another user's (in a folder
// that a group shares, say): this run's own temporary names carry its own process id, so such
// a leftover never stands in its way, and its owner's next run removes it.
bool IsAnotherUsers(int reason)
{
  return reason == EACCES || reason == EPERM;
}

void LeaveLeftover(char const* what, fs::path const& path, int reason)
{
  LeftoverTrace.Buffer().Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                               "Left the temporary %s [%s] of an earlier run where it is: %s.",
                               what, path.string(), std::strerror(reason));
}

void RemoveFile(fs::path const& path)
{
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
  {
    int const reason = errno;
    if (IsAnotherUsers(reason))
    {
      LeaveLeftover("file", path, reason);
      return;
    }
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot remove the temporary file [%s] of an earlier run: %s.",
                         path.string(), std::string(std::strerror(reason)), false);
  }
}

// Removes the regular files of the folder (not a link) whose names are temporary names of a
// target that `own` accepts, and, with `alsoTargets`, the regular files that `own` accepts
// themselves.
void RemoveOwnFiles(fs::path const& folder, std::function<bool(std::string const&)> const& own,
                    bool alsoTargets)
{
  if (!IsRealDirectory(folder))
  {
    return;
  }
  boost::system::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error))
  {
    fs::path const& path = entry->path();
    std::string const name = path.filename().string();
    std::string const target = TemporarySiblingFile::TargetOfSiblingName(name);
    if (!(target.empty() ? alsoTargets && own(name) : own(target)))
    {
      continue;
    }
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
    {
      RemoveFile(path);
    }
  }
}

// Whether the side file's path stays below the directory: relative, without "." or "..".
bool IsBelow(fs::path const& relative)
{
  if (relative.empty() || relative.has_root_path())
  {
    return false;
  }
  for (fs::path const& element : relative)
  {
    if (element == "." || element == "..")
    {
      return false;
    }
  }
  return true;
}

}  // namespace

fs::path InputDirectory(fs::path const& input)
{
  fs::path const directory = input.parent_path();
  return directory.empty() ? fs::path(".") : directory;
}

fs::path ResolvedInputDirectory(fs::path const& directory)
{
  boost::system::error_code error;
  fs::path const resolved = fs::canonical(directory, error);
  return error ? fs::absolute(directory).lexically_normal() : resolved;
}

bool HasExportFolder(fs::path const& directory)
{
  fs::path const folder = directory / ExportFolderName;
  struct stat status;
  if (::lstat(folder.c_str(), &status) != 0)
  {
    int const reason = errno;
    if (reason == ENOENT)
    {
      return false;
    }
    throw ReconException(VO_CODE_LOCATION, "Cannot look at the export folder [%s]: %s.",
                         folder.string(), std::string(std::strerror(reason)), false);
  }
  if (S_ISLNK(status.st_mode))
  {
    boost::system::error_code error;
    fs::path const target = fs::read_symlink(folder, error);
    throw ReconException(VO_CODE_LOCATION,
                         "The export folder [%s] is a symbolic link to [%s]: a run reads and "
                         "writes only an export folder of its own beside its input. Replace the "
                         "link by a folder, or run the input in a folder of its own.",
                         folder.string(), error ? "?" : target.string(), false);
  }
  if (!S_ISDIR(status.st_mode))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The export folder [%s] is not a folder: a run reads and writes only an "
                         "export folder of its own beside its input.",
                         folder.string(), false);
  }
  return true;
}

fs::path TemporaryExportFolderName(fs::path const& directory)
{
  return TemporarySiblingFile::SiblingName(directory / ExportFolderName);
}

void RemoveExportFolder(fs::path const& folder)
{
  // Another user's folder, whose files this user may not remove: left whole, said once.
  if (::access(folder.c_str(), W_OK | X_OK) != 0 && IsAnotherUsers(errno))
  {
    LeaveLeftover("folder", folder, errno);
    return;
  }
  RemoveOwnFiles(folder, &IsFirstPassName, true);
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
  {
    int const reason = errno;
    if (IsAnotherUsers(reason))
    {
      LeaveLeftover("folder", folder, reason);
      return;
    }
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot remove the temporary folder [%s] of an earlier run: %s.",
                         folder.string(), std::string(std::strerror(reason)), false);
  }
}

void RemoveLeftovers(fs::path const& directory, std::vector<fs::path> const& sideFiles)
{
  fs::path const top = directory.empty() ? fs::path(".") : directory;
  // The outputs beside the input, by the folder they lie in.
  std::map<fs::path, std::set<std::string>> outputs;
  outputs[top].insert("ref.h5");
  for (fs::path const& file : sideFiles)
  {
    if (IsBelow(file))
    {
      outputs[top / file.parent_path()].insert(file.filename().string());
    }
  }
  for (auto const& folder : outputs)
  {
    // A side file's folder is entered only through real directories.
    fs::path walked = top;
    bool real = true;
    for (fs::path const& element : folder.first.lexically_relative(top))
    {
      if (element != ".")
      {
        walked /= element;
        real = real && IsRealDirectory(walked);
      }
    }
    if (!real)
    {
      continue;
    }
    std::set<std::string> const& names = folder.second;
    RemoveOwnFiles(
        folder.first, [&names](std::string const& name) { return names.count(name) != 0; }, false);
  }
  RemoveOwnFiles(top / ExportFolderName, &IsExportName, false);
  RemoveOwnFiles(top / ImageFolderName, &IsImageName, false);

  // The first ScanArchive pass of a killed run: its temporary export folders.
  boost::system::error_code error;
  for (fs::directory_iterator entry(top, error), end; !error && entry != end;
       entry.increment(error))
  {
    fs::path const& path = entry->path();
    if (TemporarySiblingFile::TargetOfSiblingName(path.filename().string()) == ExportFolderName &&
        IsRealDirectory(path))
    {
      RemoveExportFolder(path);
    }
  }
}

}  // namespace Epi
}  // namespace VoRecon
