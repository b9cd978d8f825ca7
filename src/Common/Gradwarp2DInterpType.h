// The resampling scheme of in-plane gradient-warp correction; held in the parameter
// "Gradwarp2DInterpType" as a value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{

// Any value other than NonSeparable counts as Separable.
enum class Gradwarp2DInterpType : std::int32_t
{
  Separable = 3000,
  NonSeparable = 2000
};

}  // namespace VoRecon
