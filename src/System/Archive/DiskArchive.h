// The part of an archive that lives in one file on disk: its mode, path and open state, and
// the list of archived files (files stored together with the path key and relative path
// under which they are written back when the archive is read). The entry store itself is
// the derived class's.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/access.hpp>

#include "System/Archive/Archive.h"

namespace VoSystem
{

class DiskArchive : public Archive
{
public:
  // One record of the archived-file list. Records compare by their archive entry alone,
  // so the list holds at most one record per entry key.
  class ArchivedFileInfo
  {
  public:
    ArchivedFileInfo();
    ArchivedFileInfo(std::string const& pathKey, boost::filesystem::path const& fileName,
                     boost::filesystem::path const& archiveEntry);

    std::string const& PathKey() const { return myPathKey; }
    boost::filesystem::path const& FileName() const { return myFileName; }
    boost::filesystem::path const& ArchiveEntry() const { return myArchiveEntry; }

    void FileName(boost::filesystem::path const& fileName) { myFileName = fileName; }
    void ArchiveEntry(boost::filesystem::path const& entry) { myArchiveEntry = entry; }

    bool operator<(ArchivedFileInfo const& other) const
    {
      return myArchiveEntry < other.myArchiveEntry;
    }

    // "PathKey", "FileName", "ArchiveEntry"; compiled for the XML archives only.
    template <class SerializationArchive>
    void serialize(SerializationArchive& archive, unsigned int version);

  private:
    friend class boost::serialization::access;

    std::string myPathKey;                   // restore key: a path key of the path registry
    boost::filesystem::path myFileName;      // restore path, relative to the key's directory
    boost::filesystem::path myArchiveEntry;  // entry key of the bytes, without its root
  };

  typedef std::set<ArchivedFileInfo> ArchivedFileSet;

  // What a restore does where a file of a target's name exists already.
  enum class ExistingTargets
  {
    Replace,       // the archive's copy replaces it
    KeepIdentical  // a regular file with the archive's bytes is left as it is (not rewritten);
                   // anything else there (a file that differs, a directory) makes the restore
                   // refuse before it writes anything
  };

  DiskArchive();
  DiskArchive(boost::filesystem::path const& path, Mode mode, bool open);
  ~DiskArchive() override;

  DiskArchive(DiskArchive const&) = delete;
  DiskArchive& operator=(DiskArchive const&) = delete;

  void Open();
  void Open(boost::filesystem::path const& path, Mode mode);

  boost::filesystem::path const& Path() const { return myPath; }
  Mode ArchiveMode() const { return myMode; }
  bool IsOpen() const { return myOpen; }
  // The archived files known in memory (the stored list only after LoadArchivedFileSet).
  ArchivedFileSet const& ArchivedFiles() const { return myArchivedFiles; }

  // The path without its root name and root directory.
  static boost::filesystem::path TrimPath(boost::filesystem::path const& path);

  // The key of the stored list: "/ArchiveMetaData/ArchivedFiles.xml".
  static boost::filesystem::path ArchivedFileListEntry();

  // Records the file for restoring and stores it under the entry key. A second file for an
  // entry key already recorded is neither stored nor recorded.
  void Save(boost::filesystem::path const& sourceFile, boost::filesystem::path const& entry,
            std::string const& restoreKey, boost::filesystem::path const& restorePath,
            Type type) override;
  using Archive::Save;

  // What changed in the archive's file since it was opened, as the end of a sentence; empty
  // where nothing did, or where the archive cannot tell (this class).
  virtual std::string ChangeSinceOpened() const;

  // Reads the stored list into memory, once per object.
  void LoadArchivedFileSet();

  // Writes the list (Create and Update modes, while open) and marks the archive closed.
  virtual void Flush();
  void Close() override;

  // Writes every archived file below the directory of its path key. Load mode only.
  // Records that would write outside that directory, or whose key is unknown, are refused
  // before anything is written. Existing files are replaced.
  void RestoreFiles() override;
  // The same, with a choice of what happens to existing files; every existing target is
  // looked at before the first file is written. A file is put in place only where the archive
  // has not changed since it was opened (ChangeSinceOpened) once its bytes were read; where it
  // has, the restore fails and takes back the files that it put in place.
  void RestoreFiles(ExistingTargets existing);
  // Writes the archived file with that key and restore path to the target file.
  void Load(std::string const& restoreKey, boost::filesystem::path const& restorePath,
            boost::filesystem::path const& targetFile) override;
  using Archive::Load;

  // Replaces the directory that holds each archived file of the key, in its restore path
  // and in its entry key, by the exam number, moving the entry's bytes.
  void AnonymizeArchivedFileSet(std::uint16_t examNumber, std::string const& restoreKey);

protected:
  // Writes the bytes to the target through a temporary file in the target's directory and
  // a rename, so that a failed write leaves the previous file or nothing. Missing
  // directories above the target are created. The entry names the bytes in messages, which
  // say which step failed and the system's reason.
  static void WriteTargetFile(void const* data, unsigned long size,
                              boost::filesystem::path const& targetFile,
                              boost::filesystem::path const& entry);

  // For a derived archive whose own open failed: the archive does not count as open.
  void MarkNotOpen() { myOpen = false; }
  // Forgets the list in memory (a derived archive that opens another file).
  void ResetArchivedFileSet();

private:
  Mode myMode;
  boost::filesystem::path myPath;
  bool myOpen;
  bool myListLoaded;
  ArchivedFileSet myArchivedFiles;
};

}  // namespace VoSystem
