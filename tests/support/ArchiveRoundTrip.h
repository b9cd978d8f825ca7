// An object saved to a string through an archive of the serialization library and loaded
// back: the round trips of the archive tests. XML archives store the object under the given
// element name; binary archives ignore the name. The caller includes the archive kinds it
// uses (XmlRoundTrip.h and BinaryRoundTrip.h do): a type registered for export is compiled
// for every archive kind included beside it.
#pragma once

#include <ios>
#include <sstream>
#include <string>

#include <boost/serialization/nvp.hpp>

namespace VoTest
{

// The archive's text or bytes; flags as for the archive's constructor (e.g. no_header).
template <class OArchive, class T>
std::string Save(T const& object, char const* name = "object", unsigned flags = 0)
{
  std::ostringstream stream(std::ios::out | std::ios::binary);
  {
    OArchive archive(stream, flags);
    archive << boost::serialization::make_nvp(name, object);
  }
  return stream.str();
}

// Loads into the object; the archive's exceptions pass through.
template <class IArchive, class T>
void Load(std::string const& text, T& object, char const* name = "object", unsigned flags = 0)
{
  std::istringstream stream(text, std::ios::in | std::ios::binary);
  IArchive archive(stream, flags);
  archive >> boost::serialization::make_nvp(name, object);
}

// Saves and loads into a default-made object; the archive's text is also handed out when
// asked for.
template <class OArchive, class IArchive, class T>
T RoundTrip(T const& object, std::string* text = nullptr, char const* name = "object")
{
  std::string const saved = VoTest::Save<OArchive>(object, name);
  if (text != nullptr)
  {
    *text = saved;
  }
  T loaded;
  VoTest::Load<IArchive>(saved, loaded, name);
  return loaded;
}

}  // namespace VoTest
