// Limits for a child process of a test: an address space that cannot grow by many gigabytes,
// so that a reader which believes a small file's declared extents fails instead of taking the
// machine's memory; and a file size past which writes fail with EFBIG ("File too large"), the
// way a full disk makes them fail, also for tests that run as root. The child itself is set up
// by support/ChildScenario.h.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "support/Sanitizers.h"

namespace VoTest
{

// Limits the address space of the calling process to what it maps now and headroom bytes
// more. For a child process: the limit holds until the process ends.
void LimitAddressSpace(std::uint64_t headroom = std::uint64_t(1) << 30);

// Limits every file the calling process writes to the given size and ignores SIGXFSZ, so that
// a write past it fails with EFBIG. For a child process.
void LimitFileSize(std::uint64_t bytes);

}  // namespace VoTest

// Ends the test as skipped under AddressSanitizer, whose shadow memory alone takes terabytes
// of address space: no address-space limit can be set there.
#define VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN()                                              \
  do                                                                                          \
  {                                                                                           \
    if (::VoTest::UnderAddressSanitizer())                                                    \
    {                                                                                         \
      GTEST_SKIP() << "AddressSanitizer's shadow memory leaves no room for an address-space " \
                      "limit";                                                                \
    }                                                                                         \
  } while (false)
