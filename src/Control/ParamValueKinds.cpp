// The registrations of the reconstruction's parameter value kinds under their export keys,
// for the XML and binary archives. The archive form of the store refers to
// RegisterProcessingControlSerialization, so every program that writes or reads a store
// links them.
#include <vector>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/date_time/posix_time/time_serialize.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include "Common/ChannelTranslationTable.h"
#include "Common/DownloadData.h"
#include "Common/EnhancerType.h"
#include "Common/GradwarpMode.h"
#include "Common/PrescanHardwareValues.h"
#include "Common/ProjectionTypes.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/ProcessingControl.h"
#include "System/Utilities/AnySerialization.h"
#include "System/Utilities/StringHashKeySerialization.h"

namespace VoSystem
{
namespace AnyDetail
{

// A nested control is held through a pointer to const; the archive reads and writes it
// through a pointer to the changeable control, with the object identity of that control.
template <>
struct HolderValue<VoRecon::Control::ConstProcessingControlPointer>
{
  template <class Archive>
  static void Serialize(Archive& archive, VoRecon::Control::ConstProcessingControlPointer& value)
  {
    Serialize(archive, value, typename Archive::is_saving());
  }

private:
  template <class Archive>
  static void Serialize(Archive& archive, VoRecon::Control::ConstProcessingControlPointer& value,
                        boost::mpl::true_)
  {
    VoRecon::Control::ProcessingControlPointer const control =
        boost::const_pointer_cast<VoRecon::Control::ProcessingControl>(value);
    archive << boost::serialization::make_nvp("Value", control);
  }
  template <class Archive>
  static void Serialize(Archive& archive, VoRecon::Control::ConstProcessingControlPointer& value,
                        boost::mpl::false_)
  {
    VoRecon::Control::ProcessingControlPointer control;
    archive >> boost::serialization::make_nvp("Value", control);
    value = control;
  }
};

}  // namespace AnyDetail
}  // namespace VoSystem

namespace VoRecon
{
namespace Control
{

bool RegisterProcessingControlSerialization()
{
  return VoSystem::RegisterBasicAnyHolders() && VoSystem::RegisterStringHashKeySerialization();
}

}  // namespace Control
}  // namespace VoRecon

// The value kinds of the reconstruction layer; the array and tiny-vector kinds are
// registered with the array utilities (Arrays/ArrayHolders.cpp).
VO_ANY_HOLDER_EXPORT_XML_BINARY(boost::posix_time::ptime,
                                "VoSystem::Any::Holder<boost::posix_time::ptime>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::ChannelTranslationTable,
                                "VoSystem::Any::Holder<VoRecon::ChannelTranslationTable>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::DataSampleType,
                                "VoSystem::Any::Holder<VoRecon::DataSampleType>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::GradwarpMode,
                                "VoSystem::Any::Holder<VoRecon::GradwarpMode>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::EnhancerType,
                                "VoSystem::Any::Holder<VoRecon::EnhancerType>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::PatientPosition,
                                "VoSystem::Any::Holder<VoRecon::PatientPosition>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::PrescanHardwareValues,
                                "VoSystem::Any::Holder<VoRecon::PrescanHardwareValues>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::Rotation, "VoSystem::Any::Holder<VoRecon::Rotation>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<VoRecon::Rotation>,
                                "VoSystem::Any::Holder<std::vector<VoRecon::Rotation>>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::ScanPlane, "VoSystem::Any::Holder<VoRecon::ScanPlane>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::SliceCorners,
                                "VoSystem::Any::Holder<VoRecon::SliceCorners>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<VoRecon::SliceCorners>,
                                "VoSystem::Any::Holder<std::vector<VoRecon::SliceCorners>>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::SliceInfoTable,
                                "VoSystem::Any::Holder<VoRecon::SliceInfoTable>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::SliceOrder, "VoSystem::Any::Holder<VoRecon::SliceOrder>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(VoRecon::SliceOrientation,
                                "VoSystem::Any::Holder<VoRecon::SliceOrientation>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<VoRecon::Transpose>,
                                "VoSystem::Any::Holder<std::vector<VoRecon::Transpose>>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(
    VoRecon::Control::ConstProcessingControlPointer,
    "VoSystem::Any::Holder<VoRecon::Control::ConstProcessingControlPointer>")
