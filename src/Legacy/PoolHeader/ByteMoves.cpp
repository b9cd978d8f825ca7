// The engine of the revision steps' byte-move tables.

#include "Legacy/PoolHeader/ByteMoves.h"

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace VoRecon
{
namespace Legacy
{
namespace Details
{

namespace
{

// Gathers a row's fields in declaration order so each builder below sets only what its kind uses;
// `values` stays empty except for Set rows.
ByteMove Row(ByteMove::Kind kind, std::size_t target, std::size_t bytes, std::size_t source,
             std::size_t width, std::vector<std::int64_t> values = {})
{
  return ByteMove{kind, target, bytes, source, width, std::move(values)};
}

// How many old-header bytes a row reads. Zero, Set, Revision and Computed read none and return 0,
// so ApplyMoves skips their source bounds check.
std::size_t SourceBytes(ByteMove const& move)
{
  switch (move.kind)
  {
    case ByteMove::Copy:
      return move.bytes;
    case ByteMove::WidenSigned:
    case ByteMove::WidenUnsigned:
    case ByteMove::Text:
      return move.width;
    default:
      return 0;
  }
}

// Builds the message from the row's target, length and source, so a bad row can be found in its
// table, then always throws.
[[noreturn]] void BadRow(ByteMove const& move, char const* problem)
{
  std::ostringstream text;
  text << "Byte move at target " << move.target << " (" << move.bytes << " bytes, source "
       << move.source << "): " << problem;
  throw std::logic_error(text.str());
}

// Little-endian bytes of a value, `width` of them.
void Store(unsigned char* at, std::int64_t value, std::size_t width)
{
  // Working on the unsigned bits keeps the shifts defined for negative values. Bytes above `width`
  // are dropped: -1 at width 2 gives FF FF.
  std::uint64_t bits = static_cast<std::uint64_t>(value);
  for (std::size_t b = 0; b < width; ++b)
  {
    at[b] = static_cast<unsigned char>(bits & 0xFF);
    bits >>= 8;
  }
}

// Walks from the highest byte down so the last byte read ends up least significant: bytes 34 12 at
// width 2 give 0x1234. Nothing is sign-extended here.
std::uint64_t Load(unsigned char const* at, std::size_t width)
{
  std::uint64_t bits = 0;
  for (std::size_t b = width; b-- > 0;)
  {
    bits = (bits << 8) | at[b];
  }
  return bits;
}

}  // namespace

ByteMove Copy(std::size_t target, std::size_t bytes, std::size_t source)
{
  return Row(ByteMove::Copy, target, bytes, source, 0);
}

ByteMove Zero(std::size_t target, std::size_t bytes)
{
  return Row(ByteMove::Zero, target, bytes, 0, 0);
}

// Four bytes wide and reads no source; the value is the `targetRevision` passed to ApplyMoves.
ByteMove SetRevision(std::size_t target)
{
  return Row(ByteMove::Revision, target, 4, 0, 4);
}

ByteMove SetInt16(std::size_t target, std::initializer_list<std::int64_t> values)
{
  return Row(ByteMove::Set, target, 2 * values.size(), 0, 2, values);
}

ByteMove SetInt32(std::size_t target, std::initializer_list<std::int64_t> values)
{
  return Row(ByteMove::Set, target, 4 * values.size(), 0, 4, values);
}

ByteMove SetBytes(std::size_t target, std::size_t bytes, unsigned char value)
{
  // Width 1 with one value per byte, so it runs through the same Set path as the word setters.
  return Row(ByteMove::Set, target, bytes, 0, 1, std::vector<std::int64_t>(bytes, value));
}

ByteMove WidenSigned(std::size_t target, std::size_t to, std::size_t source, std::size_t from)
{
  return Row(ByteMove::WidenSigned, target, to, source, from);
}

ByteMove WidenUnsigned(std::size_t target, std::size_t to, std::size_t source, std::size_t from)
{
  return Row(ByteMove::WidenUnsigned, target, to, source, from);
}

ByteMove Text(std::size_t target, std::size_t bytes, std::size_t source, std::size_t sourceBytes)
{
  return Row(ByteMove::Text, target, bytes, source, sourceBytes);
}

ByteMove Computed(std::size_t target, std::size_t bytes)
{
  return Row(ByteMove::Computed, target, bytes, 0, 0);
}

void ApplyMoves(std::vector<ByteMove> const& moves, unsigned char* target, std::size_t targetSize,
                unsigned char const* source, std::size_t sourceSize, float targetRevision)
{
  for (ByteMove const& move : moves)
  {
    // Written as a subtraction so that a huge `target` cannot overflow the sum. With targetSize
    // 4096, target 4094 and bytes 4, 4 > 2 and the row throws.
    if (move.target > targetSize || move.bytes > targetSize - move.target)
    {
      BadRow(move, "reaches past the new header");
    }
    std::size_t const read = SourceBytes(move);
    // A row that reads nothing may carry any `source`, which is why the check depends on `read`.
    if (read != 0 && (move.source > sourceSize || read > sourceSize - move.source))
    {
      BadRow(move, "reaches past the old header");
    }
    unsigned char* const to = target + move.target;
    unsigned char const* const from = source + move.source;
    switch (move.kind)
    {
      case ByteMove::Copy:
        std::memcpy(to, from, move.bytes);
        break;
      case ByteMove::Zero:
      // Both rely on `target` arriving all zero; Computed ranges are then filled by the step's own
      // code after this walk.
      case ByteMove::Computed:
        break;
      case ByteMove::Set:
        for (std::size_t i = 0; i < move.values.size(); ++i)
        {
          Store(to + i * move.width, move.values[i], move.width);
        }
        break;
      case ByteMove::Revision:
        // Copies the float's bytes in memory order rather than going through Store.
        std::memcpy(to, &targetRevision, 4);
        break;
      case ByteMove::WidenSigned:
      case ByteMove::WidenUnsigned:
      {
        // Rejects a narrowing or zero-width source and targets above 8 bytes, the most that one
        // uint64 holds.
        if (move.width == 0 || move.width > move.bytes || move.bytes > 8)
        {
          BadRow(move, "widens to a narrower or unsupported width");
        }
        std::uint64_t bits = Load(from, move.width);
        // Tests the top bit of the source width. For width 2 and bits 0xFFFE, bit 15 is set; the
        // mask fills bits 16 to 63, and storing 4 bytes gives FE FF FF FF, which is -2.
        bool const negative = (bits >> (8 * move.width - 1)) & 1u;
        if (move.kind == ByteMove::WidenSigned && negative && move.width < 8)
        {
          bits |= ~std::uint64_t(0) << (8 * move.width);
        }
        Store(to, static_cast<std::int64_t>(bits), move.bytes);
        break;
      }
      case ByteMove::Text:
      {
        std::size_t length = 0;
        // Stops at the first NUL, at `width` source bytes or at `bytes` target bytes, whichever
        // comes first; bytes not copied keep their zero.
        while (length < move.width && length < move.bytes && from[length] != 0)
        {
          ++length;
        }
        std::memcpy(to, from, length);
        break;
      }
    }
  }
}

std::vector<unsigned> TargetCoverage(std::vector<ByteMove> const& moves, std::size_t targetSize)
{
  std::vector<unsigned> counts(targetSize, 0);
  for (ByteMove const& move : moves)
  {
    // Bytes past the end are not counted rather than throwing, so an overlong row shows up only
    // through ApplyMoves.
    for (std::size_t b = move.target; b < move.target + move.bytes && b < targetSize; ++b)
    {
      ++counts[b];
    }
  }
  return counts;
}

std::vector<ByteMove> Repeated(std::size_t count, std::size_t targetStride,
                               std::size_t sourceStride, std::vector<ByteMove> const& rows)
{
  std::vector<ByteMove> repeated;
  repeated.reserve(count * rows.size());
  for (std::size_t entry = 0; entry < count; ++entry)
  {
    // Each row is a copy, so `rows` stays unchanged. With count 3, targetStride 8 and sourceStride
    // 6, a row at target 100 and source 200 lands at 100/200, 108/206 and 116/212.
    for (ByteMove row : rows)
    {
      row.target += entry * targetStride;
      row.source += entry * sourceStride;
      repeated.push_back(std::move(row));
    }
  }
  return repeated;
}

// Order matters: ApplyMoves walks rows in sequence, so where two rows write the same bytes the
// later one's bytes remain.
std::vector<ByteMove> Joined(std::initializer_list<std::vector<ByteMove>> parts)
{
  std::vector<ByteMove> table;
  for (std::vector<ByteMove> const& part : parts)
  {
    table.insert(table.end(), part.begin(), part.end());
  }
  return table;
}

// Loads unsigned and then reinterprets, so bytes FF FF FF FF read as -1.
std::int32_t ReadInt32(unsigned char const* bytes, std::size_t offset)
{
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Load(bytes + offset, 4)));
}

std::int16_t ReadInt16(unsigned char const* bytes, std::size_t offset)
{
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(Load(bytes + offset, 2)));
}

void WriteInt32(unsigned char* bytes, std::size_t offset, std::int32_t value)
{
  Store(bytes + offset, value, 4);
}

// The value is sign-extended to int64 for Store, which keeps only the low two bytes.
void WriteInt16(unsigned char* bytes, std::size_t offset, std::int16_t value)
{
  Store(bytes + offset, value, 2);
}

}  // namespace Details
}  // namespace Legacy
}  // namespace VoRecon
