/*
 * Builds locations and their printable form; a default location is marked as not placed.
 */
#include "Acquisition/Core/StorageBufferLocation.h"

#include <limits>

namespace VoRecon
{
namespace Acquisition
{

namespace
{
// The unsigned 32-bit maximum marks a field as not placed yet.
std::uint32_t const NotPlaced = std::numeric_limits<std::uint32_t>::max();
}  // namespace

StorageBufferLocation::StorageBufferLocation()
    : myBlock(NotPlaced), mySegment(NotPlaced), myBuffer(NotPlaced)
{
}

StorageBufferLocation::StorageBufferLocation(std::uint32_t block, std::uint32_t segment,
                                             std::uint32_t buffer)
    : myBlock(block), mySegment(segment), myBuffer(buffer)
{
}

StorageBufferLocation::~StorageBufferLocation() {}

std::string StorageBufferLocation::AsString() const
{
  // Example: block 0, segment 3, offset 128 gives "Block0Segment3Buffer128".
  return "Block" + std::to_string(myBlock) + "Segment" + std::to_string(mySegment) + "Buffer" +
         std::to_string(myBuffer);
}

}  // namespace Acquisition
}  // namespace VoRecon
