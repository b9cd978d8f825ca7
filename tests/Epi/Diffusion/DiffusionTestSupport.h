// Helpers of the diffusion step tests: the processing control parameters each test sets.
#pragma once

#include <string>

#include <boost/make_shared.hpp>

#include "Control/Param.h"
#include "Control/ProcessingControl.h"

namespace EpiDiffusionTest
{

// Replaces the parameter, its value and its kind.
template <class T>
void Set(VoRecon::Control::ProcessingControl& control, std::string const& name, T const& value)
{
  control.Erase(name);
  control.Add(boost::make_shared<VoRecon::Control::Param>(name, value));
}

}  // namespace EpiDiffusionTest
