/*
 * Sets the soft and hard limits of the calling process, and throws std::runtime_error when statm
 * cannot be read or setrlimit fails.
 */
#include "support/ResourceLimits.h"

#include <csignal>
#include <fstream>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

namespace VoTest
{

void LimitAddressSpace(std::uint64_t headroom)
{
  // The first field of statm: the pages the process maps now.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(statm >> pages))
  {
    throw std::runtime_error("cannot read /proc/self/statm");
  }
  // For example, 10000 pages of 4096 bytes plus the default 1 GiB headroom gives 40960000 +
  // 1073741824 bytes.
  rlim_t const bytes =
      static_cast<rlim_t>(pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + headroom);
  // The soft and hard limits are equal, so an unprivileged process cannot raise the limit again
  // afterwards.
  struct rlimit const limit = {bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0)
  {
    throw std::runtime_error("setrlimit(RLIMIT_AS) failed");
  }
}

void LimitFileSize(std::uint64_t bytes)
{
  // SIGXFSZ is ignored before the limit is set, so the first oversized write already fails instead
  // of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit const limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
  {
    throw std::runtime_error("setrlimit(RLIMIT_FSIZE) failed");
  }
}

}  // namespace VoTest
