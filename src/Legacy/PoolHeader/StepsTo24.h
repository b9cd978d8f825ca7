// The byte-move tables of the conversion steps from 14.3 up to 24.0 and of the downward steps
// into 24.0: each table is its step's byte map, walked by ApplyMoves in the step and read by
// the tests that check which bytes a step writes and reads.
#pragma once

#include <vector>

#include "Legacy/PoolHeader/ByteMoves.h"

namespace VoRecon
{
namespace Legacy
{
namespace Details
{

std::vector<ByteMove> const& Moves_14_3_To_15_001();
std::vector<ByteMove> const& Moves_15_001_To_16_0();
// The coil entries (target bytes 1696 to 2639) are a Computed row: built from the receiver
// range after the table.
std::vector<ByteMove> const& Moves_16_0_To_20_006();
std::vector<ByteMove> const& Moves_20_006_To_20_007();
std::vector<ByteMove> const& Moves_20_007_To_21_001();
std::vector<ByteMove> const& Moves_21_001_To_24_0();
// The coil entries are a Computed row: converted from the source's coil section.
std::vector<ByteMove> const& Moves_25_002_To_24_0();
// Rows in order and overlapping: the record copied whole, then parts of it overwritten.
std::vector<ByteMove> const& Moves_25_001_To_24_0();

}  // namespace Details
}  // namespace Legacy
}  // namespace VoRecon
