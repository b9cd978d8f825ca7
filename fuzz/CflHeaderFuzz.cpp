// The checks the cfl writer makes before the external tool's file functions are called
// (which end the process on what they cannot do): the base name and the extents that go
// into the ".hdr" file. Arrays the checks must refuse are handed over without values, so
// that anything that gets past them reads from nowhere; small arrays are written.
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "FuzzSupport.h"
#include "source11/Epi/CflFile.h"

namespace
{

namespace fs = boost::filesystem;

constexpr long MostValuesWritten = 1 << 16;

}  // namespace

// Flags (one byte: a missing sub-directory), the name, the rank and the extents.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  bool const missingDirectory = input.Take<std::uint8_t>() % 2 == 1;
  std::string name = input.TakeText(64);
  int const rank = static_cast<int>(input.TakeInRange(0, 20));
  std::vector<long> extents;
  for (int d = 0; d < rank; ++d)
  {
    extents.push_back(input.Take<std::int64_t>());
  }
  // Every file stays inside the work directory.
  for (char& c : name)
  {
    c = c == '/' || c == '\0' ? '_' : c;
  }
  if (name == "." || name == "..")
  {
    name = "_";
  }
  fs::path const directory = VoFuzz::WorkDirectory() / "cfl";
  fs::create_directories(directory);
  std::string const baseName =
      (missingDirectory ? directory / "missing" / name : directory / name).string();

  bool refused = rank < 1 || rank > 16;
  long count = 1;
  for (long extent : extents)
  {
    if (extent < 1)
    {
      refused = true;
      break;
    }
    count = count > std::numeric_limits<long>::max() / extent ? std::numeric_limits<long>::max()
                                                              : count * extent;
  }
  refused = refused || count >= std::numeric_limits<long>::max() / 8;
  if (!refused && count > MostValuesWritten)
  {
    return 0;  // a valid array too large to hand over
  }
  std::vector<std::complex<float>> values(refused ? 0 : static_cast<std::size_t>(count),
                                          std::complex<float>(1.0f, -1.0f));
  VoFuzz::Refusable(
      [&]
      {
        VoRecon::Epi::WriteCfl(baseName, extents, refused ? nullptr : values.data());
        VoRecon::Epi::RemoveCfl(baseName);
      });
  return 0;
}

// The exports of the diffusion pipeline (readout x views x channels) and the ten-value
// header file, as the export writes them.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  struct Seed
  {
    std::string name;
    std::vector<long> extents;
  };
  for (Seed const& s :
       {Seed{"P0_S0_Nex0", {64, 48, 8}}, Seed{"headerIn", {10}}, Seed{"P1_S12_Nex3", {128, 1, 32}}})
  {
    VoFuzz::Output out;
    out.Put(static_cast<std::uint8_t>(0)).PutText(s.name, 64);
    out.PutInRange(static_cast<long>(s.extents.size()), 0, 20);
    for (long extent : s.extents)
    {
      out.Put(static_cast<std::int64_t>(extent));
    }
    seeds.push_back(out.Bytes());
  }
}
