// "ref.dat": the legacy phase-correction reference file, detected in the input directory and
// read for the slice, channel and view counts of the scan, then every coefficient row read.
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Common/Path.h"
#include "Epi/PhaseCorrectionReferenceFile.h"
#include "FuzzSupport.h"
#include "System/Utilities/Path.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Epi::PhaseCorrectionReferenceFile;

fs::path InputDirectory()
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

// Slices, channels and views (one byte each, then two), then the file.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  unsigned int const slices = static_cast<unsigned int>(input.TakeInRange(0, 8));
  unsigned int const channels = static_cast<unsigned int>(input.TakeInRange(0, 8));
  unsigned int const views = static_cast<unsigned int>(input.TakeInRange(0, 600));
  std::string const bytes = input.Rest();
  fs::path const directory = InputDirectory();
  VoFuzz::WriteFile("input/ref.dat", bytes);
  VoFuzz::Refusable(
      [&]
      {
        PhaseCorrectionReferenceFile const file(slices, channels, views);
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
  return 0;
}

// Legacy files as the reference-file tests write them: records of 1024 words holding their
// word number.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  struct Counts
  {
    unsigned int slices, channels, views;
  };
  for (Counts const c : {Counts{1, 1, 4}, Counts{2, 3, 64}, Counts{1, 2, 512}})
  {
    VoFuzz::Output out;
    out.PutInRange(c.slices, 0, 8).PutInRange(c.channels, 0, 8).PutInRange(c.views, 0, 600);
    std::vector<float> words(c.slices * c.channels * 1024);
    for (std::size_t k = 0; k < words.size(); ++k)
    {
      words[k] = static_cast<float>(k % 1024);
    }
    std::string bytes(words.size() * sizeof(float), '\0');
    std::memcpy(&bytes[0], words.data(), bytes.size());
    out.PutBytes(bytes);
    seeds.push_back(out.Bytes());
  }
}
