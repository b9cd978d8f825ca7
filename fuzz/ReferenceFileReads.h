// What the harnesses of the phase-correction reference files share: the input directory the
// reference file is detected in, and the reads the reconstruction makes of a loaded file.
#pragma once

#include <boost/filesystem.hpp>

#include "Common/Path.h"
#include "Epi/PhaseCorrectionReferenceFile.h"
#include "FuzzSupport.h"
#include "System/Utilities/Path.h"

namespace VoFuzz
{

inline boost::filesystem::path const& ReferenceDirectory()
{
  static boost::filesystem::path const directory = []
  {
    boost::filesystem::path const made = WorkDirectory() / "input";
    boost::filesystem::create_directories(made);
    VoRecon::Path::Initialize();
    VoRecon::Path::InputAppData(made, VoSystem::SetPathOption::NoCheck);
    VoRecon::Path::OutputAppData(made, VoSystem::SetPathOption::NoCheck);
    return made;
  }();
  return directory;
}

// Detects the file for the scan's counts and reads every coefficient row of it.
inline void ReadEveryRow(unsigned int slices, unsigned int channels, unsigned int views)
{
  Refusable(
      [&]
      {
        VoRecon::Epi::PhaseCorrectionReferenceFile const file(slices, channels, views);
        for (unsigned int s = 0; s < slices; ++s)
        {
          file.MaximumSnrChannel(static_cast<int>(s));
          for (unsigned int c = 0; c < channels; ++c)
          {
            file.LinearCoefficients(s, c);
            file.ConstantCoefficients(s, c);
          }
        }
      });
}

}  // namespace VoFuzz
