// The diffusion elements of a DICOM image: the value with its offset for images that stand for
// several, the private image-type code, the in-stack position and the tensor direction, read
// back with pydicom from the saved file.
#include "source11/Epi/DiffusionDicomFields.h"

#include <map>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/ImageCorners.h"
#include "Common/SliceInfoTable.h"
#include "Legacy/DicomImage.h"
#include "Legacy/DicomSeries.h"
#include "support/DicomReaders.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TempDirectory.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::DiffusionImageType;

// Every element Filled asks pydicom for; a test's `values.at` on a tag missing from this list
// would throw instead of failing an expectation.
std::vector<std::string> const Tags = {"0043,1039", "0043,1030", "0020,9057", "0043,107F",
                                       "0019,10BB", "0019,10BC", "0019,10BD"};

// An image of the synthetic scan's series with the fields filled, as pydicom reads them.
std::map<std::string, std::string> Filled(
    std::function<void(boost::shared_ptr<VoDicom::MR::Image> const&)> const& fill)
{
  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  VoRecon::Legacy::DicomSeries const series(
      502, scan.DownloadData(), VoRecon::Legacy::DicomSeries::StudyNumberingScheme::ExamNumber,
      VoRecon::Legacy::DicomSeries::ImageNumberingScheme::OneBased);
  VoRecon::SliceInfoTable const table = scan.SliceTable();
  // A 16 x 16 image of constant 7; its pixels play no part in the elements checked.
  blitz::Array<short, 2> pixels(16, 16, blitz::ColumnMajorArray<2>());
  pixels = 7;
  boost::shared_ptr<VoDicom::MR::Image> const image = series.NewImage<short, 2>(
      pixels, 3, VoRecon::ImageCorners(table.SliceCorners(0), table.SliceOrientation(0)));
  // The fields are filled before Save, so they are in the written file that pydicom reads.
  fill(image);
  // The directory lives until Filled returns, after pydicom has read the file.
  VoTest::TempDirectory const directory;
  fs::path const file = directory / "image.dcm";
  image->Save(file);
  return VoDicomTest::ReadWithPydicom(file, Tags);
}

TEST(DiffusionDicomFieldsTest, ValueTypeAndPosition)
{
  struct Case
  {
    DiffusionImageType type;
    int value;
    int stackIndex;
    int count;
    std::string values;
    std::string code;
    std::string position;
    std::string offset;
  };
  // Counts of 0 or 1 keep the plain value, "1000\0\0\0" for 1000, and leave 0043,107F absent.
  // Counts of 2 and 9 add 1000000000 to the value (700 gives "1000000700") and write that offset
  // to 0043,107F. The position read back is the stack index plus one: 0, 4, 2 and 1 give "1", "5",
  // "3" and "2".
  Case const cases[] = {
      {DiffusionImageType::DiffusionWeighted, 1000, 0, 1, "1000\\0\\0\\0", "4", "1", "<absent>"},
      {DiffusionImageType::T2Weighted, 0, 4, 0, "0\\0\\0\\0", "3", "5", "<absent>"},
      {DiffusionImageType::ApparentDiffusionCoefficient, 700, 2, 2, "1000000700\\0\\0\\0", "5", "3",
       "IS 1000000000"},
      {DiffusionImageType::RelativeAnisotropy, 5, 1, 9, "1000000005\\0\\0\\0", "43", "2",
       "IS 1000000000"},
  };
  for (Case const& c : cases)
  {
    // The expected value text tells the four cases apart in a failure's trace.
    SCOPED_TRACE(c.values);
    auto const values = Filled(
        [&](boost::shared_ptr<VoDicom::MR::Image> const& image)
        { VoRecon::Epi::FillDiffusionDicomFields(image, c.type, c.value, c.stackIndex, c.count); });
    EXPECT_EQ("IS " + c.values, values.at("0043,1039"));
    EXPECT_EQ("SS " + c.code, values.at("0043,1030"));
    EXPECT_EQ("UL " + c.position, values.at("0020,9057"));
    EXPECT_EQ(c.offset, values.at("0043,107F"));
  }
}

TEST(DiffusionDicomFieldsTest, TensorDirection)
{
  auto const values = Filled(
      [](boost::shared_ptr<VoDicom::MR::Image> const& image)
      {
        VoRecon::Epi::FillTensorVectorDicomFields(
            image, blitz::TinyVector<float, 3>(0.5f, -0.5f, 0.7071f));
      });
  // Each component comes back as a DS with six decimals, so 0.7071f reads "0.707100".
  EXPECT_EQ("DS 0.500000", values.at("0019,10BB"));
  EXPECT_EQ("DS -0.500000", values.at("0019,10BC"));
  EXPECT_EQ("DS 0.707100", values.at("0019,10BD"));
}

}  // namespace
