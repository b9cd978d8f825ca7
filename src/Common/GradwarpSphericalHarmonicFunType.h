// Which evaluation of the gradient's spherical-harmonic field the gradient-warp correction
// uses; held in the parameter "GradwarpSphericalHarmonicFunType" as a value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{

enum class GradwarpSphericalHarmonicFunType : std::int32_t
{
  Recursive = 222,
  Expanded = 333
};

}  // namespace VoRecon
