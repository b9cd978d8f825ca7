#include "source11/Epi/ExportRecord.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "Common/ReconException.h"
#include "Common/ScanArchive.h"
#include "Legacy/DicomUtilHelper.h"
#include "Legacy/RvDownloadData.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DescriptorIo.h"
#include "System/Utilities/PrintableText.h"
#include "System/Utilities/TemporarySiblingFile.h"

namespace VoRecon
{
namespace Epi
{

namespace fs = boost::filesystem;

char const* const ExportRecordName = "input.txt";

namespace
{

// The first line of a record that names the scan; a record of the oldest form holds only the
// input's file name.
char const* const RecordFirstLine = "epi-recon export record";

// The digest's algorithm as the record names it, in front of its digits.
char const* const RecordDigestKind = "xxh3-128";

}  // namespace

// A value of the record on one line: control characters, DEL and '%' as "%XX", so that any
// file name that the file system allows is written and read back.
std::string EscapedRecordValue(std::string const& value)
{
  return VoSystem::PrintableText(value);
}

namespace
{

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

// A decimal number of the record's type as the record writes it: digits alone (a '-' in front
// for a signed type), without leading zeros, in range; none otherwise.
template <class Number>
boost::optional<Number> RecordNumberValue(std::string const& text)
{
  std::size_t const digits = std::is_signed<Number>::value && !text.empty() && text[0] == '-';
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
  {
    return boost::none;
  }
  Number number = 0;
  std::from_chars_result const read =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size() ||
      std::to_string(number) != text)
  {
    return boost::none;
  }
  return number;
}

boost::optional<std::int64_t> RecordNumber(std::map<std::string, std::string> const& values,
                                           std::string const& key)
{
  auto const found = values.find(key);
  return found == values.end() ? boost::none : RecordNumberValue<std::int64_t>(found->second);
}

// The keys of a record's lines after its first, in the order it writes them.
char const* const RecordKeys[] = {"file",       "kind",   "exam", "series",
                                  "series-uid", "digest", "stamp"};

// "<device> <inode> <size> <modified> <changed>"; none where it is not five numbers in range.
boost::optional<VoSystem::FileStamp> RecordStamp(std::string const& text)
{
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end = text.find(' '); start <= text.size();
       start = end + 1, end = text.find(' ', start))
  {
    fields.push_back(
        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
    {
      break;
    }
  }
  if (fields.size() != 5)
  {
    return boost::none;
  }
  boost::optional<std::uint64_t> const device = RecordNumberValue<std::uint64_t>(fields[0]);
  boost::optional<std::uint64_t> const inode = RecordNumberValue<std::uint64_t>(fields[1]);
  boost::optional<std::uint64_t> const size = RecordNumberValue<std::uint64_t>(fields[2]);
  boost::optional<std::int64_t> const modified = RecordNumberValue<std::int64_t>(fields[3]);
  boost::optional<std::int64_t> const changed = RecordNumberValue<std::int64_t>(fields[4]);
  if (!device || !inode || !size || !modified || !changed)
  {
    return boost::none;
  }
  VoSystem::FileStamp stamp;
  stamp.device = *device;
  stamp.inode = *inode;
  stamp.size = *size;
  stamp.modified = *modified;
  stamp.changed = *changed;
  return stamp;
}

// A name of one directory entry: not empty, not "." or "..", without '/' or a zero byte.
bool IsFileName(std::string const& name)
{
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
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
    text += ", series UID " + EscapedRecordValue(seriesUid);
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

void RecordExportInput(fs::path const& folder, fs::path const& input, ScanIdentity const& scan,
                       boost::optional<VoSystem::FileDigest> const& content)
{
  fs::path const file = folder / ExportRecordName;
  std::string text = std::string(RecordFirstLine) + "\n" + "file " +
                     EscapedRecordValue(input.filename().string()) + "\n" + "kind " +
                     (scan.archive ? "ScanArchive" : "Pfile") + "\n" + "exam " +
                     std::to_string(scan.exam) + "\n" + "series " + std::to_string(scan.series) +
                     "\n" + "series-uid " + EscapedRecordValue(scan.seriesUid) + "\n";
  if (content)
  {
    text += "digest " + std::string(RecordDigestKind) + " " + content->Hex() + "\n";
    if (content->Stamp())
    {
      VoSystem::FileStamp const& stamp = *content->Stamp();
      text += "stamp " + std::to_string(stamp.device) + " " + std::to_string(stamp.inode) + " " +
              std::to_string(stamp.size) + " " + std::to_string(stamp.modified) + " " +
              std::to_string(stamp.changed) + "\n";
    }
  }
  VoSystem::TemporarySiblingFile record(file);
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
  std::string const notOurs = "it is not a record of this program";
  std::size_t const size = static_cast<std::size_t>(got);
  boost::optional<std::vector<std::string>> const lines =
      size < sizeof(text) ? RecordLines(std::string(text, size)) : boost::none;
  if (!lines || lines->empty())
  {
    refuse(notOurs);
  }
  record.present = true;
  if (lines->size() == 1 && lines->front() != RecordFirstLine)
  {
    // The oldest form: the file name alone.
    record.fileNameOnly = true;
    record.fileName = lines->front();
    record.scan.archive = VoRecon::ScanArchive::IsArchiveFilePath(record.fileName);
    if (!IsFileName(record.fileName))
    {
      refuse(notOurs);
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
    std::string const key = line.substr(0, blank);
    if (!value ||
        std::find(std::begin(RecordKeys), std::end(RecordKeys), key) == std::end(RecordKeys) ||
        !values.emplace(key, *value).second)
    {
      refuse(notOurs);
    }
  }
  boost::optional<std::int64_t> const exam = RecordNumber(values, "exam");
  boost::optional<std::int64_t> const series = RecordNumber(values, "series");
  // The header's exam number is unsigned: a record never holds a negative one.
  if (lines->front() != RecordFirstLine || values.count("file") == 0 ||
      values.count("series-uid") == 0 || !exam || *exam < 0 || !series ||
      (values["kind"] != "ScanArchive" && values["kind"] != "Pfile"))
  {
    refuse(notOurs);
  }
  record.fileName = values["file"];
  if (!IsFileName(record.fileName))
  {
    refuse(notOurs);
  }
  record.scan.archive = values["kind"] == "ScanArchive";
  record.scan.exam = *exam;
  record.scan.series = *series;
  record.scan.seriesUid = values["series-uid"];

  // The digest of a ScanArchive's file, and the file's stamp only beside it.
  auto const digest = values.find("digest");
  auto const stampText = values.find("stamp");
  if (digest == values.end())
  {
    if (stampText != values.end())
    {
      refuse(notOurs);
    }
    return record;
  }
  std::string const kind = std::string(RecordDigestKind) + " ";
  std::string const hex = digest->second.substr(std::min(kind.size(), digest->second.size()));
  boost::optional<VoSystem::FileStamp> stamp;
  if (stampText != values.end())
  {
    stamp = RecordStamp(stampText->second);
  }
  if (!record.scan.archive || digest->second.compare(0, kind.size(), kind) != 0 ||
      !VoSystem::FileDigest::IsHex(hex) || (stampText != values.end() && !stamp))
  {
    refuse(notOurs);
  }
  record.content = VoSystem::FileDigest(hex, stamp);
  return record;
}

}  // namespace Epi
}  // namespace VoRecon
