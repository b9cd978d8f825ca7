// The data source whose data is one file: found through a path key and a file name, read
// again when its last-write time changes, and offered to the current archive on its first
// read. Each concrete file source derives from it and parses its own format in FillValue.
#pragma once

#include <ctime>
#include <fstream>
#include <ios>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/access.hpp>
#include <boost/thread/mutex.hpp>

#include "System/Archive/Archive.h"
#include "System/Utilities/DataSource.h"

namespace VoSystem
{

// Always built non-serializable: a holder saved to an archive carries its value, not the
// source. Not copyable; every request runs under the source's own (non-recursive) mutex.
class FileSource : public DataSource
{
public:
  // The file name below the directory that the path registry gives for the key.
  FileSource(std::string const& key, boost::filesystem::path const& name, Archive::Type type);
  // A file given whole; no path key, no relative path.
  FileSource(boost::filesystem::path const& path, Archive::Type type);
  // No file yet: a derived class sets it through FilePath or AbsoluteFilePath.
  explicit FileSource(Archive::Type type);
  // Deletes the file when RemoveFileOnDestruction is set; never throws.
  ~FileSource() override;

  void EnsureLatestValue(ValueCarrierBase& carrier) override;

  // Sets the key and the name and recomputes the absolute path; the revision and the
  // last write time stay as they are.
  void FilePath(std::string const& key, boost::filesystem::path const& name);

  // Whether the file is a regular file that opens for reading (a FIFO is not waited on).
  bool DoesFileExist() const;
  // Deletes the file (the filesystem library's error on failure).
  void DoFileRemove() const;

  // The mode the file is opened with: input and binary here; text-file sources use input only.
  virtual std::ios_base::openmode GetFileOpenMode() const;

  std::string const& PathKey() const { return myPathKey; }
  boost::filesystem::path const& RelativeFilePath() const { return myRelativeFilePath; }
  boost::filesystem::path const& AbsoluteFilePath() const { return myAbsoluteFilePath; }
  bool RemoveFileOnDestruction() const { return myRemoveFileOnDestruction; }
  void RemoveFileOnDestruction(bool remove) { myRemoveFileOnDestruction = remove; }
  std::time_t LastFileWriteTime() const { return myLastFileWriteTime; }
  Archive::Type ArchiveType() const { return myArchiveType; }

  // The XML form: "DataSource", "PathKey", "RelativeFilePath", "AbsoluteFilePath",
  // "RemoveFileOnDestruction", "LastFileWriteTime". The archive type and the mutex are
  // not stored. Compiled for the XML archives in SourcedDataSerialization.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

protected:
  // Parses the open file (positioned at its start) into the carrier's value. Called under
  // the source's lock, at most once per request; must not call back into this source.
  virtual void FillValue(ValueCarrierBase& carrier, std::ifstream& file) = 0;
  // Whether the file's last-write time differs from the one seen before; stores the new one.
  virtual bool FileIsDirty();
  // Fills a default value when the file is missing; here: not implemented, so a missing
  // file is reported.
  virtual void DoDefaultFill(ValueCarrierBase& carrier);

  // Sets the file given whole.
  void AbsoluteFilePath(boost::filesystem::path const& path) { myAbsoluteFilePath = path; }

private:
  friend class boost::serialization::access;

  void OfferToArchive() const;
  [[noreturn]] void ThrowFileAccess() const;

  std::string myPathKey;
  boost::filesystem::path myRelativeFilePath;
  boost::filesystem::path myAbsoluteFilePath;
  bool myRemoveFileOnDestruction;
  boost::mutex myMutex;
  std::time_t myLastFileWriteTime;
  Archive::Type myArchiveType;
};

}  // namespace VoSystem
