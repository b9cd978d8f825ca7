// Which distortion functor the gradient-warp correction builds; held in the parameter
// "GradwarpSphericalHarmonicFunType" as a value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{

// Any value other than Recursive builds the expanded function.
enum class GradwarpSphericalHarmonicFunType : std::int32_t
{
  Expanded = 333,
  Recursive = 222
};

}  // namespace VoRecon
