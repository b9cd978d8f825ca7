// The XML and binary archive forms of the parameter store (keys, parameters, collections,
// controls). The registrations of the parameter value kinds are in ParamValueKinds.cpp,
// which this unit links.
#include <sstream>
#include <string>
#include <vector>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include "System/Serialization/PendingLoads.h"
#include "Common/ChannelTranslationTable.h"
#include "Common/DownloadData.h"
#include "Common/EnhancerType.h"
#include "Common/GradwarpMode.h"
#include "Common/PrescanHardwareValues.h"
#include "Common/ProjectionTypes.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ParamCollection.h"
#include "Control/ParamKey.h"
#include "Control/ProcessingControl.h"
#include "System/Serialization/SerializerBase.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/StringHashKeySerialization.h"

namespace VoRecon
{
namespace Control
{

namespace
{

// The held kind's type name, for the trace of a value that could not be written.
std::string HeldTypeName(VoSystem::Any const& value)
{
  // An empty name from the holder is replaced with "unknown", so the error trace always names a
  // type.
  std::string const name = value.HeldTypeName();
  return name.empty() ? std::string("unknown") : name;
}

}  // namespace

template <class Archive>
void Param::serialize(Archive& archive, unsigned int)
{
  // The three fields are written and read in this fixed order (Value, Type, Name), so changing the
  // order makes existing archives unreadable.
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  archive& boost::serialization::make_nvp("Value", myValue);
  archive& boost::serialization::make_nvp("Type", myType);
  archive& boost::serialization::make_nvp("Name", myName);
}

template <class Archive>
void ParamCollection::Serialize(Archive& archive, Map const& map)
{
  // The count is written first so that Deserialize knows how many pairs follow; for example, a map
  // of 3 entries writes MapSize 3 and then three Key and Param pairs.
  unsigned long const size = map.size();
  archive << boost::serialization::make_nvp("MapSize", size);
  for (Map::value_type const& entry : map)
  {
    archive << boost::serialization::make_nvp("Key", entry.first);
    archive << boost::serialization::make_nvp("Param", entry.second);
  }
}

template <class Archive>
void ParamCollection::Deserialize(Archive& archive, Map& map)
{
  // Entries are merged into the map that is passed in rather than replacing it, so parameters
  // already held but absent from the archive remain.
  unsigned long size = 0;
  archive >> boost::serialization::make_nvp("MapSize", size);
  for (unsigned long i = 0; i < size; ++i)
  {
    ParamKey key;
    archive >> boost::serialization::make_nvp("Key", key);
    boost::shared_ptr<Param> param;
    {
      VoSystem::PendingLoads::Scope const pending(param);
      archive >> boost::serialization::make_nvp("Param", param);
    }
    // An empty pointer after the read means the parameter could not be loaded. It is traced by its
    // key name and skipped, and reading continues with the next entry.
    if (!param)
    {
      VoSystem::Trace::Instance()->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                                                  "Failed to load Parameter: %s", key.Name());
      continue;
    }
    // A later entry of the same name wins over an earlier one and over what was held.
    Map::iterator const found = map.find(key);
    if (found != map.end())
    {
      found->second = param;
    }
    else
    {
      map.insert(Map::value_type(key, param));
    }
  }
}

template <class Archive>
void ParamCollection::TestSerialization(Map const& in, Map& out)
{
  // Each entry is first written to a throwaway in-memory stream of the same archive type; only the
  // entries whose write does not throw are copied into out.
  std::ostringstream stream(std::ios::out | std::ios::binary);
  Archive scratch(stream);
  std::vector<Map::value_type const*> failed;
  for (Map::value_type const& entry : in)
  {
    try
    {
      // Each entry has its own try block, so a throwing entry is left out and the loop goes on
      // with the next one.
      scratch << boost::serialization::make_nvp("entry", entry);
      out.insert(entry);
    }
    catch (...)
    {
      // Only the trace below reports it: the entry is left out of the written collection.
      failed.push_back(&entry);
    }
  }
  // Failures are traced only after every entry has been tried, as one error line each with the
  // parameter name and held type.
  for (Map::value_type const* entry : failed)
  {
    VoSystem::Trace::Instance()->Buffer().Trace(
        VoSystem::TraceLevel::Error, VO_CODE_LOCATION, "Failed to save Parameter: %s, Type %s",
        entry->second->Name(), HeldTypeName(entry->second->RawValue()));
  }
}

template <class Archive>
void ParamCollection::save(Archive& archive, unsigned int) const
{
  // In safe mode the written collection holds only the entries that passed the scratch write, and
  // the MapSize written counts only those. A parameter that throws is therefore dropped instead of
  // aborting the save.
  if (Param::SafeCollectionSerialization())
  {
    Map writable;
    TestSerialization<Archive>(myMap, writable);
    Serialize(archive, writable);
    return;
  }
  // Otherwise the whole map is written directly. A std::exception ends the save with a new plain
  // std::exception after the failing names are traced; exceptions of other types pass through
  // untraced.
  try
  {
    Serialize(archive, myMap);
  }
  catch (std::exception const&)
  {
    // Name every parameter that cannot be written; the document is incomplete.
    Map ignored;
    TestSerialization<Archive>(myMap, ignored);
    throw std::exception();
  }
}

template <class Archive>
void ParamCollection::load(Archive& archive, unsigned int)
{
  Deserialize(archive, myMap);
}

template <class Archive>
void ProcessingControl::serialize(Archive& archive, unsigned int)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  // The whole collection is one member named ProcessingControlParams, so ParamCollection's save
  // and load do the actual work.
  archive& boost::serialization::make_nvp("ProcessingControlParams", myParams);
}

void ProcessingControl::LoadFromXml(boost::filesystem::path const& path)
{
  VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                           ProcessingControl>::LoadFromFile(*this, path);
}

void ProcessingControl::SaveAsXml(boost::filesystem::path const& path) const
{
  VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                           ProcessingControl>::SaveToFile(*this, path);
}

// Each direction instantiates only what it needs: output archives get Serialize, TestSerialization
// and save, and input archives get Deserialize and load.
#define VO_CONTROL_INSTANTIATE_OUT(Archive)                                    \
  template void Param::serialize<Archive>(Archive&, unsigned int);             \
  template void ParamCollection::Serialize<Archive>(Archive&, Map const&);     \
  template void ParamCollection::TestSerialization<Archive>(Map const&, Map&); \
  template void ParamCollection::save<Archive>(Archive&, unsigned int) const;  \
  template void ProcessingControl::serialize<Archive>(Archive&, unsigned int);
#define VO_CONTROL_INSTANTIATE_IN(Archive)                              \
  template void Param::serialize<Archive>(Archive&, unsigned int);      \
  template void ParamCollection::Deserialize<Archive>(Archive&, Map&);  \
  template void ParamCollection::load<Archive>(Archive&, unsigned int); \
  template void ProcessingControl::serialize<Archive>(Archive&, unsigned int);

// The input forms use the VoSystem archive types and the output forms use the plain boost
// archives, the same pairing given to SerializerBase in LoadFromXml and SaveAsXml.
VO_CONTROL_INSTANTIATE_OUT(boost::archive::xml_oarchive)
VO_CONTROL_INSTANTIATE_OUT(boost::archive::binary_oarchive)
VO_CONTROL_INSTANTIATE_IN(VoSystem::XmlInputArchive)
VO_CONTROL_INSTANTIATE_IN(VoSystem::BinaryInputArchive)
#undef VO_CONTROL_INSTANTIATE_OUT
#undef VO_CONTROL_INSTANTIATE_IN

// The reference that links the registrations of the parameter value kinds wherever the
// store is written or read.
bool const theValueKindsAreLinked = RegisterProcessingControlSerialization();

}  // namespace Control
}  // namespace VoRecon

// Emits the export registration of ProcessingControl in this unit, alongside its serialize
// instantiations.
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Control::ProcessingControl)
