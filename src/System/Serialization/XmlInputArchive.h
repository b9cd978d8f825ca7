// The system's reader of the XML archive format of boost::archive::xml_iarchive, with the
// class numbers of pointer elements checked (ClassCheckedInput.h). Units that read XML archives
// include this header instead of Boost's: it registers this archive for exported classes.
#pragma once

#include <istream>

#include <boost/archive/detail/register_archive.hpp>

#include "System/Serialization/ClassCheckedInput.h"

// The implementation base comes with Boost's own xml_iarchive, which its header registers for
// exported classes. The system reads through XmlInputArchive only: registering the other one
// too would have every exported class instantiate its readers for an archive nothing uses.
#pragma push_macro("BOOST_SERIALIZATION_REGISTER_ARCHIVE")
#undef BOOST_SERIALIZATION_REGISTER_ARCHIVE
#define BOOST_SERIALIZATION_REGISTER_ARCHIVE(Archive)
#include <boost/archive/xml_iarchive.hpp>
#pragma pop_macro("BOOST_SERIALIZATION_REGISTER_ARCHIVE")

namespace VoSystem
{

class XmlInputArchive
    : public ClassCheckedInput<XmlInputArchive, boost::archive::xml_iarchive_impl<XmlInputArchive>>
{
public:
  explicit XmlInputArchive(std::istream& stream, unsigned int flags = 0);
  ~XmlInputArchive() override;

  // The element tags around a named item. Boost's own end-tag check compares the expected
  // name with the end tag's name by the end tag's length, reading past the end of a shorter
  // expected name; this one compares the whole names.
  void load_start(char const* name);
  void load_end(char const* name);

private:
  unsigned int myDepth = 0;
};

}  // namespace VoSystem

BOOST_SERIALIZATION_REGISTER_ARCHIVE(VoSystem::XmlInputArchive)
