// The registrations of the basic holder kinds (the scalars, text and their vectors) for the
// XML and binary archives. The archive form of Any refers to RegisterBasicAnyHolders, so
// every program that writes or reads an Any links them.
#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "System/Utilities/AnySerialization.h"

#include <string>
#include <vector>

VO_ANY_HOLDER_EXPORT_XML_BINARY(unsigned char, "VoSystem::Any::Holder<unsigned char>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(char, "VoSystem::Any::Holder<char>")
// Syslog arguments of the signed-character kind hold one; it has no text or JSON form of its
// own (the syslog argument prints it as a character).
VO_ANY_HOLDER_EXPORT_XML_BINARY(signed char, "VoSystem::Any::Holder<signed char>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(unsigned short, "VoSystem::Any::Holder<unsigned short>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(short, "VoSystem::Any::Holder<short>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(unsigned int, "VoSystem::Any::Holder<unsigned int>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(int, "VoSystem::Any::Holder<int>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(unsigned long, "VoSystem::Any::Holder<uint64_t>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(long, "VoSystem::Any::Holder<int64_t>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(float, "VoSystem::Any::Holder<float>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(double, "VoSystem::Any::Holder<double>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(bool, "VoSystem::Any::Holder<bool>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::string, "VoSystem::Any::Holder<std::string>")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<unsigned char>,
                                "VoSystem::Any::Holder<std::vector<unsigned char> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<char>, "VoSystem::Any::Holder<std::vector<char> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<unsigned short>,
                                "VoSystem::Any::Holder<std::vector<unsigned short> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<short>, "VoSystem::Any::Holder<std::vector<short> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<unsigned int>,
                                "VoSystem::Any::Holder<std::vector<unsigned int> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<int>, "VoSystem::Any::Holder<std::vector<int> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<unsigned long>,
                                "VoSystem::Any::Holder<std::vector<uint64_t> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<long>, "VoSystem::Any::Holder<std::vector<int64_t> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<float>, "VoSystem::Any::Holder<std::vector<float> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<double>, "VoSystem::Any::Holder<std::vector<double> >")
VO_ANY_HOLDER_EXPORT_XML_BINARY(std::vector<std::string>,
                                "VoSystem::Any::Holder<std::vector<std::string> >")

namespace VoSystem
{
bool RegisterBasicAnyHolders()
{
  return true;
}
}  // namespace VoSystem
