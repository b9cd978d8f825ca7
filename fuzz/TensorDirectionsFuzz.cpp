// "tensor<number>.dat": the site's tensor-direction file of a diffusion tensor scan, found in
// the input application-data directory by its number and read for the scan's direction
// count, then every direction (and one beyond the count) asked for.
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "Common/Path.h"
#include "Epi/Diffusion/TensorVectors.h"
#include "FuzzSupport.h"
#include "System/Utilities/Path.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Epi::Diffusion::TensorVectors;

// The most directions a scan asks for here (scans use a few hundred at most).
long const MostDirections = 512;

fs::path const& InputDirectory()
{
  static fs::path const directory = []
  {
    fs::path const made = VoFuzz::WorkDirectory() / "input";
    fs::create_directories(made);
    VoRecon::Path::Initialize();
    VoRecon::Path::InputAppData(made, VoSystem::SetPathOption::NoCheck);
    return made;
  }();
  return directory;
}

}  // namespace

// The direction count, then the file's text.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  unsigned long const count = static_cast<unsigned long>(input.TakeInRange(0, MostDirections));
  InputDirectory();
  VoFuzz::WriteFile("input/tensor3.dat", input.Rest());
  VoFuzz::Refusable(
      [&]
      {
        TensorVectors const vectors(count, 3);
        for (unsigned long i = 0; i <= count; ++i)
        {
          vectors.TensorVector(i);
        }
      });
  return 0;
}

// Files as the tensor-direction tests write them, each with the count it is read for.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  std::pair<unsigned long, std::string> const files[] = {
      {6,
       "# site directions\n60\n9 9 9\n6\n1 0 0\n0 1 0\n0 0 1\n0.5 -0.5 0.7071\n-1 0 0\n0 -1 0\n"},
      {2, "12x\n2 directions follow\n  1\t2   3\n4 5 6 7\n"},
      {2, "3\n1 2 3\n"},
      {3, ""},
      {3, "3\n1 1 1\n"},
      {2, "2\n1 0 0\n1 2 3e\n"},
      {1, "1\n1 2 3\n"},
  };
  for (auto const& file : files)
  {
    VoFuzz::Output out;
    out.PutInRange(static_cast<long>(file.first), 0, MostDirections).PutBytes(file.second);
    seeds.push_back(out.Bytes());
  }
}
