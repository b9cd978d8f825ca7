// The binary archive form of Event: the only place where it is compiled. Events have no
// XML form.
#include "System/Services/EventSerialization.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

namespace VoSystem
{
namespace Services
{

template <class Archive>
void Event::serialize(Archive& archive, unsigned int /*version*/)
{
  // The opcode as 4 bytes in the machine's order; nothing of the shared-from-this base.
  archive& boost::serialization::make_nvp("Opcode", myOpcode);
}

template void Event::serialize(boost::archive::binary_oarchive&, unsigned int);
template void Event::serialize(VoSystem::BinaryInputArchive&, unsigned int);

bool RegisterEventSerialization()
{
  return true;
}

}  // namespace Services
}  // namespace VoSystem

BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::Services::Event)
