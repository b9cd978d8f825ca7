#include "source11/Epi/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/TemporarySiblingFile.h"

namespace VoRecon
{
namespace Epi
{

namespace fs = boost::filesystem;

char const* const RunLock::FileName = ".epi-recon.lock";

RunLock::RunLock(fs::path const& directory) : myDescriptor(-1)
{
  fs::path const file = (directory.empty() ? fs::path(".") : directory) / FileName;
  myDescriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (myDescriptor < 0)
  {
    int const error = errno;
    throw ReconException(VO_CODE_LOCATION, "Cannot lock the directory [%s] for this run: %s [%s].",
                         file.parent_path().string(), std::string(std::strerror(error)),
                         file.string(), false);
  }
  if (::flock(myDescriptor, LOCK_EX | LOCK_NB) != 0)
  {
    int const error = errno;
    ::close(myDescriptor);
    myDescriptor = -1;
    if (error == EWOULDBLOCK)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Another run of epi-recon holds the directory [%s] (lock file [%s]); "
                           "this run changes nothing.",
                           file.parent_path().string(), file.string(), false);
    }
    throw ReconException(VO_CODE_LOCATION, "Cannot lock the directory [%s] for this run: %s [%s].",
                         file.parent_path().string(), std::string(std::strerror(error)),
                         file.string(), false);
  }
}

RunLock::~RunLock()
{
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
  }
}

void RemoveLeftoverTemporaryFiles(fs::path const& directory)
{
  fs::path const top = directory.empty() ? fs::path(".") : directory;
  for (fs::path const& folder : {top, top / "cfls", top / "dicomImages"})
  {
    boost::system::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
    {
      continue;
    }
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
    {
      fs::path const& path = entry->path();
      if (!VoSystem::TemporarySiblingFile::IsSiblingName(path.filename().string()))
      {
        continue;
      }
      struct stat status;
      if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
      {
        continue;
      }
      if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      {
        int const reason = errno;
        throw ReconException(VO_CODE_LOCATION,
                             "Cannot remove the temporary file [%s] of an earlier run: %s.",
                             path.string(), std::string(std::strerror(reason)), false);
      }
    }
  }
}

}  // namespace Epi
}  // namespace VoRecon
