// The scanner's side files of the private modules: the system-configuration text, the protocol
// bytes and the fMRI data block, each read once per series (or scan) and cached under the
// class mutex.

#include "Legacy/PrivateDicomUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "Common/ProgramOptions.h"
#include "Dicom/ValueFormat.h"
#include "System/Utilities/DescriptorIo.h"

namespace VoRecon
{
namespace Legacy
{

namespace fs = boost::filesystem;

// Every public reader and setter in this file locks this mutex for its whole call, file reads
// included, so calls from several threads run one at a time and share one SideFileState.
boost::mutex PrivateDicomUtils::ourMutex;
// Read once, when State() first builds the state; its value is a colon-separated list of
// directories.
char const* const PrivateDicomUtils::SideFileDirectoriesKey = "VoRecon.Legacy.SideFileDirectories";

namespace
{

// What the readers remember between calls; guarded by ourMutex.
struct SideFileState
{
  // Holds the default list only until State() replaces it with the configured list;
  // SetSideFileDirectories replaces the whole state.
  std::vector<fs::path> directories = PrivateDicomUtils::DefaultSideFileDirectories();

  // Bytes of the last system-configuration file read. The vector is left empty when that read
  // failed, so later calls for the same series and scan return an empty text without trying the
  // file again.
  std::vector<char> systemConfigInfo;
  // Zero means nothing seen yet. A first call whose exam, series and scan numbers are all zero
  // matches these values, so it reads no file and returns an empty text.
  int oldExamNumber = 0;
  int oldSeriesNumber = 0;
  int oldScanNumber = 0;

  // Set before the read is tried, so a failed read is cached as empty data and is not retried for
  // the same series.
  std::string protocolSeriesUid;
  std::vector<char> protocolData;

  // Set before the read, like protocolSeriesUid, so one read is tried per series uid.
  std::string fmriSeriesUid;
  std::vector<char> fmriData;
};

// The option's directories, separated by colons (empty parts skipped); the default list
// when the option is not given.
std::vector<fs::path> ConfiguredDirectories()
{
  // Registers the option with the program options before it is asked for.
  static VoRecon::ProgramOptions::OnceFlag registered;
  registered.Run(
      []
      {
        boost::program_options::options_description group;
        group.add_options()(PrivateDicomUtils::SideFileDirectoriesKey,
                            boost::program_options::value<std::string>(),
                            "Directories, separated by colons, in whose first existing one the "
                            "private DICOM modules look for the scanner's side files.");
        VoRecon::ProgramOptions().AddOptions(group);
      });
  boost::optional<std::string> const value =
      VoRecon::ProgramOptions().Get<std::string>(PrivateDicomUtils::SideFileDirectoriesKey);
  if (!value)
  {
    return PrivateDicomUtils::DefaultSideFileDirectories();
  }
  std::vector<std::string> parts;
  // Leading, trailing or doubled colons give empty parts. For example "a::b:" splits into "a", "",
  // "b" and "" and keeps a and b. A value of "" or ":" gives an empty list, and then no reader
  // finds a file.
  boost::algorithm::split(parts, *value, boost::algorithm::is_any_of(":"));
  std::vector<fs::path> directories;
  for (std::string const& part : parts)
  {
    if (!part.empty())
    {
      directories.emplace_back(part);
    }
  }
  return directories;
}

// Made on first use, with the configured directories.
SideFileState& State()
{
  // A function-local static is built once, on the first call, so the option is read only then.
  // Options parsed after the first reader call are not seen; only SetSideFileDirectories can
  // change the list afterwards.
  static SideFileState state = []
  {
    SideFileState configured;
    configured.directories = ConfiguredDirectories();
    return configured;
  }();
  return state;
}

// Passed as the limit where a file is read whole: std::min with the file size then always picks
// the size.
constexpr std::size_t NoLimit = std::numeric_limits<std::size_t>::max();

void TraceRefusal(fs::path const& path, char const* reason)
{
  PrivateDicomUtils::Trace()->Buffer().Trace(VoSystem::TraceLevel::Critical, VO_CODE_LOCATION,
                                             "Side file %s is not read: %s", path.string().c_str(),
                                             reason);
}

// Anything at the path, a symbolic link not followed.
bool EntryExists(fs::path const& path)
{
  // symlink_status does not follow a link, so a dangling link counts as present. ReadSideFile then
  // refuses it because of O_NOFOLLOW.
  boost::system::error_code error;
  fs::file_status const status = fs::symlink_status(path, error);
  return !error && status.type() != fs::status_error && status.type() != fs::file_not_found;
}

// The first directory of the list for which the file system reports anything; empty when none.
fs::path ChooseDirectory(std::vector<fs::path> const& directories)
{
  // fs::status follows links, and any existing entry qualifies. A status error, such as a
  // permission failure, moves on to the next directory.
  for (fs::path const& directory : directories)
  {
    boost::system::error_code error;
    fs::file_status const status = fs::status(directory, error);
    if (!error && status.type() != fs::status_error && status.type() != fs::file_not_found)
    {
      return directory;
    }
  }
  return fs::path();
}

// At most `limit` bytes of the file at the path; see PrivateDicomUtils::ReadFile.
bool ReadSideFile(std::vector<char>& buffer, fs::path const& path, std::size_t limit)
{
  // Cleared first, so the buffer is empty on every return that gives false.
  buffer.clear();
  if (path.empty())
  {
    return false;
  }
  try
  {
    // Not following a link, and not blocking on a pipe before its type is known.
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A missing file gives no trace. O_NOFOLLOW makes a symbolic link at the final component fail
    // with ELOOP, which is the only open failure that is traced.
    if (descriptor < 0)
    {
      if (errno == ELOOP)
      {
        TraceRefusal(path, "it is a symbolic link");
      }
      return false;
    }
    VoSystem::ScopedDescriptor const file(descriptor);
    struct stat status;
    // fstat on the opened descriptor checks the very file that is read, not whatever the path may
    // name later.
    if (::fstat(file.Get(), &status) != 0)
    {
      return false;
    }
    if (!S_ISREG(status.st_mode))
    {
      TraceRefusal(path, "it is not a regular file");
      return false;
    }
    // The owner must be the effective user or root.
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
    {
      TraceRefusal(path, "it belongs to another user");
      return false;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
      TraceRefusal(path, "it is writable by group or others");
      return false;
    }
    // An empty file is treated like a missing one: false, with no trace.
    if (status.st_size <= 0)
    {
      return false;
    }
    // For example, a 5000-byte file with a limit of 4096 gives a 4096-byte buffer. The read must
    // then return exactly that many bytes, or the buffer is cleared.
    std::size_t const size = std::min(static_cast<std::size_t>(status.st_size), limit);
    buffer.assign(size, 0);
    if (VoSystem::ReadUpTo(file.Get(), buffer.data(), size) != static_cast<long>(size))
    {
      TraceRefusal(path, "it could not be read whole");
      buffer.clear();
      return false;
    }
    return true;
  }
  catch (std::exception const& error)
  {
    buffer.clear();
    TraceRefusal(path, error.what());
    return false;
  }
}

// An integer in the form the decimal text of an int gives it: an optional minus sign, no
// leading zeros, no minus before 0.
bool IsDecimal(std::string const& text)
{
  // Counts the characters after an optional leading minus; more than 10 cannot be an int. For
  // example, "-0" and "007" fail the round trip through std::to_string, and "2147483648" fails the
  // range check.
  std::size_t const digits = text.size() - (!text.empty() && text[0] == '-' ? 1 : 0);
  if (digits == 0 || digits > 10 ||
      !std::all_of(text.end() - static_cast<std::ptrdiff_t>(digits), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
  {
    return false;
  }
  // strtoll sees at most a sign and ten digits here, so its long long result cannot overflow.
  long long const value = std::strtoll(text.c_str(), nullptr, 10);
  return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max() &&
         std::to_string(value) == text;
}

std::string SystemConfigPrefix(int exam)
{
  // For example, exam 123 gives "sysconf.123-".
  return "sysconf." + std::to_string(exam) + "-";
}

char const* const SystemConfigSuffix = ".tmp";

// "sysconf.<exam>-<series>-<scan>.tmp", the name SystemConfigInfo reads, exactly.
bool IsSystemConfigName(std::string const& name, int exam)
{
  std::string const prefix = SystemConfigPrefix(exam);
  std::size_t const suffix = std::strlen(SystemConfigSuffix);
  // At least one character must lie between the prefix and the suffix.
  if (name.size() <= prefix.size() + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix, suffix, SystemConfigSuffix) != 0)
  {
    return false;
  }
  std::string const numbers = name.substr(prefix.size(), name.size() - prefix.size() - suffix);
  // Each dash from the second character on is tried as the split, so a series or scan number may
  // carry its own minus sign. For example, with exam 7, "sysconf.7-5--2.tmp" gives "5--2", which
  // splits into "5" and "-2".
  for (std::size_t dash = numbers.find('-', 1); dash != std::string::npos;
       dash = numbers.find('-', dash + 1))
  {
    if (IsDecimal(numbers.substr(0, dash)) && IsDecimal(numbers.substr(dash + 1)))
    {
      return true;
    }
  }
  return false;
}

// Removes the system-configuration files of an exam from the directory: regular files of this
// user whose name has exactly the form the reader uses. Failures are traced and skipped.
void RemoveSystemConfigFiles(fs::path const& directory, int exam)
{
  if (directory.empty())
  {
    return;
  }
  boost::system::error_code error;
  // An error while opening or advancing the iterator ends the loop; files already collected are
  // still removed.
  fs::directory_iterator entry(directory, error);
  // All matches are collected first and removed afterwards, so removal does not change the
  // directory while it is being iterated.
  std::vector<fs::path> stale;
  for (; !error && entry != fs::directory_iterator(); entry.increment(error))
  {
    fs::path const path = entry->path();
    struct stat status;
    // lstat does not follow links. Only regular files owned by the effective user are removed,
    // while the reader also accepts files owned by root.
    if (IsSystemConfigName(path.filename().string(), exam) && ::lstat(path.c_str(), &status) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
    {
      stale.push_back(path);
    }
  }
  for (fs::path const& path : stale)
  {
    boost::system::error_code removal;
    fs::remove(path, removal);
    if (removal)
    {
      PrivateDicomUtils::Trace()->Buffer().Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                                                 "Cannot remove %s: %s", path.string().c_str(),
                                                 removal.message().c_str());
    }
  }
}

// The last element of a path text: what follows its last slash; empty for "", "." and "..".
std::string LastPathElement(std::string const& text)
{
  // For example, "a/b" gives "b", "a/b/" gives "", "a/.." gives "", and a text without a slash is
  // returned whole.
  std::string::size_type const slash = text.rfind('/');
  std::string const last = slash == std::string::npos ? text : text.substr(slash + 1);
  return last == "." || last == ".." ? std::string() : last;
}

}  // namespace

std::vector<fs::path> PrivateDicomUtils::DefaultSideFileDirectories()
{
  // The relative entry resolves against the process's working directory at each use.
  return {fs::path("./configfiles"), fs::path("/tmp")};
}

std::vector<fs::path> PrivateDicomUtils::SideFileDirectories()
{
  boost::mutex::scoped_lock const lock(ourMutex);
  // Returns a copy taken under the lock.
  return State().directories;
}

void PrivateDicomUtils::SetSideFileDirectories(std::vector<fs::path> const& directories)
{
  boost::mutex::scoped_lock const lock(ourMutex);
  SideFileState& state = State();
  // Resets every cache and the remembered numbers, so the next calls read again from the new list.
  // The previous exam's system-configuration files are not removed, because oldExamNumber is now
  // zero.
  state = SideFileState();
  state.directories = directories;
}

bool PrivateDicomUtils::ReadFile(std::vector<char>& buffer, fs::path const& path)
{
  // Same checks as the side-file reads, with no size cap.
  return ReadSideFile(buffer, path, NoLimit);
}

std::string PrivateDicomUtils::SystemConfigInfo(_EXAMDATATYPE const& exam,
                                                _SERIESDATATYPE const& series,
                                                _MRIMAGEDATATYPE const& image)
{
  boost::mutex::scoped_lock const lock(ourMutex);
  SideFileState& state = State();
  int const examNumber = exam.ex_no;
  // When the exam changes, the previous exam's system-configuration files are removed from the
  // currently chosen directory. Series and scan are then reset to zero so the new exam's file is
  // read.
  if (examNumber != state.oldExamNumber)
  {
    if (state.oldExamNumber != 0)
    {
      RemoveSystemConfigFiles(ChooseDirectory(state.directories), state.oldExamNumber);
    }
    state.oldExamNumber = examNumber;
    state.oldSeriesNumber = 0;
    state.oldScanNumber = 0;
  }

  int const seriesNumber = series.se_no;
  int const scanNumber = image.scanactno;
  // The file is read again only when the series or scan number changes. For example, exam 12,
  // series 3, scan 1 reads "sysconf.12-3-1.tmp" from the first existing directory.
  if (seriesNumber != state.oldSeriesNumber || scanNumber != state.oldScanNumber)
  {
    state.oldSeriesNumber = seriesNumber;
    state.oldScanNumber = scanNumber;
    std::string const name = SystemConfigPrefix(examNumber) + std::to_string(seriesNumber) + "-" +
                             std::to_string(scanNumber) + SystemConfigSuffix;
    fs::path const directory = ChooseDirectory(state.directories);
    // On failure the numbers stay recorded, so further calls for this series and scan return an
    // empty text without reading again.
    if (directory.empty() || !ReadSideFile(state.systemConfigInfo, directory / name, NoLimit))
    {
      state.systemConfigInfo.clear();
      return std::string();
    }
  }
  if (state.systemConfigInfo.empty())
  {
    return std::string();
  }
  return VoDicom::Format(state.systemConfigInfo.data(), state.systemConfigInfo.size(),
                         VoDicom::FormatMode::Ascii);
}

std::vector<char> PrivateDicomUtils::ProtocolData(_EXAMDATATYPE const& exam,
                                                  _SERIESDATATYPE const& series)
{
  boost::mutex::scoped_lock const lock(ourMutex);
  SideFileState& state = State();
  // The cache is keyed on the series uid taken from the fixed-size field, not on the exam or
  // series numbers.
  std::string const uid = VoDicom::Format(series.series_uid, sizeof(series.series_uid));
  if (uid == state.protocolSeriesUid)
  {
    return state.protocolData;
  }
  state.protocolSeriesUid = uid;

  // Keeps the low 16 bits as a signed value; for example, 40000 becomes -25536 in the name.
  short const seriesNumber = static_cast<short>(static_cast<std::uint16_t>(series.se_no));
  // For example, exam 12 and series 3 give "Ex12Ser3Rx", looked for as "Ex12Ser3Rx.prot".
  std::string const name =
      "Ex" + std::to_string(exam.ex_no) + "Ser" + std::to_string(seriesNumber) + "Rx";
  fs::path const directory = ChooseDirectory(state.directories);
  fs::path const file = directory.empty() ? fs::path() : directory / (name + ".prot");
  // Without a ".prot" entry nothing else is tried; only when the entry exists but cannot be read
  // is the name without the extension tried.
  if (file.empty() || !EntryExists(file))
  {
    state.protocolData.clear();
    return std::vector<char>();
  }
  // The fallback looks in the last configured directory, which may differ from the chosen one.
  if (!ReadSideFile(state.protocolData, file, NoLimit) && !state.directories.empty())
  {
    // The fallback file's own outcome is what the cache then holds.
    ReadSideFile(state.protocolData, state.directories.back() / name, NoLimit);
  }
  return state.protocolData;
}

std::vector<char> PrivateDicomUtils::FMRIDataBlock(_MRIMAGEDATATYPE const& image,
                                                   _SERIESDATATYPE const& series)
{
  boost::mutex::scoped_lock const lock(ourMutex);
  SideFileState& state = State();
  // Clears the data but keeps fmriSeriesUid, so a later call for the same series returns this
  // emptied cache without reading.
  if (image.rxmbloblen <= 0)
  {
    state.fmriData.clear();
    return std::vector<char>();
  }
  std::string const path = VoDicom::Format(image.rxmpath, sizeof(image.rxmpath));
  // An empty path or an image number at or past the series' image count returns the cache
  // unchanged, without reading.
  if (path.empty() || image.im_no >= series.se_numimages)
  {
    return state.fmriData;
  }
  std::string const uid = VoDicom::Format(series.series_uid, sizeof(series.series_uid));
  if (uid == state.fmriSeriesUid)
  {
    return state.fmriData;
  }
  state.fmriSeriesUid = uid;

  // The header names a file of the scanner; only its name is taken, and it is looked for
  // where the other side files are.
  std::string const name = LastPathElement(path);
  fs::path const directory = ChooseDirectory(state.directories);
  // The length asked for in the header is capped at MaxFMRIDataBlockLength, and the file is read
  // up to that length.
  std::size_t const length =
      std::min(static_cast<std::size_t>(image.rxmbloblen), MaxFMRIDataBlockLength);
  if (name.empty() || directory.empty() || !ReadSideFile(state.fmriData, directory / name, length))
  {
    state.fmriData.clear();
    return std::vector<char>();
  }
  // Pads with zeros when the file is shorter. For example, a length of 100 and a 60-byte file give
  // 60 read bytes followed by 40 zero bytes.
  state.fmriData.resize(length, 0);
  return state.fmriData;
}

}  // namespace Legacy
}  // namespace VoRecon
