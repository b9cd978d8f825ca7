// What the harnesses of the exam calibration files share: the exam-data folder their files are
// written to, and the parameters of the scan they are matched against.
#pragma once

#include <string>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "FuzzSupport.h"

namespace VoFuzz
{

inline boost::filesystem::path const& ExamDirectory()
{
  static boost::filesystem::path const directory = []
  {
    boost::filesystem::path const made = WorkDirectory() / "exam";
    boost::filesystem::create_directories(made);
    return made;
  }();
  return directory;
}

template <class T>
void AddParam(VoRecon::Control::ProcessingControl& control, std::string const& name, T const& value)
{
  control.Add(boost::make_shared<VoRecon::Control::Param>(name, value));
}

}  // namespace VoFuzz
