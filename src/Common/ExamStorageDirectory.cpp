/*
 * Manages a top directory with one sub-directory per exam number and hands out repetition file
 * names in them, such as Cal-Coil7-Repetition0003.h5, numbering each identifier upward from 0000.
 * RequestStorage adds the wanted megabytes to a per-exam tally, then deletes whole directories of
 * other exams, oldest first, until the stored bytes plus that tally fit the byte limit, and
 * refuses when they cannot. Tallies and repetition counters live in maps keyed by exam, which a
 * removal clears. RequestStorage and FindPotentialFiles take one mutex; the helpers they call take
 * none of their own.
 */
#include "Common/ExamStorageDirectory.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <tuple>

#include <boost/filesystem/operations.hpp>
#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Common/ExamDataStorageInfo.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/RegularInputFile.h"

namespace fs = boost::filesystem;

namespace VoRecon
{

namespace
{

char const* const MaxSizeKey = "VoRecon.MaxExamStorageDirSizeMB";
std::uint64_t const BytesPerMB = 1048576;
// 512 times BytesPerMB, the limit until ReadSizeConstraints is called.
std::uint64_t const InitialMaxSizeBytes = 536870912;
std::string const RepetitionWord = "Repetition";

// The leading decimal digits of the text as a number; false when there are none or the
// number does not fit 32 bits.
bool ParseDigits(std::string const& text, bool wholeText, std::uint32_t& number)
{
  std::uint64_t value = 0;
  std::size_t count = 0;
  for (char const c : text)
  {
    if (c < '0' || c > '9')
    {
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the value stays within 32 bits before the next multiply and
    // never wraps 64 bits; "4294967296" fails here while "4294967295" passes.
    if (value > std::numeric_limits<std::uint32_t>::max())
    {
      return false;
    }
    ++count;
  }
  // With wholeText false, trailing text is ignored: "0012x" gives 12; with it true, the same text
  // fails.
  if (count == 0 || (wholeText && count != text.size()))
  {
    return false;
  }
  number = static_cast<std::uint32_t>(value);
  return true;
}

// Whether the file name is <identifier>-Repetition<digits>.<extension>, the digits fitting
// 32 bits and the extension holding no further dot. Exact, so that the files of coil 12 are
// never taken for those of coil 123.
bool IsRepetitionFileName(std::string const& name, std::string const& identifier)
{
  // The last dot splits off the extension, so in "Cal.tar.h5" the stem keeps "Cal.tar"; a name
  // with no dot or a trailing dot is rejected.
  std::size_t const dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size())
  {
    return false;
  }
  std::string const stem = name.substr(0, dot);
  std::string const prefix = identifier + "-" + RepetitionWord;
  // The stem must be longer than the prefix so that at least one digit follows;
  // "Cal-Coil12-Repetition" alone fails.
  if (stem.size() <= prefix.size() || stem.compare(0, prefix.size(), prefix) != 0)
  {
    return false;
  }
  std::uint32_t number = 0;
  return ParseDigits(stem.substr(prefix.size()), true, number);
}

std::string Dotted(std::string const& extension)
{
  return extension[0] == '.' ? extension : "." + extension;
}

// One exam directory under the top directory, as the clean-up sees it.
struct StoredExam
{
  fs::path path;
  std::time_t time;
  std::string name;
  std::uint32_t exam;
  std::uint64_t size;
};

// The summed size of the regular files directly in the directory; links and sub-directories
// add nothing.
std::uint64_t DirectorySize(fs::path const& directory)
{
  std::uint64_t size = 0;
  for (fs::directory_iterator it(directory), end; it != end; ++it)
  {
    if (fs::symlink_status(it->path()).type() == fs::regular_file)
    {
      size += fs::file_size(it->path());
    }
  }
  return size;
}

// Whether the stored bytes and the wanted bytes together stay under the limit.
bool Fits(std::uint64_t stored, std::uint64_t wanted, std::uint64_t limit)
{
  // Written as a subtraction so stored plus wanted cannot overflow: with a limit of 4096 MB and
  // 400 MB wanted, 3900 MB stored fails (3900 is not under 3696) and 1900 MB passes.
  return wanted < limit && stored < limit - wanted;
}

}  // namespace

bool ExamStorageDirectory::WriteTimeSort::operator()(fs::path const& a, fs::path const& b) const
{
  return std::make_tuple(fs::last_write_time(a), a.filename().string()) <
         std::make_tuple(fs::last_write_time(b), b.filename().string());
}

ExamStorageDirectory::ExamStorageDirectory() : myMaxSizeBytes(InitialMaxSizeBytes) {}

ExamStorageDirectory::~ExamStorageDirectory() {}

ProgramOptions::OnceFlag& ExamStorageDirectory::OptionsInitFlag()
{
  // A function-local static, built on first use, so every directory object shares one flag and the
  // option group is added once per process.
  static ProgramOptions::OnceFlag flag;
  return flag;
}

void ExamStorageDirectory::InitializeProgramOptions()
{
  namespace po = boost::program_options;
  po::options_description group;
  group.add_options()(MaxSizeKey, po::value<std::uint64_t>()->default_value(4096, "4096"),
                      "Change the maximum exam storage directory size in MB.");
  ProgramOptions().AddOptions(group);
}

void ExamStorageDirectory::ReadSizeConstraints()
{
  OptionsInitFlag().Run(&ExamStorageDirectory::InitializeProgramOptions);
  ProgramOptions const options;
  boost::recursive_mutex::scoped_lock lock(options.Impl().Lock());
  boost::optional<std::uint64_t> const megabytes = options.Get<std::uint64_t>(MaxSizeKey);
  if (!megabytes)
  {
    throw VoSystem::AssertException(
        VO_CODE_LOCATION,
        "Cannot read VoRecon.MaxExamStorageDirSizeMB from VoRecon::ProgramOptions.", false);
  }
  // The limit is kept in bytes; a megabyte count above the maximum divided by 1048576 would wrap
  // when multiplied, so it throws instead.
  if (*megabytes > std::numeric_limits<std::uint64_t>::max() / BytesPerMB)
  {
    throw VoSystem::AssertException(VO_CODE_LOCATION,
                                    "VoRecon.MaxExamStorageDirSizeMB of %s MB is too large.",
                                    std::to_string(*megabytes), false);
  }
  myMaxSizeBytes = *megabytes * BytesPerMB;
}

std::uint64_t ExamStorageDirectory::RequestedBytes(std::uint32_t exam) const
{
  std::map<std::uint32_t, std::uint64_t>::const_iterator const found = myRequestedBytes.find(exam);
  return found == myRequestedBytes.end() ? 0 : found->second;
}

bool ExamStorageDirectory::Exists(fs::path const& path) const
{
  // Not waiting on a FIFO for a writer.
  return VoSystem::RegularInputFile(path).IsOpen();
}

void ExamStorageDirectory::EnsureTopDirectory(fs::path const& top) const
{
  boost::system::error_code error;
  fs::file_type const type = fs::symlink_status(top, error).type();
  // Anything already there, even a plain file or a link, is accepted; creation is tried only for
  // not-found or an unreadable status.
  if (type != fs::file_not_found && type != fs::status_error)
  {
    return;
  }
  // False without an error means the directory appeared in between, which is not a failure.
  if (!fs::create_directory(top, error) && error)
  {
    throw VoSystem::AssertException(
        VO_CODE_LOCATION, "Cannot create top directory %s for exam data storage.  Reason %s",
        top.string(), error.message(), false);
  }
}

std::uint32_t ExamStorageDirectory::FindRepetitionNumber(fs::path const& path)
{
  std::string const stem = path.stem().string();
  // The last "Repetition" in the stem counts, and digits after it are read up to the first
  // non-digit: "Cal-Repetition0012" gives 12. With no digits, 0 is returned, so such a stem ranks
  // with repetition 0.
  std::size_t const at = stem.rfind(RepetitionWord);
  std::uint32_t number = 0;
  if (at == std::string::npos ||
      !ParseDigits(stem.substr(at + RepetitionWord.size()), false, number))
  {
    return 0;
  }
  return number;
}

bool ExamStorageDirectory::IsRepetitionAfter(fs::path const& a, fs::path const& b)
{
  return FindRepetitionNumber(a) > FindRepetitionNumber(b);
}

bool ExamStorageDirectory::ParseExamNumber(std::string const& name, std::uint32_t& exam)
{
  // "0123" does not stand for exam 123: its directory would be "123".
  if (name.size() > 1 && name[0] == '0')
  {
    return false;
  }
  return ParseDigits(name, true, exam);
}

std::vector<fs::path> ExamStorageDirectory::FindRepetitionFiles(fs::path const& directory,
                                                                std::string const& identifier) const
{
  std::vector<fs::path> found;
  if (!fs::exists(directory))
  {
    return found;
  }
  for (fs::directory_iterator it(directory), end; it != end; ++it)
  {
    fs::path const& path = it->path();
    if (IsRepetitionFileName(path.filename().string(), identifier) && fs::is_regular_file(path))
    {
      found.push_back(path);
    }
  }
  // Highest repetition first; equal numbers (files of several extensions) by name, so that
  // the order does not depend on the listing.
  std::sort(found.begin(), found.end(),
            [](fs::path const& a, fs::path const& b)
            {
              std::uint32_t const numberA = FindRepetitionNumber(a);
              std::uint32_t const numberB = FindRepetitionNumber(b);
              return numberA != numberB ? numberA > numberB
                                        : a.filename().string() < b.filename().string();
            });
  return found;
}

bool ExamStorageDirectory::IsExtensionMismatched(fs::path const& path, std::string const& format,
                                                 std::string const& alternative) const
{
  if (alternative.empty())
  {
    throw std::out_of_range("Empty alternative extension for " + path.string());
  }
  if (format.empty())
  {
    throw std::out_of_range("Empty format for " + path.string());
  }
  std::string const extension = path.extension().string();
  // Both sides are dotted, so a format given as "h5" or ".h5" matches a file ending in ".h5".
  return extension != Dotted(format) && extension != Dotted(alternative);
}

std::vector<fs::path> ExamStorageDirectory::FindPotentialFiles(
    ExamDataStorageInfo const& description, std::vector<std::string> const& alternatives)
{
  std::lock_guard<std::mutex> const lock(myMutex);
  EnsureTopDirectory(description.TopDirectory());
  fs::path const examDirectory = description.TopDirectory() / std::to_string(description.Exam());
  std::vector<fs::path> found = FindRepetitionFiles(examDirectory, description.Identifier());
  // Each alternative is a separate pass: a file survives only when every pass finds its extension
  // equal to the format or to that pass's alternative. With no alternatives, no file is dropped,
  // whatever its extension.
  for (std::string const& alternative : alternatives)
  {
    found.erase(
        std::remove_if(found.begin(), found.end(),
                       [&](fs::path const& path)
                       { return IsExtensionMismatched(path, description.Format(), alternative); }),
        found.end());
  }
  return found;
}

std::pair<fs::path, ExamStorageDirectory::RequestStatus> ExamStorageDirectory::RequestStorage(
    ExamDataStorageInfo const& description)
{
  std::lock_guard<std::mutex> const lock(myMutex);
  fs::path const& top = description.TopDirectory();
  EnsureTopDirectory(top);
  std::uint32_t const exam = description.Exam();
  fs::path const examDirectory = top / std::to_string(exam);

  // Recorded before the clean-up, whatever its outcome.
  std::uint64_t& requested = myRequestedBytes[exam];
  std::uint64_t const adding = static_cast<std::uint64_t>(description.RequiredSize()) * BytesPerMB;
  // The tally grows with every request for the exam: two requests of 200 MB make 400 MB wanted in
  // the clean-up.
  requested = requested > std::numeric_limits<std::uint64_t>::max() - adding
                  ? std::numeric_limits<std::uint64_t>::max()
                  : requested + adding;

  if (!CleanupDirectoryIfNecessary(top, examDirectory, exam))
  {
    // A refusal returns an empty path; the tally stays raised, so a later request for the same
    // exam wants even more room.
    return std::make_pair(fs::path(), RequestStatus::Refused);
  }

  boost::system::error_code error;
  if (!fs::exists(examDirectory) && !fs::create_directory(examDirectory, error) && error)
  {
    throw VoSystem::AssertException(VO_CODE_LOCATION,
                                    "Cannot create directory %s for exam data storage.  Reason %s",
                                    examDirectory.string(), error.message(), false);
  }

  // Once an identifier has a counter here, the directory is not listed again for it, so files
  // added later by other means do not change the numbering.
  std::map<std::string, std::uint32_t>& counters = myRepetitionCounters[exam];
  std::map<std::string, std::uint32_t>::iterator const known =
      counters.find(description.Identifier());
  std::uint32_t last = 0;
  bool any = known != counters.end();
  if (any)
  {
    last = known->second;
  }
  else
  {
    std::vector<fs::path> const existing =
        FindRepetitionFiles(examDirectory, description.Identifier());
    any = !existing.empty();
    if (any)
    {
      last = FindRepetitionNumber(existing.front());
    }
  }
  // The largest number has no successor; wrapping to 0 would reuse the name of repetition 0.
  if (any && last == std::numeric_limits<std::uint32_t>::max())
  {
    throw VoSystem::AssertException(VO_CODE_LOCATION, "No repetition number is left for %s in %s.",
                                    description.Identifier(), examDirectory.string(), false);
  }
  // The first file of an identifier is repetition 0; after 0003 comes 0004.
  std::uint32_t const number = any ? last + 1 : 0;
  counters[description.Identifier()] = number;

  char digits[16];
  // At least four digits, zero padded: 3 gives "0003" and 12345 stays "12345"; the buffer holds
  // the ten digits of the largest number.
  std::snprintf(digits, sizeof(digits), "%04u", static_cast<unsigned int>(number));
  std::string format = description.Format();
  if (!format.empty() && format[0] == '.')
  {
    format.erase(0, 1);
  }
  fs::path const file =
      examDirectory / (description.Identifier() + "-" + RepetitionWord + digits + "." + format);
  return std::make_pair(file, RequestStatus::Granted);
}

bool ExamStorageDirectory::CleanupDirectoryIfNecessary(fs::path const& top, fs::path const& keep,
                                                       std::uint32_t exam)
{
  std::vector<StoredExam> stored;
  std::uint64_t total = 0;
  for (fs::directory_iterator it(top), end; it != end; ++it)
  {
    fs::path const& path = it->path();
    std::string const name = path.filename().string();
    std::uint32_t number = 0;
    // Only real exam directories take part: other files, links and directories of the tree
    // are neither counted nor removed, and neither is the requesting exam's own directory.
    if (!ParseExamNumber(name, number) || number == exam || path == keep ||
        fs::symlink_status(path).type() != fs::directory_file)
    {
      continue;
    }
    StoredExam const entry = {path, fs::last_write_time(path), name, number, DirectorySize(path)};
    stored.push_back(entry);
    total += entry.size;
  }
  std::sort(stored.begin(), stored.end(),
            [](StoredExam const& a, StoredExam const& b)
            { return std::tie(a.time, a.name) < std::tie(b.time, b.name); });

  // This counts every request the exam has made, not just this one; its own existing files are not
  // in total.
  std::uint64_t const wanted = myRequestedBytes[exam];

  // Decided before anything is removed: when even removing every listed directory cannot
  // bring the stored size under the limit, nothing is removed.
  std::size_t removing = 0;
  // Directories are taken off the oldest end until stored plus wanted fit. With a limit of 4096
  // MB, 400 MB wanted and exams of 2000, 1000 and 900 MB, only the 2000 MB one is marked.
  while (!Fits(total, wanted, myMaxSizeBytes) && removing < stored.size())
  {
    total -= stored[removing].size;
    ++removing;
  }
  if (total >= myMaxSizeBytes)
  {
    return false;
  }

  VoSystem::TraceBuffer& trace = VoSystem::Trace::Instance()->Buffer();
  for (std::size_t i = 0; i < removing; ++i)
  {
    StoredExam const& entry = stored[i];
    // The removed exam's tally and counters go with its directory, so a new request for it starts
    // again at zero bytes and repetition 0000.
    myRequestedBytes.erase(entry.exam);
    myRepetitionCounters.erase(entry.exam);
    trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "Removing exam storage directory %s",
                entry.path);
    boost::system::error_code error;
    fs::remove_all(entry.path, error);
    if (error)
    {
      trace.Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                  "Failed to remove exam storage directory %s: %s", entry.path, error.message());
      // Directories removed before the failure stay removed, yet the request is refused.
      return false;
    }
  }
  return true;
}

}  // namespace VoRecon
