/*
 * Backs the storage model with a byte vector in memory. MemoryStore builds a block named
 * "Memory_Block0" with one MemorySegment, opens that segment and adds it to the block. The
 * segment's OpenResource returns its one MemoryResource, whose buffer can be reached only while it
 * is locked. Elements are made over segment locks at a chosen offset: NewElement for the writing
 * path and OpenElement for the reading path. Counters on the resource and the segment record each
 * lifecycle call for the tests to check.
 */
#include "Acquisition/Core/MemoryStore.h"

#include <stdexcept>

#include <boost/make_shared.hpp>

#include "Acquisition/Core/Trace.h"

namespace VoTest
{

using VoRecon::Acquisition::StorageBlock;
using VoRecon::Acquisition::StorageBufferLocation;
using VoRecon::Acquisition::StorageElement;
using VoRecon::Acquisition::StorageResource;

// The resource size is the initial byte count. The bytes are kept in the public vector, so tests
// can edit them.
MemoryResource::MemoryResource(std::vector<unsigned char> const& initial)
    : StorageResource("memory", initial.size()), bytes(initial)
{
}

void MemoryResource::Lock()
{
  ++locks;
  myLocked = true;
}

void MemoryResource::Release()
{
  ++releases;
  myLocked = false;
}

// The resource is counted and unlocked before the optional throw, so a failing close still leaves
// it unlocked.
void MemoryResource::Close()
{
  ++closes;
  myLocked = false;
  if (failClose)
  {
    throw std::runtime_error("the memory cannot be closed");
  }
}

void MemoryResource::Remove()
{
  ++removes;
  // A name is recorded only when a shared list has been given.
  if (removed)
  {
    removed->push_back(Path().string());
  }
}

unsigned char const* MemoryResource::Buffer() const
{
  // The pointer is null unless the resource is between Lock and Release or Close.
  return myLocked ? bytes.data() : nullptr;
}

unsigned char* MemoryResource::Buffer()
{
  return myLocked ? bytes.data() : nullptr;
}

// The segment name and path are both the block name plus "_Segment" and the handle, for example
// "Memory_Block0_Segment0" for handle 0.
MemorySegment::MemorySegment(boost::shared_ptr<StorageBlock> const& block, std::uint32_t handle,
                             std::vector<unsigned char> const& bytes, std::uint64_t elementCount)
    : StorageSegment(block, handle, block->Name() + "_Segment" + std::to_string(handle),
                     block->Name() + "_Segment" + std::to_string(handle), bytes.size(),
                     elementCount, VoRecon::Acquisition::Trace::Storage()),
      memory(boost::make_shared<MemoryResource>(bytes))
{
}

void MemorySegment::Done()
{
  ++doneCalls;
  StorageSegment::Done();
}

boost::shared_ptr<StorageResource> MemorySegment::OpenResource()
{
  // Each open returns the same resource, so its counters add up across reopenings.
  return memory;
}

// The block has an empty weak_ptr as its owning storage, handle 0, and the byte count as its size.
MemoryStore::MemoryStore(std::vector<unsigned char> const& bytes)
    : block(boost::make_shared<StorageBlock>(boost::weak_ptr<VoRecon::Acquisition::Storage>(), 0,
                                             "Memory_Block0", bytes.size(),
                                             VoRecon::Acquisition::Trace::Storage())),
      segment(boost::make_shared<MemorySegment>(block, 0, bytes))
{
  // The segment is opened and registered in the constructor, so elements can be made as soon as
  // the store exists.
  segment->Open();
  block->AddSegment(segment);
}

boost::shared_ptr<StorageElement> MemoryStore::NewElement(std::uint32_t offset, std::uint64_t size)
{
  // The location is block 0, segment 0 at the offset; the false lock flag, against true in
  // OpenElement, separates the writing path from the reading path.
  return boost::make_shared<StorageElement>(size, StorageBufferLocation(0, 0, offset),
                                            segment->CreateStorageSegmentLock(offset, false));
}

boost::shared_ptr<StorageElement> MemoryStore::OpenElement(std::uint32_t offset, std::uint64_t size,
                                                           unsigned int version)
{
  return boost::make_shared<StorageElement>(size, StorageBufferLocation(0, 0, offset),
                                            segment->CreateStorageSegmentLock(offset, true),
                                            version);
}

std::vector<unsigned char> LittleEndian32(std::uint32_t value)
{
  // The least significant byte comes first: 44 becomes {44, 0, 0, 0} and 0x01020304 becomes {4, 3,
  // 2, 1}.
  return {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF),
          static_cast<unsigned char>((value >> 16) & 0xFF),
          static_cast<unsigned char>((value >> 24) & 0xFF)};
}

}  // namespace VoTest
