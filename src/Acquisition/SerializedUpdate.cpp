/*
 * Keeps an acquisition update map in a storage element's payload as the raw text of an XML
 * archive, and reads it back. Save checks the text against PayloadSize() and copies its bytes to
 * the start of Buffer(). Load returns every payload byte as a string. Deserialize passes that
 * string to the Deserialize<AcquisitionUpdateMap> specialization, which parses the "Update" item.
 * Dump prints the payload up to its first zero byte, and Clone wraps a cloned element, or none, in
 * a new update.
 */
#include "Acquisition/SerializedUpdate.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/make_shared.hpp>
#include <boost/serialization/nvp.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "System/Serialization/LoadBound.h"
#include "System/Serialization/SerializerBase.h"
#include "System/Serialization/XmlNesting.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace AcquisitionUpdateUtilities
{

template <>
AcquisitionUpdateMap Deserialize<AcquisitionUpdateMap>(std::string const& text)
{
  // The payload may run on after the archive; the input archive reads the closing archive
  // line in its destructor, where a failure would end the process.
  AcquisitionUpdateMap map;
  VoSystem::ReadNested(VoSystem::SerializerDetail::WithClosingRootTag(text, "Update"),
                       [&](std::string const& document, VoSystem::XmlNesting const& nesting)
                       {
                         std::istringstream stream(document);
                         VoSystem::XmlInputArchive archive(stream);
                         // Caps what loading may allocate at the length of the text, so a corrupt
                         // count inside the map cannot ask for more bytes than the payload holds.
                         VoSystem::LoadBound::Set(archive, text.size());
                         archive >> boost::serialization::make_nvp("Update", map);
                         // These checks run inside the callback, after the map is read, so a bad
                         // nesting or a missing closing tag fails here as an exception rather than
                         // in the archive's destructor.
                         nesting.Check();
                         VoSystem::RequireClosingTag(stream, document);
                       });
  return map;
}

}  // namespace AcquisitionUpdateUtilities

namespace Acquisition
{

std::uint64_t SerializedUpdate::RequiredSize(std::string const& text)
{
  // The payload holds only the text bytes, with no length and no terminator, so a text of 120
  // characters needs exactly 120 bytes.
  return text.size();
}

SerializedUpdate::SerializedUpdate() {}

SerializedUpdate::SerializedUpdate(boost::shared_ptr<StorageElement> const& element)
    : DataElement(element)
{
}

SerializedUpdate::SerializedUpdate(boost::shared_ptr<StorageElement> const& element,
                                   std::string const& text)
    : DataElement(element)
{
  // If the text is longer than the new element's payload, Save throws and the constructor fails
  // with it.
  Save(text);
}

SerializedUpdate::SerializedUpdate(boost::shared_ptr<StorageElement> const& element,
                                   unsigned int version)
    : DataElement(element)
{
  StorageElement::CheckVersion(version);
}

SerializedUpdate::~SerializedUpdate() {}

void SerializedUpdate::Save(std::string const& text)
{
  std::uint32_t const capacity = PayloadSize();
  // A text equal to the capacity fills the payload exactly, and an empty text copies nothing;
  // payload bytes past the text keep their old values.
  if (text.size() > capacity)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Buffer size %u is larger than the storage size %u.",
                               static_cast<std::uint64_t>(text.size()), capacity, false);
  }
  std::memcpy(Buffer(), text.data(), text.size());
}

void SerializedUpdate::Load(std::string& text) const
{
  std::uint32_t const size = PayloadSize();
  unsigned char const* const payload = Buffer();
  // Takes the whole payload, not just the length of the last Save, so bytes left after a shorter
  // text come along and reach the parser after the archive.
  text.assign(payload, payload + size);
}

AcquisitionUpdateMap SerializedUpdate::Deserialize() const
{
  std::string text;
  Load(text);
  return AcquisitionUpdateUtilities::Deserialize<AcquisitionUpdateMap>(text);
}

std::ostream& SerializedUpdate::Dump(std::ostream& stream) const
{
  std::uint32_t const size = PayloadSize();
  unsigned char const* const payload = Buffer();
  // With no zero byte in the payload, end is payload + size and every byte is written.
  unsigned char const* const end = std::find(payload, payload + size, 0);
  stream << "================ SerializedUpdate ================" << std::endl;
  stream.write(reinterpret_cast<char const*>(payload), end - payload);
  stream << std::endl;
  return stream;
}

boost::shared_ptr<SerializedUpdate> SerializedUpdate::Clone() const
{
  // An update with no element clones to one with no element instead of dereferencing a null
  // pointer.
  boost::shared_ptr<StorageElement> const element =
      Element() ? Element()->Clone() : boost::shared_ptr<StorageElement>();
  return boost::make_shared<SerializedUpdate>(element);
}

}  // namespace Acquisition
}  // namespace VoRecon
