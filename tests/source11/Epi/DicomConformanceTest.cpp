// dciodvfy over the DICOM files of the ScanArchive image pass (variants of the synthetic archive:
// several phases, an oblique plane, the scanner's side files present, header values at the
// edges of what the files take) and over complete objects written from the library: every
// line that dciodvfy reports as an error fails, and is printed with its file.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/ImageCorners.h"
#include "Common/ScanArchive.h"
#include "Dicom/MRImage.h"
#include "Legacy/DicomSeries.h"
#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/RvDownloadData.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/EpiScanArchiveRecon.h"
#include "source11/Epi/Rehearsal.h"
#include "source11/Epi/RunDirectory.h"
#include "support/DicomReaders.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Legacy::PrivateDicomUtils;
using VoTest::ScanArchiveSpec;
using VoTest::SyntheticScanArchive;

// dciodvfy's error lines for every file of the directory, each after the file's name; the
// number of files is counted into `files`.
std::vector<std::string> ErrorsIn(fs::path const& directory, int& files)
{
  std::vector<std::string> errors;
  files = 0;
  for (std::string const& name : VoTest::ListTree(directory))
  {
    ++files;
    for (std::string const& error : VoDicomTest::DciodvfyErrors(directory / name))
    {
      errors.push_back(name + ": " + error);
    }
  }
  return errors;
}

// The current directory, where the series writer looks for "./configfiles", for one scope.
class CurrentDirectory
{
public:
  explicit CurrentDirectory(fs::path const& path) : myPrevious(fs::current_path())
  {
    fs::current_path(path);
  }
  ~CurrentDirectory() { fs::current_path(myPrevious); }
  CurrentDirectory(CurrentDirectory const&) = delete;
  CurrentDirectory& operator=(CurrentDirectory const&) = delete;

private:
  fs::path myPrevious;
};

// The side-file directories of the private modules for one scope, with empty caches; the
// default ones afterwards.
class SideFiles
{
public:
  explicit SideFiles(fs::path const& directory)
  {
    PrivateDicomUtils::SetSideFileDirectories({directory});
  }
  ~SideFiles()
  {
    PrivateDicomUtils::SetSideFileDirectories(PrivateDicomUtils::DefaultSideFileDirectories());
  }
  SideFiles(SideFiles const&) = delete;
  SideFiles& operator=(SideFiles const&) = delete;
};

// The scanner's side files of a series in "<directory>/configfiles": a software-version text
// over 64 characters, a system configuration of several kilobytes and the protocol bytes.
void WriteSideFiles(fs::path const& directory, VoRecon::Legacy::RvDownloadData const& data)
{
  fs::path const files = directory / "configfiles";
  fs::create_directories(files);
  VoTest::WriteFile(files / "getver_formatted_small",
                    "Quorvanta MR 27.0 M4 build 2015-03-01 (recon 27.0.4711, host software "
                    "27.0.12, coil database 3.2.1)\n");
  std::string configuration;
  for (int line = 0; line < 200; ++line)
  {
    configuration += "coil.slot" + std::to_string(line) + ".name=HeadNeck32 element " +
                     std::to_string(line % 32) + "\n";
  }
  int const exam = data.ExamData().ex_no;
  int const series = data.SeriesData().se_no;
  int const scan = data.ImageHeaderData().scanactno;
  VoTest::WriteFile(files / ("sysconf." + std::to_string(exam) + "-" + std::to_string(series) +
                             "-" + std::to_string(scan) + ".tmp"),
                    configuration);
  VoTest::WriteFile(
      files / ("Ex" + std::to_string(exam) + "Ser" + std::to_string(series) + "Rx.prot"),
      std::string(300, 'P'));
}

struct Variant
{
  char const* name;
  std::function<void(ScanArchiveSpec&)> change;
  bool sideFiles;
  // Values that the first image must hold, "VR value" as pydicom reads them.
  std::map<std::string, std::string> values;
};

// What the edge values of the header and the side files become: each kept whole under a VR
// that holds it, or fitted as the standard requires.
std::map<std::string, std::string> EdgeValues()
{
  std::string configuration;
  for (int line = 0; line < 200; ++line)
  {
    configuration += "coil.slot" + std::to_string(line) + ".name=HeadNeck32 element " +
                     std::to_string(line % 32) + " ";
  }
  configuration.pop_back();
  std::string coils;
  std::string const coilText = "Quorvanta 32-channel head array, elements 1-32; ";
  for (std::size_t i = 0; i < 100; ++i)
  {
    coils += coilText[i % coilText.size()];
  }
  return {
      // The not-diagnostic mark pushes the end of a description of 64 characters out.
      {"0008,103E", "LO NOT DIAGNOSTIC: EPI BOLD 64 slices, 2.5 mm isotropic, TR 2000 ms"},
      {"0008,1090", "LO Quorvanta Research:Quorvanta SDK"},
      // A version text over 64 characters goes on in the next value.
      {"0018,1020",
       "LO \\RV\\Quorvanta MR 27.0 M4 build 2015-03-01 (recon 27.0.4711, host sof\\tware "
       "27.0.12, coil database 3.2.1)\\Quorvanta SDK"},
      // The header's single-precision values, whole.
      {"0043,100B", "DS 1500000000"},
      {"0043,100C", "DS -2249999872"},
      {"0043,100D", "DS 1234567936"},
      {"0043,100E", "DS 3000000053248"},
      {"0043,1072", "LO PARADIGM-0001/finger-tapping"},
      {"0043,1080", "LT " + coils.substr(0, coils.find_last_not_of(' ') + 1)},
      {"0043,1082", "LT " + configuration},
  };
}

TEST(DicomConformance, ImagesOfTheScanArchiveImagePassHaveNoErrors)
{
  ASSERT_TRUE((VoRecon::Epi::RegisterSerialization(), true));
  Variant const variants[] = {
      {"several phases on an oblique plane",
       [](ScanArchiveSpec& s)
       {
         s.repetitions = 3;
         s.slices = 2;
         s.acquisitionsPerRepetition = 2;
         s.obliqueDegrees = 25.0f;
       },
       false,
       {}},
      {"side files present and header values at the edges",
       [](ScanArchiveSpec& s) { s.edgeHeaderValues = true; }, true, EdgeValues()},
  };
  for (Variant const& variant : variants)
  {
    SCOPED_TRACE(variant.name);
    VoTest::TempDirectory const directory("vo-epi-app-");
    ScanArchiveSpec spec;
    variant.change(spec);
    SyntheticScanArchive const scan(spec);
    fs::path const path = scan.Write(directory.Path());
    EpiAppTest::RecordFirstPass(scan, path);
    scan.RunScript("res", {(directory / "cfls" / "res").string()});
    if (variant.sideFiles)
    {
      WriteSideFiles(directory.Path(), *scan.DownloadData());
    }
    {
      CurrentDirectory const here(directory.Path());
      SideFiles const sideFiles(directory / "configfiles");
      EpiAppTest::CapturedOutput const quiet;
      VoRecon::Epi::SetPathsToInputFileDirectory(path);
      VoRecon::Epi::EpiScanArchiveRecon(
          VoRecon::ScanArchive::Create(path, VoSystem::Archive::Mode::Load),
          VoRecon::Epi::InputDirectory(path));
    }
    int files = 0;
    std::vector<std::string> const errors = ErrorsIn(directory / "dicomImages", files);
    EXPECT_EQ(spec.slices * spec.repetitions, files);
    EXPECT_THAT(errors, testing::IsEmpty()) << testing::PrintToString(errors);
    if (!variant.values.empty())
    {
      std::vector<std::string> tags;
      for (auto const& value : variant.values)
      {
        tags.push_back(value.first);
      }
      EXPECT_EQ(variant.values,
                VoDicomTest::ReadWithPydicom(directory / "dicomImages" / "Image_00000.dcm", tags));
    }
  }
}

// An axial slice of 240 mm turned by 30 degrees about the x axis, then by 20 about the y axis.
VoRecon::ImageCorners ObliqueCorners()
{
  using VoRecon::Point3D;
  double const a = 30.0 * 3.14159265358979323846 / 180.0;
  double const b = 20.0 * 3.14159265358979323846 / 180.0;
  auto const turned = [&](double x, double y, double z)
  {
    double const y1 = std::cos(a) * y - std::sin(a) * z;
    double const z1 = std::sin(a) * y + std::cos(a) * z;
    return Point3D(static_cast<float>(std::cos(b) * x + std::sin(b) * z1), static_cast<float>(y1),
                   static_cast<float>(-std::sin(b) * x + std::cos(b) * z1),
                   Point3D::Units::Millimeters);
  };
  VoRecon::SliceOrientation const orientation(VoRecon::Rotation::Rotate0, VoRecon::Transpose::Code3,
                                              0, 3);
  return VoRecon::ImageCorners(
      VoRecon::SliceCorners(turned(-120, 120, 20), turned(120, 120, 20), turned(-120, -120, 20)),
      orientation);
}

blitz::Array<short, 2> Ramp(int columns, int rows)
{
  blitz::Array<short, 2> image(columns, rows, blitz::ColumnMajorArray<2>());
  for (int r = 0; r < rows; ++r)
  {
    for (int c = 0; c < columns; ++c)
    {
      image(c, r) = static_cast<short>(100 * c - 7 * r);
    }
  }
  return image;
}

// The images of the series writer over a raw header with the edge values and the side files,
// for model codes of their own texts, of the common text, of the environment's text and of
// no code of the table.
TEST(DicomConformance, ImagesOfTheSeriesWriterHaveNoErrors)
{
  using VoRecon::Legacy::DicomSeries;
  VoTest::TempDirectory const directory("vo-epi-app-");
  ScanArchiveSpec spec;
  spec.edgeHeaderValues = true;
  SyntheticScanArchive scan(spec);
  WriteSideFiles(directory.Path(), *scan.DownloadData());
  ::setenv("DRAV_MR_MODEL_NAME",
           "Quorvanta MR research\\prototype, bay 3, installed for the 2015 fMRI study programme",
           1);
  std::vector<std::string> errors;
  for (short code : {0, 6, 17, 22, 40})
  {
    SCOPED_TRACE(code);
    scan.Header().Header().rdb_hdr_exam.ex_format = code;
    fs::path const images = directory / ("code" + std::to_string(code));
    {
      CurrentDirectory const here(directory.Path());
      SideFiles const sideFiles(directory / "configfiles");
      DicomSeries const series(scan.DownloadData(),
                               DicomSeries::SeriesNumberingScheme::SeriesNumber,
                               DicomSeries::StudyNumberingScheme::ExamNumber,
                               DicomSeries::ImageNumberingScheme::OneBased);
      series.SaveImage(images / "Image_00000.dcm", Ramp(8, 6), 0, ObliqueCorners());
    }
    int files = 0;
    std::vector<std::string> const found = ErrorsIn(images, files);
    EXPECT_EQ(1, files);
    errors.insert(errors.end(), found.begin(), found.end());
  }
  ::unsetenv("DRAV_MR_MODEL_NAME");
  EXPECT_THAT(errors, testing::IsEmpty()) << testing::PrintToString(errors);
}

}  // namespace
