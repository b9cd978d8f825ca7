// "ref.h5": the phase-correction reference file, an HDF5 file whose groups, datasets, types,
// extents and values come from the input, detected in the input directory and read for the
// scan's slice, channel and view counts.
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Epi/PhaseCorrectionReferenceFile.h"
#include "FuzzSupport.h"
#include "Hdf5Description.h"
#include "ReferenceFileReads.h"
#include "support/ReferenceControl.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Epi::PhaseCorrectionReferenceFile;

}  // namespace

// Slices, channels, views, then the file's description.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  unsigned int const slices = static_cast<unsigned int>(input.TakeInRange(0, 6));
  unsigned int const channels = static_cast<unsigned int>(input.TakeInRange(0, 6));
  unsigned int const views = static_cast<unsigned int>(input.TakeInRange(0, 600));
  VoFuzz::WriteHdf5(input, VoFuzz::ReferenceDirectory() / "ref.h5");
  VoFuzz::ReadEveryRow(slices, channels, views);
  return 0;
}

// Reference files written by the system's writer for a few scan sizes.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  struct Counts
  {
    int slices, channels, views;
  };
  for (Counts const c : {Counts{1, 1, 4}, Counts{2, 3, 16}, Counts{3, 2, 64}})
  {
    fs::remove(VoFuzz::ReferenceDirectory() / "ref.h5");
    PhaseCorrectionReferenceFile file(*VoTest::ReferenceControl(c.slices, c.channels, c.views),
                                      PhaseCorrectionReferenceFile::RefFileAccessMode::Write);
    for (int s = 0; s < c.slices; ++s)
    {
      for (int ch = 0; ch < c.channels; ++ch)
      {
        blitz::Array<float, 1> values(c.views);
        values = blitz::tensor::i * 0.5f + static_cast<float>(s * 10 + ch);
        file.LinearCoefficients(values, static_cast<unsigned int>(s),
                                static_cast<unsigned int>(ch));
        values *= -1.0f;
        file.ConstantCoefficients(values, static_cast<unsigned int>(s),
                                  static_cast<unsigned int>(ch));
      }
    }
    blitz::Array<int, 1> maximum(c.slices);
    maximum = blitz::tensor::i % c.channels;
    file.MaximumSnrChannels(maximum);
    file.Write();
    VoFuzz::Output out;
    out.PutInRange(c.slices, 0, 6).PutInRange(c.channels, 0, 6).PutInRange(c.views, 0, 600);
    out.PutBytes(VoFuzz::DescribeHdf5(VoFuzz::ReferenceDirectory() / "ref.h5"));
    seeds.push_back(out.Bytes());
  }
}
