// Segments over bytes in memory for the tests of the storage model and the typed elements: a
// resource that counts the calls its segment makes, a segment that opens it, and a block with
// one such segment in which elements are made at chosen offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/StorageElement.h"
#include "Acquisition/Core/StorageSegment.h"

namespace VoTest
{

class MemoryResource : public VoRecon::Acquisition::StorageResource
{
public:
  explicit MemoryResource(std::vector<unsigned char> const& bytes);

  void Open() override { ++opens; }
  void Lock() override;
  void Flush() override { ++flushes; }
  void Release() override;
  void Close() override;
  void Remove() override;
  bool IsLocked() const override { return myLocked; }
  unsigned char const* Buffer() const override;
  unsigned char* Buffer() override;

  std::vector<unsigned char> bytes;
  int opens = 0, locks = 0, flushes = 0, releases = 0, closes = 0, removes = 0;
  bool failClose = false;
  // Names of the resources removed, in order, shared by the resources of one test.
  boost::shared_ptr<std::vector<std::string>> removed;

private:
  bool myLocked = false;
};

class MemorySegment : public VoRecon::Acquisition::StorageSegment
{
public:
  MemorySegment(boost::shared_ptr<VoRecon::Acquisition::StorageBlock> const& block,
                std::uint32_t handle, std::vector<unsigned char> const& bytes,
                std::uint64_t elementCount = 0);

  void Done() override;

  boost::shared_ptr<MemoryResource> memory;
  int doneCalls = 0;

protected:
  boost::shared_ptr<VoRecon::Acquisition::StorageResource> OpenResource() override;
};

// A block named "Memory_Block0" with one opened memory segment over the bytes.
struct MemoryStore
{
  explicit MemoryStore(std::vector<unsigned char> const& bytes);

  // An element of that whole size at the offset, made as a writing segment makes it (the size
  // is stored in its header).
  boost::shared_ptr<VoRecon::Acquisition::StorageElement> NewElement(std::uint32_t offset,
                                                                     std::uint64_t size);
  // The element at the offset, opened as a reading segment opens it.
  boost::shared_ptr<VoRecon::Acquisition::StorageElement> OpenElement(std::uint32_t offset,
                                                                      std::uint64_t size,
                                                                      unsigned int version = 1);

  boost::shared_ptr<VoRecon::Acquisition::StorageBlock> block;
  boost::shared_ptr<MemorySegment> segment;
};

// The bytes of the 32-bit little-endian value, for building segment bytes by hand.
std::vector<unsigned char> LittleEndian32(std::uint32_t value);

}  // namespace VoTest
