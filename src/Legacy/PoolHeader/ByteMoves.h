// The conversion steps between header revisions are tables of byte moves: each row fills one
// range of the new header by copying, setting, widening or zeroing, or by a text copied up to
// its end. One engine walks a table; a step's table reads like the step's byte map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace VoRecon
{
namespace Legacy
{
namespace Details
{

struct ByteMove
{
  enum Kind
  {
    Copy,           // `bytes` bytes from `source`
    Zero,           // nothing written: the new header's zeros stay
    Set,            // the little-endian `values`, each `width` bytes wide
    Revision,       // the new header's revision as float32 (4 bytes)
    WidenSigned,    // a `width`-byte signed integer at `source`, sign-extended to `bytes`
    WidenUnsigned,  // the same, zero-extended
    Text,           // the text at `source` up to its NUL, at most `width` bytes read and
                    // `bytes` written; the rest of the target stays zero
    Computed        // nothing written by the engine: the step fills the range after the table
  };

  Kind kind;
  std::size_t target;
  std::size_t bytes;
  std::size_t source;
  std::size_t width;
  std::vector<std::int64_t> values;
};

// The row builders, named as the step tables name the operations.
ByteMove Copy(std::size_t target, std::size_t bytes, std::size_t source);
ByteMove Zero(std::size_t target, std::size_t bytes);
ByteMove SetRevision(std::size_t target = 0);
ByteMove SetInt16(std::size_t target, std::initializer_list<std::int64_t> values);
ByteMove SetInt32(std::size_t target, std::initializer_list<std::int64_t> values);
ByteMove SetBytes(std::size_t target, std::size_t bytes, unsigned char value);
// `from` and `to` are the widths in bytes.
ByteMove WidenSigned(std::size_t target, std::size_t to, std::size_t source, std::size_t from);
ByteMove WidenUnsigned(std::size_t target, std::size_t to, std::size_t source, std::size_t from);
ByteMove Text(std::size_t target, std::size_t bytes, std::size_t source, std::size_t sourceBytes);
// A range that the step's own code fills once the table has been walked (a table cannot say
// how), so that the table still accounts for it.
ByteMove Computed(std::size_t target, std::size_t bytes);

// Fills `target` (already all zero) from `source` by the table. A row that reaches past
// either header is a fault of the table and throws std::logic_error naming the row.
void ApplyMoves(std::vector<ByteMove> const& moves, unsigned char* target, std::size_t targetSize,
                unsigned char const* source, std::size_t sourceSize, float targetRevision);

// The target bytes that a table accounts for, each counted once per row that names it:
// a complete table of a step counts every byte of its target exactly once.
std::vector<unsigned> TargetCoverage(std::vector<ByteMove> const& moves, std::size_t targetSize);

// The rows of one entry of a table of `count` entries lying `targetStride` bytes apart in the
// new header and `sourceStride` bytes apart in the old one, given at the first entry's
// offsets: the rows of every entry, in entry order.
std::vector<ByteMove> Repeated(std::size_t count, std::size_t targetStride,
                               std::size_t sourceStride, std::vector<ByteMove> const& rows);

// A step's table put together from consecutive parts, in order.
std::vector<ByteMove> Joined(std::initializer_list<std::vector<ByteMove>> parts);

// Little-endian words at a byte offset, for the few fields a step computes itself.
std::int32_t ReadInt32(unsigned char const* bytes, std::size_t offset);
std::int16_t ReadInt16(unsigned char const* bytes, std::size_t offset);
void WriteInt32(unsigned char* bytes, std::size_t offset, std::int32_t value);
void WriteInt16(unsigned char* bytes, std::size_t offset, std::int16_t value);

}  // namespace Details
}  // namespace Legacy
}  // namespace VoRecon
