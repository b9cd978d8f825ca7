// The gradient coil models whose coefficient sets are built in; the gradient-warp driver
// picks a set by this value when no coefficient file is used.
#pragma once

#include <cstdint>

namespace VoRecon
{

// Any value other than SULEK, DINEK and TAVEK selects the TAVON set.
enum class GradientType : std::int32_t
{
  SULEK = 1111,
  DINEK = 2222,
  TAVEK = 2475,
  TAVON = 487
};

}  // namespace VoRecon
