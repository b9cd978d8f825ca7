// The realtime update and its XML and binary archive forms; the update is archived through
// its base pointer, so its pointer serializers are registered here too.
#include "Control/RealtimeUpdate.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>

namespace VoRecon
{
namespace Control
{

// Snapshot and counter both start at 0; an archive read fills only the snapshot.
RealtimeUpdate::RealtimeUpdate() : mySnapshotID(0), myCounter(0) {}

RealtimeUpdate::RealtimeUpdate(unsigned int snapshotID) : mySnapshotID(snapshotID), myCounter(0) {}

RealtimeUpdate::~RealtimeUpdate() = default;

template <class Archive>
void RealtimeUpdate::serialize(Archive& archive, unsigned int)
{
  // The base class's fields come first and the snapshot second; archive readers expect this order,
  // so changing it would break archives that already exist.
  archive& boost::serialization::make_nvp(
      "Base", boost::serialization::base_object<VoRecon::AcquisitionUpdate>(*this));
  // The counter is left out on purpose, so it is 0 again after every read.
  archive& boost::serialization::make_nvp("SnapshotID", mySnapshotID);
}

// serialize is defined only in this file, so only these four archive types are compiled; any other
// archive type fails to link.
template void RealtimeUpdate::serialize<boost::archive::xml_oarchive>(boost::archive::xml_oarchive&,
                                                                      unsigned int);
template void RealtimeUpdate::serialize<VoSystem::XmlInputArchive>(VoSystem::XmlInputArchive&,
                                                                   unsigned int);
template void RealtimeUpdate::serialize<boost::archive::binary_oarchive>(
    boost::archive::binary_oarchive&, unsigned int);
template void RealtimeUpdate::serialize<VoSystem::BinaryInputArchive>(VoSystem::BinaryInputArchive&,
                                                                      unsigned int);

}  // namespace Control
}  // namespace VoRecon

// Registers the update under the export key declared in the header, so that it can be saved and
// loaded through an AcquisitionUpdate pointer.
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Control::RealtimeUpdate)
