// "gw_coils.dat": the gradient-coil coefficient file, read from the scanner-configuration
// directory.
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Common/Path.h"
#include "FuzzSupport.h"
#include "Gradwarp/GradientCoilSphericalHarmonics.h"
#include "Gradwarp/GradwarpFileSource.h"
#include "System/Utilities/Path.h"

namespace
{

namespace fs = boost::filesystem;

void UseConfigDirectory()
{
  static bool const done = []
  {
    fs::path const directory = VoFuzz::WorkDirectory() / "config";
    fs::create_directories(directory);
    VoRecon::Path::Initialize();
    VoRecon::Path::ScannerConfig(directory, VoSystem::SetPathOption::NoCheck);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  UseConfigDirectory();
  VoFuzz::WriteFile("config/gw_coils.dat", data, size);
  VoFuzz::Refusable([] { VoRecon::GradwarpFileSource().Coefficients(); });
  return 0;
}

// Every key once with a value of its own, as the coefficient-file tests write them; the same
// in reverse order with comments and empty lines.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  using VoRecon::GradientCoilSphericalHarmonics;
  std::string forward = "GRADWARPTYPE 4\n";
  std::string backward = "# coefficients\n\n";
  for (int word = 1; word < GradientCoilSphericalHarmonics::Words; ++word)
  {
    std::string const sign = word % 2 == 0 ? "-" : "";
    forward += std::string(GradientCoilSphericalHarmonics::Keys[word]) + " " + sign +
               std::to_string(word) + ".375e-" + std::to_string(word % 7 + 1) + "\n";
  }
  for (int word = GradientCoilSphericalHarmonics::Words - 1; word >= 0; --word)
  {
    backward += std::string(GradientCoilSphericalHarmonics::Keys[word]) + "   " +
                std::to_string(word * 3) + "\n";
  }
  seeds.push_back(forward);
  seeds.push_back(backward);
}
