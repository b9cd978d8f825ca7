// The reconstruction's view of one archive file (HDF5): named entries, the archive header,
// the original header and the download data as XML documents, the side files saved while a
// scan ran (restored below their directories), and the anonymization of all of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Archive/H5Archive.h"

namespace VoSystem
{
class ByteBuffer;
class CodeLocation;
}  // namespace VoSystem

namespace VoRecon
{

class AnonymizationPolicy;
class ArchiveHeader;
class DownloadData;

// Opening, closing and saving never throw: a failure is traced in the "Archive" trace buffer
// and switches the archive off, and the saves after it are skipped. Reads and removals
// throw; a read from an archive that could not be opened names the reason.
//
// Every operation, and the enabled flag, holds the underlying archive's lock (one per
// file), so that segments can be saved on a worker thread while another thread reads.
class Archive : private boost::noncopyable
{
public:
  // Not enabled, without a file.
  Archive();
  // Opens the file at once in Load and Update mode, or when `enable` is true.
  Archive(boost::filesystem::path const& path, VoSystem::Archive::Mode mode,
          unsigned int compressionLevel, bool enable);
  virtual ~Archive();

  // Anonymizes the download data, both headers and the saved exam-data files, in place.
  // Refused, before anything changes, for an archive that is not enabled or not opened for
  // update (read-only, or still being created).
  // A write that fails disables the archive and stops the anonymization with an exception.
  virtual void Anonymize(AnonymizationPolicy& policy);

  // Opens the file, unless it is enabled already. In Update mode the stored list of saved
  // files is read, so that closing keeps it.
  void Enable();
  // Closes the file (writing the list of saved files in Create and Update mode); the archive
  // is no longer enabled afterwards.
  void Close();
  bool IsEnabled() const;
  // The deflate level of later saves; 0 stores entries uncompressed.
  void Compression(unsigned int level);
  boost::filesystem::path const& Path() const;
  // The file that the archive has open (a descriptor to read at an offset), -1 where none is
  // open; and what changed since the path was first opened, empty where nothing did
  // (VoSystem::H5Archive).
  int Descriptor() const;
  std::string ChangeSinceOpened() const;
  // The HDF5 file, for direct access under Mutex().
  H5::H5File const& H5File() const;
  // The lock of the archive file, held by every operation; a caller holds it across several
  // operations that must not be interleaved with other threads'.
  boost::recursive_mutex& Mutex() const { return myArchive.Mutex(); }
  // ".h5".
  static std::string const& Extension();

  // Entries under keys (paths inside the file; a key without directories names an entry
  // at the root). With `replace` an existing entry is replaced: the new bytes are stored
  // first, so that a failed replace keeps the old entry. These two do not look at the
  // enabled flag; a failure disables the archive.
  void Save(void const* data, unsigned long size, boost::filesystem::path const& key,
            VoSystem::Archive::Type type, bool replace);
  void Save(VoSystem::ByteBuffer const& buffer, boost::filesystem::path const& key,
            VoSystem::Archive::Type type, bool replace);
  // Loads refuse, before anything is allocated, an entry whose dataset declares more bytes
  // than the dataset limit (VoHdf5::DatasetLimit), or than maximumBytes where the reader
  // knows the most the entry may hold; the message names the archive, the entry and both sizes.
  void Load(boost::filesystem::path const& key, VoSystem::ByteBuffer& buffer);
  void Load(boost::filesystem::path const& key, VoSystem::ByteBuffer& buffer,
            std::uint64_t maximumBytes);
  void Load(boost::filesystem::path const& key, boost::filesystem::path const& targetFile);
  void Remove(boost::filesystem::path const& key);
  bool HasEntry(boost::filesystem::path const& key);
  // An unsigned integer attribute of the root group.
  void Version(std::string const& name, unsigned int value);
  unsigned int Version(std::string const& name);

  // Stores a file's bytes, skipped when not enabled; with a restore key and path the file is
  // listed for LoadSavedFiles.
  void SaveFile(boost::filesystem::path const& source, boost::filesystem::path const& key,
                VoSystem::Archive::Type type);
  void SaveFile(boost::filesystem::path const& source, boost::filesystem::path const& key,
                std::string const& restoreKey, boost::filesystem::path const& restorePath,
                VoSystem::Archive::Type type);
  // Writes every saved file back below the directory of its restore key (Load mode only).
  // Records that would write anywhere else, and entries that declare more bytes than the
  // dataset limit, are refused before anything is written; so are, with KeepIdentical,
  // files that would replace an existing file of other content.
  void LoadSavedFiles(VoSystem::DiskArchive::ExistingTargets existing =
                          VoSystem::DiskArchive::ExistingTargets::Replace);
  // The files that LoadSavedFiles would write: each one's restore key and its path below the
  // key's directory, as the archive lists them (Load mode only; nothing is checked or written).
  std::vector<std::pair<std::string, boost::filesystem::path>> SavedFiles();

  bool HasHeader();
  bool HasOriginalHeader();
  // A default header when the entry does not exist.
  boost::shared_ptr<ArchiveHeader> LoadHeader();
  boost::shared_ptr<ArchiveHeader> LoadOriginalHeader();
  // Stores the header, and the original header (the header itself when there is none);
  // skipped when not enabled. An existing header makes the save fail.
  void SaveHeader(boost::shared_ptr<ArchiveHeader const> const& header,
                  boost::shared_ptr<ArchiveHeader const> const& original);
  // Skipped when not enabled.
  void SaveDownloadData(boost::shared_ptr<DownloadData const> const& downloadData, bool replace);
  // The download data of the concrete class the document names.
  boost::shared_ptr<DownloadData> LoadDownloadData();
  // Moves the saved exam-data files to the directory of the exam number.
  void AnonymizeExamData(unsigned short examNumber);

  // "Header.xml", "OriginalHeader.xml", "DownloadData.xml".
  static boost::filesystem::path const& HeaderEntry();
  static boost::filesystem::path const& OriginalHeaderEntry();
  static boost::filesystem::path const& DownloadDataEntry();
  // The restore key of saved exam-data files: "VoRecon.Path.InputExamData".
  static std::string const& ExamDataRestoreKey();

protected:
  // Stores a text entry (see Save); false when the save failed and disabled the archive.
  bool SaveText(std::string const& text, boost::filesystem::path const& key, bool replace);
  // The whole text of an entry.
  std::string LoadText(boost::filesystem::path const& key);
  // Refuses a read from an archive whose file could not be opened, naming the reason.
  void RequireReadable(boost::filesystem::path const& key) const;
  // Refuses an entry that declares more bytes than the dataset limit or than maximumBytes
  // (when not 0). An entry whose size cannot be found is left to the load, which names why.
  void RequireLoadable(boost::filesystem::path const& key, std::uint64_t maximumBytes) const;
  // Loads the list of saved files, held against the dataset limit; false, with nothing
  // loaded, when the archive is not open for loading.
  bool LoadSavedFileList();
  // Names the archive and the entry in errors of reading the document they hold.
  [[noreturn]] void DocumentError(VoSystem::CodeLocation const& location,
                                  boost::filesystem::path const& key,
                                  std::string const& problem) const;
  // Traces the message (and the error being handled, if any) and switches the archive off.
  void Disable(VoSystem::CodeLocation const& location, char const* message);

private:
  bool TrySave(void const* data, unsigned long size, boost::filesystem::path const& key,
               VoSystem::Archive::Type type, bool replace);
  void Replace(void const* data, unsigned long size, boost::filesystem::path const& key,
               VoSystem::Archive::Type type);
  boost::shared_ptr<ArchiveHeader> LoadHeaderEntry(boost::filesystem::path const& key);

  VoSystem::H5Archive myArchive;
  bool myEnabled;
  // Why the last open failed; empty when it succeeded or none was tried.
  std::string myOpenFailure;
};

}  // namespace VoRecon
