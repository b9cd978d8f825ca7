// How the echoes of a multi-echo scan are combined. The stored number is the raw header's
// own and is kept unchanged; the steps that read it give the numbers their meaning.
#pragma once

#include <cstdint>

namespace VoRecon
{
namespace EchoHandling
{

// Any 32-bit number is a valid stored value; 0 means the echoes are not combined.
enum class CombineMethod : std::int32_t
{
  None = 0
};

}  // namespace EchoHandling
}  // namespace VoRecon
