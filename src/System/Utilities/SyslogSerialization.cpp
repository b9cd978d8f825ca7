// The XML and binary archive forms of system-log entries: the only place where they are
// compiled.

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/vector.hpp>

#include "System/Utilities/CodeLocationSerialization.h"
#include "System/Utilities/SyslogEntry.h"

namespace VoSystem
{

// The kind number is stored next to the value, so a loaded argument keeps its kind and AsString
// picks the same row as before saving.
template <class Archive>
void SyslogEntry::Argument::serialize(Archive& archive, unsigned int /*version*/)
{
  archive& boost::serialization::make_nvp("Type", myType);
  archive& boost::serialization::make_nvp("Value", myValue);
}

template <class Archive>
void SyslogEntry::serialize(Archive& archive, unsigned int /*version*/)
{
  // The sink is not stored: a loaded entry keeps the one bound when it was constructed.
  archive& boost::serialization::make_nvp("Location", myLocation);
  // Fields go in declaration order; inserting a field anywhere but the end changes the layout of
  // every document already written.
  archive& boost::serialization::make_nvp("ErrorCode", myErrorCode);
  archive& boost::serialization::make_nvp("OperatorAdviceCode", myOperatorAdviceCode);
  // The vector goes through boost's vector support included above, and each element through
  // Argument::serialize.
  archive& boost::serialization::make_nvp("Arguments", myArguments);
  archive& boost::serialization::make_nvp("UseFormattedString", myUseFormattedString);
  archive& boost::serialization::make_nvp("FormattedString", myFormattedString);
  // The sent mark is stored, so a loaded entry that had been sent ignores Send() and goes out
  // again only through Resend().
  archive& boost::serialization::make_nvp("Sent", mySent);
}

// These are the only archive pairs compiled; other archive types fail to link, because the
// templates are defined only in this file.
template void SyslogEntry::Argument::serialize(boost::archive::xml_oarchive&, unsigned int);
template void SyslogEntry::Argument::serialize(VoSystem::XmlInputArchive&, unsigned int);
template void SyslogEntry::Argument::serialize(boost::archive::binary_oarchive&, unsigned int);
template void SyslogEntry::Argument::serialize(VoSystem::BinaryInputArchive&, unsigned int);
template void SyslogEntry::serialize(boost::archive::xml_oarchive&, unsigned int);
template void SyslogEntry::serialize(VoSystem::XmlInputArchive&, unsigned int);
template void SyslogEntry::serialize(boost::archive::binary_oarchive&, unsigned int);
template void SyslogEntry::serialize(VoSystem::BinaryInputArchive&, unsigned int);

}  // namespace VoSystem

// Implements the export keys declared in SyslogEntry.h; each key may be implemented in only one
// translation unit.
BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::SyslogEntry)
BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::SyslogEntry::Argument)
