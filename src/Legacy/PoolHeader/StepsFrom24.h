// The byte-move tables of the conversion steps between revisions 24.0 and 27.0. Each is built
// once and walked by its step; the channel-translation sections and the carried words, which
// the steps convert in code, are in no row.
#pragma once

#include <vector>

#include "Legacy/PoolHeader/ByteMoves.h"

namespace VoRecon
{
namespace Legacy
{
namespace Details
{

// Upward.
std::vector<ByteMove> const& Moves_24_0_To_25_001();
std::vector<ByteMove> const& Moves_25_001_To_25_002();
std::vector<ByteMove> const& Moves_25_002_To_25_003();
std::vector<ByteMove> const& Moves_25_003_To_26_0();
std::vector<ByteMove> const& Moves_26_0_To_26_001();
std::vector<ByteMove> const& Moves_26_001_To_26_002();
std::vector<ByteMove> const& Moves_25_004_To_26_002();
std::vector<ByteMove> const& Moves_26_002_To_27_000();

// Downward.
std::vector<ByteMove> const& Moves_26_002_To_25_004();
std::vector<ByteMove> const& Moves_25_004_To_25_003();
std::vector<ByteMove> const& Moves_25_003_To_25_002();

}  // namespace Details
}  // namespace Legacy
}  // namespace VoRecon
