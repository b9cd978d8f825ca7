// The reader of one Pfile (a raw header followed by the frame data): recognises the header's
// revision, brings the header to the current layout, hands out anonymized copies of it and
// serves byte ranges of the frame data from the file or from an in-memory copy. Reads are
// positioned (`pread`), so that several threads read one file at once.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "Common/AnonymizationPolicy.h"
#include "Legacy/PoolHeader/PoolHeader.h"

namespace VoRecon
{
namespace Legacy
{

class PfileReader : private boost::noncopyable
{
public:
  // Opens the file and converts its header: upwards to the current revision, or downwards to
  // `targetRevision` when the file is newer than that. `cacheData` reads the whole frame
  // data block before the constructor returns.
  PfileReader(boost::filesystem::path const& path, bool cacheData,
              ::VoRecon::AnonymizationPolicy const& policy,
              float targetRevision = CurrentRevision());
  ~PfileReader();

  // A copy of the converted header, anonymized when the policy asks for it.
  void ReadHeader(_POOL_HEADER& header) const;
  // Why a read of the frame data fell short.
  struct ReadFailure
  {
    // The system's error number of the failed call; 0 when the file (or the cached block)
    // ended before the last byte asked for.
    int error = 0;
    // The file's size in bytes when the read fell short (header included).
    std::uint64_t fileSize = 0;
  };

  // `length` bytes of the frame data block from `offset`; false when they cannot all be read.
  bool ReadData(std::uint64_t offset, void* destination, std::uint64_t length);
  // The same, saying why when it answers false.
  bool ReadData(std::uint64_t offset, void* destination, std::uint64_t length,
                ReadFailure& failure);
  // Reads the whole frame data block into memory; later reads are served from there.
  void CacheData();
  // The held header, then the frame data, as a new file.
  void WritePfile(boost::filesystem::path const& path);
  // The given header bytes, then the frame data, as a new file.
  void WritePfile(boost::filesystem::path const& path, void const* headerBytes,
                  std::uint64_t headerLength);
  // Ends reading from the file; reads from a filled cache go on working.
  void CloseFile();
  // Replaces the policy used by later header reads.
  void AnonymizationPolicy(::VoRecon::AnonymizationPolicy const& policy);

  float FileRevision() const { return myFileRevision; }
  float TargetRevision() const { return myTargetRevision; }
  // The header length of the file's own revision: the file offset of the frame data.
  std::uint64_t HeaderSize() const { return myHeaderSize; }
  std::uint64_t DataSize() const { return myDataSize; }
  // The size of the file when it was opened, header included.
  std::uint64_t FileSize() const { return myHeaderSize + myDataSize; }
  boost::filesystem::path const& File() const { return myPath; }

  static float CurrentRevision();
  static std::vector<float> const& SupportedRevisions();
  static bool SupportedRevision(float revision);
  static std::string RevisionToString(float revision);
  static float ReadRevision(boost::filesystem::path const& path);
  // A last path component of the form P?????.7.
  static bool IsPfileFilePath(boost::filesystem::path const& path);

private:
  // Reads from the file (the caller holds the lock, shared or not); false on a short read or a
  // closed file.
  bool ReadFile(std::uint64_t position, void* destination, std::uint64_t length,
                ReadFailure& failure) const;
  // Writes header bytes and frame data to a temporary sibling that is renamed into place.
  void WriteWithHeader(boost::filesystem::path const& path, void const* headerBytes,
                       std::uint64_t headerLength);

  float myFileRevision;
  float myTargetRevision;
  boost::shared_ptr<PoolHeader> myHeader;
  std::uint64_t myHeaderSize;
  std::uint64_t myDataSize;
  boost::filesystem::path myPath;
  // Shared by reads of the file, held alone while the descriptor closes or the cache fills.
  boost::shared_mutex myMutex;
  int myDescriptor;
  std::vector<unsigned char> myCache;
  ::VoRecon::AnonymizationPolicy myPolicy;
};

}  // namespace Legacy
}  // namespace VoRecon
