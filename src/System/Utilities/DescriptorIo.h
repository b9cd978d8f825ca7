// Whole writes to an open file descriptor, for the writers that go through a temporary file
// opened with flags a stream cannot take (O_EXCL, O_NOFOLLOW).
#pragma once

#include <cstddef>

namespace VoSystem
{

// Writes all `size` bytes, continuing after short writes and interrupted calls; false on any
// other failure (errno tells which).
bool WriteAll(int descriptor, void const* data, std::size_t size);

}  // namespace VoSystem
