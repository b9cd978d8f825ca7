// "vrgf.dat": the ramp-sampling kernel read for the acquired and interpolated readout sizes of
// the scan, then applied as the regridding does.
#include <cstring>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "Cartesian2D/RampSamplingKernel.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "FuzzSupport.h"

namespace
{

using VoRecon::Control::Param;
using VoRecon::Control::ProcessingControl;

}  // namespace

// Acquired and interpolated sizes (two bytes each), then the file.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  int const acquired = static_cast<int>(input.TakeInRange(-2, 1024));
  int const interpolated = static_cast<int>(input.TakeInRange(-2, 1024));
  boost::filesystem::path const file = VoFuzz::WriteFile("vrgf.dat", input.Rest());
  VoFuzz::Refusable(
      [&]
      {
        auto const control = ProcessingControl::Create();
        control->Add(boost::make_shared<Param>("AcquiredXRes", acquired));
        control->Add(boost::make_shared<Param>("VrgfInterpolatedXRes", interpolated));
        VoRecon::RampSamplingKernel const kernel(*control, file);
        kernel.CurrentMatrix().extent(0);
      });
  return 0;
}

// Kernels of the sizes the ramp-sampling tests use, written as the site file is.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  for (int acquired : {3, 16, 128})
  {
    int const interpolated = acquired * 2 / 3 + 1;
    VoFuzz::Output out;
    out.PutInRange(acquired, -2, 1024).PutInRange(interpolated, -2, 1024);
    std::vector<float> values(static_cast<std::size_t>(acquired * interpolated));
    for (std::size_t k = 0; k < values.size(); ++k)
    {
      values[k] = 1.0f / static_cast<float>(k % 7 + 1);
    }
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(&bytes[0], values.data(), bytes.size());
    out.PutBytes(bytes);
    seeds.push_back(out.Bytes());
  }
}
