#include "source11/Epi/RunDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/optional.hpp>

#include "Common/ReconException.h"
#include "Common/ScanArchive.h"
#include "Legacy/DicomUtilHelper.h"
#include "Legacy/RvDownloadData.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DescriptorIo.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/TemporarySiblingFile.h"
#include "source11/Epi/ProcessTrace.h"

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

// The first line of a record that names the scan; a record of the older form holds only the
// input's file name.
char const* const RecordFirstLine = "epi-recon export record";

// A value of the record on one line: control characters, DEL and '%' as "%XX", so that any
// file name that the file system allows is written and read back.
std::string EscapedRecordValue(std::string const& value)
{
  std::string escaped;
  for (char const c : value)
  {
    unsigned char const byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '%')
    {
      char code[4];
      std::snprintf(code, sizeof(code), "%%%02X", byte);
      escaped += code;
      continue;
    }
    escaped += c;
  }
  return escaped;
}

boost::optional<std::string> UnescapedRecordValue(std::string const& escaped)
{
  std::string value;
  for (std::size_t at = 0; at < escaped.size(); ++at)
  {
    if (escaped[at] != '%')
    {
      value += escaped[at];
      continue;
    }
    if (at + 2 >= escaped.size() || !std::isxdigit(static_cast<unsigned char>(escaped[at + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(escaped[at + 2])))
    {
      return boost::none;
    }
    value += static_cast<char>(std::stoi(escaped.substr(at + 1, 2), nullptr, 16));
    at += 2;
  }
  return value;
}

// The lines of a record, each ended by "\n" or "\r\n" (a record edited on another system); none
// where the text is not lines of text.
boost::optional<std::vector<std::string>> RecordLines(std::string const& text)
{
  if (text.empty() || text.back() != '\n' || text.find('\0') != std::string::npos)
  {
    return boost::none;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start))
  {
    std::size_t const length = end - start;
    lines.push_back(text.substr(start, length > 0 && text[end - 1] == '\r' ? length - 1 : length));
  }
  return lines;
}

boost::optional<std::int64_t> RecordNumber(std::map<std::string, std::string> const& values,
                                           std::string const& key)
{
  auto const found = values.find(key);
  if (found == values.end() || found->second.empty() || found->second.size() > 19)
  {
    return boost::none;
  }
  std::size_t digits = found->second[0] == '-' ? 1 : 0;
  if (digits == found->second.size() ||
      found->second.find_first_not_of("0123456789", digits) != std::string::npos)
  {
    return boost::none;
  }
  return static_cast<std::int64_t>(std::stoll(found->second));
}

// A name of one directory entry: not empty, not "." or "..", without '/' or a zero byte.
bool IsFileName(std::string const& name)
{
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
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

bool ScanIdentity::SameScan(ScanIdentity const& other) const
{
  return exam == other.exam && series == other.series && seriesUid == other.seriesUid;
}

std::string ScanIdentity::Text() const
{
  std::string text = "exam " + std::to_string(exam) + ", series " + std::to_string(series);
  if (!seriesUid.empty())
  {
    text += ", series UID " + seriesUid;
  }
  return text;
}

ScanIdentity IdentityOfScan(VoRecon::Legacy::RvDownloadData const& data, bool archive)
{
  ScanIdentity scan;
  scan.archive = archive;
  scan.exam = data.ExamNumber();
  scan.series = data.SeriesNumber();
  scan.seriesUid = VoRecon::Legacy::DicomUtilHelper::CreateUID(data.SeriesData().series_uid);
  return scan;
}

void RecordExportInput(fs::path const& folder, fs::path const& input, ScanIdentity const& scan)
{
  fs::path const file = folder / ExportRecordName;
  std::string const text = std::string(RecordFirstLine) + "\n" + "file " +
                           EscapedRecordValue(input.filename().string()) + "\n" + "kind " +
                           (scan.archive ? "ScanArchive" : "Pfile") + "\n" + "exam " +
                           std::to_string(scan.exam) + "\n" + "series " +
                           std::to_string(scan.series) + "\n" + "series-uid " +
                           EscapedRecordValue(scan.seriesUid) + "\n";
  TemporarySiblingFile record(file);
  if (!record.IsOpen() || !record.Write(text) || !record.Close() || !record.Commit())
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot write the export folder's record [%s]: %s.",
                         file.string(), record.Error().message(), false);
  }
}

ExportRecord RecordedExportInput(fs::path const& folder)
{
  fs::path const file = folder / ExportRecordName;
  ExportRecord record;
  int const descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0 && errno == ENOENT)
  {
    return record;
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
  VoSystem::ScopedDescriptor const opened(descriptor);
  struct stat status;
  if (::fstat(opened.Get(), &status) != 0 || !S_ISREG(status.st_mode))
  {
    refuse("it is not a regular file");
  }
  // A record holds a file name (at most a few hundred bytes, escaped) and a few numbers;
  // anything longer is not a record of this program.
  char text[4096];
  long const got = VoSystem::ReadUpTo(opened.Get(), text, sizeof(text));
  if (got < 0)
  {
    refuse(std::strerror(errno));
  }
  std::size_t const size = static_cast<std::size_t>(got);
  boost::optional<std::vector<std::string>> const lines =
      size < sizeof(text) ? RecordLines(std::string(text, size)) : boost::none;
  if (!lines || lines->empty())
  {
    refuse("it is not a record of this program");
  }
  record.present = true;
  if (lines->size() == 1 && lines->front() != RecordFirstLine)
  {
    // The older form: the file name alone.
    record.fileNameOnly = true;
    record.fileName = lines->front();
    record.scan.archive = VoRecon::ScanArchive::IsArchiveFilePath(record.fileName);
    if (!IsFileName(record.fileName))
    {
      refuse("it is not a record of this program");
    }
    return record;
  }
  std::map<std::string, std::string> values;
  for (std::size_t n = 1; n < lines->size() && lines->front() == RecordFirstLine; ++n)
  {
    std::string const& line = (*lines)[n];
    std::size_t const blank = line.find(' ');
    boost::optional<std::string> const value =
        blank == std::string::npos ? boost::none : UnescapedRecordValue(line.substr(blank + 1));
    if (!value || !values.emplace(line.substr(0, blank), *value).second)
    {
      refuse("it is not a record of this program");
    }
  }
  boost::optional<std::int64_t> const exam = RecordNumber(values, "exam");
  boost::optional<std::int64_t> const series = RecordNumber(values, "series");
  if (lines->front() != RecordFirstLine || values.count("file") == 0 ||
      values.count("series-uid") == 0 || !exam || !series ||
      (values["kind"] != "ScanArchive" && values["kind"] != "Pfile"))
  {
    refuse("it is not a record of this program");
  }
  record.fileName = values["file"];
  if (!IsFileName(record.fileName))
  {
    refuse("it is not a record of this program");
  }
  record.scan.archive = values["kind"] == "ScanArchive";
  record.scan.exam = *exam;
  record.scan.series = *series;
  record.scan.seriesUid = values["series-uid"];
  return record;
}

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
