// Registers the test enumeration for XML archives only: no binary archive header here.
#include "AnyTestKinds.h"

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "System/Utilities/AnySerialization.h"

VO_ANY_HOLDER_EXPORT_XML(VoSystemTest::XmlOnlyMode,
                         "VoSystem::Any::Holder<VoSystemTest::XmlOnlyMode>")

namespace VoSystemTest
{
VO_ANY_HOLDER_REGISTRATION_FUNCTION(RegisterXmlOnlyModeHolder)
}
