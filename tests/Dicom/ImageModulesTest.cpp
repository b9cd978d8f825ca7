// The general image, image plane, window and MR image modules: the texts they write, what
// they read back, the window taken from the pixel range and the MR enumerations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <blitz/array.h>

#include "Dicom/DataSet.h"
#include "Dicom/ElementText.h"
#include "Dicom/ImageModuleBase.h"
#include "Dicom/ImagePlaneModule.h"
#include "Dicom/ImageVOILUTModule.h"
#include "Dicom/MRImageModule.h"

namespace
{

using VoDicom::DataSet;
using VoDicom::InsertPolicy;
using VoDicom::SetValueType;
using VoDicom::MR::AcquisitionType;
using VoDicom::MR::ImageModule;
using VoDicom::MR::PhaseEncodeDirectionType;
using VoDicomTest::Element;
using VoDicomTest::ExpectElements;
using VoDicomTest::Text;

// A module given only an instance number still writes the acquisition number and image count as
// "0" and the four date and time elements as empty texts. It adds no referenced-image items.
TEST(ImageModuleBaseTest, InstanceNumberAloneWritesZerosAndEmptyDatesWithoutSequence)
{
  DataSet const dataSet;
  VoDicom::ImageModuleBase const module(12);
  module.Write(dataSet);
  ExpectElements(dataSet, {{0x0020, 0x0012, "0"},
                           {0x0020, 0x0013, "12"},
                           {0x0020, 0x1002, "0"},
                           {0x0008, 0x0022, ""},
                           {0x0008, 0x0023, ""},
                           {0x0008, 0x0032, ""},
                           {0x0008, 0x0033, ""}});
  // SequenceSize gives 0 here, so an empty reference list leaves no items behind.
  EXPECT_EQ(0u, dataSet.SequenceSize(0x0008, 0x1140));
}

// Referenced images are written as sequence items in the order they were given, and item index 1
// is the second one. Reading then replaces the whole list, reads the negative acquisition number
// back and leaves the module clean.
TEST(ImageModuleBaseTest, ReferencedImagesRoundTripInOrder)
{
  DataSet const dataSet;
  VoDicom::ImageModuleBase module(3);
  module.SetAcquisitionNumber(-2);
  module.SetImagesInAcquisition(40);
  module.SetContentDate("20240102");
  module.SetAcquisitionTime("101112");
  module.SetReferencedImages(
      {{"1.2.840.10008.5.1.4.1.1.4", "1.2.3.1"}, {"1.2.840.10008.5.1.4.1.1.4", "1.2.3.2"}});
  module.Write(dataSet);
  ASSERT_EQ(2u, dataSet.SequenceSize(0x0008, 0x1140));
  std::string uid;
  EXPECT_TRUE(dataSet.Get(uid, 0x0008, 0x1140, 0x0008, 0x1155, 1));
  EXPECT_EQ("1.2.3.2", uid);
  EXPECT_EQ("-2", Text(dataSet, 0x0020, 0x0012));

  VoDicom::ImageModuleBase read;
  read.SetReferencedImages({{"a", "b"}, {"c", "d"}, {"e", "f"}});  // one too many, dropped
  read.ReadModule(dataSet);
  // The read module held three entries beforehand, so equality shows that ReadModule replaces the
  // list rather than merging into it.
  EXPECT_EQ(module.ReferencedImages(), read.ReferencedImages());
  EXPECT_EQ(3, read.InstanceNumber());
  EXPECT_EQ(-2, read.AcquisitionNumber());
  EXPECT_EQ(40, read.ImagesInAcquisition());
  EXPECT_EQ("20240102", read.ContentDate());
  EXPECT_EQ("101112", read.AcquisitionTime());
  EXPECT_FALSE(read.IsDirty());
}

// "7x" reads as 7, so only the leading number counts. Missing instance number and content date
// keep the values set before the read. A missing reference sequence empties the list instead of
// keeping it.
TEST(ImageModuleBaseTest, AbsentElementsKeepTheFields)
{
  DataSet const dataSet;
  dataSet.Insert<std::string>(0x0020, 0x0012, std::string("7x"), InsertPolicy::Always);
  VoDicom::ImageModuleBase read(44);
  read.SetContentDate("19990101");
  read.SetReferencedImages({{"a", "b"}});
  read.ReadModule(dataSet);
  EXPECT_EQ(44, read.InstanceNumber());
  EXPECT_EQ(7, read.AcquisitionNumber());
  EXPECT_EQ("19990101", read.ContentDate());
  EXPECT_TRUE(read.ReferencedImages().empty());
}

// Spacing is written row spacing first, although the constructor takes the column spacing first.
// Spacing and thickness keep six significant digits, so 1.171875 becomes "1.17188". Slice location
// always has ten decimals, which shows the float error of 0.1f and gives "0.0000000000" by
// default.
TEST(ImagePlaneModuleTest, WritesSpacingRowFirstAndTheNumberFormats)
{
  DataSet const dataSet;
  VoDicom::ImagePlaneModule const square(0.9375f, 0.9375f, "1\\0\\0\\0\\1\\0", "-120\\-120\\5", 5);
  square.Write(dataSet);
  ExpectElements(dataSet, {{0x0028, 0x0030, "0.9375\\0.9375"},
                           {0x0020, 0x1041, "0.0000000000"},
                           {0x0018, 0x0050, "5"},
                           {0x0020, 0x0037, "1\\0\\0\\0\\1\\0"},
                           {0x0020, 0x0032, "-120\\-120\\5"}});

  struct Case
  {
    float columnSpacing;
    float rowSpacing;
    float thickness;
    float location;
    char const* spacing;
    char const* thicknessText;
    char const* locationText;
  };
  Case const cases[] = {
      {1.171875f, 0.9375f, 2.5f, 0.1f, "0.9375\\1.17188", "2.5", "0.1000000015"},
      {0.5f, 2.0f, 1.25f, -12.5f, "2\\0.5", "1.25", "-12.5000000000"},
  };
  // Every case writes into the same data set, so each Write must overwrite the elements left by
  // the one before.
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.spacing);
    VoDicom::ImagePlaneModule module(c.columnSpacing, c.rowSpacing, "", "", c.thickness);
    module.SetSliceLocation(c.location);
    module.Write(dataSet);
    ExpectElements(dataSet, {{0x0028, 0x0030, c.spacing},
                             {0x0018, 0x0050, c.thicknessText},
                             {0x0020, 0x1041, c.locationText}});
  }
}

// A spacing with two values reads back as row then column. One value or an empty text sets both
// spacings to zero. A data set with no spacing also zeroes them, while a missing orientation or
// thickness keeps the values already held.
TEST(ImagePlaneModuleTest, ReadTakesTwoSpacingsOrNone)
{
  DataSet const dataSet;
  VoDicom::ImagePlaneModule written(0.7f, 0.5f, "0\\1\\0\\0\\0\\-1", "1\\2\\3", 3);
  written.SetSliceLocation(-4.25f);
  written.SetPlaneCode('A');
  written.Write(dataSet);

  VoDicom::ImagePlaneModule read;
  read.SetPlaneCode('Z');
  read.ReadModule(dataSet);
  EXPECT_FLOAT_EQ(0.5f, read.RowSpacing());
  EXPECT_FLOAT_EQ(0.7f, read.ColumnSpacing());
  EXPECT_FLOAT_EQ(-4.25f, read.SliceLocation());
  EXPECT_FLOAT_EQ(3.0f, read.SliceThickness());
  EXPECT_EQ("0\\1\\0\\0\\0\\-1", read.Orientation());
  EXPECT_EQ("1\\2\\3", read.Position());
  // The plane code is not stored in the data set, so ReadModule leaves it as it was.
  EXPECT_EQ('Z', read.PlaneCode());  // neither written nor read

  for (char const* spacing : {"0.5", ""})
  {
    SCOPED_TRACE(spacing);
    dataSet.Insert<std::string>(0x0028, 0x0030, std::string(spacing), InsertPolicy::Always);
    read.ReadModule(dataSet);
    EXPECT_EQ(0.0f, read.RowSpacing());
    EXPECT_EQ(0.0f, read.ColumnSpacing());
  }
  DataSet const empty;
  read.SetRowSpacing(9);
  read.ReadModule(empty);
  EXPECT_EQ(0.0f, read.RowSpacing());
  EXPECT_EQ("0\\1\\0\\0\\0\\-1", read.Orientation());
  EXPECT_FLOAT_EQ(3.0f, read.SliceThickness());
}

// An image of the given extents holding `low` in its first element, `high` in its last and
// the value `fill` elsewhere.
blitz::Array<short, 2> ModuleImage(int columns, int rows, short fill, short low, short high)
{
  blitz::Array<short, 2> image(columns, rows, blitz::ColumnMajorArray<2>());
  image = fill;
  // With no elements, the indexing below would fall outside the array. In a 1 x 1 image, `high`
  // overwrites `low`.
  if (image.numElements() > 0)
  {
    image(0, 0) = low;
    image(columns - 1, rows - 1) = high;
  }
  return image;
}

// The width is the largest value minus the smallest, raised to at least 1. The level fits (min +
// max) / 2 rounded toward zero: -1000 to -1 gives -500, not -501. The full 16-bit range gives
// width 65535, which needs the int. A constant image gives width 1 at its own value, and an image
// with no elements gives width 1 and level 0.
TEST(ImageVOILUTModuleTest, WindowFromThePixelRangeIsNeverBelowOne)
{
  struct Case
  {
    char const* name;
    blitz::Array<short, 2> image;
    int width;
    short level;
  };
  Case const cases[] = {
      {"0 to 1000", ModuleImage(4, 3, 17, 0, 1000), 1000, 500},
      {"-3 to 1000", ModuleImage(4, 3, 17, -3, 1000), 1003, 498},
      {"-1000 to -1", ModuleImage(2, 5, -17, -1000, -1), 999, -500},
      {"constant", ModuleImage(3, 3, 1234, 1234, 1234), 1, 1234},
      {"all zero", ModuleImage(3, 3, 0, 0, 0), 1, 0},
      {"whole 16-bit range", ModuleImage(2, 2, 0, -32768, 32767), 65535, 0},
      {"no elements", ModuleImage(0, 4, 0, 0, 0), 1, 0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    VoDicom::ImageVOILUTModule const module(c.image);
    EXPECT_EQ(c.width, module.WindowWidth());
    EXPECT_EQ(c.level, module.WindowLevel());
  }

  // The constructor takes the width and then the level, as `kept` below shows. WriteModule runs
  // first so that the dirty flag checked next can only come from the update. Write then puts the
  // level 498 in (0028,1050) and the width 1003 in (0028,1051).
  VoDicom::ImageVOILUTModule module(7, 3);
  DataSet const dataSet;
  module.WriteModule(dataSet);
  module.UpdateWindowWidthWindowLevel(ModuleImage(4, 3, 17, -3, 1000));
  EXPECT_TRUE(module.IsDirty());
  module.Write(dataSet);
  ExpectElements(dataSet, {{0x0028, 0x1050, "498"}, {0x0028, 0x1051, "1003"}});
}

// Only the leading number of each DS text is taken. "2048.5" gives level 2048, and the width is an
// int, so 70000 survives. A non-numeric "abc" gives 0, and a level of 40000 does not fit a short
// and gives 0. When both elements are missing, the constructor values 5 and 6 stay.
TEST(ImageVOILUTModuleTest, ReadTakesTheLeadingNumbers)
{
  struct Case
  {
    char const* center;
    char const* width;
    short level;
    int expectedWidth;
  };
  Case const cases[] = {
      {"2048.5", "70000", 2048, 70000},
      {"-40", "abc", -40, 0},
      {"40000", "12", 0, 12},  // beyond the 16-bit level
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.center);
    DataSet const dataSet;
    dataSet.Insert<VoDicom::VRType::DS, std::string>(0x0028, 0x1050, c.center,
                                                     InsertPolicy::Always);
    dataSet.Insert<VoDicom::VRType::DS, std::string>(0x0028, 0x1051, c.width, InsertPolicy::Always);
    VoDicom::ImageVOILUTModule read(5, 5);
    read.ReadModule(dataSet);
    EXPECT_EQ(c.level, read.WindowLevel());
    EXPECT_EQ(c.expectedWidth, read.WindowWidth());
  }
  VoDicom::ImageVOILUTModule kept(5, 6);
  kept.ReadModule(DataSet());
  EXPECT_EQ(5, kept.WindowWidth());
  EXPECT_EQ(6, kept.WindowLevel());
}

// The sixteen elements that an empty value leaves out.
std::vector<std::pair<unsigned short, unsigned short>> const OptionalTags = {
    {0x0018, 0x1310}, {0x0018, 0x0082}, {0x0018, 0x1060}, {0x0018, 0x1062},
    {0x0018, 0x1083}, {0x0018, 0x1084}, {0x0018, 0x1251}, {0x0020, 0x0100},
    {0x0020, 0x0105}, {0x0020, 0x0110}, {0x0008, 0x9206}, {0x0018, 0x9079},
    {0x0018, 0x0010}, {0x0018, 0x1040}, {0x0018, 0x1082}, {0x0018, 0x1081}};

// Each empty optional value is left out, but the default module still writes thirty elements. The
// scanning sequence holds the "RM" marker plus an empty value, phase encoding defaults to "ROW",
// the Y/N flags default to "N" and the in-stack position to "0".
TEST(MRImageModuleTest, DefaultModuleWritesThirtyElements)
{
  DataSet const dataSet;
  ImageModule const module;
  module.Write(dataSet);
  ExpectElements(dataSet, {{0x0008, 0x0008, ""}, {0x0018, 0x0020, "RM\\"}, {0x0018, 0x0021, ""},
                           {0x0018, 0x0022, ""}, {0x0018, 0x0023, ""},     {0x0018, 0x0025, "N"},
                           {0x0018, 0x0080, ""}, {0x0018, 0x0081, ""},     {0x0018, 0x0083, ""},
                           {0x0018, 0x0084, ""}, {0x0018, 0x0085, ""},     {0x0018, 0x0086, ""},
                           {0x0018, 0x0087, ""}, {0x0018, 0x0088, ""},     {0x0018, 0x0091, ""},
                           {0x0018, 0x0093, ""}, {0x0018, 0x0094, ""},     {0x0018, 0x0095, ""},
                           {0x0018, 0x1088, ""}, {0x0018, 0x1090, ""},     {0x0018, 0x1094, ""},
                           {0x0018, 0x1100, ""}, {0x0018, 0x1250, ""},     {0x0018, 0x1312, "ROW"},
                           {0x0018, 0x1314, ""}, {0x0018, 0x1315, "N"},    {0x0018, 0x1316, ""},
                           {0x0020, 0x9056, ""}, {0x0020, 0x9057, "0"},    {0x0018, 0x1080, "N"}});
  // Text returns "<absent>" for an element the data set lacks, which is how these checks tell a
  // missing element from an empty one.
  for (auto const& tag : OptionalTags)
  {
    EXPECT_EQ("<absent>", Text(dataSet, tag.first, tag.second))
        << std::hex << tag.first << "," << tag.second;
  }
}

// Optional elements appear once they are set, and an unset one such as (0018,1060) stays absent.
// The constructor's "EP" is written with the "RM" marker in front. The unsigned in-stack position
// 4000000000, larger than an int can hold, round-trips.
TEST(MRImageModuleTest, OptionalElementsAppearWithTheirValues)
{
  DataSet const dataSet;
  ImageModule module("ORIGINAL\\PRIMARY\\OTHER", "EP", "SK", "FS", AcquisitionType::TwoD, "80",
                     "1");
  module.SetAcquisitionMatrix({0, 128, 128, 0});
  module.SetInversionTime("150");
  module.SetInversionTimes("100\\200.5");
  module.SetTransmitCoilName("BODY");
  module.SetInStackPositionNumber(4000000000u);
  module.SetAngioFlag(SetValueType::Yes);
  module.Write(dataSet);
  ExpectElements(dataSet, {{0x0008, 0x0008, "ORIGINAL\\PRIMARY\\OTHER"},
                           {0x0018, 0x0020, "RM\\EP"},
                           {0x0018, 0x0023, "2D"},
                           {0x0018, 0x0025, "Y"},
                           {0x0018, 0x0081, "80"},
                           {0x0018, 0x0091, "1"},
                           {0x0018, 0x0082, "150"},
                           {0x0018, 0x9079, "100\\200.5"},
                           {0x0018, 0x1251, "BODY"},
                           {0x0018, 0x1310, "0\\128\\128\\0"},
                           {0x0020, 0x9057, "4000000000"},
                           {0x0018, 0x1060, "<absent>"}});

  ImageModule read;
  read.ReadModule(dataSet);
  EXPECT_EQ("RM\\EP", read.ScanningSequence());  // with the research marker
  EXPECT_EQ(AcquisitionType::TwoD, read.MrAcquisitionType());
  EXPECT_EQ(SetValueType::Yes, read.AngioFlag());
  // Phase encoding was never set on the writer, so its default "ROW" is what comes back.
  EXPECT_EQ(PhaseEncodeDirectionType::Row, read.PhaseEncodingDirection());
  EXPECT_EQ(module.AcquisitionMatrix(), read.AcquisitionMatrix());
  EXPECT_EQ(4000000000u, read.InStackPositionNumber());
  EXPECT_EQ("100\\200.5", read.InversionTimes());
  EXPECT_EQ("BODY", read.TransmitCoilName());
  // Written again, the scanning sequence does not grow.
  DataSet const again;
  read.Write(again);
  // The text read back already starts with "RM", and writing it again gives the same text, so the
  // marker is not put in front a second time.
  EXPECT_EQ("RM\\EP", Text(again, 0x0018, 0x0020));
}

// The to-text functions also give texts for integers cast outside the named values: 1 gives "3D",
// 7 gives "COL" and 1026 gives "N".
TEST(MRImageModuleTest, EnumerationTexts)
{
  EXPECT_EQ("3D", ImageModule::MrAcqToString(AcquisitionType::ThreeD));
  EXPECT_EQ("2D", ImageModule::MrAcqToString(AcquisitionType::TwoD));
  EXPECT_EQ("", ImageModule::MrAcqToString(AcquisitionType::None));
  EXPECT_EQ("3D", ImageModule::MrAcqToString(static_cast<AcquisitionType>(1)));
  EXPECT_EQ("ROW", ImageModule::PhaseEncodeToString(PhaseEncodeDirectionType::Row));
  EXPECT_EQ("COL", ImageModule::PhaseEncodeToString(PhaseEncodeDirectionType::Column));
  EXPECT_EQ("", ImageModule::PhaseEncodeToString(PhaseEncodeDirectionType::None));
  EXPECT_EQ("COL", ImageModule::PhaseEncodeToString(static_cast<PhaseEncodeDirectionType>(7)));
  EXPECT_EQ("Y", ImageModule::SetValueToString(SetValueType::Yes));
  EXPECT_EQ("N", ImageModule::SetValueToString(static_cast<SetValueType>(1026)));

  struct Case
  {
    char const* text;
    AcquisitionType acquisition;
    PhaseEncodeDirectionType direction;
    SetValueType flag;
  };
  // Matching is exact and case-sensitive, so "y" and "row" match nothing. A text that matches
  // nothing sets the output to None or No rather than leaving it alone.
  Case const cases[] = {
      {"2D", AcquisitionType::TwoD, PhaseEncodeDirectionType::None, SetValueType::No},
      {"3D", AcquisitionType::ThreeD, PhaseEncodeDirectionType::None, SetValueType::No},
      {"ROW", AcquisitionType::None, PhaseEncodeDirectionType::Row, SetValueType::No},
      {"COL", AcquisitionType::None, PhaseEncodeDirectionType::Column, SetValueType::No},
      {"Y", AcquisitionType::None, PhaseEncodeDirectionType::None, SetValueType::Yes},
      {"y", AcquisitionType::None, PhaseEncodeDirectionType::None, SetValueType::No},
      {"row", AcquisitionType::None, PhaseEncodeDirectionType::None, SetValueType::No},
      {"", AcquisitionType::None, PhaseEncodeDirectionType::None, SetValueType::No},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.text);
    // Each output starts at a value other than its expected result, so a function that left its
    // output untouched on a miss would fail these checks.
    AcquisitionType acquisition = AcquisitionType::ThreeD;
    PhaseEncodeDirectionType direction = PhaseEncodeDirectionType::Column;
    SetValueType flag = SetValueType::Yes;
    ImageModule::MrAcqFromString(acquisition, c.text);
    ImageModule::PhaseEncodeFromString(direction, c.text);
    ImageModule::SetValueFromString(flag, c.text);
    EXPECT_EQ(c.acquisition, acquisition);
    EXPECT_EQ(c.direction, direction);
    EXPECT_EQ(c.flag, flag);
  }
}

// Missing enumeration elements read as the empty text and give None or No. A missing matrix gives
// an empty matrix. The image type and in-stack position keep their earlier values.
TEST(MRImageModuleTest, AbsentEnumerationsReadAsTheEmptyText)
{
  DataSet const dataSet;
  dataSet.Insert<std::string>(0x0018, 0x0080, std::string("3000"), InsertPolicy::Always);
  ImageModule read("kept", "", "", "", AcquisitionType::ThreeD, "", "");
  read.SetAngioFlag(SetValueType::Yes);
  read.SetAcquisitionMatrix({1, 2});
  read.SetInStackPositionNumber(9);
  read.ReadModule(dataSet);
  EXPECT_EQ("kept", read.ImageType());
  EXPECT_EQ("3000", read.RepetitionTime());
  EXPECT_EQ(AcquisitionType::None, read.MrAcquisitionType());
  EXPECT_EQ(PhaseEncodeDirectionType::None, read.PhaseEncodingDirection());
  EXPECT_EQ(SetValueType::No, read.AngioFlag());
  EXPECT_TRUE(read.AcquisitionMatrix().empty());
  EXPECT_EQ(9u, read.InStackPositionNumber());
  DataSet const written;
  read.Write(written);
  // With phase encoding None, the written text is empty, unlike the default module's "ROW".
  EXPECT_EQ("", Text(written, 0x0018, 0x1312));
  EXPECT_EQ("", Text(written, 0x0018, 0x0023));
}

// Clone copies the fields and the dirty flag. WriteModule clears the flag first, so the clone must
// report false.
TEST(MRImageModuleTest, ClonesCarryEveryFieldAndTheDirtyFlag)
{
  ImageModule module("A", "GR", "SP", "", AcquisitionType::ThreeD, "5", "2");
  module.SetLowRRValue("600");
  module.WriteModule(DataSet());
  boost::shared_ptr<VoDicom::Module> const clone = module.Clone();
  EXPECT_FALSE(clone->IsDirty());
  DataSet const fromModule;
  DataSet const fromClone;
  module.Write(fromModule);
  clone->Write(fromClone);
  for (unsigned short element : {0x0008, 0x0020, 0x0021, 0x0023, 0x0081, 0x0091, 0x1081})
  {
    // Only element 0x0008 comes from group 0x0008, the image type. Every other element listed is
    // read from group 0x0018.
    unsigned short const group = element == 0x0008 ? 0x0008 : 0x0018;
    EXPECT_EQ(Text(fromModule, group, element), Text(fromClone, group, element));
  }
  EXPECT_EQ("600", Text(fromClone, 0x0018, 0x1081));
}

}  // namespace
