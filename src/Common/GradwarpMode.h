// The kind of gradient-warp correction a reconstruction performs; held in the parameter
// "GradwarpMode" as a value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{

// Any value other than TwoD and ThreeD behaves like Off.
enum class GradwarpMode : std::int32_t
{
  ThreeD = 1234,
  TwoD = 8943,
  Off = 4345
};

}  // namespace VoRecon
