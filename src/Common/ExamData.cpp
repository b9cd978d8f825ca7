/*
 * Implements the exam-file base. Write paths are stored and then passed to the derived class. A
 * candidate file becomes the read path when its content check passes. Reading runs once per object
 * and ends by saving the file read into the archive registry under the input exam data key. Load
 * and ReadyForReading both lead to ReadAndArchive, which lets the derived class read first and
 * archives afterwards.
 */
#include "Common/ExamData.h"

#include <boost/thread/once.hpp>

#include "Common/Path.h"
#include "Common/ReconException.h"
#include "System/Archive/Archive.h"
#include "System/Archive/ArchiveRegistry.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

// The read path without as many leading elements as the top directory has.
boost::filesystem::path RestorePath(boost::filesystem::path const& readPath,
                                    boost::filesystem::path const& topDirectory)
{
  // Only the number of top elements matters, not their names: on POSIX, top /data/exams (elements
  // /, data, exams) turns /data/exams/5/Cal-Repetition0000.h5 into 5/Cal-Repetition0000.h5.
  std::size_t const skip =
      static_cast<std::size_t>(std::distance(topDirectory.begin(), topDirectory.end()));
  boost::filesystem::path restore;
  std::size_t index = 0;
  for (boost::filesystem::path const& element : readPath)
  {
    if (index++ >= skip)
    {
      restore /= element;
    }
  }
  return restore;
}

}  // namespace

ExamData::ExamData(ExamDataStorageInfo const& storageInfo)
    : myStorageInfo(storageInfo),
      myFirstWritePath(),
      mySecondWritePath(),
      myReadPath(),
      myArchived(false)
{
}

ExamData::~ExamData() {}

void ExamData::TopDirectory(boost::filesystem::path const& directory)
{
  myStorageInfo.TopDirectory(directory);
}

void ExamData::UseWritePaths(boost::filesystem::path const& first,
                             boost::filesystem::path const& second)
{
  myFirstWritePath = first;
  mySecondWritePath = second;
  HandleNewWritePaths(first, second);
}

bool ExamData::UseForReadingIfContentsMatch(boost::filesystem::path const& candidate,
                                            boost::filesystem::path const& file)
{
  bool const matches = CheckMatch(candidate);
  if (matches)
  {
    myReadPath = file;
  }
  return matches;
}

void ExamData::Load(boost::filesystem::path const& file, LoadMode mode)
{
  // The file is both the one checked and the one taken, so a match sets the read path inside this
  // call.
  if (!UseForReadingIfContentsMatch(file, file))
  {
    if (mode == LoadMode::ThrowOnMismatch)
    {
      throw ReconException(VO_CODE_LOCATION, "Invalid ExamData: %s", file.string(), false);
    }
    // Any mode other than ThrowOnMismatch reads the unmatched file anyway.
    myReadPath = file;
  }
  ReadyForReading();
}

void ExamData::ReadyForReading()
{
  boost::call_once(myReadOnce, [this] { ReadAndArchive(); });
}

void ExamData::ReadAndArchive()
{
  OnReadyForReading();
  VoSystem::ArchiveRegistry::Instance().Save(myReadPath, myReadPath, Path::InputExamDataKey(),
                                             RestorePath(myReadPath, myStorageInfo.TopDirectory()),
                                             VoSystem::Archive::Type::Binary);
  // Set only after Save returns, so a throwing read or save leaves Archived() false.
  myArchived = true;
}

void ExamData::OnReadyForReading() {}

void ExamData::HandleNewWritePaths(boost::filesystem::path const&, boost::filesystem::path const&)
{
}

}  // namespace VoRecon
