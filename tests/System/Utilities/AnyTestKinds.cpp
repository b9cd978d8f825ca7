// Registers the test record for XML and binary archives, as a module registers its kinds.
#include "AnyTestKinds.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "System/Utilities/AnySerialization.h"

VO_ANY_HOLDER_EXPORT_XML_BINARY(VoSystemTest::TestPoint,
                                "VoSystem::Any::Holder<VoSystemTest::TestPoint>")

namespace VoSystemTest
{
VO_ANY_HOLDER_REGISTRATION_FUNCTION(RegisterTestPointHolder)
}
