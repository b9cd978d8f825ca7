#include "System/Utilities/FileDigest.h"

#include <linux/magic.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include <xxhash.h>
// The library's functions that choose the processor's widest vectors when the program runs,
// called by their own names (no macro renames the plain ones in the units batched with this).
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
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

// The blocks in which the file is read: large enough that handing one from a reading thread to
// the digesting one costs nothing beside its read, small enough to be in the processors' caches
// still when it is digested.
constexpr std::size_t DigestBlockBytes = std::size_t(1) << 20;
// The blocks read ahead of the digest.
constexpr std::size_t DigestBlockCount = 16;
// The pieces in which the caller reads where it reads alone: one buffer, read into and digested
// again and again, that stays in the processor's own cache.
constexpr std::size_t CallerPieceBytes = std::size_t(512) << 10;
// The threads that read ahead: the digest of a block takes about half as long as copying it out
// of the page cache, so that two readers keep it busy.
constexpr unsigned int DigestReaders = 2;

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

// The memory of the ring of blocks: new in every digest (a process digests its input once), so
// that the first read into each page faults it in; on pages of 2 MiB where the system gives them,
// the ring takes a handful of faults rather than thousands, which would cost a tenth of the read.
class RingMemory
{
public:
  explicit RingMemory(std::size_t size) : mySize(size + HugePageBytes), myMapping(nullptr)
  {
    myMapping = ::mmap(nullptr, mySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (myMapping == MAP_FAILED)
    {
      throw std::bad_alloc();
    }
    std::uintptr_t const start = reinterpret_cast<std::uintptr_t>(myMapping);
    myBytes = reinterpret_cast<char*>((start + HugePageBytes - 1) & ~(HugePageBytes - 1));
    // Only advice: without it the ring works as well on small pages.
    ::madvise(myBytes, size, MADV_HUGEPAGE);
  }

  ~RingMemory() { ::munmap(myMapping, mySize); }

  RingMemory(RingMemory const&) = delete;
  RingMemory& operator=(RingMemory const&) = delete;

  char* Bytes() const { return myBytes; }

private:
  static constexpr std::uintptr_t HugePageBytes = std::uintptr_t(2) << 20;

  std::size_t mySize;
  void* myMapping;
  char* myBytes = nullptr;
};

// The file's blocks in order, read ahead by threads of their own into a ring of blocks while the
// caller digests those read before: the digest then takes no longer than reading the file on
// one thread, where one thread would take the reading and the digest one after the other.
// Without readers (few processors, or a system that starts no thread under a process or memory
// limit) the caller reads each piece itself into one buffer. Every read names its offset: the
// descriptor's position is never moved.
class BlockReader
{
public:
  BlockReader(int descriptor, unsigned int readers)
      : myDescriptor(descriptor),
        // Also without readers: the caller's one piece then lies on a page of 2 MiB, where its
        // copy and its digest take fewer misses of the address translation (1.4 times the read
        // where on small pages 1.5).
        myBlocks(DigestBlockBytes * DigestBlockCount),
        myLengths(DigestBlockCount, 0),
        myErrors(DigestBlockCount, 0),
        myReady(DigestBlockCount),
        myNext(0),
        myDigested(0),
        myStopping(false),
        myTaken(0)
  {
    for (std::atomic<std::size_t>& ready : myReady)
    {
      ready.store(0);
    }
    for (unsigned int reader = 0; reader < readers; ++reader)
    {
      try
      {
        myReaders.emplace_back([this] { ReadAhead(); });
      }
      catch (std::system_error const&)
      {
        // Those started read; without any the caller reads.
        break;
      }
    }
  }

  ~BlockReader()
  {
    myStopping.store(true);
    Announce();
    for (std::thread& reader : myReaders)
    {
      reader.join();
    }
  }

  BlockReader(BlockReader const&) = delete;
  BlockReader& operator=(BlockReader const&) = delete;

  // The size of the pieces that Next hands out: below it only at the end of the file.
  std::size_t PieceBytes() const { return myReaders.empty() ? CallerPieceBytes : DigestBlockBytes; }

  // The next piece: its bytes and their count, below PieceBytes() only at the end of the file,
  // or -1 where the read failed (errno tells why). The bytes stay until the next call.
  long Next(char const*& data)
  {
    std::size_t const block = myTaken++;
    if (myReaders.empty())
    {
      data = myBlocks.Bytes();
      return ReadUpToAt(myDescriptor, myBlocks.Bytes(), CallerPieceBytes,
                        std::uint64_t(block) * CallerPieceBytes);
    }
    std::size_t const slot = block % DigestBlockCount;
    data = myBlocks.Bytes() + slot * DigestBlockBytes;
    // The block handed out before is digested: its place may be read into again.
    myDigested.store(block, std::memory_order_release);
    Announce();
    WaitUntil([this, slot, block]
              { return myReady[slot].load(std::memory_order_acquire) == block + 1; });
    errno = myErrors[slot];
    return myLengths[slot];
  }

private:
  // One reader: takes the next block not taken by another and reads it once its place in the
  // ring is free, until the end of the file or a failure.
  void ReadAhead()
  {
    for (;;)
    {
      std::size_t const block = myNext.fetch_add(1);
      WaitUntil(
          [this, block]
          {
            return myStopping.load(std::memory_order_acquire) ||
                   block < myDigested.load(std::memory_order_acquire) + DigestBlockCount;
          });
      if (myStopping.load())
      {
        return;
      }
      std::size_t const slot = block % DigestBlockCount;
      long const got = ReadUpToAt(myDescriptor, myBlocks.Bytes() + slot * DigestBlockBytes,
                                  DigestBlockBytes, std::uint64_t(block) * DigestBlockBytes);
      myLengths[slot] = got;
      myErrors[slot] = got < 0 ? errno : 0;
      myReady[slot].store(block + 1, std::memory_order_release);
      Announce();
      if (got < static_cast<long>(DigestBlockBytes))
      {
        return;
      }
    }
  }

  // Wakes the threads that sleep on a change of the counts.
  void Announce()
  {
    {
      std::lock_guard<std::mutex> const lock(myLock);
    }
    myChanged.notify_all();
  }

  // A block takes tens of microseconds to read or digest: another thread's next step is awaited
  // busily for about that long before sleeping, as a sleep and its wake-up would cost as much
  // again.
  template <class Ready>
  void WaitUntil(Ready ready)
  {
    for (int spin = 0; spin < 4096; ++spin)
    {
      if (ready())
      {
        return;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    std::unique_lock<std::mutex> lock(myLock);
    myChanged.wait(lock, ready);
  }

  int myDescriptor;
  RingMemory myBlocks;
  std::vector<long> myLengths;  // of each place's block, written by its reader
  std::vector<int> myErrors;    // likewise
  // Of each place: 1 + the block read into it, once read.
  std::vector<std::atomic<std::size_t>> myReady;
  std::atomic<std::size_t> myNext;      // the next block that no reader has taken
  std::atomic<std::size_t> myDigested;  // blocks digested
  std::atomic<bool> myStopping;
  std::size_t myTaken;  // blocks handed out (the caller's own)
  std::mutex myLock;
  std::condition_variable myChanged;
  std::vector<std::thread> myReaders;
};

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

bool FileStamp::SameFile(FileStamp const& other) const
{
  return device == other.device && inode == other.inode;
}

bool KernelKeepsChangeTime(long fileSystemType)
{
  // ext2 and ext3 share ext4's number.
  static long const kept[] = {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, TMPFS_MAGIC};
  return std::find(std::begin(kept), std::end(kept), fileSystemType) != std::end(kept);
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
  RegularInputFile const file(path);
  file.Require(VO_CODE_LOCATION);
  return OfDescriptor(file.Descriptor(), path, settled);
}

unsigned int FileDigest::ReadAheadThreads()
{
  cpu_set_t processors;
  CPU_ZERO(&processors);
  int const count =
      ::sched_getaffinity(0, sizeof(processors), &processors) == 0 ? CPU_COUNT(&processors) : 1;
  return count > static_cast<int>(DigestReaders) ? DigestReaders : 0;
}

FileDigest FileDigest::OfDescriptor(int descriptor, boost::filesystem::path const& path,
                                    std::int64_t settled, int readers)
{
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t const began = Nanoseconds(now);
  struct stat status;
  if (::fstat(descriptor, &status) != 0)
  {
    FailedRead(path, errno);
  }
  if (!S_ISREG(status.st_mode))
  {
    throw FileAccessException(VO_CODE_LOCATION, FileAccessException::FileCannotBeRead,
                              path.string(),
                              "It is " + FileKindText(status.st_mode) + ", not a regular file");
  }
  FileStamp const before = StampOf(status);

  std::unique_ptr<XXH3_state_t, DigestStateDeleter> const state(XXH3_createState());
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
  {
    throw std::bad_alloc();
  }
  BlockReader blocks(descriptor,
                     readers < 0 ? ReadAheadThreads() : static_cast<unsigned int>(readers));
  for (;;)
  {
    char const* block = nullptr;
    long const got = blocks.Next(block);
    if (got < 0)
    {
      FailedRead(path, errno);
    }
    XXH3_128bits_update_dispatch(state.get(), block, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < blocks.PieceBytes())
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

  boost::optional<FileStamp> const after = FileStamp::OfDescriptor(descriptor);
  bool const settledBefore = before.changed <= began - settled;
  return FileDigest(
      hex, after && before == *after && settledBefore ? before : boost::optional<FileStamp>());
}

bool FileDigest::IsUnchanged(int descriptor) const
{
  boost::optional<FileStamp> const now = FileStamp::OfDescriptor(descriptor);
  struct statfs system;
  return now && ::fstatfs(descriptor, &system) == 0 &&
         IsUnchanged(*now, static_cast<long>(system.f_type));
}

bool FileDigest::IsUnchanged(FileStamp const& now, long fileSystemType) const
{
  return myStamp && KernelKeepsChangeTime(fileSystemType) && now == *myStamp;
}

bool FileDigest::IsHex(std::string const& text)
{
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace VoSystem
