// The bytes of one segment entry of an archive, loaded into memory when the segment is locked
// and freed when it is released.
#pragma once

#include <cstdint>

#include <boost/weak_ptr.hpp>

#include "Acquisition/Core/StorageSegment.h"
#include "Common/AcquisitionStorage.h"
#include "System/Utilities/ByteBuffer.h"

namespace VoRecon
{
namespace Acquisition
{

class ArchiveResource : public StorageResource
{
public:
  ArchiveResource(boost::filesystem::path const& path, std::uint64_t size,
                  boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive);
  ~ArchiveResource() override;

  // Nothing to do: the entry is read on Lock.
  void Open() override;
  // Loads the entry named by the path's file name. Fails when the archive has gone, when the
  // entry cannot be read or declares more bytes than the segment's size, and when it holds no
  // byte; the buffer is then empty.
  void Lock() override;
  void Flush() override;
  // Frees the loaded bytes.
  void Release() override;
  void Close() override;
  // Removes the entry from the archive.
  void Remove() override;
  // Whether bytes are loaded.
  bool IsLocked() const override;
  unsigned char const* Buffer() const override;
  unsigned char* Buffer() override;

  // The number of loaded bytes: the entry's size while locked, 0 otherwise.
  std::uint64_t LoadedSize() const;

private:
  boost::shared_ptr<VoRecon::AcquisitionArchive> ExistingArchive() const;

  boost::weak_ptr<VoRecon::AcquisitionArchive> myArchive;
  VoSystem::ByteBuffer myBytes;
};

}  // namespace Acquisition
}  // namespace VoRecon
