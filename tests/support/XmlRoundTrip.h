// Round trips through the XML archives: the object stored under an element name.
#pragma once

#include <sstream>
#include <string>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "System/Serialization/XmlNesting.h"
#include "support/ArchiveRoundTrip.h"

namespace VoTest
{

template <class T>
std::string SaveXml(T const& object, char const* name = "object", unsigned flags = 0)
{
  return VoTest::Save<boost::archive::xml_oarchive>(object, name, flags);
}

// Reads as the system reads XML from outside: only up to the first nesting fault.
template <class T>
void LoadXml(std::string const& text, T& object, char const* name = "object", unsigned flags = 0)
{
  VoSystem::ReadNested(text,
                       [&](std::string const& readable, VoSystem::XmlNesting const& nesting)
                       {
                         std::istringstream stream(readable);
                         VoSystem::XmlInputArchive archive(stream, flags);
                         archive >> boost::serialization::make_nvp(name, object);
                         nesting.Check();
                       });
}

// The object loaded from an XML text into a default-made one.
template <class T>
T FromXml(std::string const& text, char const* name = "object", unsigned flags = 0)
{
  T object;
  VoTest::LoadXml(text, object, name, flags);
  return object;
}

}  // namespace VoTest
