/*
 * Reads and writes elements in a segment buffer reached through a shared segment lock: each
 * element starts with a header whose first four bytes hold the element size, header plus payload,
 * in little-endian order, and the payload follows the header. A new element writes that size when
 * constructed; an opened one checks it against the expected size. Every buffer access goes through
 * ElementBuffer, which throws while no lock is attached. DataElement wraps a shared storage
 * element and detaches it when destroyed.
 */
#include "Acquisition/Core/StorageElement.h"

#include <limits>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/ByteOrder.h"
#include "Acquisition/Core/Storage.h"
#include "Acquisition/Core/StorageSegment.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

// Initialising this static calls into StorageArchive.cpp, so any program that links this unit also
// links the storage archive forms and their export registrations.
bool const theElementArchiveFormsAreLinked = Detail::StorageArchiveFormsLinked();

}  // namespace

std::uint64_t StorageElement::NewElementSize(std::uint64_t payloadSize)
{
  // The check subtracts from the limit instead of adding to the payload, so it cannot overflow: a
  // payload of 4294967295 minus HeaderSize fits exactly, one byte more throws.
  if (payloadSize > std::numeric_limits<std::uint32_t>::max() - HeaderSize)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "An element payload of %u bytes does not fit a 32-bit element size.",
                               payloadSize, false);
  }
  return payloadSize + HeaderSize;
}

std::uint32_t StorageElement::ExistingElementSize(void const* buffer, unsigned int version)
{
  CheckVersion(version);
  // Reads the size straight from raw bytes with no lock, so the caller must pass a buffer that
  // already starts with an element header.
  return ReadLittleEndian<std::uint32_t>(static_cast<unsigned char const*>(buffer));
}

void StorageElement::CheckVersion(unsigned int version)
{
  if (version != 1)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Version support is not implemented for this class.", false);
  }
}

StorageElement::StorageElement() {}

StorageElement::StorageElement(StorageBufferLocation const& location) : myLocation(location) {}

StorageElement::StorageElement(std::uint64_t size, StorageBufferLocation const& location,
                               boost::shared_ptr<StorageSegmentLock> const& lock)
    : myLocation(location)
{
  // numeric_cast throws for a size above the 32-bit range; the lock is set before the header write
  // because ElementBuffer throws while it is empty.
  std::uint32_t const stored = boost::numeric_cast<std::uint32_t>(size);
  myLock = lock;
  WriteLittleEndian(ElementBuffer(), stored);
}

StorageElement::StorageElement(std::uint64_t size, StorageBufferLocation const& location,
                               boost::shared_ptr<StorageSegmentLock> const& lock,
                               unsigned int version)
    : myLocation(location)
{
  CheckVersion(version);
  std::uint32_t const expected = boost::numeric_cast<std::uint32_t>(size);
  myLock = lock;
  // The size is read from the attached buffer, so the element must already have been written
  // there.
  std::uint32_t const stored = ElementSize();
  if (stored != expected)
  {
    throw AcquisitionException(
        VO_CODE_LOCATION,
        "Error opening element, specified size %u does not match size of openned element %u.",
        expected, stored, false);
  }
}

StorageElement::~StorageElement()
{
  try
  {
    Detach();
  }
  catch (...)
  {
    // The lock's own destructor reports nothing; an element goes quietly.
  }
}

unsigned char* StorageElement::ElementBuffer()
{
  if (!myLock)
  {
    throw AcquisitionException(
        VO_CODE_LOCATION,
        "Error accessing storage element buffer, not attached to underlying resource.", false);
  }
  return myLock->Buffer();
}

unsigned char const* StorageElement::ElementBuffer() const
{
  // Reuses the non-const check, so both forms throw the same way when detached.
  return const_cast<StorageElement*>(this)->ElementBuffer();
}

unsigned char* StorageElement::Buffer()
{
  return ElementBuffer() + HeaderSize;
}

unsigned char const* StorageElement::Buffer() const
{
  return ElementBuffer() + HeaderSize;
}

std::uint32_t StorageElement::ElementSize() const
{
  return ReadLittleEndian<std::uint32_t>(ElementBuffer());
}

std::uint32_t StorageElement::PayloadSize() const
{
  std::uint32_t const size = ElementSize();
  // Without this check a damaged header, such as a stored size of 0, would wrap to a payload near
  // 4294967295.
  if (size < HeaderSize)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Element %s has size %u, less than its %u-byte header.",
                               myLocation.AsString(), size, HeaderSize, false);
  }
  return size - HeaderSize;
}

void StorageElement::Attach(boost::shared_ptr<StorageSegmentLock> const& lock)
{
  myLock = lock;
}

void StorageElement::Detach()
{
  myLock.reset();
}

void StorageElement::Flush()
{
  if (myLock)
  {
    myLock->Flush();
  }
}

bool StorageElement::IsLocked() const
{
  return myLock && myLock->IsLocked();
}

boost::shared_ptr<StorageElement> StorageElement::Clone() const
{
  // The copy keeps only the location and starts detached.
  return boost::make_shared<StorageElement>(myLocation);
}

DataElement::DataElement() {}

DataElement::DataElement(boost::shared_ptr<StorageElement> const& element) : myElement(element) {}

DataElement::~DataElement()
{
  if (myElement)
  {
    try
    {
      // The storage element is shared, so detaching here also detaches it for every other holder.
      myElement->Detach();
    }
    catch (...)
    {
      // As in the element's own destructor.
    }
  }
}

unsigned char* DataElement::Buffer() const
{
  return ExistingElement().Buffer();
}

std::uint32_t DataElement::PayloadSize() const
{
  return ExistingElement().PayloadSize();
}

StorageElement& DataElement::ExistingElement() const
{
  if (!myElement)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "The data element has no storage element.", false);
  }
  return *myElement;
}

}  // namespace Acquisition
}  // namespace VoRecon
