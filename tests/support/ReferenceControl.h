// The processing control the phase-correction reference file is sized by: "AcquiredYRes",
// "NumChannels" and a slice table of that many geometric slices, one millimetre apart.
#pragma once

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"

namespace VoTest
{

// Builds one slice for each location s at z = s millimetres, so 3 slices lie at z = 0, 1 and 2.
// Each slice spans 200 mm along x and 100 mm along y from its origin corner.
inline VoRecon::SliceInfoTable ReferenceSliceTable(int slices)
{
  using VoRecon::Point3D;
  VoRecon::SliceInfoTable table;
  for (int s = 0; s < slices; ++s)
  {
    float const z = static_cast<float>(s);
    auto const corners = boost::make_shared<VoRecon::SliceCorners>(
        Point3D(0.0f, 0.0f, z, Point3D::Units::Millimeters),
        Point3D(200.0f, 0.0f, z, Point3D::Units::Millimeters),
        Point3D(0.0f, 100.0f, z, Point3D::Units::Millimeters));
    // Every slice gets the same orientation, so tables built with this function differ only in how
    // many slices they hold.
    auto const orientation = boost::make_shared<VoRecon::SliceOrientation>(
        VoRecon::Rotation::Rotate90, VoRecon::Transpose::Code1, 0, 1);
    // The same s is passed as both indices, so the two indices agree for every slice. The first
    // argument is 0 throughout.
    table.AddSlice(0, static_cast<unsigned int>(s), static_cast<unsigned int>(s), corners,
                   orientation, boost::make_shared<Point3D>(), 1.0f, 1.0f, 1.0f);
  }
  return table;
}

// The views argument becomes "AcquiredYRes". For example, ReferenceControl(3, 2, 16) gives 16
// views, 2 channels and a three-slice table.
inline boost::shared_ptr<VoRecon::Control::ProcessingControl> ReferenceControl(int slices,
                                                                               int channels,
                                                                               int views)
{
  auto const control = VoRecon::Control::ProcessingControl::Create();
  control->Add(boost::make_shared<VoRecon::Control::Param>("AcquiredYRes", views));
  control->Add(boost::make_shared<VoRecon::Control::Param>("NumChannels", channels));
  control->Add(
      boost::make_shared<VoRecon::Control::Param>("SliceTable", ReferenceSliceTable(slices)));
  return control;
}

}  // namespace VoTest
