// The XML archive registrations of the retrospective phase correction's settings: each is
// held by a parameter as its own enumeration and written as its number.
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "Cartesian2D/RetrospectivePhaseCorrection.h"
#include "System/Utilities/AnySerialization.h"

namespace VoRecon
{
namespace Cartesian2D
{

VO_ANY_HOLDER_REGISTRATION_FUNCTION(RegisterRetrospectivePhaseCorrectionHolders)

}  // namespace Cartesian2D
}  // namespace VoRecon

VO_ANY_HOLDER_EXPORT_XML(
    VoRecon::Cartesian2D::RetrospectivePhaseCorrection::ComputationMode,
    "VoSystem::Any::Holder<VoRecon::Cartesian2D::RetrospectivePhaseCorrection::ComputationMode>")
VO_ANY_HOLDER_EXPORT_XML(
    VoRecon::Cartesian2D::RetrospectivePhaseCorrection::ChannelRejectionMode,
    "VoSystem::Any::Holder<VoRecon::Cartesian2D::RetrospectivePhaseCorrection::"
    "ChannelRejectionMode>")
