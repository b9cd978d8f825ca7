// Points given in millimetres, the unit in which the geometry tests state their cases.
#pragma once

#include "Common/Point3D.h"

namespace VoTest
{

inline VoRecon::Point3D Mm(float x, float y, float z)
{
  return VoRecon::Point3D(x, y, z, VoRecon::Point3D::Units::Millimeters);
}

}  // namespace VoTest
