// Whole reads and writes on an open file descriptor, for the readers and writers of files
// opened with flags a stream cannot take (O_EXCL, O_NOFOLLOW, O_NONBLOCK).
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoSystem
{

// Writes all `size` bytes, continuing after short writes and interrupted calls; false on any
// other failure (errno tells which).
bool WriteAll(int descriptor, void const* data, std::size_t size);

// Reads up to `size` bytes, continuing after short reads and interrupted calls: the count read,
// less than `size` only at the end of the file, or -1 on any other failure (errno tells which).
long ReadUpTo(int descriptor, void* data, std::size_t size);

// The same from the byte `offset` of the file on, leaving the descriptor's position as it was:
// for several threads that read one file.
long ReadUpToAt(int descriptor, void* data, std::size_t size, std::uint64_t offset);

// Closes the descriptor (when one is open) as the scope ends.
class ScopedDescriptor
{
public:
  explicit ScopedDescriptor(int descriptor) : myDescriptor(descriptor) {}
  ~ScopedDescriptor();
  ScopedDescriptor(ScopedDescriptor const&) = delete;
  ScopedDescriptor& operator=(ScopedDescriptor const&) = delete;

  int Get() const { return myDescriptor; }

private:
  int myDescriptor;
};

}  // namespace VoSystem
