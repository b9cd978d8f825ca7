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

long ReadUpTo(int descriptor, void* data, std::size_t size)
{
  char* next = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size)
  {
    ssize_t const got = ::read(descriptor, next + done, size - done);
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
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

ScopedDescriptor::~ScopedDescriptor()
{
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
  }
}

}  // namespace VoSystem
