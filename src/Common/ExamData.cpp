#include "Common/ExamData.h"

#include <string>
#include <vector>

#include "Common/Path.h"
#include "Common/ReconException.h"
#include "System/Archive/ArchiveRegistry.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"

namespace fs = boost::filesystem;

namespace VoRecon
{

ExamData::ExamData(ExamDataStorageInfo const& storageInfo)
    : myStorageInfo(storageInfo), myArchived(false)
{
}

ExamData::~ExamData() {}

void ExamData::TopDirectory(fs::path const& directory)
{
  myStorageInfo.TopDirectory(directory);
}

void ExamData::UseWritePaths(fs::path const& first, fs::path const& second)
{
  myFirstWritePath = first;
  mySecondWritePath = second;
  HandleNewWritePaths(first, second);
}

bool ExamData::UseForReadingIfContentsMatch(fs::path const& candidate, fs::path const& file)
{
  bool const matches = CheckMatch(candidate);
  if (matches)
  {
    myReadPath = file;
  }
  return matches;
}

void ExamData::Load(fs::path const& file, LoadMode mode)
{
  if (!UseForReadingIfContentsMatch(file, file))
  {
    if (mode == LoadMode::ThrowOnMismatch)
    {
      throw ReconException(VO_CODE_LOCATION, "Invalid ExamData: %s", file.string(), false);
    }
    myReadPath = file;
  }
  ReadyForReading();
}

void ExamData::ReadyForReading()
{
  myReadOnce.Run([this] { ReadAndArchive(); });
}

fs::path ExamData::RestorePath(fs::path const& topDirectory, fs::path const& readPath)
{
  // "." elements (a trailing separator gives one) name no level.
  std::vector<fs::path> top;
  for (fs::path const& element : topDirectory)
  {
    if (element != ".")
    {
      top.push_back(element);
    }
  }
  fs::path relative;
  std::size_t matched = 0;
  bool below = true;
  for (fs::path const& element : readPath)
  {
    if (element == ".")
    {
      continue;
    }
    if (matched < top.size())
    {
      below = below && element == top[matched];
      ++matched;
      continue;
    }
    // The restored file must stay below the exam-data directory.
    below = below && element != "..";
    relative /= element;
  }
  if (!below || matched < top.size() || relative.empty() || relative.has_root_path())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Exam data %s does not lie below the exam-data top directory %s.",
                         readPath.string(), topDirectory.string(), false);
  }
  return relative;
}

void ExamData::ReadAndArchive()
{
  fs::path const restorePath = RestorePath(myStorageInfo.TopDirectory(), myReadPath);
  OnReadyForReading();
  try
  {
    VoSystem::ArchiveRegistry::Instance().Save(myReadPath, myReadPath, Path::InputExamDataKey(),
                                               restorePath, VoSystem::Archive::Type::Binary);
    myArchived = true;
  }
  catch (std::exception const& error)
  {
    // The copy in the archive is a convenience: failing to make it does not fail the read.
    VoSystem::Archive::CommonTrace()->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                                                     "Failed to archive exam data %s: %s",
                                                     myReadPath, std::string(error.what()));
  }
}

void ExamData::OnReadyForReading() {}

void ExamData::HandleNewWritePaths(fs::path const&, fs::path const&) {}

}  // namespace VoRecon
