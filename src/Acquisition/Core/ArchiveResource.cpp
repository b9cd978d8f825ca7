#include "Acquisition/Core/ArchiveResource.h"

#include "Acquisition/Core/AcquisitionException.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

ArchiveResource::ArchiveResource(boost::filesystem::path const& path, std::uint64_t size,
                                 boost::weak_ptr<VoRecon::AcquisitionArchive> const& archive)
    : StorageResource(path, size), myArchive(archive)
{
}

ArchiveResource::~ArchiveResource() {}

void ArchiveResource::Open() {}

void ArchiveResource::Lock()
{
  boost::shared_ptr<VoRecon::AcquisitionArchive> const archive = ExistingArchive();
  boost::filesystem::path const entry = Path().filename();
  try
  {
    // A segment never holds more than its size in the storage.
    archive->LoadAcquisitionSegment(entry, myBytes, Size());
  }
  catch (...)
  {
    // Partly read bytes must not pass for a loaded entry.
    myBytes.Reset(0);
    throw;
  }
  // An entry without bytes can never count as locked: refusing it here keeps the segment from
  // locking it again and again.
  if (myBytes.Size() == 0)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Acquisition segment entry %s holds no bytes; its elements cannot "
                               "be read.",
                               entry, false);
  }
}

void ArchiveResource::Flush() {}

void ArchiveResource::Release()
{
  myBytes.Reset(0);
}

void ArchiveResource::Close() {}

void ArchiveResource::Remove()
{
  ExistingArchive()->RemoveAcquisitionSegment(Path().filename());
}

bool ArchiveResource::IsLocked() const
{
  return myBytes.Size() > 0;
}

unsigned char const* ArchiveResource::Buffer() const
{
  return myBytes.Data();
}

unsigned char* ArchiveResource::Buffer()
{
  return myBytes.Data();
}

std::uint64_t ArchiveResource::LoadedSize() const
{
  return myBytes.Size();
}

boost::shared_ptr<VoRecon::AcquisitionArchive> ArchiveResource::ExistingArchive() const
{
  boost::shared_ptr<VoRecon::AcquisitionArchive> const archive = myArchive.lock();
  if (!archive)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "ScanArchive is NULL", false);
  }
  return archive;
}

}  // namespace Acquisition
}  // namespace VoRecon
