#include "source11/Epi/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/RegularInputFile.h"

namespace VoRecon
{
namespace Epi
{

namespace fs = boost::filesystem;

char const* const RunLock::FileName = ".epi-recon.lock";

RunLock::RunLock(fs::path const& directory) : myDescriptor(-1)
{
  fs::path const file = (directory.empty() ? fs::path(".") : directory) / FileName;
  // O_NONBLOCK: a FIFO in the lock file's place opens at once, instead of waiting for a writer,
  // and is refused below.
  myDescriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  // The reason reported is the create's: where the read-only retry fails too, it is the one
  // that says what the user can change (a folder they may not write, say).
  int const createError = errno;
  if (myDescriptor < 0 && createError == EACCES)
  {
    // Made by another user: an exclusive lock needs no write access to the file itself.
    myDescriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  }
  if (myDescriptor < 0)
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot lock the directory [%s] for this run: %s [%s].",
                         file.parent_path().string(), std::string(std::strerror(createError)),
                         file.string(), false);
  }
  struct stat status;
  if (::fstat(myDescriptor, &status) == 0 && !S_ISREG(status.st_mode))
  {
    ::close(myDescriptor);
    myDescriptor = -1;
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot lock the directory [%s] for this run: the lock file [%s] is %s, "
                         "not a regular file.",
                         file.parent_path().string(), file.string(),
                         VoSystem::FileKindText(status.st_mode), false);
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

}  // namespace Epi
}  // namespace VoRecon
