// The XML and binary archive forms of the common value classes (channel translation table,
// prescan hardware values, acquisition updates), instantiated here once for the
// four archive kinds: archive instantiations are slow to compile, keep them in this file.
#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include "Common/AcquisitionUpdate.h"
#include "Common/ChannelTranslationTable.h"
#include "Common/PrescanHardwareValues.h"
#include "System/Serialization/SerializerBase.h"
#include "System/Utilities/StringHashKeySerialization.h"

namespace VoRecon
{

template <class Archive>
void ChannelConfiguration::ActiveChannelInfo::serialize(Archive& archive, unsigned int)
{
  // The archives write unsigned chars as numbers, not as characters.
  archive& boost::serialization::make_nvp("ReceiverID", ReceiverID);
  archive& boost::serialization::make_nvp("ReceiverChannel", ReceiverChannel);
  archive& boost::serialization::make_nvp("Position", Position);
  archive& boost::serialization::make_nvp("IsImagingReceive", IsImagingReceive);
  archive& boost::serialization::make_nvp("IsQuadVolumeReceive", IsQuadVolumeReceive);
  archive& boost::serialization::make_nvp("QuadVolumeWeight", QuadVolumeWeight);
  archive& boost::serialization::make_nvp("QuadVolumePhase", QuadVolumePhase);
}

template <class Archive>
void ChannelConfiguration::serialize(Archive& archive, unsigned int)
{
  archive& boost::serialization::make_nvp("LogicalName", LogicalName);
  archive& boost::serialization::make_nvp("ClinicalName", ClinicalName);
  archive& boost::serialization::make_nvp("ConfigUID", ConfigUID);
  archive& boost::serialization::make_nvp("IsActiveScanningConfig", IsActiveScanningConfig);
  archive& boost::serialization::make_nvp("ActiveChannels", ActiveChannels);
}

template <class Archive>
void ChannelTranslationTable::serialize(Archive& archive, unsigned int)
{
  if (Archive::is_loading::value)
  {
    // Loading replaces the table: a failed read leaves it as it was.
    std::map<unsigned long, ChannelConfiguration> loaded;
    archive& boost::serialization::make_nvp("ChannelConfigurations", loaded);
    myConfigurations.swap(loaded);
    return;
  }
  archive& boost::serialization::make_nvp("ChannelConfigurations", myConfigurations);
}

void ChannelTranslationTable::SaveAsXml(boost::filesystem::path const& path) const
{
  VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                           ChannelTranslationTable>::SaveToFile(*this, path);
}

void ChannelTranslationTable::LoadFromXml(boost::filesystem::path const& path)
{
  VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                           ChannelTranslationTable>::LoadFromFile(*this, path);
}

template <class Archive>
void PrescanHardwareValues::serialize(Archive& archive, unsigned int)
{
  archive& boost::serialization::make_nvp("DeltaTGs", DeltaTGs);
  archive& boost::serialization::make_nvp("Exciter", Exciter);
  archive& boost::serialization::make_nvp("TA", TA);
  archive& boost::serialization::make_nvp("R1", R1);
  archive& boost::serialization::make_nvp("R2", R2);
  archive& boost::serialization::make_nvp("CF", CF);
  archive& boost::serialization::make_nvp("DualTransmitQChannelOffset", DualTransmitQChannelOffset);
  archive& boost::serialization::make_nvp("DualTransmitEnabled", DualTransmitEnabled);
  archive& boost::serialization::make_nvp("SetupHW", SetupHW);
  archive& boost::serialization::make_nvp("SetCenterFrequency", SetCenterFrequency);
  archive& boost::serialization::make_nvp("SetTA", SetTA);
}

template <class Archive>
void AcquisitionUpdate::serialize(Archive&, unsigned int)
{
}

template <class Archive>
void AcquisitionUpdateMap::serialize(Archive& archive, unsigned int)
{
  archive& boost::serialization::make_nvp("Map", myMap);
}

#define VO_COMMON_INSTANTIATE(Archive)                                                     \
  template void ChannelConfiguration::ActiveChannelInfo::serialize<Archive>(Archive&,      \
                                                                            unsigned int); \
  template void ChannelConfiguration::serialize<Archive>(Archive&, unsigned int);          \
  template void ChannelTranslationTable::serialize<Archive>(Archive&, unsigned int);       \
  template void PrescanHardwareValues::serialize<Archive>(Archive&, unsigned int);         \
  template void AcquisitionUpdate::serialize<Archive>(Archive&, unsigned int);

VO_COMMON_INSTANTIATE(boost::archive::xml_oarchive)
VO_COMMON_INSTANTIATE(VoSystem::XmlInputArchive)
VO_COMMON_INSTANTIATE(boost::archive::binary_oarchive)
VO_COMMON_INSTANTIATE(VoSystem::BinaryInputArchive)
#undef VO_COMMON_INSTANTIATE

// The update map is kept as XML text only.
template void AcquisitionUpdateMap::serialize<boost::archive::xml_oarchive>(
    boost::archive::xml_oarchive&, unsigned int);
template void AcquisitionUpdateMap::serialize<VoSystem::XmlInputArchive>(VoSystem::XmlInputArchive&,
                                                                         unsigned int);

}  // namespace VoRecon

// The plain value classes carry their keys from their headers; only the polymorphic update
// base, archived through base pointers, needs its pointer serializers registered (the
// realtime update registers its own, in Control/RealtimeUpdate.cpp).
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::AcquisitionUpdate)
