// The image pixel module: layout attributes and pixel streams of grayscale and RGB images in
// any storage order, what it reads back, and the formats it refuses.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/numeric/conversion/cast.hpp>

#include "Dicom/DataSet.h"
#include "Dicom/ElementText.h"
#include "support/DicomReaders.h"
#include "Dicom/ImagePixelModule.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"

namespace
{

using VoDicom::DataSet;
using VoDicom::ImagePixelModule;
using VoDicom::InsertPolicy;
using VoDicomTest::Text;

// The pixel data are read as 16-bit words. The success flag from Get is not checked, so callers
// compare the contents instead.
std::vector<unsigned short> Words(DataSet const& dataSet)
{
  std::vector<unsigned short> words;
  dataSet.Get(words, 0x7FE0, 0x0010);
  return words;
}

std::vector<unsigned char> Bytes(DataSet const& dataSet)
{
  std::vector<unsigned char> bytes;
  dataSet.Get(bytes, 0x7FE0, 0x0010);
  return bytes;
}

// Element (c, r) holds c + 1000 r - 5: distinct values, one of them negative.
blitz::Array<short, 2> PixelRamp(int columns, int rows, blitz::GeneralArrayStorage<2> storage)
{
  blitz::Array<short, 2> image(columns, rows, storage);
  for (int r = 0; r < rows; ++r)
  {
    for (int c = 0; c < columns; ++c)
    {
      // For PixelRamp(256, 2), the values run from -5 at (0, 0) to 255 + 1000 - 5 = 1250 at (255,
      // 1).
      image(c, r) = static_cast<short>(c + 1000 * r - 5);
    }
  }
  return image;
}

// The two arrays hold the same values in different storage orders, and both must produce one
// stream with columns varying fastest. Pixel representation "1" marks signed pixels, which is why
// the smallest and largest values are read as shorts.
TEST(ImagePixelModuleTest, GrayscaleWritesColumnsFastestWhateverTheStorage)
{
  blitz::Array<short, 2> const columnMajor = PixelRamp(256, 2, blitz::ColumnMajorArray<2>());
  blitz::Array<short, 2> const rowMajor = PixelRamp(256, 2, blitz::GeneralArrayStorage<2>());
  std::vector<unsigned short> streams[2];
  int i = 0;
  for (blitz::Array<short, 2> const& image : {columnMajor, rowMajor})
  {
    DataSet const dataSet;
    ImagePixelModule const module(image);
    module.Write(dataSet);
    EXPECT_EQ("2", Text(dataSet, 0x0028, 0x0010));    // rows
    EXPECT_EQ("256", Text(dataSet, 0x0028, 0x0011));  // columns
    EXPECT_EQ("MONOCHROME2", Text(dataSet, 0x0028, 0x0004));
    EXPECT_EQ("1", Text(dataSet, 0x0028, 0x0002));
    EXPECT_EQ("16", Text(dataSet, 0x0028, 0x0101));
    EXPECT_EQ("15", Text(dataSet, 0x0028, 0x0102));
    EXPECT_EQ("1", Text(dataSet, 0x0028, 0x0103));
    // Planar Configuration exists only for more than one sample per pixel.
    EXPECT_EQ("<absent>", Text(dataSet, 0x0028, 0x0006));
    short smallest = 0;
    short largest = 0;
    EXPECT_TRUE(dataSet.Get(smallest, 0x0028, 0x0106));  // signed: SS
    EXPECT_TRUE(dataSet.Get(largest, 0x0028, 0x0107));
    EXPECT_EQ(-5, smallest);
    EXPECT_EQ(1250, largest);
    streams[i++] = Words(dataSet);
  }
  // 256 columns x 2 rows gives 512 words, and word 256 starts the second row: 0 + 1000 - 5 = 995.
  ASSERT_EQ(512u, streams[0].size());
  EXPECT_EQ(static_cast<unsigned short>(-5), streams[0][0]);  // the bits of the signed value
  EXPECT_EQ(static_cast<unsigned short>(-4), streams[0][1]);  // element (1, 0)
  EXPECT_EQ(995u, streams[0][256]);                           // element (0, 1)
  EXPECT_EQ(streams[0], streams[1]);
}

// The grayscale constructor keeps a reference to the caller's array and takes its statistics at
// construction. The copy constructor makes its own array and marks the copy dirty.
TEST(ImagePixelModuleTest, SharedImageIsSeenAndStatisticsCoverConstantImages)
{
  blitz::Array<short, 2> image(3, 2, blitz::ColumnMajorArray<2>());
  image = 42;
  ImagePixelModule module(image);
  EXPECT_EQ(42, module.SmallestPixelValue());
  EXPECT_EQ(42, module.LargestPixelValue());
  image(2, 1) = 7;  // the module refers to the caller's array
  EXPECT_EQ(7, module.PixelData()(2, 1));

  ImagePixelModule const copy(module);  // a deep copy
  image(2, 1) = 8;
  EXPECT_EQ(7, copy.PixelData()(2, 1));
  EXPECT_TRUE(copy.IsDirty());

  blitz::Array<short, 2> const nothing(0, 3, blitz::ColumnMajorArray<2>());
  ImagePixelModule const empty(nothing);
  // With no elements, the smallest and largest values keep their starting extremes. Such an image
  // also does not count as grayscale.
  EXPECT_EQ(32767, empty.SmallestPixelValue());
  EXPECT_EQ(-32768, empty.LargestPixelValue());
  EXPECT_FALSE(empty.IsGrayscaleImage());
}

// A default module writes zero-sized layout values, an empty photometric interpretation and empty
// pixel data, which the outside reader reports as OB. Planar configuration is left out because
// samples per pixel is 0.
TEST(ImagePixelModuleTest, DefaultModuleWritesZerosAndEmptyPixelData)
{
  VoTest::TempDirectory const directory;
  DataSet const dataSet;
  ImagePixelModule const module;
  module.Write(dataSet);
  dataSet.Save(directory / "empty.dcm");
  EXPECT_EQ("OB ",
            VoDicomTest::ReadWithPydicom(directory / "empty.dcm", {"7FE0,0010"}).at("7FE0,0010"));
  EXPECT_EQ("0", Text(dataSet, 0x0028, 0x0002));
  EXPECT_EQ("", Text(dataSet, 0x0028, 0x0004));
  for (unsigned short element : {0x0010, 0x0011, 0x0100, 0x0101, 0x0102, 0x0103})
  {
    EXPECT_EQ("0", Text(dataSet, 0x0028, element)) << std::hex << element;
  }
  EXPECT_EQ("<absent>", Text(dataSet, 0x0028, 0x0006));
}

// Pixel (c, r) of a C x R RGB image has the samples 10 c + r, 100 + 10 c + r, 200 - r.
unsigned char Sample(int k, int c, int r)
{
  // For the 4 x 2 image below, every sample stays within 0..255: at most 131 for the first two and
  // 200 for the third.
  int const values[] = {10 * c + r, 100 + 10 * c + r, 200 - r};
  return static_cast<unsigned char>(values[k]);
}

// `first` is 3 x C x R in column-major order and `last` is C x R x 3 in row-major order, so both
// keep a pixel's three samples next to each other in memory. Configuration still tells them apart
// by which extent is 3, not by storage. Writing gives the same color-by-pixel bytes for both.
TEST(ImagePixelModuleTest, BothRgbLayoutsWriteColorByPixel)
{
  int const columns = 4;
  int const rows = 2;
  blitz::Array<unsigned char, 3> first(3, columns, rows, blitz::ColumnMajorArray<3>());
  blitz::Array<unsigned char, 3> last(columns, rows, 3);  // row-major storage as well
  for (int r = 0; r < rows; ++r)
  {
    for (int c = 0; c < columns; ++c)
    {
      for (int k = 0; k < 3; ++k)
      {
        first(k, c, r) = Sample(k, c, r);
        last(c, r, k) = Sample(k, c, r);
      }
    }
  }
  EXPECT_EQ(0, ImagePixelModule::RGBDefs::Configuration(first));
  EXPECT_EQ(1, ImagePixelModule::RGBDefs::Configuration(last));
  std::vector<unsigned char> expected;
  for (int r = 0; r < rows; ++r)
  {
    for (int c = 0; c < columns; ++c)
    {
      for (int k = 0; k < 3; ++k)
      {
        expected.push_back(Sample(k, c, r));
      }
    }
  }
  for (blitz::Array<unsigned char, 3> const& image : {first, last})
  {
    DataSet const dataSet;
    ImagePixelModule const module(image);
    module.Write(dataSet);
    EXPECT_EQ("RGB", Text(dataSet, 0x0028, 0x0004));
    EXPECT_EQ("3", Text(dataSet, 0x0028, 0x0002));
    EXPECT_EQ("2", Text(dataSet, 0x0028, 0x0010));
    EXPECT_EQ("4", Text(dataSet, 0x0028, 0x0011));
    EXPECT_EQ("8", Text(dataSet, 0x0028, 0x0100));
    EXPECT_EQ("7", Text(dataSet, 0x0028, 0x0102));
    EXPECT_EQ("0", Text(dataSet, 0x0028, 0x0103));
    EXPECT_EQ("0", Text(dataSet, 0x0028, 0x0006));
    // The smallest sample over all three channels is the red 0 at (0, 0), and the largest is the
    // blue 200 - 0.
    EXPECT_EQ("0", Text(dataSet, 0x0028, 0x0106));    // over every sample
    EXPECT_EQ("200", Text(dataSet, 0x0028, 0x0107));  // 10 c + r reaches only 31
    EXPECT_EQ(expected, Bytes(dataSet));
  }
}

// A 3 x 3 x 2 array fits both layouts. Rows is 2, so the leading extent of 3 is checked first and
// the array is taken as 3 x C x R. A 4 x 5 x 6 array has no extent that allows either layout, so
// construction throws.
TEST(ImagePixelModuleTest, RgbShapes)
{
  blitz::Array<unsigned char, 3> const cube(3, 3, 2);
  EXPECT_EQ(3, ImagePixelModule::RGBDefs::Cols(cube));  // extent(0) 3 wins
  EXPECT_EQ(2, ImagePixelModule::RGBDefs::Rows(cube));
  blitz::Array<unsigned char, 3> const wrong(4, 5, 6);
  EXPECT_THAT(VoTest::ErrorOf<VoTest::DefaultException>([&] { ImagePixelModule const bad(wrong); }),
              ::testing::EndsWith(" Invalid RGB Image! Must be 3xCxR or CxRx3."));
  // A grayscale width of 70000 cannot be converted, and the conversion throws boost's
  // positive_overflow.
  EXPECT_THROW(ImagePixelModule::Grayscale::Cols(blitz::Array<short, 2>(70000, 1)),
               boost::numeric::positive_overflow);
}

// A module holds one kind of image at a time. Setting RGB data marks the module dirty and empties
// the grayscale array, whose extent becomes 0. Each accessor throws when asked for the other kind.
TEST(ImagePixelModuleTest, OneImageAtATime)
{
  ImagePixelModule module(blitz::Array<short, 2>(4, 4));
  EXPECT_TRUE(module.IsGrayscaleImage());
  EXPECT_THAT(VoTest::ErrorOf<VoTest::DefaultException>([&] { module.ColorPixelData(); }),
              ::testing::EndsWith(" Image is not in 24-bit RGB format!"));
  module.WriteModule(DataSet());
  module.PixelData(blitz::Array<unsigned char, 3>(3, 2, 2));
  EXPECT_TRUE(module.IsDirty());
  EXPECT_TRUE(module.IsRGBImage());
  EXPECT_FALSE(module.IsGrayscaleImage());
  EXPECT_EQ(0, module.pixels.extent(0));
  EXPECT_THAT(VoTest::ErrorOf<VoTest::DefaultException>([&] { module.PixelData(); }),
              ::testing::EndsWith(" Image is not in 16-bit grayscale format!"));
}

// ReadModule replaces the module's RGB image with a grayscale array of 5 columns and 3 rows built
// from the stream. The smallest and largest values come from the data set, so the replaced 9999 is
// returned as it is.
TEST(ImagePixelModuleTest, GrayscaleReadsBackIntoAnArrayOfItsOwn)
{
  DataSet const dataSet;
  blitz::Array<short, 2> const image = PixelRamp(5, 3, blitz::GeneralArrayStorage<2>());
  ImagePixelModule(image).Write(dataSet);
  dataSet.Insert<short>(0x0028, 0x0107, short(9999), InsertPolicy::Always);  // not the pixels'

  ImagePixelModule read(blitz::Array<unsigned char, 3>(3, 1, 1));
  read.ReadModule(dataSet);
  EXPECT_FALSE(read.IsRGBImage());
  ASSERT_TRUE(read.IsGrayscaleImage());
  EXPECT_EQ(5, read.PixelData().extent(0));
  EXPECT_EQ(3, read.PixelData().extent(1));
  EXPECT_TRUE(blitz::all(read.PixelData() == image));
  EXPECT_EQ(9999, read.LargestPixelValue());  // the file's, not recomputed
  EXPECT_EQ(-5, read.SmallestPixelValue());
  EXPECT_EQ("MONOCHROME2", read.PhotometricInterpretation());

  // One value more than needed is ignored.
  std::vector<unsigned short> words = Words(dataSet);
  // One word more than 5 x 3 still reads, because only the first 15 words are used. One word fewer
  // fails, as the next test shows.
  words.push_back(1);
  dataSet.Insert<unsigned short>(0x7FE0, 0x0010, words.data(), words.size(), InsertPolicy::Always);
  read.ReadModule(dataSet);
  EXPECT_TRUE(blitz::all(read.PixelData() == image));
}

// Two pixels are stored with planar configuration 1: red {1, 2}, green {3, 4}, blue {5, 6}. They
// read into a 2 x 1 x 3 (column, row, sample) array.
TEST(ImagePixelModuleTest, PlanarRgbReadsAsPlanesAndWritesColorByPixel)
{
  DataSet const dataSet;
  // Samples per pixel, planar configuration, rows, columns, bits allocated, stored and high.
  struct Attribute
  {
    unsigned short element;
    unsigned short value;
  };
  Attribute const attributes[] = {{0x0002, 3}, {0x0006, 1}, {0x0010, 1}, {0x0011, 2},
                                  {0x0100, 8}, {0x0101, 8}, {0x0102, 7}};
  for (Attribute const& a : attributes)
  {
    dataSet.Insert<unsigned short>(0x0028, a.element, a.value, InsertPolicy::Always);
  }
  // Red plane, green plane, blue plane of two pixels.
  unsigned char const planes[] = {1, 2, 3, 4, 5, 6};
  dataSet.Insert<unsigned char>(0x7FE0, 0x0010, planes, 6, InsertPolicy::Always);

  ImagePixelModule read;
  read.ReadModule(dataSet);
  ASSERT_TRUE(read.IsRGBImage());
  blitz::Array<unsigned char, 3> const& pixels = read.ColorPixelData();
  EXPECT_EQ(2, pixels.extent(0));
  EXPECT_EQ(1, pixels.extent(1));
  EXPECT_EQ(3, pixels.extent(2));
  EXPECT_EQ(3, pixels(0, 0, 1));  // green of the first pixel
  EXPECT_EQ(1, read.PlanarConfiguration());

  DataSet const written;
  read.Write(written);
  EXPECT_EQ("0", Text(written, 0x0028, 0x0006));
  // PlanarConfiguration() still reports the 1 that was read, yet the written value is 0 and the
  // bytes are interleaved pixel by pixel.
  EXPECT_EQ((std::vector<unsigned char>{1, 3, 5, 2, 4, 6}), Bytes(written));

  // Given a grayscale image, the module takes Planar Configuration out of the data set.
  read.PixelData(PixelRamp(2, 1, blitz::ColumnMajorArray<2>()));
  // Writing into the same data set again shows that a grayscale image removes the planar
  // configuration left from the RGB write.
  read.Write(written);
  EXPECT_EQ("<absent>", Text(written, 0x0028, 0x0006));
  EXPECT_EQ("1", Text(written, 0x0028, 0x0002));
}

// The module stores the layout values before it checks them. After a failed read, Columns and
// BitsStored keep what was read before the error.
TEST(ImagePixelModuleTest, ReadRefusesOtherFormatsAndShortData)
{
  DataSet const dataSet;
  blitz::Array<short, 2> const image = PixelRamp(4, 2, blitz::ColumnMajorArray<2>());
  ImagePixelModule(image).Write(dataSet);
  std::vector<unsigned short> words = Words(dataSet);
  // With one word dropped, 4 x 2 pixels need 8 words but only 7 remain, which triggers the size
  // error.
  words.pop_back();
  dataSet.Insert<unsigned short>(0x7FE0, 0x0010, words.data(), words.size(), InsertPolicy::Always);
  ImagePixelModule read;
  EXPECT_THAT(VoTest::ErrorOf<VoTest::DefaultException>([&] { read.ReadModule(dataSet); }),
              ::testing::EndsWith(" Pixel data size not consistent with number of rows/columns!"));
  EXPECT_EQ(4, read.Columns());

  dataSet.Insert<unsigned short>(0x0028, 0x0101, static_cast<unsigned short>(12),
                                 InsertPolicy::Always);
  EXPECT_THAT(VoTest::ErrorOf<VoTest::DefaultException>([&] { read.ReadModule(dataSet); }),
              ::testing::EndsWith(" Cannot read pixel data from data set. Unsupported format!"));
  EXPECT_EQ(12, read.BitsStored());
}

// Assignment copies the source's pixels into the target. The caller's array `mine` is not written
// to, and the target does not follow later changes to `other`. The target's dirty flag stays
// false, and assigning the target to itself leaves its pixels unchanged.
TEST(ImagePixelModuleTest, AssignmentCopiesWithoutTouchingTheSharedArray)
{
  blitz::Array<short, 2> mine(2, 2, blitz::ColumnMajorArray<2>());
  mine = 1;
  ImagePixelModule target(mine);
  target.WriteModule(DataSet());
  blitz::Array<short, 2> other(2, 2, blitz::ColumnMajorArray<2>());
  other = 5;
  ImagePixelModule const source(other);
  target = source;
  EXPECT_FALSE(target.IsDirty());
  EXPECT_TRUE(blitz::all(target.PixelData() == 5));
  EXPECT_TRUE(blitz::all(mine == 1));
  other = 6;
  EXPECT_TRUE(blitz::all(target.PixelData() == 5));
  target = target;
  EXPECT_TRUE(blitz::all(target.PixelData() == 5));
}

}  // namespace
