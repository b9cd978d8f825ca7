// The base of every file that belongs to an exam rather than to one scan (calibrations above
// all): its storage description, where it is written, the content check that decides whether
// a found file fits the current scan, and the reading, which happens once per object and
// hands the file read to the archive being written.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/once.hpp>

#include "Common/ExamDataStorageInfo.h"

namespace VoRecon
{

class ExamData : private boost::noncopyable
{
public:
  // Stored by callers: keep the values.
  enum class LoadMode : int
  {
    ThrowOnMismatch = 9324,
    ReadOnMismatch = 9325  // the file is read whatever its content check answers
  };

  explicit ExamData(ExamDataStorageInfo const& storageInfo);
  virtual ~ExamData();

  ExamDataStorageInfo const& StorageInfo() const { return myStorageInfo; }
  void TopDirectory(boost::filesystem::path const& directory);

  // Stores both paths, then tells the derived class (HandleNewWritePaths).
  void UseWritePaths(boost::filesystem::path const& first, boost::filesystem::path const& second);
  boost::filesystem::path const& FirstWritePath() const { return myFirstWritePath; }
  boost::filesystem::path const& SecondWritePath() const { return mySecondWritePath; }

  // CheckMatch(candidate); when it is true the read path becomes `file`.
  bool UseForReadingIfContentsMatch(boost::filesystem::path const& candidate,
                                    boost::filesystem::path const& file);
  // Takes the file as read path when it matches (or, except under ThrowOnMismatch, when it
  // does not: that throws "Invalid ExamData: %s"), then ReadyForReading().
  void Load(boost::filesystem::path const& file, LoadMode mode);
  boost::filesystem::path const& ReadPath() const { return myReadPath; }

  // ReadAndArchive() once per object: other callers wait for the first; a run that throws
  // leaves the object unread, and the next call tries again.
  void ReadyForReading();
  // OnReadyForReading(), then the file at the read path is offered to the current archive
  // for restoring under "VoRecon.Path.InputExamData" at its path below the top directory.
  void ReadAndArchive();
  bool Archived() const { return myArchived; }

  // The derived class reads its file from the read path here; the default does nothing.
  virtual void OnReadyForReading();
  // True when the file's contents fit the current scan.
  virtual bool CheckMatch(boost::filesystem::path const& file) = 0;
  // The derived class prepares its writer for the two paths here; the default does nothing.
  virtual void HandleNewWritePaths(boost::filesystem::path const& first,
                                   boost::filesystem::path const& second);

private:
  ExamDataStorageInfo myStorageInfo;
  boost::filesystem::path myFirstWritePath;
  boost::filesystem::path mySecondWritePath;
  boost::filesystem::path myReadPath;
  boost::once_flag myReadOnce = BOOST_ONCE_INIT;
  bool myArchived;
};

}  // namespace VoRecon
