// The XML input archive, and the one instantiation of Boost's XML reader implementation for it
// (the library itself carries it only for its own archive class).
#include "System/Serialization/XmlInputArchive.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_xml_iarchive.ipp>
#pragma push_macro("BOOST_SERIALIZATION_REGISTER_ARCHIVE")
#undef BOOST_SERIALIZATION_REGISTER_ARCHIVE
#define BOOST_SERIALIZATION_REGISTER_ARCHIVE(Archive)
#include <boost/archive/impl/xml_iarchive_impl.ipp>
#pragma pop_macro("BOOST_SERIALIZATION_REGISTER_ARCHIVE")

namespace boost
{
namespace archive
{
template class detail::archive_serializer_map<VoSystem::XmlInputArchive>;
template class basic_xml_iarchive<VoSystem::XmlInputArchive>;
template class xml_iarchive_impl<VoSystem::XmlInputArchive>;
}  // namespace archive
}  // namespace boost

namespace VoSystem
{

XmlInputArchive::XmlInputArchive(std::istream& stream, unsigned int flags)
    : ClassCheckedInput(stream, flags)
{
  if ((flags & boost::archive::no_header) == 0)
  {
    init();
  }
}

XmlInputArchive::~XmlInputArchive() = default;

}  // namespace VoSystem
