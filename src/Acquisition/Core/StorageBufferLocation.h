// The address of one stored element: the block, the segment of that block and the byte offset
// of the element's first header byte within the segment.
#pragma once

#include <cstdint>
#include <string>

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>

namespace VoRecon
{
namespace Acquisition
{

class StorageBufferLocation
{
public:
  // Every field at 4294967295: not placed yet.
  StorageBufferLocation();
  StorageBufferLocation(std::uint32_t block, std::uint32_t segment, std::uint32_t buffer);
  StorageBufferLocation(StorageBufferLocation const&) = default;
  StorageBufferLocation& operator=(StorageBufferLocation const&) = default;
  virtual ~StorageBufferLocation();

  std::uint32_t BlockHandle() const { return myBlock; }
  std::uint32_t SegmentHandle() const { return mySegment; }
  std::uint32_t BufferHandle() const { return myBuffer; }

  // "Block" block "Segment" segment "Buffer" offset, the numbers in decimal.
  std::string AsString() const;

  // "BlockHandle", "SegmentHandle", "BufferHandle"; compiled in StorageArchive.cpp for the XML
  // and binary archives.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  std::uint32_t myBlock;
  std::uint32_t mySegment;
  std::uint32_t myBuffer;
};

}  // namespace Acquisition
}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::Acquisition::StorageBufferLocation, 0)
BOOST_CLASS_EXPORT_KEY2(VoRecon::Acquisition::StorageBufferLocation,
                        "VoRecon::Acquisition::StorageBufferLocation")
