// The XML archive registration of the slice map that the control source stores as
// "RvSliceTable": the archive library's map, vector and pair forms.
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include "Legacy/RvControlSource.h"
#include "System/Utilities/AnySerialization.h"

namespace VoRecon
{
namespace Legacy
{

VO_ANY_HOLDER_REGISTRATION_FUNCTION(RegisterControlSourceHolders)

}  // namespace Legacy
}  // namespace VoRecon

VO_ANY_HOLDER_EXPORT_XML(VoRecon::Legacy::RvControlSource::RvSliceTable,
                         "VoSystem::Any::Holder<VoRecon::Legacy::RvControlSource::RvSliceTable>")
