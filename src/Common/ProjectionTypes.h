// The projection description that the raw-header control source derives for a scan: the
// scan plane, the slice order and the patient position, each held as a parameter value of
// its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{

enum class ScanPlane : std::int32_t
{
  Plane1 = 4001,
  Plane2 = 4002,
  Plane3 = 4003
};

enum class SliceOrder : std::int32_t
{
  Order1 = 3001,
  Order2 = 3002,
  Order3 = 3003,
  Order4 = 3004,
  Order5 = 3005,
  Order6 = 3006
};

enum class PatientPosition : std::int32_t
{
  Position1 = 5001,
  Position2 = 5002,
  Position3 = 5003,
  Position4 = 5004
};

}  // namespace VoRecon
