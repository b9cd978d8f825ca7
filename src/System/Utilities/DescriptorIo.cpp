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

}  // namespace VoSystem
