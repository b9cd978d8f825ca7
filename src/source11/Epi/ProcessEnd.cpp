#include "source11/Epi/ProcessEnd.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#define VO_LEAK_CHECK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VO_LEAK_CHECK_AT_END 1
#endif
#endif

#ifdef VO_LEAK_CHECK_AT_END
#include <sanitizer/lsan_interface.h>
#endif

namespace VoRecon
{
namespace Epi
{

void EndProcess(int status)
{
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#ifdef VO_LEAK_CHECK_AT_END
  // What the exit handlers would have checked; a leak ends the process with the sanitizer's
  // report and status.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace Epi
}  // namespace VoRecon
