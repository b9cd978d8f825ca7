// The exam's Parax calibration file, an HDF5 file whose groups, datasets, types, extents and
// values come from the input, found in the exam-data directory and loaded as the
// sensitivity-map pass loads it (matched against the scan's set-up, then the group of the
// scan's calibration type read and checked), then resampled onto the working grid of a few
// scan slices as that pass does.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Common/ExamData.h"
#include "Common/ExamStorageDirectory.h"
#include "Common/SliceCorners.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "FuzzSupport.h"
#include "Hdf5Description.h"
#include "Parax/CalibrationFile.h"
#include "Parax/CalibrationInfo.h"
#include "Parax/Info.h"
#include "Parax/Utils.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Point3D;
using VoRecon::SliceCorners;
using VoRecon::Control::ProcessingControl;
using VoRecon::Parax::Calibration;
using VoRecon::Parax::CalibrationFile;
using VoRecon::Parax::CalibrationInfo;
typedef std::complex<float> Complex;

// What the input sets of the scan: the calibration type it asks for, its channel count,
// whether its Parax runs in standard mode, and its acquired grid.
struct Scan
{
  bool alternate;
  int channels;
  bool standardMode;
  int xRes, yRes;
};

int const MostChannels = 8;
int const MostPixels = 256;
// The z positions of the scan's slices (millimetres).
float const SliceZ[] = {-12.0f, 0.0f, 9.0f};

// The exam-data top directory; the file lies in the directory of exam 12.
fs::path const& Top()
{
  static fs::path const directory = []
  {
    fs::path const made = VoFuzz::WorkDirectory() / "exams";
    fs::create_directories(made / "12");
    return made;
  }();
  return directory;
}

template <class T>
void Add(ProcessingControl& control, std::string const& name, T const& value)
{
  control.Add(boost::make_shared<VoRecon::Control::Param>(name, value));
}

// The scan: exam 12, coil 7, landmark 12.5, position 1, entry 2.
boost::shared_ptr<ProcessingControl> Control(Scan const& scan)
{
  auto const control = ProcessingControl::Create();
  Add(*control, "AlternateCalibrationType", scan.alternate);
  Add(*control, "CoilConfigUID", 7);
  Add(*control, "ExamNumber", 12);
  Add(*control, "Landmark", 12.5f);
  Add(*control, "PatientPosition", 1);
  Add(*control, "PatientEntry", 2);
  if (scan.channels > 0)
  {
    Add(*control, "NumChannels", scan.channels);
  }
  return control;
}

// A plane of width by height millimetres centred at (0, 0, z): x along +x, y along -y.
SliceCorners Plane(float width, float height, float z)
{
  return SliceCorners(Point3D(-width / 2, height / 2, z, Point3D::Units::Millimeters),
                      Point3D(width / 2, height / 2, z, Point3D::Units::Millimeters),
                      Point3D(-width / 2, -height / 2, z, Point3D::Units::Millimeters));
}

// The scan's Parax values, as the Parax tests give them.
VoRecon::Parax::Info ScanInfo(bool standardMode)
{
  VoRecon::Parax::Info info;
  info.phaseAcceleration = 2.0f;
  info.sliceAcceleration = 1.5f;
  info.noPhaseWrapFactor = 0.25f;
  info.tuningFactor = 0.8f;
  info.snrMin = 3.0f;
  info.snrMax = 40.0f;
  info.phasePixelScaling = 1.25f;
  info.frequencyPixelScaling = 1.5f;
  info.scanCenter = -7.5f;
  info.maxChannelWeight = 1.0f;
  info.meanScalingFactor = 2.5f;
  info.edgeOffset = 3;
  info.slices = 12;
  info.standardMode = standardMode;
  info.sliceOffset = blitz::TinyVector<float, 3>(0.5f, -1.0f, 4.0f);
  info.snrScalar = 1.75f;
  return info;
}

void Read(Scan const& scan)
{
  boost::shared_ptr<ProcessingControl> const control = Control(scan);
  auto const calibration = boost::make_shared<CalibrationFile>(*control);
  calibration->TopDirectory(Top());
  VoRecon::ExamStorageDirectory storage;
  std::vector<fs::path> const candidates =
      storage.FindPotentialFiles(calibration->StorageInfo(), std::vector<std::string>());
  if (candidates.empty())
  {
    return;
  }
  calibration->Load(candidates.front(), VoRecon::ExamData::LoadMode::ThrowOnMismatch);
  VoRecon::Parax::Info const info = ScanInfo(scan.standardMode);
  for (float const z : SliceZ)
  {
    blitz::Array<Complex, 4> ratios{blitz::ColumnMajorArray<4>()};
    blitz::Array<float, 3> coils{blitz::ColumnMajorArray<3>()};
    SliceCorners working, highRes;
    int workingX = 0, workingY = 0, span = 0;
    VoRecon::Parax::Utils::ComputeWorkingResData(ratios, coils, working, highRes, workingX,
                                                 workingY, span, 1, 0, scan.xRes, scan.yRes,
                                                 Plane(240.0f, 180.0f, z), calibration, info);
  }
}

// element (x, y, c, s) = x + 10 y + 100 c + 1000 s + seed + (s - c) i, as the Parax tests
// fill their ratios; the virtual coils x + 10 y + 1000 s + seed + 0.5.
blitz::Array<Complex, 4> IndexRatios(int nx, int ny, int nc, int ns, int seed)
{
  blitz::Array<Complex, 4> a(nx, ny, nc, ns, blitz::ColumnMajorArray<4>());
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c)
      for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
          a(x, y, c, s) = Complex(static_cast<float>(x + 10 * y + 100 * c + 1000 * s + seed),
                                  static_cast<float>(s - c));
  return a;
}

blitz::Array<float, 3> IndexCoils(int nx, int ny, int ns, int seed)
{
  blitz::Array<float, 3> a(nx, ny, ns, blitz::ColumnMajorArray<3>());
  for (int s = 0; s < ns; ++s)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x)
        a(x, y, s) = static_cast<float>(x + 10 * y + 1000 * s + seed) + 0.5f;
  return a;
}

}  // namespace

// The scan's calibration type (one byte), channel count (four), mode (one byte), x and y
// resolution (four each), then the file's description.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  Scan scan;
  scan.alternate = input.Take<std::uint8_t>() % 2 == 1;
  scan.channels = static_cast<int>(input.TakeInRange(0, MostChannels));
  scan.standardMode = input.Take<std::uint8_t>() % 2 == 1;
  scan.xRes = static_cast<int>(input.TakeInRange(1, MostPixels));
  scan.yRes = static_cast<int>(input.TakeInRange(1, MostPixels));
  VoFuzz::WriteHdf5(input, Top() / "12" / "Parax-Coil7-Repetition1.h5");
  VoFuzz::Refusable([&] { Read(scan); });
  return 0;
}

// Calibration files written by the system's writer (header and calibration in one file) for
// the scan's set-up: each type alone and both together, of a few sizes.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  struct Seed
  {
    bool regular, alternate;
    int xRes, yRes, channels, slices;
    bool standardMode;
    int scanX, scanY;
  };
  Seed const written[] = {
      {true, false, 5, 6, 3, 4, false, 16, 12},
      {false, true, 4, 5, 2, 3, true, 64, 64},
      {true, true, 8, 8, 4, 2, true, 128, 96},
  };
  fs::path const path = Top() / "seed.h5";
  for (Seed const& w : written)
  {
    CalibrationInfo info;
    info.exam = 12;
    info.coilId = 7;
    info.channels = w.channels;
    info.slices = w.slices;
    info.xRes = w.xRes;
    info.yRes = w.yRes;
    info.patientEntry = 2;
    info.patientPosition = 1;
    info.landmark = 12.5f;
    info.scanCenter = -3.5f;
    info.calibrationMax = 6.0f;
    info.calibrationMean = 2.0f;
    info.ratioMean = 0.25f;
    info.FirstSliceCornerPoints(Plane(300.0f, 240.0f, -20.0f));
    info.LastSliceCornerPoints(Plane(300.0f, 240.0f, 20.0f));
    {
      CalibrationFile writer(12, 7);
      writer.UseWritePaths(path, path);
      for (Calibration::Type const type :
           {Calibration::Type::Regular, Calibration::Type::AlternateApodization})
      {
        if (type == Calibration::Type::Regular ? w.regular : w.alternate)
        {
          info.calibrationType = Calibration::GetTypeNumber(type);
          writer.Write(info, IndexRatios(w.xRes, w.yRes, w.channels, w.slices, 3),
                       IndexCoils(w.xRes, w.yRes, w.slices, 3), type);
        }
      }
      writer.WriteHeader(info);
    }
    std::string const description = VoFuzz::DescribeHdf5(path);
    VoFuzz::Output out;
    out.Put(static_cast<std::uint8_t>(w.regular ? 0 : 1))
        .PutInRange(w.channels, 0, MostChannels)
        .Put(static_cast<std::uint8_t>(w.standardMode ? 1 : 0))
        .PutInRange(w.scanX, 1, MostPixels)
        .PutInRange(w.scanY, 1, MostPixels)
        .PutBytes(description);
    seeds.push_back(out.Bytes());
  }
}
