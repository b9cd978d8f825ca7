// The base of exam-scoped data files (calibrations above all): a file measured once in an
// exam and used by the later scans of that exam. It is named, placed and found by its storage
// description, checked against the current scan before it is used, read once, and offered to
// the archive being written so that the archive can restore it later.
#pragma once

#include <cstdint>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>

#include "Common/ExamDataStorageInfo.h"
#include "Common/ProgramOptions.h"

namespace VoRecon
{

class ExamData : private boost::noncopyable
{
public:
  enum class LoadMode : std::int32_t
  {
    ThrowOnMismatch = 9324,  // a file that does not fit the scan is refused
    LoadOnMismatch = 9325    // a file that does not fit the scan is read all the same
  };

  explicit ExamData(ExamDataStorageInfo const& storageInfo);
  virtual ~ExamData();

  ExamDataStorageInfo const& StorageInfo() const { return myStorageInfo; }
  void TopDirectory(boost::filesystem::path const& directory);

  // Where the object writes its file; the derived class prepares its writer for them.
  void UseWritePaths(boost::filesystem::path const& first, boost::filesystem::path const& second);
  boost::filesystem::path const& FirstWritePath() const { return myFirstWritePath; }
  boost::filesystem::path const& SecondWritePath() const { return mySecondWritePath; }

  // When the candidate fits the scan, the file becomes the read path; returns whether it fits.
  bool UseForReadingIfContentsMatch(boost::filesystem::path const& candidate,
                                    boost::filesystem::path const& file);
  // Checks the file against the scan (refusing a mismatch in ThrowOnMismatch mode, before
  // anything is read), then reads and archives it unless that happened already.
  void Load(boost::filesystem::path const& file, LoadMode mode);
  // Reads and archives the file at the read path once per object: other callers wait for the
  // first, and a run that throws may be repeated.
  void ReadyForReading();
  // Reads the file at the read path and offers it to the archive registry, to be restored
  // below the input exam-data directory at its path relative to the top directory. A read
  // path that does not lie below the top directory is refused before the file is read.
  void ReadAndArchive();

  boost::filesystem::path const& ReadPath() const { return myReadPath; }
  bool IsArchived() const { return myArchived; }

  // The read path relative to the top directory; refused when it does not lie below it.
  static boost::filesystem::path RestorePath(boost::filesystem::path const& topDirectory,
                                             boost::filesystem::path const& readPath);

protected:
  // The derived class reads its file from the read path.
  virtual void OnReadyForReading();
  // Whether the file's contents fit the current scan.
  virtual bool CheckMatch(boost::filesystem::path const& file) = 0;
  virtual void HandleNewWritePaths(boost::filesystem::path const& first,
                                   boost::filesystem::path const& second);

private:
  ExamDataStorageInfo myStorageInfo;
  boost::filesystem::path myFirstWritePath;
  boost::filesystem::path mySecondWritePath;
  boost::filesystem::path myReadPath;
  ProgramOptions::OnceFlag myReadOnce;
  bool myArchived;
};

}  // namespace VoRecon
