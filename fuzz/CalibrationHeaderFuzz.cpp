// The header that every exam calibration file shares (the group "Header": patient entry,
// patient position, landmark), an HDF5 file whose groups, datasets, types, extents and values
// come from the input, read by the match step of each calibration kind (the calibration raw
// file and the Parax calibration file) against a scan's patient set-up, as the exam-data
// lookup asks whether a candidate file may be used.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Calibration/Common/RawFile.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "ExamScan.h"
#include "FuzzSupport.h"
#include "Hdf5Description.h"
#include "Parax/CalibrationFile.h"
#include "Parax/CalibrationInfo.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Control::ProcessingControl;

// The patient set-up of a scan (the values a file is matched by).
struct SetUp
{
  float landmark;
  std::int32_t position;
  std::int32_t entry;
};

// A scan of exam 12, coil 7, with that set-up.
boost::shared_ptr<ProcessingControl> Scan(SetUp const& setUp)
{
  auto const control = ProcessingControl::Create();
  VoFuzz::AddParam(*control, "AlternateCalibrationType", false);
  VoFuzz::AddParam(*control, "CoilConfigUID", 7);
  VoFuzz::AddParam(*control, "ExamNumber", 12);
  VoFuzz::AddParam(*control, "Landmark", setUp.landmark);
  VoFuzz::AddParam(*control, "PatientPosition", static_cast<int>(setUp.position));
  VoFuzz::AddParam(*control, "PatientEntry", static_cast<int>(setUp.entry));
  return control;
}

}  // namespace

// The scan's landmark, position and entry, then the file's description.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  SetUp setUp;
  setUp.landmark = input.Take<float>();
  setUp.position = input.Take<std::int32_t>();
  setUp.entry = input.Take<std::int32_t>();
  fs::path const file = VoFuzz::ExamDirectory() / "candidate.h5";
  VoFuzz::WriteHdf5(input, file);
  boost::shared_ptr<ProcessingControl> const scan = Scan(setUp);
  VoFuzz::Refusable(
      [&]
      {
        VoRecon::Calibration::RawFile raw(*scan,
                                          VoRecon::Calibration::AcquisitionType::Unspecified);
        raw.UseForReadingIfContentsMatch(file, file);
      });
  VoFuzz::Refusable(
      [&]
      {
        VoRecon::Parax::CalibrationFile parax(*scan);
        parax.UseForReadingIfContentsMatch(file, file);
      });
  return 0;
}

// Header files as the Parax calibration writer writes them (the first of its two files holds
// the header alone), for a few set-ups, each with the scan's set-up that matches it and with
// one that does not.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  SetUp const setUps[] = {{12.5f, 1, 2}, {0.0f, 0, 0}, {-250.75f, 4, 1}};
  for (SetUp const& setUp : setUps)
  {
    fs::path const header = VoFuzz::ExamDirectory() / "header.h5";
    fs::path const calibration = VoFuzz::ExamDirectory() / "calibration.h5";
    {
      VoRecon::Parax::CalibrationFile writer(12, 7);
      writer.UseWritePaths(header, calibration);
      VoRecon::Parax::CalibrationInfo info;
      info.landmark = setUp.landmark;
      info.patientPosition = setUp.position;
      info.patientEntry = setUp.entry;
      writer.WriteHeader(info);
    }
    std::string const description = VoFuzz::DescribeHdf5(header);
    for (bool const matching : {true, false})
    {
      VoFuzz::Output out;
      out.Put(setUp.landmark).Put(setUp.position).Put(matching ? setUp.entry : setUp.entry + 1);
      out.PutBytes(description);
      seeds.push_back(out.Bytes());
    }
  }
}
