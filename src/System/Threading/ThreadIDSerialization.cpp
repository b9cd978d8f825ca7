// The XML and binary archive forms of ThreadID: the only place where they are compiled.
#include "System/Threading/ThreadIDSerialization.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

namespace VoSystem
{

template <class Archive>
void ThreadID::save(Archive& archive, unsigned int /*version*/) const
{
  // A saved identity always carries both values, whatever was resolved before.
  Initialize();
  InitializeNumber();
  archive << boost::serialization::make_nvp("Name", name);
  archive << boost::serialization::make_nvp("Number", number);
}

template <class Archive>
void ThreadID::load(Archive& archive, unsigned int /*version*/)
{
  // Resolve first so that both count as resolved: the loaded values then stay and no
  // later lookup replaces them.
  Initialize();
  InitializeNumber();
  archive >> boost::serialization::make_nvp("Name", name);
  archive >> boost::serialization::make_nvp("Number", number);
}

template void ThreadID::save(boost::archive::xml_oarchive&, unsigned int) const;
template void ThreadID::load(VoSystem::XmlInputArchive&, unsigned int);
template void ThreadID::save(boost::archive::binary_oarchive&, unsigned int) const;
template void ThreadID::load(VoSystem::BinaryInputArchive&, unsigned int);

bool RegisterThreadIDSerialization()
{
  return true;
}

}  // namespace VoSystem

BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::ThreadID)
