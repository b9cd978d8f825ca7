#include "System/Utilities/FileDigest.h"

#include <sys/stat.h>
#include <time.h>

#include <xxhash.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DescriptorIo.h"
#include "System/Utilities/FileAccessException.h"
#include "System/Utilities/RegularInputFile.h"

namespace VoSystem
{

namespace
{

// Small enough that a block read stays in the processor's cache while it is digested.
constexpr std::size_t DigestBlockBytes = 256 * 1024;

std::int64_t Nanoseconds(struct timespec const& time)
{
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 +
         static_cast<std::int64_t>(time.tv_nsec);
}

FileStamp StampOf(struct stat const& status)
{
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.modified = Nanoseconds(status.st_mtim);
  stamp.changed = Nanoseconds(status.st_ctim);
  return stamp;
}

struct DigestStateDeleter
{
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

[[noreturn]] void FailedRead(boost::filesystem::path const& path, int reason)
{
  throw FileAccessException(VO_CODE_LOCATION, FileAccessException::FileCannotBeRead, path.string(),
                            std::string(std::strerror(reason)));
}

}  // namespace

bool FileStamp::operator==(FileStamp const& other) const
{
  return device == other.device && inode == other.inode && size == other.size &&
         modified == other.modified && changed == other.changed;
}

boost::optional<FileStamp> FileStamp::OfDescriptor(int descriptor)
{
  struct stat status;
  if (::fstat(descriptor, &status) != 0)
  {
    return boost::none;
  }
  return StampOf(status);
}

boost::optional<FileStamp> FileStamp::OfPath(boost::filesystem::path const& path)
{
  struct stat status;
  if (::stat(path.c_str(), &status) != 0)
  {
    return boost::none;
  }
  return StampOf(status);
}

FileDigest::FileDigest(std::string hex, boost::optional<FileStamp> stamp)
    : myHex(std::move(hex)), myStamp(std::move(stamp))
{
}

FileDigest FileDigest::OfFile(boost::filesystem::path const& path, std::int64_t settled)
{
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t const began = Nanoseconds(now);
  RegularInputFile const file(path);
  file.Require(VO_CODE_LOCATION);
  boost::optional<FileStamp> const before = FileStamp::OfDescriptor(file.Descriptor());

  std::unique_ptr<XXH3_state_t, DigestStateDeleter> const state(XXH3_createState());
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
  {
    throw std::bad_alloc();
  }
  std::vector<char> block(DigestBlockBytes);
  for (;;)
  {
    long const got = ReadUpTo(file.Descriptor(), block.data(), block.size());
    if (got < 0)
    {
      FailedRead(path, errno);
    }
    XXH3_128bits_update(state.get(), block.data(), static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < block.size())
    {
      break;
    }
  }
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state.get()));
  static char const digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char const byte : canonical.digest)
  {
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0f];
  }

  boost::optional<FileStamp> const after = FileStamp::OfDescriptor(file.Descriptor());
  bool const settledBefore = before && before->changed <= began - settled;
  return FileDigest(hex,
                    before && after && *before == *after && settledBefore ? before : boost::none);
}

bool FileDigest::IsUnchanged(boost::filesystem::path const& path) const
{
  if (!myStamp)
  {
    return false;
  }
  boost::optional<FileStamp> const now = FileStamp::OfPath(path);
  return now && *now == *myStamp;
}

bool FileDigest::IsHex(std::string const& text)
{
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace VoSystem
