// The image-enhancement filter a scan asks for, held in "DromelineType" and
// "DefineFilterType" as a value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{

enum class EnhancerType : std::int32_t
{
  Dromeline1 = 100,
  Dromeline2 = 158,
  Dromeline3 = 188,
  Dromeline4 = 192,
  Dromeline5 = 199,
  Define2D = 200,
  Define3D = 201
};

}  // namespace VoRecon
