// "HdfSnap.cfg": the switch file that turns debug snapshots on by name, read as the snapshot
// switches read it.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Hdf5/Snap.h"
#include "System/Utilities/SwitchSet.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  boost::filesystem::path const file = VoFuzz::WriteFile("HdfSnap.cfg", data, size);
  VoFuzz::Refusable(
      [&]
      {
        VoSystem::SwitchConfig switches(VoHdf5::Snap::Prefix(), file);
        for (char const* name : {"Gradwarp", "PhaseCorrection", "", "HdfSnap"})
        {
          switches.IsEnabled(name);
        }
      });
  return 0;
}

void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  std::string const prefix = VoHdf5::Snap::Prefix();
  seeds.push_back(prefix + ".Key=Gradwarp\n" + prefix + ".Key=PhaseCorrection\n");
  seeds.push_back(prefix + ".AllEnabled=true\n");
  seeds.push_back(prefix + ".AllDisabled=1\n" + prefix + ".AllEnabled=yes\n");
}
