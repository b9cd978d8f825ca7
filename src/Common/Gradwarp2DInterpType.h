// Whether the 2-D gradient-warp correction interpolates one axis at a time or both at once;
// held in the parameter "Gradwarp2DInterpType" as a value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{

enum class Gradwarp2DInterpType : std::int32_t
{
  NonSeparable = 2000,
  Separable = 3000
};

}  // namespace VoRecon
