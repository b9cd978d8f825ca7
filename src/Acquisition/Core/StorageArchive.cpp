// The XML and binary archive forms of the storage model: the storage metadata document at
// storage, block and segment level, buffer locations and elements, and their export
// registrations. Archive instantiations are slow to compile: they all live in this unit.
#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/weak_ptr.hpp>

#include "Acquisition/Core/Storage.h"
#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/StorageBufferLocation.h"
#include "Acquisition/Core/StorageElement.h"
#include "Acquisition/Core/StorageSegment.h"
#include "Control/ProcessingControl.h"
#include "System/Serialization/PathSerialization.h"
#include "System/Serialization/VectorLoad.h"

namespace VoRecon
{
namespace Acquisition
{

// A location is three unsigned 32-bit numbers in block, segment, buffer order; a location never
// placed is written and read back with all three at 4294967295.
template <class Archive>
void StorageBufferLocation::serialize(Archive& archive, unsigned int)
{
  archive& boost::serialization::make_nvp("BlockHandle", myBlock);
  archive& boost::serialization::make_nvp("SegmentHandle", mySegment);
  archive& boost::serialization::make_nvp("BufferHandle", myBuffer);
}

template <class Archive>
void StorageSegment::serialize(Archive& archive, unsigned int)
{
  // The guard lives until the function returns, so it spans every field below, the block pointer
  // included.
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  // The order of these calls is the field order of the document; the binary archives carry no
  // names and read by position alone, so reordering or inserting a field without a new class
  // version breaks documents already written.
  VoSystem::SerializePointer(archive, "Block", myBlock);
  archive& boost::serialization::make_nvp("BlockHandle", myBlockHandle);
  archive& boost::serialization::make_nvp("SegmentHandle", mySegmentHandle);
  archive& boost::serialization::make_nvp("Name", myName);
  archive& boost::serialization::make_nvp("Path", myPath);
  archive& boost::serialization::make_nvp("Size", mySize);
  archive& boost::serialization::make_nvp("ElementCount", myElementCount);
}

template <class Archive>
void StorageBlock::serialize(Archive& archive, unsigned int)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  // A block writes its owning storage before its own fields and its segments last, as a segment
  // writes its block first.
  VoSystem::SerializePointer(archive, "Storage", myStorage);
  archive& boost::serialization::make_nvp("BlockHandle", myHandle);
  archive& boost::serialization::make_nvp("Name", myName);
  archive& boost::serialization::make_nvp("SegmentSize", mySegmentSize);
  VoSystem::SerializePointerVector(archive, "Segments", mySegments);
}

template <class Archive>
void Storage::serialize(Archive& archive, unsigned int version)
{
  // Boost passes the stored class version when reading and the declared version 2 when writing, so
  // the checks below decide which lists a document holds.
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  archive& boost::serialization::make_nvp(
      "StorageBase", boost::serialization::base_object<VoRecon::AcquisitionStorage>(*this));
  archive& boost::serialization::make_nvp("Path", myPath);
  archive& boost::serialization::make_nvp("Name", myName);
  // Reading replaces the slots by exactly the stored items.
  VoSystem::SerializePointerVector(archive, "Blocks", myBlocks);
  archive& boost::serialization::make_nvp("StorageElementVersion", myStorageElementVersion);
  archive& boost::serialization::make_nvp("ControlVersion", myControlVersion);
  archive& boost::serialization::make_nvp("FrameVersion", myFrameVersion);
  archive& boost::serialization::make_nvp("AcquisitionUpdateVersion", myAcquisitionUpdateVersion);
  // Example: a document written at version 1 holds the entry-point names but no updates, so
  // reading it fills the names, skips the updates read below and leaves them to
  // DefaultEntryPointUpdates.
  if (version >= 1)
  {
    VoSystem::SerializeVector(archive, "EntryPointList", myEntryPoints.first);
  }
  // Called whether or not a list was read, so a version 0 document, which has neither list, still
  // ends with the defaults applied to both.
  DefaultEntryPointNames();
  if (version >= 2)
  {
    VoSystem::SerializeVector(archive, "EntryPointUpdates", myEntryPoints.second);
  }
  DefaultEntryPointUpdates();
}

template <class Archive>
void StorageElement::serialize(Archive& archive, unsigned int)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  // Only the location is stored; the lock and the buffer bytes are not part of the document.
  archive& boost::serialization::make_nvp("Location", myLocation);
}

template <class Archive>
void DataElement::serialize(Archive& archive, unsigned int)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  VoSystem::SerializePointer(archive, "Element", myElement);
}

// The serialize templates are declared in the headers but defined only here, so each archive type
// must be instantiated explicitly; serialize with any other archive type compiles but fails to
// link.
#define VO_STORAGE_INSTANTIATE(Archive)                                            \
  template void StorageBufferLocation::serialize<Archive>(Archive&, unsigned int); \
  template void StorageSegment::serialize<Archive>(Archive&, unsigned int);        \
  template void StorageBlock::serialize<Archive>(Archive&, unsigned int);          \
  template void Storage::serialize<Archive>(Archive&, unsigned int);               \
  template void StorageElement::serialize<Archive>(Archive&, unsigned int);        \
  template void DataElement::serialize<Archive>(Archive&, unsigned int);

VO_STORAGE_INSTANTIATE(boost::archive::xml_oarchive)
VO_STORAGE_INSTANTIATE(VoSystem::XmlInputArchive)
VO_STORAGE_INSTANTIATE(boost::archive::binary_oarchive)
VO_STORAGE_INSTANTIATE(VoSystem::BinaryInputArchive)
#undef VO_STORAGE_INSTANTIATE

namespace Detail
{

// Its only job is to be referenced from other units: the call makes the linker keep this unit and
// with it the export registrations below.
bool StorageArchiveFormsLinked()
{
  return true;
}

}  // namespace Detail

}  // namespace Acquisition
}  // namespace VoRecon

// Each registration pairs a class with the export key from its header, so it can be saved and
// loaded through pointers; they follow the archive headers included above, which must come first.
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Acquisition::StorageBufferLocation)
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Acquisition::StorageSegment)
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Acquisition::StorageBlock)
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Acquisition::Storage)
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Acquisition::StorageElement)
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Acquisition::DataElement)
