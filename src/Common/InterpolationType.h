// The interpolation kernel of the gradient-warp correction; held in the parameter
// "InterpolationType" as a value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{

// Any value other than BiCubic selects the B-spline forms.
enum class InterpolationType : std::int32_t
{
  BiCubic = 1140,
  BiCubicBSpline = 4256
};

}  // namespace VoRecon
