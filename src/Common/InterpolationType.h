// The interpolation of volume gradient-warp correction; held in the parameter
// "InterpolationType" as a value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{

// Any value other than BiCubic selects the B-spline through the slices.
enum class InterpolationType : std::int32_t
{
  BiCubic = 1140,        // cubic convolution along all three directions
  BiCubicBSpline = 4256  // cubic convolution in plane, cubic B-spline through the plane
};

}  // namespace VoRecon
