// One stored element of a segment (an 8-byte header holding the element's size, then the
// payload of a typed element) and the base of the typed elements, which are views that read
// and write their fields in place in the payload.
#pragma once

#include <cstdint>

#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "Acquisition/Core/StorageBufferLocation.h"
#include "System/Serialization/PendingLoads.h"

namespace VoRecon
{
namespace Acquisition
{

class StorageSegmentLock;

// The handle of one element: where it lies and the segment lock through which its bytes are
// reached. Detached while it holds no lock.
class StorageElement : private boost::noncopyable
{
public:
  // The element header: the element's whole size (header included) as an unsigned 32-bit
  // little-endian value, then 4 reserved bytes.
  static constexpr std::uint32_t HeaderSize = 8;

  // payloadSize + 8; a payload whose element size does not fit 32 bits fails.
  static std::uint64_t NewElementSize(std::uint64_t payloadSize);
  // The element size stored in the header at buffer; version must be 1.
  static std::uint32_t ExistingElementSize(void const* buffer, unsigned int version);
  // Refuses every version but 1: "Version support is not implemented for this class.".
  static void CheckVersion(unsigned int version);

  // Not placed, detached (an element read back from an archive).
  StorageElement();
  // Placed, detached.
  explicit StorageElement(StorageBufferLocation const& location);
  // A new element: takes the location and the lock, then stores size in the header.
  StorageElement(std::uint64_t size, StorageBufferLocation const& location,
                 boost::shared_ptr<StorageSegmentLock> const& lock);
  // An existing element: the version must be 1 and the stored size equal to size.
  StorageElement(std::uint64_t size, StorageBufferLocation const& location,
                 boost::shared_ptr<StorageSegmentLock> const& lock, unsigned int version);
  // Detaches (errors are swallowed).
  virtual ~StorageElement();

  // The first header byte; a detached element fails.
  unsigned char* ElementBuffer();
  unsigned char const* ElementBuffer() const;
  // The first payload byte.
  unsigned char* Buffer();
  unsigned char const* Buffer() const;
  // The whole size stored in the header.
  std::uint32_t ElementSize() const;
  // The stored size less the header; a stored size below the header fails.
  std::uint32_t PayloadSize() const;

  StorageBufferLocation const& Location() const { return myLocation; }
  boost::shared_ptr<StorageSegmentLock> const& Lock() const { return myLock; }

  // Takes the lock in place of the current one.
  void Attach(boost::shared_ptr<StorageSegmentLock> const& lock);
  // Drops the lock; the location stays.
  void Detach();
  // Hands the lock's hold back to the segment; nothing for a detached element.
  void Flush();
  // False when detached.
  bool IsLocked() const;
  // A detached element at the same location.
  boost::shared_ptr<StorageElement> Clone() const;

  // The location only; compiled in StorageArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  StorageBufferLocation myLocation;
  boost::shared_ptr<StorageSegmentLock> myLock;
};

// The base of the typed elements: shares one storage element, whose lock it drops when it
// goes.
class DataElement : private boost::noncopyable
{
public:
  DataElement();
  explicit DataElement(boost::shared_ptr<StorageElement> const& element);
  // Detaches the storage element, also when others still hold it.
  virtual ~DataElement();

  // The payload of the storage element, which must be present.
  unsigned char* Buffer() const;
  // The payload size stored in the element's header.
  std::uint32_t PayloadSize() const;
  boost::shared_ptr<StorageElement> const& Element() const { return myElement; }

  // The pointer to the storage element only; compiled in StorageArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  StorageElement& ExistingElement() const;

  boost::shared_ptr<StorageElement> myElement;
};

// Read through pointers from the storage metadata document.
VO_OWN_LOAD_ENDS_ON_FAILURE(StorageElement)
VO_OWN_LOAD_ENDS_ON_FAILURE(DataElement)

}  // namespace Acquisition
}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::Acquisition::StorageElement, 0)
BOOST_CLASS_VERSION(VoRecon::Acquisition::DataElement, 0)
BOOST_CLASS_EXPORT_KEY2(VoRecon::Acquisition::StorageElement,
                        "VoRecon::Acquisition::StorageElement")
BOOST_CLASS_EXPORT_KEY2(VoRecon::Acquisition::DataElement, "VoRecon::Acquisition::DataElement")
