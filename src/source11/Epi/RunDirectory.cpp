#include "source11/Epi/RunDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DescriptorIo.h"
#include "System/Utilities/TemporarySiblingFile.h"

namespace VoRecon
{
namespace Epi
{

namespace fs = boost::filesystem;
using VoSystem::TemporarySiblingFile;

char const* const ExportFolderName = "cfls";
char const* const ImageFolderName = "dicomImages";
char const* const ExportRecordName = "input.txt";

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

void RemoveFile(fs::path const& path)
{
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
  {
    int const reason = errno;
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

void RecordExportInput(fs::path const& folder, fs::path const& input)
{
  fs::path const file = folder / ExportRecordName;
  TemporarySiblingFile record(file);
  if (!record.IsOpen() || !record.Write(input.filename().string() + "\n") || !record.Close() ||
      !record.Commit())
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot write the export folder's record [%s]: %s.",
                         file.string(), record.Error().message(), false);
  }
}

std::string RecordedExportInput(fs::path const& folder)
{
  fs::path const file = folder / ExportRecordName;
  int const descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0 && errno == ENOENT)
  {
    return "";
  }
  auto const refuse = [&file](std::string const& problem)
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot read the export folder's record [%s]: %s.",
                         file.string(), problem, false);
  };
  if (descriptor < 0)
  {
    refuse(errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
  }
  // A file name fits in a few hundred bytes; anything longer is not a record of this program.
  VoSystem::ScopedDescriptor const record(descriptor);
  struct stat status;
  if (::fstat(record.Get(), &status) != 0 || !S_ISREG(status.st_mode))
  {
    refuse("it is not a regular file");
  }
  char text[1024];
  long const got = VoSystem::ReadUpTo(record.Get(), text, sizeof(text));
  if (got < 0)
  {
    refuse(std::strerror(errno));
  }
  std::size_t const size = static_cast<std::size_t>(got);
  std::string name(text, size);
  if (!name.empty() && name.back() == '\n')
  {
    name.pop_back();
  }
  if (size == sizeof(text) || name.empty() || name.find_first_of("/\n", 0) != std::string::npos ||
      name.find('\0') != std::string::npos)
  {
    refuse("it does not hold one file name");
  }
  return name;
}

fs::path TemporaryExportFolderName(fs::path const& directory)
{
  return TemporarySiblingFile::SiblingName(directory / ExportFolderName);
}

void RemoveExportFolder(fs::path const& folder)
{
  RemoveOwnFiles(folder, &IsFirstPassName, true);
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
  {
    int const reason = errno;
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
