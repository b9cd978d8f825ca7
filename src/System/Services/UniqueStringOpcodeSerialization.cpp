// The XML and binary archive forms of UniqueStringOpcode: the only place where they are
// compiled.
#include "System/Services/UniqueStringOpcodeSerialization.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

namespace VoSystem
{

template <class Archive>
void UniqueStringOpcode::save(Archive& archive, unsigned int /*version*/) const
{
  archive << boost::serialization::make_nvp("Name", myName);
  archive << boost::serialization::make_nvp("Index", myIndex);
  archive << boost::serialization::make_nvp("Hash", myHash);
}

template <class Archive>
void UniqueStringOpcode::load(Archive& archive, unsigned int /*version*/)
{
  archive >> boost::serialization::make_nvp("Name", myName);
  archive >> boost::serialization::make_nvp("Index", myIndex);
  // The stored hash is kept as it stands, even when it differs from the computed one.
  archive >> boost::serialization::make_nvp("Hash", myHash);
  Registry::Instance()->Register(*this);
}

template void UniqueStringOpcode::save(boost::archive::xml_oarchive&, unsigned int) const;
template void UniqueStringOpcode::load(VoSystem::XmlInputArchive&, unsigned int);
template void UniqueStringOpcode::save(boost::archive::binary_oarchive&, unsigned int) const;
template void UniqueStringOpcode::load(VoSystem::BinaryInputArchive&, unsigned int);

bool RegisterUniqueStringOpcodeSerialization()
{
  return true;
}

}  // namespace VoSystem

BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::UniqueStringOpcode)
