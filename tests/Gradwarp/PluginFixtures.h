// Slice stacks and processing controls for the gradient-warp driver and error-map tests.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/Gradwarp2DInterpType.h"
#include "Common/GradwarpMode.h"
#include "Common/GradwarpSphericalHarmonicFunType.h"
#include "Common/InterpolationType.h"
#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"

namespace GradwarpTest
{

// An axial stack of `slices` planes `spacing` mm apart with a square field of view of `fov` mm,
// a little off the magnet's centre. The acquisitions take the geometric slices in turn (with
// two: acquisition 0 slices 0, 2, 4 ..., acquisition 1 slices 1, 3, 5 ...).
inline VoRecon::SliceInfoTable AxialStack(unsigned int slices, unsigned int acquisitions = 1,
                                          float fov = 240.0f, float spacing = 6.0f)
{
  VoRecon::SliceInfoTable table;
  auto const orientation = boost::make_shared<VoRecon::SliceOrientation>();
  auto const shift =
      boost::make_shared<VoRecon::Point3D>(0.0f, 0.0f, 0.0f, VoRecon::Point3D::Units::Millimeters);
  for (unsigned int g = 0; g < slices; ++g)
  {
    float const z = -20.0f + spacing * static_cast<float>(g);
    VoRecon::Point3D const ul(-fov / 2 + 7.0f, fov / 2 - 4.0f, z,
                              VoRecon::Point3D::Units::Millimeters);
    VoRecon::Point3D const ur =
        ul + VoRecon::Point3D(fov, 0.0f, 0.0f, VoRecon::Point3D::Units::Millimeters);
    VoRecon::Point3D const ll =
        ul + VoRecon::Point3D(0.0f, -fov, 0.0f, VoRecon::Point3D::Units::Millimeters);
    table.AddSlice(g % acquisitions, g / acquisitions, g,
                   boost::make_shared<VoRecon::SliceCorners>(ul, ur, ll), orientation, shift, 1.0f,
                   1.0f, 1.0f);
  }
  table.Validate();
  return table;
}

template <class T>
void Set(VoRecon::Control::ProcessingControl& control, std::string const& name, T const& value)
{
  control.Erase(name);
  control.Add(boost::make_shared<VoRecon::Control::Param>(name, value));
}

// Every parameter the driver and the error-map cache read.
inline boost::shared_ptr<VoRecon::Control::ProcessingControl> GradwarpControl(
    VoRecon::SliceInfoTable const& table, int xSize, int ySize,
    VoRecon::GradwarpMode mode = VoRecon::GradwarpMode::TwoD,
    VoRecon::GradwarpSphericalHarmonicFunType type =
        VoRecon::GradwarpSphericalHarmonicFunType::Expanded,
    VoRecon::Gradwarp2DInterpType twoD = VoRecon::Gradwarp2DInterpType::Separable,
    VoRecon::InterpolationType threeD = VoRecon::InterpolationType::BiCubic)
{
  auto control = VoRecon::Control::ProcessingControl::Create();
  Set(*control, "SliceTable", table);
  Set(*control, "ImageXRes", xSize);
  Set(*control, "ImageYRes", ySize);
  Set(*control, "GradwarpMode", mode);
  Set(*control, "GradwarpSphericalHarmonicFunType", type);
  Set(*control, "Gradwarp2DInterpType", twoD);
  Set(*control, "InterpolationType", threeD);
  Set(*control, "FrequencyPixelScaling", 1.0f);
  Set(*control, "PhasePixelScaling", 1.0f);
  Set(*control, "ExamNumber", 815);
  Set(*control, "SeriesNumber", 3u);
  Set(*control, "TwoDJacobianInRecurSphFuncEnabled", false);
  return control;
}

}  // namespace GradwarpTest
