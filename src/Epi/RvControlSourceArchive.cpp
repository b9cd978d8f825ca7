// The XML archive registrations of the EPI control source's enumerations: each is held by a
// parameter as its own kind and written as its number.
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "Epi/RvControlSource.h"
#include "System/Utilities/AnySerialization.h"

namespace VoRecon
{
namespace Epi
{

VO_ANY_HOLDER_REGISTRATION_FUNCTION(RegisterEpiControlSourceHolders)

}  // namespace Epi
}  // namespace VoRecon

VO_ANY_HOLDER_EXPORT_XML(VoRecon::Epi::RvControlSource::ViewOrder,
                         "VoSystem::Any::Holder<VoRecon::Epi::RvControlSource::ViewOrder>")
VO_ANY_HOLDER_EXPORT_XML(VoRecon::Epi::RvControlSource::MultiPhaseOrdering,
                         "VoSystem::Any::Holder<VoRecon::Epi::RvControlSource::MultiPhaseOrdering>")
VO_ANY_HOLDER_EXPORT_XML(
    VoRecon::Epi::RvControlSource::PhaseCorrectionType,
    "VoSystem::Any::Holder<VoRecon::Epi::RvControlSource::PhaseCorrectionType>")
VO_ANY_HOLDER_EXPORT_XML(VoRecon::Epi::RvControlSource::NexType,
                         "VoSystem::Any::Holder<VoRecon::Epi::RvControlSource::NexType>")
