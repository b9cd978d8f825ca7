// An acquisition update kept in the stream: the text of an XML archive whose single item
// "Update" holds an acquisition-update map, stored as the element's payload without a length
// field or a terminating zero.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Acquisition/Core/StorageElement.h"
#include "Common/AcquisitionUpdate.h"

namespace VoRecon
{

namespace AcquisitionUpdateUtilities
{
// The object held by the item "Update" of an XML archive text. A text that is not such an
// archive fails with the archive's error.
template <class T>
T Deserialize(std::string const& text);

template <>
AcquisitionUpdateMap Deserialize<AcquisitionUpdateMap>(std::string const& text);
}  // namespace AcquisitionUpdateUtilities

namespace Acquisition
{

class SerializedUpdate : public DataElement
{
public:
  // The payload needed for the text: its length.
  static std::uint64_t RequiredSize(std::string const& text);

  SerializedUpdate();
  // A view over an element.
  explicit SerializedUpdate(boost::shared_ptr<StorageElement> const& element);
  // A view over a newly allocated element, then Save.
  SerializedUpdate(boost::shared_ptr<StorageElement> const& element, std::string const& text);
  // A view over a stored element; the version must be 1.
  SerializedUpdate(boost::shared_ptr<StorageElement> const& element, unsigned int version);
  ~SerializedUpdate() override;

  // Copies the text to the start of the payload; a text longer than the payload fails and
  // leaves it unchanged.
  void Save(std::string const& text);
  // Every payload byte.
  void Load(std::string& text) const;
  // The map held by the loaded text.
  AcquisitionUpdateMap Deserialize() const;
  // The heading and the payload as text up to its first zero byte.
  std::ostream& Dump(std::ostream& stream) const;
  // An update over a detached copy of the storage element.
  boost::shared_ptr<SerializedUpdate> Clone() const;
};

}  // namespace Acquisition
}  // namespace VoRecon
