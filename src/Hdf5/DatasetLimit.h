// The most bytes that one dataset of an outside HDF5 file (a reference, calibration or archive
// file) may take in memory when its reader expects no size from the scan. A dataset declares
// its extents in a few bytes of its file; without this bound a small file could make a reader
// allocate (and fill) any amount of memory.
#pragma once

#include <cstdint>
#include <string>

namespace VoHdf5
{

// The option "VoHdf5.MaximumDatasetBytes" of the option store: a decimal byte count, 4 GiB
// unless set. Read anew on every call; before the option store is set up, the default holds.
class DatasetLimit
{
public:
  static char const* const Key;
  static constexpr std::uint64_t DefaultBytes = 4294967296ULL;

  // The limit in bytes. A value that is not a decimal byte count is refused with the default
  // exception, naming the option and the value.
  static std::uint64_t Bytes();

  // The bytes of elementCount elements of elementSize bytes each; the largest value when the
  // product does not fit.
  static std::uint64_t ByteCount(std::uint64_t elementCount, std::uint64_t elementSize);

  // Why so many bytes are refused: "" when they are within the limit, else "of <bytes> bytes,
  // more than the limit of <limit> bytes (VoHdf5.MaximumDatasetBytes)".
  static std::string Refusal(std::uint64_t bytes);

  // Declares the option in the process-wide option store (once).
  static void DeclareOption();
};

}  // namespace VoHdf5
