// The record in the export folder of the input whose run made it or last wrote into it: which
// file, which scan, and for a ScanArchive the digest of every byte of its file, so that the
// image pass takes the folder's results only for the archive whose first pass wrote them,
// whatever the files are called.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include "System/Utilities/FileDigest.h"

namespace VoRecon
{
namespace Legacy
{
class RvDownloadData;
}

namespace Epi
{

// The record's name in the export folder: "input.txt". The external tool reads only the files
// that a script names, so the record is never among its inputs.
extern char const* const ExportRecordName;

// What a scan's header says of it, for people: the kind of input and the exam number, series
// number and series UID of its header (the UID may be empty). Different scans may agree in all
// of these (an anonymised or synthetic scan, a protocol run twice).
struct ScanIdentity
{
  bool archive = false;  // a ScanArchive, else a Pfile
  std::int64_t exam = 0;
  std::int64_t series = 0;
  std::string seriesUid;

  // Whether both have the same exam, series and series UID, whatever the input's kind.
  bool SameScan(ScanIdentity const& other) const;
  // "exam 4711, series 5, series UID 1.2.3" (without the UID where the header holds none; the
  // UID as a record writes it, control characters escaped).
  std::string Text() const;
};

// The identity of the scan whose header the download data hold.
ScanIdentity IdentityOfScan(VoRecon::Legacy::RvDownloadData const& data, bool archive);

// What the export folder's record says.
struct ExportRecord
{
  // False where the folder holds no record.
  bool present = false;
  // A record of the oldest form: the input's file name alone.
  bool fileNameOnly = false;
  std::string fileName;
  ScanIdentity scan;  // not known for a record of the oldest form but for its kind
  // The digest of the ScanArchive's file when its first pass read it, with the file's stamp
  // where the digest kept one; none in a Pfile's record and in a record of an earlier form.
  boost::optional<VoSystem::FileDigest> content;

  // Whether the recorded input is a ScanArchive.
  bool IsArchive() const { return scan.archive; }
  // A record of an earlier form: the file name alone, or a ScanArchive's without the digest of
  // its file.
  bool IsEarlierForm() const { return fileNameOnly || (scan.archive && !content); }
};

// A value as the record writes it: control characters, DEL and '%' as "%XX", so that a value
// read from a record prints on one line and sends nothing to a terminal.
std::string EscapedRecordValue(std::string const& value);

// Writes the export folder's record of `input` (its file name, which may hold any character
// but '/', the scan and, for a ScanArchive, the digest of its file), replacing an older record,
// as every output is written (temporary name, then rename). The record is lines of text:
// "epi-recon export record", then "file <name>", "kind ScanArchive" (or "Pfile"), "exam <n>",
// "series <n>" and "series-uid <uid>", each value with control characters, DEL and '%' written
// as "%XX"; with a digest then "digest xxh3-128 <32 hexadecimal digits>" and, where the digest
// kept the file's stamp, "stamp <device> <inode> <size> <modified> <changed>" (the times in
// nanoseconds since the epoch). Throws the reconstruction exception naming the file and the
// reason.
void RecordExportInput(boost::filesystem::path const& folder, boost::filesystem::path const& input,
                       ScanIdentity const& scan,
                       boost::optional<VoSystem::FileDigest> const& content = boost::none);

// The export folder's record, of any form. A record that cannot be read (not a regular file,
// unreadable) or is malformed throws the reconstruction exception naming it: a line of no known
// form (another key, a key twice, a number not as the record writes it: with a '+', leading
// zeros, out of range, a negative exam number) makes a record malformed.
ExportRecord RecordedExportInput(boost::filesystem::path const& folder);

}  // namespace Epi
}  // namespace VoRecon
