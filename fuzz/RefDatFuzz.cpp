// "ref.dat": the legacy phase-correction reference file, detected in the input directory and
// read for the slice, channel and view counts of the scan, then every coefficient row read.
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Epi/PhaseCorrectionReferenceFile.h"
#include "FuzzSupport.h"
#include "ReferenceFileReads.h"

namespace fs = boost::filesystem;

// Slices, channels and views (one byte each, then two), then the file.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  unsigned int const slices = static_cast<unsigned int>(input.TakeInRange(0, 8));
  unsigned int const channels = static_cast<unsigned int>(input.TakeInRange(0, 8));
  unsigned int const views = static_cast<unsigned int>(input.TakeInRange(0, 600));
  std::string const bytes = input.Rest();
  VoFuzz::ReferenceDirectory();
  VoFuzz::WriteFile("input/ref.dat", bytes);
  VoFuzz::ReadEveryRow(slices, channels, views);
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
