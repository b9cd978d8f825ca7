/*
 * Wraps one HDF5 archive file with an enabled flag and the file's recursive mutex, which every
 * public operation takes first. Enable opens the file, and every failure to open, close or save
 * goes through Disable, which traces the error and clears the flag; for an open that fails, the
 * error text is also kept for RequireReadable. Loads pass RequireReadable and then
 * RequireLoadable, which sizes the dataset before the underlying load allocates anything. Headers
 * and download data are converted to and from XML by ArchiveDocuments. Anonymize reads all three
 * documents, rewrites each one through the replacing save, and only then moves the exam-data
 * files.
 */
#include "Common/Archive.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "Common/AnonymizationPolicy.h"
#include "Common/ArchiveDocuments.h"
#include "Common/ArchiveHeader.h"
#include "Common/DownloadData.h"
#include "Common/Path.h"
#include "Common/ReconException.h"
#include "Hdf5/DatasetLimit.h"
#include "System/Exceptions/ExceptionBase.h"
#include "System/Archive/FailureText.h"
#include "System/Archive/H5ErrorPrinting.h"
#include "System/Archive/H5OutsideData.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ByteBuffer.h"
#include "System/Utilities/CodeLocation.h"

namespace fs = boost::filesystem;

namespace VoRecon
{

namespace
{

// The text of the error being handled, for the trace of a swallowed failure.
std::string CurrentError()
{
  return VoSystem::FailureText(std::current_exception());
}

// The size bounds the text, not a terminator, so embedded zero bytes are kept.
std::string Text(VoSystem::ByteBuffer const& buffer)
{
  return std::string(reinterpret_cast<char const*>(buffer.Data()), buffer.Size());
}

}  // namespace

Archive::Archive() : myEnabled(false) {}

Archive::Archive(fs::path const& path, VoSystem::Archive::Mode mode, unsigned int compressionLevel,
                 bool enable)
    : myArchive(path, mode, compressionLevel, false), myEnabled(false)
{
  // Load and Update read existing content, so they open at once; any other mode waits for Enable
  // unless enable is true.
  if (mode == VoSystem::Archive::Mode::Load || mode == VoSystem::Archive::Mode::Update || enable)
  {
    Enable();
  }
}

Archive::~Archive() {}

std::string const& Archive::Extension()
{
  static std::string const extension(".h5");
  return extension;
}

fs::path const& Archive::HeaderEntry()
{
  static fs::path const entry("Header.xml");
  return entry;
}

fs::path const& Archive::OriginalHeaderEntry()
{
  static fs::path const entry("OriginalHeader.xml");
  return entry;
}

fs::path const& Archive::DownloadDataEntry()
{
  static fs::path const entry("DownloadData.xml");
  return entry;
}

std::string const& Archive::ExamDataRestoreKey()
{
  return VoRecon::Path::InputExamDataKey();
}

void Archive::Disable(VoSystem::CodeLocation const& location, char const* message)
{
  // The mutex is recursive because Disable is reached from Enable, Close and TrySave, which
  // already hold it.
  boost::recursive_mutex::scoped_lock lock(Mutex());
  myEnabled = false;
  VoSystem::TraceBuffer& buffer = VoSystem::Archive::CommonTrace()->Buffer();
  buffer.Trace(VoSystem::TraceLevel::Error, location, message);
  std::string const error = CurrentError();
  if (!error.empty())
  {
    buffer.Trace(VoSystem::TraceLevel::Error, location, "%s", error);
  }
}

void Archive::Enable()
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  // A second call does not reopen the file; after a failed open the flag stays false, so a later
  // Enable tries again.
  if (myEnabled)
  {
    return;
  }
  try
  {
    myArchive.Open();
    // The list of saved files is written whole when the archive closes: an archive opened for
    // update reads the stored one first, so that the files saved earlier stay listed.
    if (myArchive.ArchiveMode() == VoSystem::Archive::Mode::Update &&
        myArchive.HasEntry(VoSystem::DiskArchive::ArchivedFileListEntry()))
    {
      myArchive.LoadArchivedFileSet();
    }
    // A successful open clears the kept failure, so RequireReadable no longer refuses reads.
    myOpenFailure.clear();
    myEnabled = true;
  }
  catch (...)
  {
    // Kept before Disable runs, so later reads can name why the file did not open.
    myOpenFailure = CurrentError();
    Disable(VO_CODE_LOCATION, "Error opening Archive. Disabling!");
  }
}

void Archive::Close()
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  try
  {
    myArchive.Close();
    // A failing close reaches Disable instead, which also clears the flag, so the archive ends
    // disabled either way.
    myEnabled = false;
  }
  catch (...)
  {
    Disable(VO_CODE_LOCATION, "Error closing Archive. Disabling!");
  }
}

bool Archive::IsEnabled() const
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  return myEnabled;
}

void Archive::Compression(unsigned int level)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  myArchive.CompressionLevel(level);
}

fs::path const& Archive::Path() const
{
  return myArchive.Path();
}

int Archive::Descriptor() const
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  return myArchive.Descriptor();
}

std::string Archive::ChangeSinceOpened() const
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  return myArchive.ChangeSinceOpened();
}

H5::H5File const& Archive::H5File() const
{
  return myArchive.File();
}

void Archive::RequireReadable(fs::path const& key) const
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  // Both conditions are needed: an archive never opened has an empty failure text, and its reads
  // are left to the underlying archive.
  if (!myArchive.IsOpen() && !myOpenFailure.empty())
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot read %s: archive %s could not be opened: %s",
                         key.string(), Path().string(), myOpenFailure, false);
  }
}

void Archive::DocumentError(VoSystem::CodeLocation const& location, fs::path const& key,
                            std::string const& problem) const
{
  throw ReconException(location, "Cannot read %s of archive %s: %s", key.string(), Path().string(),
                       problem, false);
}

// ---------------------------------------------------------------------------------------
// Raw entries

void Archive::Replace(void const* data, unsigned long size, fs::path const& key,
                      VoSystem::Archive::Type type)
{
  // For the key "Dir/Header.xml" the new bytes go to "Dir/Header.xml.replacing" and the old entry
  // is parked at "Dir/Header.xml.replaced".
  std::string const name = key.filename().string();
  fs::path const incoming = key.parent_path() / (name + ".replacing");
  fs::path const outgoing = key.parent_path() / (name + ".replaced");
  // Left over by a replace that was cut short.
  for (fs::path const& leftover : {incoming, outgoing})
  {
    if (myArchive.HasEntry(leftover))
    {
      myArchive.Remove(leftover);
    }
  }
  try
  {
    // The new bytes are stored first; if this fails, the entry under the key has not been touched.
    myArchive.Save(data, size, incoming, type);
  }
  catch (...)
  {
    try
    {
      if (myArchive.HasEntry(incoming))
      {
        myArchive.Remove(incoming);
      }
    }
    catch (...)
    {
      // The save's failure is the one to report.
    }
    // The original failure goes on to TrySave, which disables the archive.
    throw;
  }
  // If this move fails, the incoming entry stays behind; the leftover loop removes it at the next
  // replace of the same key.
  myArchive.Move(key, outgoing);
  try
  {
    myArchive.Move(incoming, key);
  }
  catch (...)
  {
    try
    {
      // Puts the old bytes back under the key, so a failed swap keeps the old entry.
      myArchive.Move(outgoing, key);
    }
    catch (...)
    {
      // The move's failure is the one to report.
    }
    throw;
  }
  // If this removal throws, the key already holds the new bytes, but TrySave still disables the
  // archive.
  myArchive.Remove(outgoing);
}

bool Archive::TrySave(void const* data, unsigned long size, fs::path const& key,
                      VoSystem::Archive::Type type, bool replace)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  try
  {
    // Only an existing entry takes the replace path; a new key is saved directly even when replace
    // is true.
    if (replace && myArchive.HasEntry(key))
    {
      Replace(data, size, key, type);
    }
    else
    {
      // With replace false an existing key reaches the underlying Save, and its failure disables
      // the archive.
      myArchive.Save(data, size, key, type);
    }
    return true;
  }
  catch (...)
  {
    Disable(VO_CODE_LOCATION, "Error writing to Archive. Disabling!");
    return false;
  }
}

bool Archive::SaveText(std::string const& text, fs::path const& key, bool replace)
{
  return TrySave(text.data(), text.size(), key, VoSystem::Archive::Type::Text, replace);
}

void Archive::Save(void const* data, unsigned long size, fs::path const& key,
                   VoSystem::Archive::Type type, bool replace)
{
  // The result is dropped; callers learn of a failure from IsEnabled.
  TrySave(data, size, key, type, replace);
}

void Archive::Save(VoSystem::ByteBuffer const& buffer, fs::path const& key,
                   VoSystem::Archive::Type type, bool replace)
{
  Save(buffer.Data(), buffer.Size(), key, type, replace);
}

void Archive::Load(fs::path const& key, VoSystem::ByteBuffer& buffer)
{
  // A maximum of 0 means only the dataset limit applies.
  Load(key, buffer, 0);
}

void Archive::Load(fs::path const& key, VoSystem::ByteBuffer& buffer, std::uint64_t maximumBytes)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  // A failed open is reported before the size check, and the size check runs before the underlying
  // load allocates the buffer.
  RequireReadable(key);
  RequireLoadable(key, maximumBytes);
  myArchive.Load(key, buffer);
}

void Archive::Load(fs::path const& key, fs::path const& targetFile)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  RequireReadable(key);
  RequireLoadable(key, 0);
  myArchive.Load(key, targetFile);
}

void Archive::RequireLoadable(fs::path const& key, std::uint64_t maximumBytes) const
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  std::vector<hsize_t> extents;
  std::uint64_t elementSize = 0;
  std::string elsewhere;
  // The dataset is looked at directly, past the archive's own steps.
  VoSystem::H5ErrorPrinting::SwitchOff();
  try
  {
    // Opened by its whole key in one call: an external link on the way is refused here, before
    // anything is written; a key that names no dataset is left to the load, which says so.
    H5::DataSet const dataSet =
        myArchive.File().openDataSet(VoSystem::DiskArchive::TrimPath(key).string());
    // Nothing of a dataset kept in other files is looked at, not even its extents.
    elsewhere = VoSystem::H5OutsideData::Refusal(dataSet.getId());
    if (elsewhere.empty())
    {
      H5::DataSpace const space = dataSet.getSpace();
      int const rank = space.getSimpleExtentNdims();
      // A negative rank is taken as zero extents, which is sized below as a single element.
      extents.assign(static_cast<std::size_t>(std::max(rank, 0)), 0);
      if (rank > 0)
      {
        space.getSimpleExtentDims(extents.data());
      }
      elementSize = dataSet.getDataType().getSize();
    }
  }
  catch (H5::Exception const&)
  {
    // The HDF5 failure may come from an external link being refused; TakeLinkRefusal gives that
    // refusal, and otherwise the entry is left to the load.
    elsewhere = VoSystem::H5OutsideData::TakeLinkRefusal();
    if (elsewhere.empty())
    {
      return;
    }
  }
  catch (VoSystem::ExceptionBase const&)
  {
    // Other library failures also leave the entry to the load, which reports its own error.
    return;
  }
  if (!elsewhere.empty())
  {
    throw ReconException(VO_CODE_LOCATION, "%s", elsewhere, false);
  }
  // For extents {100, 200} with 4-byte elements, count becomes 20000, text "(100, 200)" and bytes
  // 80000.
  std::uint64_t count = 1;
  std::string text = "(";
  for (std::size_t k = 0; k < extents.size(); ++k)
  {
    count = VoHdf5::DatasetLimit::ByteCount(count, extents[k]);
    text += (k == 0 ? "" : ", ") + std::to_string(extents[k]);
  }
  text += ")";
  if (extents.empty())
  {
    // A scalar dataset has no extents and counts as one element, so its size is the element size
    // and its text is "()".
    count = 1;
  }
  std::uint64_t const bytes = VoHdf5::DatasetLimit::ByteCount(count, elementSize);
  // This check runs before the dataset limit, so when both are exceeded the message names the
  // caller's maximum.
  if (maximumBytes != 0 && bytes > maximumBytes)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Archive entry %s of archive %s declares extents %s of %s bytes, more "
                         "than the %s bytes expected for it.",
                         key.string(), Path().string(), text, std::to_string(bytes),
                         std::to_string(maximumBytes), false);
  }
  std::string const refusal = VoHdf5::DatasetLimit::Refusal(bytes);
  if (!refusal.empty())
  {
    throw ReconException(VO_CODE_LOCATION, "Archive entry %s of archive %s declares extents %s %s.",
                         key.string(), Path().string(), text, refusal, false);
  }
}

std::string Archive::LoadText(fs::path const& key)
{
  VoSystem::ByteBuffer buffer;
  Load(key, buffer);
  return Text(buffer);
}

void Archive::Remove(fs::path const& key)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  // Removal, like reads, is refused when the file could not be opened.
  RequireReadable(key);
  myArchive.Remove(key);
}

bool Archive::HasEntry(fs::path const& key)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  RequireReadable(key);
  return myArchive.HasEntry(key);
}

void Archive::Version(std::string const& name, unsigned int value)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  myArchive.Version(name, value);
}

unsigned int Archive::Version(std::string const& name)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  RequireReadable(name);
  return myArchive.Version(name);
}

void Archive::SaveFile(fs::path const& source, fs::path const& key, VoSystem::Archive::Type type)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  // Unlike Save, SaveFile does nothing while the archive is disabled.
  if (!myEnabled)
  {
    return;
  }
  try
  {
    myArchive.Save(source, key, type);
  }
  catch (...)
  {
    Disable(VO_CODE_LOCATION, "Error writing file to Archive. Disabling!");
  }
}

void Archive::SaveFile(fs::path const& source, fs::path const& key, std::string const& restoreKey,
                       fs::path const& restorePath, VoSystem::Archive::Type type)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  if (!myEnabled)
  {
    return;
  }
  try
  {
    myArchive.Save(source, key, restoreKey, restorePath, type);
  }
  catch (...)
  {
    Disable(VO_CODE_LOCATION, "Error writing file to Archive. Disabling!");
  }
}

void Archive::LoadSavedFiles(VoSystem::DiskArchive::ExistingTargets existing)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  // The list and every file it names are held against the dataset limit before the first
  // file is written (other modes are refused by the restore itself).
  if (LoadSavedFileList())
  {
    // Every listed entry is sized before RestoreFiles writes anything, so one oversized entry
    // means no file is restored.
    for (VoSystem::DiskArchive::ArchivedFileInfo const& record : myArchive.ArchivedFiles())
    {
      RequireLoadable(record.ArchiveEntry(), 0);
    }
  }
  myArchive.RestoreFiles(existing);
}

std::vector<std::pair<std::string, fs::path>> Archive::SavedFiles()
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  std::vector<std::pair<std::string, fs::path>> files;
  if (LoadSavedFileList())
  {
    for (VoSystem::DiskArchive::ArchivedFileInfo const& record : myArchive.ArchivedFiles())
    {
      files.emplace_back(record.PathKey(), record.FileName());
    }
  }
  return files;
}

bool Archive::LoadSavedFileList()
{
  RequireReadable(VoSystem::DiskArchive::ArchivedFileListEntry());
  // In Create and Update mode the list is left alone, so SavedFiles returns an empty vector there.
  if (myArchive.ArchiveMode() != VoSystem::Archive::Mode::Load)
  {
    return false;
  }
  // The list entry is sized like any other entry before it is read.
  RequireLoadable(VoSystem::DiskArchive::ArchivedFileListEntry(), 0);
  myArchive.LoadArchivedFileSet();
  return true;
}

// ---------------------------------------------------------------------------------------
// Named entries

bool Archive::HasHeader()
{
  return HasEntry(HeaderEntry());
}

bool Archive::HasOriginalHeader()
{
  return HasEntry(OriginalHeaderEntry());
}

boost::shared_ptr<ArchiveHeader> Archive::LoadHeaderEntry(fs::path const& key)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  // A missing entry yields a default header and not an error; HasEntry still throws when the file
  // could not be opened.
  if (!HasEntry(key))
  {
    return boost::make_shared<ArchiveHeader>();
  }
  std::string const text = LoadText(key);
  boost::shared_ptr<ArchiveHeader> header;
  try
  {
    header = ArchiveDocuments::ReadHeader(text);
  }
  catch (std::exception const& error)
  {
    // DocumentError never returns; it wraps the parser's message with the archive and the entry.
    DocumentError(VO_CODE_LOCATION, key, error.what());
  }
  // A parser that returns null without throwing is reported the same way.
  if (!header)
  {
    DocumentError(VO_CODE_LOCATION, key, "the document holds no header");
  }
  return header;
}

boost::shared_ptr<ArchiveHeader> Archive::LoadHeader()
{
  return LoadHeaderEntry(HeaderEntry());
}

boost::shared_ptr<ArchiveHeader> Archive::LoadOriginalHeader()
{
  return LoadHeaderEntry(OriginalHeaderEntry());
}

void Archive::SaveHeader(boost::shared_ptr<ArchiveHeader const> const& header,
                         boost::shared_ptr<ArchiveHeader const> const& original)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  if (!myEnabled)
  {
    return;
  }
  try
  {
    // Thrown inside the try, so a missing header disables the archive instead of reaching the
    // caller.
    if (!header)
    {
      throw ReconException(VO_CODE_LOCATION, "No header to save in archive %s.", Path().string(),
                           false);
    }
    std::string const text = ArchiveDocuments::Write(header);
    // Saved without replace, so an existing header entry makes this save fail and disables the
    // archive.
    myArchive.Save(text.data(), text.size(), HeaderEntry(), VoSystem::Archive::Type::Text);
    // Without an original, the same text is stored under both entries.
    std::string const originalText = original ? ArchiveDocuments::Write(original) : text;
    myArchive.Save(originalText.data(), originalText.size(), OriginalHeaderEntry(),
                   VoSystem::Archive::Type::Text);
  }
  catch (...)
  {
    Disable(VO_CODE_LOCATION, "Error writing header to Archive. Disabling!");
  }
}

void Archive::SaveDownloadData(boost::shared_ptr<DownloadData const> const& downloadData,
                               bool replace)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  if (!myEnabled)
  {
    return;
  }
  std::string text;
  try
  {
    if (!downloadData)
    {
      throw ReconException(VO_CODE_LOCATION, "No download data to save in archive %s.",
                           Path().string(), false);
    }
    // Serialized before anything is stored; a failure here disables the archive and nothing is
    // written.
    text = ArchiveDocuments::Write(downloadData);
  }
  catch (...)
  {
    Disable(VO_CODE_LOCATION, "Error writing DownloadData to Archive. Disabling!");
    return;
  }
  // SaveText disables the archive itself when the store fails.
  SaveText(text, DownloadDataEntry(), replace);
}

boost::shared_ptr<DownloadData> Archive::LoadDownloadData()
{
  // Unlike the headers, a missing entry is not given a default; the load's error reaches the
  // caller.
  std::string const text = LoadText(DownloadDataEntry());
  boost::shared_ptr<DownloadData> downloadData;
  try
  {
    downloadData = ArchiveDocuments::ReadDownloadData(text);
  }
  catch (std::exception const& error)
  {
    DocumentError(VO_CODE_LOCATION, DownloadDataEntry(), error.what());
  }
  if (!downloadData)
  {
    DocumentError(VO_CODE_LOCATION, DownloadDataEntry(), "the document holds no download data");
  }
  return downloadData;
}

void Archive::AnonymizeExamData(unsigned short examNumber)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  myArchive.AnonymizeArchivedFileSet(examNumber, ExamDataRestoreKey());
}

void Archive::Anonymize(AnonymizationPolicy& policy)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  // Refused before anything changes. An archive being created has no stored list of saved
  // files yet, which the renaming of the exam-data files needs.
  VoSystem::Archive::Mode const mode = myArchive.ArchiveMode();
  // An archive that is enabled in Load mode is reported as "opened read-only"; one enabled in any
  // other mode except Update is reported as "still being created".
  if (!myEnabled || mode != VoSystem::Archive::Mode::Update)
  {
    std::string const state = !myEnabled                              ? "not enabled"
                              : mode == VoSystem::Archive::Mode::Load ? "opened read-only"
                                                                      : "still being created";
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot anonymize archive %s: it is %s; only an archive opened for "
                         "update can be anonymized.",
                         Path().string(), state, false);
  }
  // Everything is read before anything is written: a read error leaves the archive as it was.
  boost::shared_ptr<DownloadData> const downloadData = LoadDownloadData();
  boost::shared_ptr<ArchiveHeader> const header = LoadHeader();
  boost::shared_ptr<ArchiveHeader> const original = LoadOriginalHeader();

  // The data's exam number is adopted first, so that under None and Partial all three documents
  // receive values made from it.
  policy.ExistingExamNumber(static_cast<std::uint16_t>(downloadData->ExamNumber()));
  downloadData->Anonymize(policy);
  header->Anonymize(policy);
  original->Anonymize(policy);

  // Each document replaces its entry only once its new text is stored, so that no entry is
  // ever missing; a failed write ends the anonymization.
  fs::path failed;
  SaveDownloadData(downloadData, true);
  // SaveDownloadData returns nothing; the enabled flag shows whether the save went through.
  if (!myEnabled)
  {
    failed = DownloadDataEntry();
  }
  else
  {
    std::string headerText;
    std::string originalText;
    // Both texts are built before either is stored, so a serialization failure leaves both header
    // entries as they were.
    try
    {
      headerText = ArchiveDocuments::Write(header);
      originalText = ArchiveDocuments::Write(original);
    }
    catch (...)
    {
      Disable(VO_CODE_LOCATION, "Error writing header to Archive. Disabling!");
    }
    // With the archive already disabled, the short-circuit skips the save, and the header entry is
    // reported as failed.
    if (!myEnabled || !SaveText(headerText, HeaderEntry(), true))
    {
      failed = HeaderEntry();
    }
    else if (!SaveText(originalText, OriginalHeaderEntry(), true))
    {
      failed = OriginalHeaderEntry();
    }
  }
  if (!failed.empty())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Anonymizing archive %s stopped: %s could not be written, and the "
                         "archive is disabled.",
                         Path().string(), failed.string(), false);
  }
  // The exam-data files move only after all three documents are stored.
  AnonymizeExamData(policy.ExamNumber());
}

}  // namespace VoRecon
