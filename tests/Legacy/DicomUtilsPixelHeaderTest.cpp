// The legacy pixel header: fixed words, histogram, window and level, the header copies and
// the identification text, at the byte offsets of the record.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include "Legacy/DicomUtils.h"
#include "Legacy/SeriesWriterHeaders.h"

namespace
{

using VoRecon::Rotation;
using VoRecon::SliceOrientation;
using VoRecon::Transpose;
using VoRecon::Legacy::DicomUtils;

// memcpy reads a field at any byte offset without alignment or aliasing trouble, so offsets can be
// checked against the record layout directly.
template <class T>
T At(_TPS_PIXHDR const& header, std::size_t offset)
{
  T value;
  std::memcpy(&value, reinterpret_cast<unsigned char const*>(&header) + offset, sizeof(T));
  return value;
}

blitz::Array<short, 2> Filled(int columns, int rows, short value)
{
  // The array is column-major with columns as the first extent, so image(c, r) addresses column c
  // of row r.
  blitz::Array<short, 2> image(columns, rows, blitz::ColumnMajorArray<2>());
  image = value;
  return image;
}

// The last two arguments are the rotation and transpose codes written into the raw-header copy, as
// the record case shows with 1 and 3.
SliceOrientation const PixelStraight(Rotation::Rotate0, Transpose::Code3, 0, 3);

TEST(DicomUtilsPixelHeaderTest, HistogramBinsByTheMaximum)
{
  blitz::Array<short, 2> image = Filled(4, 3, 0);
  // Maximum 2044: v lands in bin v * 1022 / 2044 = v / 2.
  short const values[] = {-7, 0, 1, 2, 3, 1000, 2042, 2043, 2044, 2044, 5, 0};
  int k = 0;
  for (int r = 0; r < 3; ++r)
  {
    for (int c = 0; c < 4; ++c)
    {
      image(c, r) = values[k++];
    }
  }
  // The bin is value × 1022 / maximum in integer arithmetic. Values at or below zero land in bin
  // 0, and the maximum, whose quotient would be 1022, is kept in the last bin.
  blitz::Array<short, 1> const histogram = DicomUtils::CalculateHistogram(image);
  ASSERT_EQ(1022, histogram.extent(0));
  std::vector<short> expected(1022, 0);
  expected[0] = 4;     // -7, 0, 1, 0
  expected[1] = 2;     // 2, 3
  expected[2] = 1;     // 5
  expected[500] = 1;   // 1000
  expected[1021] = 4;  // 2042, 2043, the maximum twice
  for (int bin = 0; bin < 1022; ++bin)
  {
    EXPECT_EQ(expected[bin], histogram(bin)) << "bin " << bin;
  }
}

TEST(DicomUtilsPixelHeaderTest, HistogramOfNoPositivePixelIsEmptyAndCountsWrap)
{
  // With no positive pixel nothing is counted, not even zeros into bin 0; the counts are 16-bit
  // and wrap.
  for (short const value : {short(0), short(-3)})
  {
    blitz::Array<short, 1> const histogram = DicomUtils::CalculateHistogram(Filled(8, 8, value));
    // A zero sum of absolute values means every bin is zero.
    EXPECT_EQ(0, blitz::sum(blitz::abs(blitz::cast<int>(histogram))));
  }
  blitz::Array<short, 2> many = Filled(200, 200, 7);  // 40000 in bin 1021
  EXPECT_EQ(-25536, DicomUtils::CalculateHistogram(many)(1021));
  blitz::Array<short, 2> wrapped = Filled(256, 256, 7);  // 65536
  EXPECT_EQ(0, DicomUtils::CalculateHistogram(wrapped)(1021));
}

TEST(DicomUtilsPixelHeaderTest, RecordHoldsTheFixedWordsAndTheImage)
{
  VoTest::SyntheticPfile pfile = VoTest::ScanHeader();
  // Rotation 7 and transpose 9 are set here to show that the copy takes the orientation's codes
  // instead.
  pfile.Header().rdb_hdr_rec.rdb_hdr_rotation = 7;
  pfile.Header().rdb_hdr_rec.rdb_hdr_transpose = 9;
  pfile.Header().rdb_hdr_rec.rdb_hdr_fov = 240.0f;
  pfile.Header().rdb_hdr_ps.autoshim_status = 77;
  pfile.Header().rdb_hdr_ps.dd_mode = -4;
  auto const data = VoTest::DownloadData(pfile);

  blitz::Array<short, 2> image = Filled(256, 128, 10);
  image(3, 5) = -20;
  image(200, 100) = 300;
  SliceOrientation const orientation(Rotation::Rotate90, Transpose::Code3, 1, 3);
  _TPS_PIXHDR const header = DicomUtils::CreatePixHeader(image, orientation, 0, *data);

  struct Word
  {
    std::size_t offset;
    std::int32_t value;
  };
  // Among the fixed words are the image extents 128 and 256, depth 16, and at byte 9536 the pixel
  // bytes, 256 × 128 × 2 = 65536.
  Word const words[] = {
      {0, 0x494D4746}, {4, 10272},      {8, 128},     {12, 256},          {16, 16},
      {20, 1},         {24, 320},       {28, 140},    {36, 16384},        {56, 10184},
      {60, 80},        {72, 9672},      {76, 0},      {80, 124},          {84, 2068},
      {116, 2192},     {120, 7480},     {124, 1},     {2192, 0x55410000}, {2196, 44},
      {2200, 0x20000}, {2204, 44},      {2208, 3188}, {2212, 0x10000},    {2216, 3232},
      {2220, 4096},    {2224, 0x30000}, {2228, 7328}, {2232, 12},         {9536, 65536},
  };
  for (Word const& word : words)
  {
    EXPECT_EQ(word.value, At<std::int32_t>(header, word.offset)) << "byte " << word.offset;
  }
  EXPECT_EQ(2, At<std::int16_t>(header, 52));
  EXPECT_EQ(-20, At<std::int16_t>(header, 134));
  EXPECT_EQ(300, At<std::int16_t>(header, 136));
  EXPECT_EQ(1022, At<std::int16_t>(header, 142));
  unsigned char const* bytes = reinterpret_cast<unsigned char const*>(&header);
  // The first word is also compared as raw bytes, and that check depends on byte order.
  EXPECT_EQ(0, std::memcmp(bytes, "FGMI", 4));
  EXPECT_EQ(0, std::memcmp(bytes + 2192, "\0\0AU", 4));

  // Histogram: bins 0 and 1021 and the bin of 10, at record byte 144 on.
  blitz::Array<short, 1> const histogram = DicomUtils::CalculateHistogram(image);
  for (int bin = 0; bin < 1022; ++bin)
  {
    ASSERT_EQ(histogram(bin), At<std::int16_t>(header, 144 + 2 * bin)) << "bin " << bin;
  }
  // Only two pixels differ from the filler, so bin 10 × 1022 / 300 = 34 holds 256 × 128 − 2.
  EXPECT_EQ(256 * 128 - 2, At<std::int16_t>(header, 144 + 2 * (10 * 1022 / 300)));

  // The copies: the prescan header byte for byte, the raw header but for the turn codes.
  EXPECT_EQ(0, std::memcmp(bytes + 2248, &data->PrescanHeader(), 3188));
  EXPECT_EQ(77, At<std::int32_t>(header, 2576));
  EXPECT_EQ(-4, At<std::int16_t>(header, 4720));
  // The raw-header copy at 5436 matches except for rotation and transpose, which take 1 and 3 from
  // the orientation and are read back at 5436 + 240 and 5436 + 242.
  _RDB_HEADER_REC expectedRaw = data->RawHeader();
  expectedRaw.rdb_hdr_rotation = 1;
  expectedRaw.rdb_hdr_transpose = 3;
  EXPECT_EQ(0, std::memcmp(bytes + 5436, &expectedRaw, 4096));
  EXPECT_EQ(1, At<std::int16_t>(header, 5676));
  EXPECT_EQ(3, At<std::int16_t>(header, 5678));
  EXPECT_EQ(240.0f, At<float>(header, 5436 + 1144));

  // Text, then zeros up to the 80th byte; every byte no builder writes is zero.
  std::string const text("MR Recon 0/1234/5/1");
  EXPECT_EQ(text, std::string(reinterpret_cast<char const*>(bytes + 10184)));
  EXPECT_EQ(
      std::string(80 - text.size(), '\0'),
      std::string(reinterpret_cast<char const*>(bytes + 10184 + text.size()), 80 - text.size()));
  struct Gap
  {
    std::size_t offset;
    std::size_t size;
  };
  // Every byte range listed here lies between written fields and must be zero.
  Gap const gaps[] = {{32, 4},     {40, 12},    {54, 2},   {64, 8},    {88, 28},
                      {128, 6},    {138, 4},    {2188, 4}, {2236, 12}, {9532, 4},
                      {9540, 132}, {9672, 512}, {10264, 8}};
  for (Gap const& gap : gaps)
  {
    EXPECT_EQ(std::string(gap.size, '\0'),
              std::string(reinterpret_cast<char const*>(bytes + gap.offset), gap.size))
        << "bytes from " << gap.offset;
  }
}

TEST(DicomUtilsPixelHeaderTest, WindowLevelAndTextFollowTheValues)
{
  struct Case
  {
    short minimum;
    short maximum;
    int level;
  };
  // The window is maximum − minimum, and the level is their midpoint truncated toward zero: −5 and
  // 2 give −1, and 0 and 5 give 2. −32768 and 32767 give window 65535 and level 0, so neither
  // result overflows.
  for (Case const& c : {Case{-5, 2, -1}, Case{0, 5, 2}, Case{-4, 3, 0}, Case{-32768, 32767, 0},
                        Case{-32768, -32768, -32768}, Case{100, 100, 100}})
  {
    SCOPED_TRACE(std::to_string(c.minimum) + ".." + std::to_string(c.maximum));
    blitz::Array<short, 2> image = Filled(3, 2, c.maximum);
    image(1, 1) = c.minimum;
    auto const data = VoTest::DownloadData(VoTest::ScanHeader());
    _TPS_PIXHDR const header = DicomUtils::CreatePixHeader(image, PixelStraight, 4, *data);
    EXPECT_EQ(c.maximum - c.minimum, header.pix_window);
    EXPECT_EQ(c.level, header.pix_level);
    EXPECT_EQ(c.minimum, header.histo_min);
    EXPECT_EQ(c.maximum, header.histo_max);
  }

  VoTest::SyntheticPfile pfile = VoTest::ScanHeader();
  // Extreme values show each field's range: ex_no 65535 prints unsigned, and se_no keeps its sign.
  pfile.Set("rdb_hdr_exam.ex_no", 65535).Set("rdb_hdr_series.se_no", -2147483647);
  auto const data = VoTest::DownloadData(pfile);
  data->ReadyPacket().req.dbkey.mg_no = -32768;
  _TPS_PIXHDR const header =
      DicomUtils::CreatePixHeader(Filled(2, 2, 1), PixelStraight, 2147483646, *data);
  EXPECT_STREQ("MR Recon -32768/65535/-2147483647/2147483647", header.pix_id_text);
  // Image number 2147483647 prints as 2147483648, so the + 1 is done without int overflow.
  _TPS_PIXHDR const beyond =
      DicomUtils::CreatePixHeader(Filled(2, 2, 1), PixelStraight, 2147483647, *data);
  EXPECT_STREQ("MR Recon -32768/65535/-2147483647/2147483648", beyond.pix_id_text);
}

TEST(DicomUtilsPixelHeaderTest, ColourImagesTakeTheFirstComponent)
{
  auto const data = VoTest::DownloadData(VoTest::ScanHeader());
  // The component axis comes first here and last in the other image; only component 0 counts, so
  // the 250 pixels are never seen.
  blitz::Array<unsigned char, 3> first(3, 64, 32);
  first = 9;
  first(0, 10, 20) = 200;
  first(1, 11, 21) = 250;  // another component: not seen
  blitz::Array<unsigned char, 3> last(64, 32, 3);
  last = 9;
  last(10, 20, 0) = 200;
  last(11, 21, 2) = 250;
  for (blitz::Array<unsigned char, 3> const* image : {&first, &last})
  {
    _TPS_PIXHDR const header = DicomUtils::CreatePixHeader(*image, PixelStraight, 0, *data);
    EXPECT_EQ(64, header.pix_columns);
    EXPECT_EQ(32, header.pix_rows);
    EXPECT_EQ(16, header.pix_depth);
    EXPECT_EQ(200, header.histo_max);
    EXPECT_EQ(9, header.histo_min);
    // The header counts two bytes per pixel, 64 × 32 × 2 = 4096, although the source holds
    // unsigned chars.
    EXPECT_EQ(4096, header.user_image_bytes);
    EXPECT_EQ(1, header.histo_bins[1021]);
    // Bin 9 × 1022 / 200 = 45 holds every pixel except the single 200.
    EXPECT_EQ(64 * 32 - 1, header.histo_bins[9 * 1022 / 200]);
  }
}

// Codes beyond 16 bits throw boost numeric overflow instead of being cut, and the transpose code
// is checked before the rotation code.
TEST(DicomUtilsPixelHeaderTest, TurnCodesOutsideSixteenBitsAreRefused)
{
  auto const data = VoTest::DownloadData(VoTest::ScanHeader());
  blitz::Array<short, 2> const image = Filled(2, 2, 1);
  EXPECT_THROW(
      DicomUtils::CreatePixHeader(
          image, SliceOrientation(Rotation::Rotate0, Transpose::Code3, 0, 32768), 0, *data),
      boost::numeric::positive_overflow);
  EXPECT_THROW(
      DicomUtils::CreatePixHeader(
          image, SliceOrientation(Rotation::Rotate0, Transpose::Code3, 40000, -32769), 0, *data),
      boost::numeric::negative_overflow);  // the transpose code first
  EXPECT_THROW(
      DicomUtils::CreatePixHeader(
          image, SliceOrientation(Rotation::Rotate0, Transpose::Code3, -40000, 3), 0, *data),
      boost::numeric::negative_overflow);
  // The 16-bit limits themselves pass into the raw-header copy.
  _TPS_PIXHDR const edge = DicomUtils::CreatePixHeader(
      image, SliceOrientation(Rotation::Rotate0, Transpose::Code3, -32768, 32767), 0, *data);
  EXPECT_EQ(-32768, edge.user_raw_header.rdb_hdr_rotation);
  EXPECT_EQ(32767, edge.user_raw_header.rdb_hdr_transpose);
}

}  // namespace
