/*
 * Replaces a file through a uniquely named temporary file in the same directory: the constructor
 * creates it exclusively, and Commit closes it and renames it over the target. Three fields carry
 * the state: myDescriptor is non-negative while the file is open, myClosed marks a file that is
 * closed but not committed, and myCommitted marks one already renamed. Each failing call stores
 * errno in myError through Fail and returns false. The destructor removes any file that was
 * created but not committed.
 */
#include "System/Utilities/TemporarySiblingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "System/Utilities/DescriptorIo.h"
#include "System/Utilities/LiveTemporaryPaths.h"

namespace fs = boost::filesystem;

namespace VoSystem
{

namespace
{

// Names already taken (a stale file of an earlier process with the same id) are skipped;
// after this many the directory is not usable for writing.
constexpr int CreateAttempts = 100;

}  // namespace

fs::path TemporarySiblingFile::SiblingName(fs::path const& target)
{
  // Unique within the process and across processes; the target's directory keeps the
  // final rename on one file system.
  static std::atomic<unsigned long> counter(0);
  std::string name = target.filename().string();
  // For a target "/d/a.cfl" in process 42, the eighth call gives "/d/a.cfl.tmp42_7"; the atomic
  // counter keeps names apart between threads, and the pid keeps them apart between processes.
  name += ".tmp" + std::to_string(static_cast<long>(::getpid())) + "_" +
          std::to_string(counter.fetch_add(1));
  return target.parent_path() / name;
}

bool TemporarySiblingFile::IsSiblingName(std::string const& fileName)
{
  // The last ".tmp" is the one checked, and one at position 0 is rejected because the target name
  // would be empty; "a.cfl.tmp42_7" passes, while "a.cfl.tmp42_" fails because each digit run must
  // be non-empty.
  std::size_t const mark = fileName.rfind(".tmp");
  if (mark == std::string::npos || mark == 0)
  {
    return false;
  }
  std::size_t const separator = fileName.find('_', mark + 4);
  auto const digits = [&fileName](std::size_t from, std::size_t to)
  {
    if (from >= to)
    {
      return false;
    }
    for (std::size_t i = from; i < to; ++i)
    {
      if (fileName[i] < '0' || fileName[i] > '9')
      {
        return false;
      }
    }
    return true;
  };
  return separator != std::string::npos && digits(mark + 4, separator) &&
         digits(separator + 1, fileName.size());
}

std::string TemporarySiblingFile::TargetOfSiblingName(std::string const& fileName)
{
  return IsSiblingName(fileName) ? fileName.substr(0, fileName.rfind(".tmp")) : std::string();
}

TemporarySiblingFile::TemporarySiblingFile(fs::path const& target)
    : myTarget(target), myDescriptor(-1), myClosed(false), myCommitted(false), myRecord(0)
{
  for (int attempt = 0; attempt < CreateAttempts; ++attempt)
  {
    myPath = SiblingName(target);
    // Recorded as it is made, so that a process ended at once removes it.
    myRecord = LiveTemporaryPaths::Make(
        myPath.string(), &LiveTemporaryPaths::RemoveFile,
        [this]
        {
          myDescriptor =
              ::open(myPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
          return myDescriptor >= 0;
        });
    // Only a name that is already taken is worth another try with the next counter value; any
    // other error ends the loop.
    if (myDescriptor >= 0 || errno != EEXIST)
    {
      break;
    }
  }
  if (myDescriptor < 0)
  {
    Fail();
  }
}

TemporarySiblingFile::~TemporarySiblingFile()
{
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
  }
  if (IsOpen())
  {
    ::unlink(myPath.c_str());
  }
  LiveTemporaryPaths::Forget(myRecord);
}

bool TemporarySiblingFile::Fail()
{
  myError = boost::system::error_code(errno, boost::system::system_category());
  return false;
}

bool TemporarySiblingFile::Write(void const* data, std::size_t size)
{
  if (myDescriptor < 0)
  {
    errno = EBADF;
    return Fail();
  }
  return WriteAll(myDescriptor, data, size) || Fail();
}

bool TemporarySiblingFile::Reserve(std::size_t size)
{
  if (myDescriptor < 0)
  {
    errno = EBADF;
    return Fail();
  }
  if (size > static_cast<std::size_t>(std::numeric_limits<off_t>::max()))
  {
    errno = EFBIG;
    return Fail();
  }
  // Mode 0 extends the file to size bytes but leaves the descriptor's offset at zero, so the
  // writes that follow fill the reserved range from its start.
  while (::fallocate(myDescriptor, 0, 0, static_cast<off_t>(size)) != 0)
  {
    if (errno == EINTR)
    {
      continue;
    }
    // No emulation by writing zeros where the file system has no reservation.
    return errno == EOPNOTSUPP || Fail();
  }
  return true;
}

bool TemporarySiblingFile::SetMode(mode_t mode)
{
  if (myDescriptor >= 0)
  {
    return ::fchmod(myDescriptor, mode) == 0 || Fail();
  }
  if (!myClosed)
  {
    errno = EBADF;
    return Fail();
  }
  return ::chmod(myPath.c_str(), mode) == 0 || Fail();
}

bool TemporarySiblingFile::Sync()
{
  if (myDescriptor < 0)
  {
    errno = EBADF;
    return Fail();
  }
  return ::fsync(myDescriptor) == 0 || Fail();
}

bool TemporarySiblingFile::Close()
{
  if (myDescriptor < 0)
  {
    if (myClosed)
    {
      return true;
    }
    errno = EBADF;
    return Fail();
  }
  int const result = ::close(myDescriptor);
  // The descriptor is dropped even when close fails, because Linux releases it either way and a
  // second close could hit a reused number.
  myDescriptor = -1;
  myClosed = true;
  return result == 0 || Fail();
}

bool TemporarySiblingFile::Commit()
{
  if (!Close())
  {
    return false;
  }
  if (std::rename(myPath.c_str(), myTarget.c_str()) != 0)
  {
    return Fail();
  }
  // This is set only after a successful rename, so after a failed one IsOpen stays true and the
  // destructor unlinks the temporary file.
  myCommitted = true;
  LiveTemporaryPaths::Forget(myRecord);
  myRecord = 0;
  return true;
}

}  // namespace VoSystem
