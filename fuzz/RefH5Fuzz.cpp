// "ref.h5": the phase-correction reference file, an HDF5 file whose groups, datasets, types,
// extents and values come from the input, detected in the input directory and read for the
// scan's slice, channel and view counts.
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Common/Path.h"
#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Epi/PhaseCorrectionReferenceFile.h"
#include "FuzzSupport.h"
#include "Hdf5Description.h"
#include "System/Utilities/Path.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Epi::PhaseCorrectionReferenceFile;

fs::path const& Directory()
{
  static fs::path const directory = []
  {
    fs::path const made = VoFuzz::WorkDirectory() / "input";
    fs::create_directories(made);
    VoRecon::Path::Initialize();
    VoRecon::Path::InputAppData(made, VoSystem::SetPathOption::NoCheck);
    VoRecon::Path::OutputAppData(made, VoSystem::SetPathOption::NoCheck);
    return made;
  }();
  return directory;
}

// A control of that many geometric slices, channels and views, as the reference-file tests
// make it.
boost::shared_ptr<VoRecon::Control::ProcessingControl> Control(int slices, int channels, int views)
{
  using VoRecon::Point3D;
  VoRecon::SliceInfoTable table;
  for (int s = 0; s < slices; ++s)
  {
    float const z = static_cast<float>(s);
    auto const corners = boost::make_shared<VoRecon::SliceCorners>(
        Point3D(0.0f, 0.0f, z, Point3D::Units::Millimeters),
        Point3D(200.0f, 0.0f, z, Point3D::Units::Millimeters),
        Point3D(0.0f, 100.0f, z, Point3D::Units::Millimeters));
    auto const orientation = boost::make_shared<VoRecon::SliceOrientation>(
        VoRecon::Rotation::Rotate90, VoRecon::Transpose::Code1, 0, 1);
    table.AddSlice(0, static_cast<unsigned int>(s), static_cast<unsigned int>(s), corners,
                   orientation, boost::make_shared<Point3D>(), 1.0f, 1.0f, 1.0f);
  }
  auto const control = VoRecon::Control::ProcessingControl::Create();
  control->Add(boost::make_shared<VoRecon::Control::Param>("AcquiredYRes", views));
  control->Add(boost::make_shared<VoRecon::Control::Param>("NumChannels", channels));
  control->Add(boost::make_shared<VoRecon::Control::Param>("SliceTable", table));
  return control;
}

}  // namespace

// Slices, channels, views, then the file's description.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  unsigned int const slices = static_cast<unsigned int>(input.TakeInRange(0, 6));
  unsigned int const channels = static_cast<unsigned int>(input.TakeInRange(0, 6));
  unsigned int const views = static_cast<unsigned int>(input.TakeInRange(0, 600));
  VoFuzz::WriteHdf5(input, Directory() / "ref.h5");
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

// Reference files written by the system's writer for a few scan sizes.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  struct Counts
  {
    int slices, channels, views;
  };
  for (Counts const c : {Counts{1, 1, 4}, Counts{2, 3, 16}, Counts{3, 2, 64}})
  {
    fs::remove(Directory() / "ref.h5");
    PhaseCorrectionReferenceFile file(*Control(c.slices, c.channels, c.views),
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
    out.PutBytes(VoFuzz::DescribeHdf5(Directory() / "ref.h5"));
    seeds.push_back(out.Bytes());
  }
}
