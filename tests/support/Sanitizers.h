// Whether the test program runs under AddressSanitizer. Its allocator ends the process on an
// allocation no allocator can give instead of throwing std::bad_alloc, so the few tests that
// check the std::bad_alloc of an impossible size skip themselves there (the test tree runs
// them).
#pragma once

#include <gtest/gtest.h>

namespace VoTest
{

constexpr bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace VoTest

// Ends the test as skipped under AddressSanitizer, whose allocator aborts on an impossible
// allocation size where the program's allocator throws std::bad_alloc.
#define VO_SKIP_IMPOSSIBLE_ALLOCATION_UNDER_ASAN()                                           \
  do                                                                                         \
  {                                                                                          \
    if (::VoTest::UnderAddressSanitizer())                                                   \
    {                                                                                        \
      GTEST_SKIP() << "AddressSanitizer aborts on an impossible allocation size instead of " \
                      "throwing std::bad_alloc";                                             \
    }                                                                                        \
  } while (false)
