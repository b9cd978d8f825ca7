// The XML input archive, and the one instantiation of Boost's XML reader implementation for it
// (the library itself carries it only for its own archive class).
#include "System/Serialization/XmlInputArchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_archive_exception.hpp>
#include <boost/serialization/throw_exception.hpp>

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

void XmlInputArchive::load_start(char const* name)
{
  ClassCheckedInput::load_start(name);
  if (name != nullptr)
  {
    ++myDepth;
  }
}

void XmlInputArchive::load_end(char const* name)
{
  if (name == nullptr)
  {
    return;
  }
  if (!gimpl->parse_end_tag(get_is()))
  {
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  }
  // The outermost element's name is not checked (Boost writes and reads it that way).
  if (--myDepth == 0 || (get_flags() & boost::archive::no_xml_tag_checking) != 0)
  {
    return;
  }
  if (gimpl->rv.object_name != name)
  {
    boost::serialization::throw_exception(boost::archive::xml_archive_exception(
        boost::archive::xml_archive_exception::xml_archive_tag_mismatch, name));
  }
}

}  // namespace VoSystem
