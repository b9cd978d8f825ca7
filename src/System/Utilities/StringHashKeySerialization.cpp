// The XML and binary archive forms of StringHashKey: the only place where they are compiled.
#include "System/Utilities/StringHashKeySerialization.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

namespace VoSystem
{

template <class Archive>
void StringHashKey::save(Archive& archive, unsigned int /*version*/) const
{
  archive << boost::serialization::make_nvp("Name", name);
  archive << boost::serialization::make_nvp("Hash", hash);
}

template <class Archive>
void StringHashKey::load(Archive& archive, unsigned int /*version*/)
{
  archive >> boost::serialization::make_nvp("Name", name);
  archive >> boost::serialization::make_nvp("Hash", hash);
  // The stored hash must parse but is not trusted: the name decides. Loading does not
  // register the name; only construction does.
  hash = Hash(name);
}

template void StringHashKey::save(boost::archive::xml_oarchive&, unsigned int) const;
template void StringHashKey::load(VoSystem::XmlInputArchive&, unsigned int);
template void StringHashKey::save(boost::archive::binary_oarchive&, unsigned int) const;
template void StringHashKey::load(VoSystem::BinaryInputArchive&, unsigned int);

bool RegisterStringHashKeySerialization()
{
  return true;
}

}  // namespace VoSystem

BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::StringHashKey)
