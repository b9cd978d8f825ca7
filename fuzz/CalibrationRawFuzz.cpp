// The calibration raw file of an exam, an HDF5 file whose groups, datasets, types, extents and
// values come from the input, loaded as exam data (matched against the scan's patient set-up,
// then read whole), then every stored array asked for and the calibration images reformatted
// onto the calibration scan's own slab, with the processing control built from the stored
// download data, as receiver compression reads the file. The stored download-data text is far
// longer than a described dataset may be: it comes from the input on its own and is written
// as the writer stores it, unless the description made that dataset already.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Calibration/Common/RawFile.h"
#include "Common/ExamData.h"
#include "Common/SliceInfoTable.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "ExamScan.h"
#include "FuzzSupport.h"
#include "Hdf5/File.h"
#include "Hdf5Description.h"
#include "Legacy/RvDownloadData.h"
#include "support/Pfile/SyntheticPfile.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Calibration::AcquisitionType;
using VoRecon::Calibration::RawFile;
using VoRecon::Calibration::ReceiverDataType;
using VoRecon::Control::ProcessingControl;
typedef blitz::Array<std::complex<float>, 4> Array4;

// The patient set-up of a scan (the values a file is matched by).
struct SetUp
{
  float landmark;
  std::int32_t position;
  std::int32_t entry;
};

// The pass sets whose k-space is asked for (the file may count more).
unsigned long const MostPassSets = 64;

// A scan of exam 5, coil 7, with that set-up.
boost::shared_ptr<ProcessingControl> Scan(SetUp const& setUp)
{
  auto const control = ProcessingControl::Create();
  VoFuzz::AddParam(*control, "CoilConfigUID", 7);
  VoFuzz::AddParam(*control, "ExamNumber", 5);
  VoFuzz::AddParam(*control, "Landmark", setUp.landmark);
  VoFuzz::AddParam(*control, "PatientPosition", static_cast<int>(setUp.position));
  VoFuzz::AddParam(*control, "PatientEntry", static_cast<int>(setUp.entry));
  return control;
}

// The longest download-data text taken from an input.
std::size_t const MostTextBytes = 1 << 20;

// Writes the text as the raw file's download data when the file has no such member yet.
void AddText(fs::path const& path, std::string const& text)
{
  try
  {
    VoHdf5::File const file(path.string(), VoHdf5::File::OpenMode::OpenOrCreate);
    if (!file.ContainsDataset(RawFile::HeaderGroup, RawFile::DownloadDataTag))
    {
      file.Write(std::vector<char>(text.begin(), text.end()), RawFile::HeaderGroup,
                 RawFile::DownloadDataTag);
    }
    file.Close();
  }
  catch (std::exception const&)
  {
    // A description whose "Header" is no group leaves no place for the text.
  }
}

void Read(fs::path const& path, SetUp const& setUp)
{
  RawFile file(*Scan(setUp), AcquisitionType::Unspecified);
  file.TopDirectory(path.parent_path());
  file.Load(path, VoRecon::ExamData::LoadMode::ThrowOnMismatch);
  file.DownloadData();
  for (unsigned long g = 0; g < std::min<unsigned long>(file.PassSetCount(), MostPassSets); ++g)
  {
    file.KSpaceData(ReceiverDataType::SurfaceKSpace, g);
    file.KSpaceData(ReceiverDataType::VolumeKSpace, g);
  }
  ReceiverDataType const images[] = {ReceiverDataType::SurfaceImageSpaceAllPassSets,
                                     ReceiverDataType::SurfaceImageSpacePairedPassSets,
                                     ReceiverDataType::VolumeImageSpace};
  for (ReceiverDataType const type : images)
  {
    file.ImageSpaceData(type);
  }
  // The calibration scan's own slab as the target, so that the samples fall inside it.
  VoRecon::SliceInfoTable const& table =
      file.Control().ValueStrict<VoRecon::SliceInfoTable>("SliceTable");
  VoRecon::SliceCorners const first = table.FirstSliceCorners();
  VoRecon::SliceCorners const last = table.LastSliceCorners();
  float const scanCenter = file.Control().Value<float>("ScanCenter");
  // Receiver compression's stack of the surface images of all pass sets; every kind of image
  // onto one plane of that size.
  file.ImageSpaceData(ReceiverDataType::SurfaceImageSpaceAllPassSets, 64, 64, 10, first, last,
                      scanCenter);
  for (ReceiverDataType const type : images)
  {
    file.ImageSpaceData(type, 64, 64, first, scanCenter);
  }
}

// element (i, j, k, l) = (i + 10 j + 100 k + 1000 l + seed) + i (l - k), as the raw-file tests
// fill their arrays.
Array4 IndexArray(int e0, int e1, int e2, int e3, int seed)
{
  Array4 a(e0, e1, e2, e3, blitz::ColumnMajorArray<4>());
  for (int l = 0; l < e3; ++l)
    for (int k = 0; k < e2; ++k)
      for (int j = 0; j < e1; ++j)
        for (int i = 0; i < e0; ++i)
          a(i, j, k, l) =
              std::complex<float>(static_cast<float>(i + 10 * j + 100 * k + 1000 * l + seed),
                                  static_cast<float>(l - k));
  return a;
}

}  // namespace

// The scan's landmark, position and entry, the download-data text (its length first, four
// bytes), then the file's description.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  SetUp setUp;
  setUp.landmark = input.Take<float>();
  setUp.position = input.Take<std::int32_t>();
  setUp.entry = input.Take<std::int32_t>();
  std::string const text = input.TakeBytes(input.Take<std::uint32_t>() % (MostTextBytes + 1));
  fs::path const path = VoFuzz::ExamDirectory() / "RawCalibration-Coil7.h5";
  VoFuzz::WriteHdf5(input, path);
  AddText(path, text);
  VoFuzz::Refusable([&] { Read(path, setUp); });
  return 0;
}

// Raw files written by the system's writer for the download data of a synthetic scan: header only,
// k-space of two pass sets, and k-space with the three image arrays.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  VoTest::PfileLayout layout;
  layout.xRes = 8;
  layout.yRes = 6;
  layout.slicesPerPass = 3;
  layout.channels = 2;
  // As the control-source tests make a scan that builds a complete control: a scan date and
  // time, the frame and image sizes.
  VoTest::SyntheticPfile scan(layout);
  _RDB_HEADER_REC& record = scan.Header().rdb_hdr_rec;
  std::memset(record.rdb_hdr_scan_date, 0, sizeof(record.rdb_hdr_scan_date));
  std::memcpy(record.rdb_hdr_scan_date, "03/07/115", 9);
  std::memcpy(record.rdb_hdr_scan_time, "14:05", 5);
  scan.Set("rdb_hdr_rec.rdb_hdr_frame_size", layout.xRes).Set("rdb_hdr_rec.rdb_hdr_im_size", 8);
  auto const downloadData = boost::make_shared<VoRecon::Legacy::RvDownloadData>();
  downloadData->Initialize(scan.Header());
  SetUp const setUp{12.5f, 1, 2};
  for (int kind = 0; kind < 3; ++kind)
  {
    fs::path const path = VoFuzz::ExamDirectory() / "seed.h5";
    fs::remove(path);
    {
      RawFile file(*Scan(setUp), static_cast<AcquisitionType>(kind));
      file.UseWritePaths(fs::path(), path);
      file.WriteHeader(*downloadData);
      if (kind >= 1)
      {
        file.AddData(IndexArray(8, 6, 2, 1, 1), ReceiverDataType::SurfaceKSpace, 0);
        file.AddData(IndexArray(8, 6, 2, 1, 2), ReceiverDataType::VolumeKSpace, 0);
        file.AddData(IndexArray(8, 3, 2, 1, 3), ReceiverDataType::VolumeKSpace, 1);
      }
      if (kind == 2)
      {
        file.AddData(IndexArray(8, 6, 2, 3, 4), ReceiverDataType::SurfaceImageSpaceAllPassSets, 0);
        file.AddData(IndexArray(8, 6, 2, 3, 5), ReceiverDataType::SurfaceImageSpacePairedPassSets,
                     0);
        file.AddData(IndexArray(8, 6, 1, 3, 6), ReceiverDataType::VolumeImageSpace, 0);
      }
    }
    std::vector<char> text;
    {
      VoHdf5::File const file(path.string(), VoHdf5::File::OpenMode::ReadOnly);
      file.Read(text, RawFile::HeaderGroup, RawFile::DownloadDataTag);
    }
    // The description leaves the text out (too long for a described dataset).
    VoFuzz::Output out;
    out.Put(setUp.landmark).Put(setUp.position).Put(setUp.entry);
    out.Put(static_cast<std::uint32_t>(text.size()))
        .PutBytes(std::string(text.begin(), text.end()));
    out.PutBytes(VoFuzz::DescribeHdf5(path));
    seeds.push_back(out.Bytes());
  }
}
