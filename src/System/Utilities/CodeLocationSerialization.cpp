// The XML and binary archive forms of CodeLocation: the only place where they are compiled.
#include <string>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include "System/Utilities/CodeLocationSerialization.h"

namespace VoSystem
{

template <class Archive>
void CodeLocation::save(Archive& archive, unsigned int /*version*/) const
{
  // Read through the pointers: a location built at a site has empty stores.
  std::string const fileName(myFileName);
  std::string const functionName(myFunctionName);
  archive << boost::serialization::make_nvp("FileName", fileName);
  archive << boost::serialization::make_nvp("LineNumber", myLine);
  archive << boost::serialization::make_nvp("FunctionName", functionName);
}

template <class Archive>
void CodeLocation::load(Archive& archive, unsigned int /*version*/)
{
  archive >> boost::serialization::make_nvp("FileName", myFileNameStore);
  archive >> boost::serialization::make_nvp("LineNumber", myLine);
  archive >> boost::serialization::make_nvp("FunctionName", myFunctionNameStore);
  myFileName = myFileNameStore.c_str();
  myFunctionName = myFunctionNameStore.c_str();
}

template void CodeLocation::save(boost::archive::xml_oarchive&, unsigned int) const;
template void CodeLocation::load(VoSystem::XmlInputArchive&, unsigned int);
template void CodeLocation::save(boost::archive::binary_oarchive&, unsigned int) const;
template void CodeLocation::load(VoSystem::BinaryInputArchive&, unsigned int);

bool RegisterCodeLocationSerialization()
{
  return true;
}

}  // namespace VoSystem

BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::CodeLocation)
