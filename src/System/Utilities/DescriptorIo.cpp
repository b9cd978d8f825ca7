/*
 * Wraps the POSIX write, read, pread and close calls so that callers see whole transfers: each
 * loop retries a call interrupted by a signal, continues after a partial transfer, and stops at
 * the first other failure. ReadUpTo and ReadUpToAt share one loop, which passes each call the
 * count done so far; only the positional read uses it.
 */
#include "System/Utilities/DescriptorIo.h"

#include <unistd.h>

#include <cerrno>

namespace VoSystem
{

bool WriteAll(int descriptor, void const* data, std::size_t size)
{
  char const* next = static_cast<char const*>(data);
  while (size > 0)
  {
    // A write may take fewer bytes than asked, for example on a pipe or when a signal arrives
    // mid-call, so the loop resumes at the first byte not yet written.
    ssize_t const written = ::write(descriptor, next, size);
    if (written < 0)
    {
      if (errno == EINTR)
      {
        continue;
      }
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

namespace
{

// Reads up to `size` bytes by the given call, continuing after short reads and interrupted
// calls (ReadUpTo and ReadUpToAt).
template <class Read>
long ReadInPieces(void* data, std::size_t size, Read read)
{
  char* next = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size)
  {
    // The count done so far lets pread find its file position, e.g. offset 100 after 40 bytes
    // reads from byte 140.
    ssize_t const got = read(next + done, size - done, done);
    if (got < 0)
    {
      if (errno == EINTR)
      {
        continue;
      }
      return -1;
    }
    if (got == 0)
    {
      // Zero bytes means end of file, so the count read so far is returned and may be less than
      // size.
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

}  // namespace

long ReadUpTo(int descriptor, void* data, std::size_t size)
{
  return ReadInPieces(data, size,
                      [descriptor](char* into, std::size_t count, std::size_t)
                      { return ::read(descriptor, into, count); });
}

long ReadUpToAt(int descriptor, void* data, std::size_t size, std::uint64_t offset)
{
  return ReadInPieces(data, size,
                      [descriptor, offset](char* into, std::size_t count, std::size_t done) {
                        return ::pread(descriptor, into, count, static_cast<off_t>(offset + done));
                      });
}

ScopedDescriptor::~ScopedDescriptor()
{
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
  }
}

}  // namespace VoSystem
