// The legacy pixel header of an image: size, window, histogram, copies of the prescan and
// raw-header records, and the identification text.

#include "Legacy/DicomUtils.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <boost/numeric/conversion/cast.hpp>

#include "Legacy/RvDownloadData.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

constexpr int PixelMagic = 0x494D4746;
constexpr int UserMagic = 0x55410000;
constexpr int PixelDepth = 16;
constexpr int PixelFormat = 1;
constexpr int PresetValue = 0x4000;
constexpr short PixelRevision = 2;
constexpr int HistogramRevision = 1;
constexpr int UserDirectoryLength = 44;
// The user block's directory: kind, offset (from record byte 2204) and length of each section.
constexpr int PrescanKind = 0x20000;
constexpr int RawHeaderKind = 0x10000;
constexpr int ImageSizeKind = 0x30000;
// The prescan section starts right after the 44-byte directory.
constexpr int PixelPrescanEntryOffset = 44;
constexpr int PixelRawHeaderEntryOffset = 3232;
constexpr int ImageSizeEntryOffset = 7328;
constexpr int ImageSizeEntryLength = 12;

short Maximum(blitz::Array<short, 2> const& image)
{
  // An empty array returns the smallest short, which makes CalculateHistogram return all-zero
  // bins.
  short maximum = std::numeric_limits<short>::min();
  // Blitz++'s iterators of an array without elements offset its null data pointer.
  if (image.numElements() > 0)
  {
    for (auto it = image.begin(); it != image.end(); ++it)
    {
      if (*it > maximum)
      {
        maximum = *it;
      }
    }
  }
  return maximum;
}

short Minimum(blitz::Array<short, 2> const& image)
{
  // An empty array returns the largest short.
  short minimum = std::numeric_limits<short>::max();
  // Blitz++'s iterators of an array without elements offset its null data pointer.
  if (image.numElements() > 0)
  {
    for (auto it = image.begin(); it != image.end(); ++it)
    {
      if (*it < minimum)
      {
        minimum = *it;
      }
    }
  }
  return minimum;
}

}  // namespace

blitz::Array<short, 1> DicomUtils::CalculateHistogram(blitz::Array<short, 2> const& image)
{
  int const bins = PixelHeaderLayout::HistogramBins;
  blitz::Array<short, 1> histogram(bins);
  // Bins start at zero, and an image whose maximum is zero or below keeps them that way.
  histogram = 0;
  int const maximum = Maximum(image);
  if (maximum <= 0)
  {
    return histogram;
  }
  // Blitz++'s iterators of an array without elements offset its null data pointer.
  if (image.numElements() > 0)
  {
    for (auto it = image.begin(); it != image.end(); ++it)
    {
      int const value = *it;
      // Values below 1 go to bin 0, and others scale linearly. Example: with maximum 1000, value
      // 500 lands in bin bins / 2.
      int bin = value < 1 ? 0 : value * bins / maximum;
      // Value equal to the maximum would compute bin == bins, one past the end, so it is put in
      // the last bin.
      if (value >= maximum)
      {
        bin = bins - 1;
      }
      // Counts are 16 bits wide and wrap.
      histogram(bin) = static_cast<short>(static_cast<std::uint16_t>(histogram(bin) + 1));
    }
  }
  return histogram;
}

_TPS_PIXHDR DicomUtils::CreatePixHeader(blitz::Array<short, 2> const& image,
                                        VoRecon::SliceOrientation const& orientation,
                                        int imageNumber, RvDownloadData const& data)
{
  std::string const prefix = "MR Recon " + std::to_string(data.ReadyPacket().req.dbkey.mg_no) +
                             "/" + std::to_string(data.ExamData().ex_no) + "/" +
                             std::to_string(data.SeriesData().se_no) + "/";

  // Value-initialised, so every field not set below is zero.
  _TPS_PIXHDR header{};
  header.pix_magic = PixelMagic;
  header.pix_length = sizeof(_TPS_PIXHDR);
  header.pix_depth = PixelDepth;
  header.pix_format_code = PixelFormat;
  header.pix_preset_value = PresetValue;
  header.pix_revision = PixelRevision;
  header.pix_id_offset = PixelHeaderLayout::IdOffset;
  header.pix_id_length = PixelHeaderLayout::IdLength;
  header.pix_tail_offset = PixelHeaderLayout::TailOffset;
  header.pix_tail_length = 0;
  header.pix_histo_offset = PixelHeaderLayout::HistogramOffset;
  header.pix_histo_length = PixelHeaderLayout::HistogramLength;
  header.pix_user_offset = PixelHeaderLayout::UserOffset;
  header.pix_user_length = PixelHeaderLayout::UserLength;
  header.histo_revision = HistogramRevision;
  header.histo_bin_count = PixelHeaderLayout::HistogramBins;
  header.user_magic = UserMagic;
  header.user_directory_length = UserDirectoryLength;
  header.user_entry1_kind = PrescanKind;
  header.user_entry1_offset = PixelPrescanEntryOffset;
  header.user_entry1_length = sizeof(_PRESCAN_HEADER);
  header.user_entry2_kind = RawHeaderKind;
  header.user_entry2_offset = PixelRawHeaderEntryOffset;
  header.user_entry2_length = sizeof(_RDB_HEADER_REC);
  header.user_entry3_kind = ImageSizeKind;
  header.user_entry3_offset = ImageSizeEntryOffset;
  header.user_entry3_length = ImageSizeEntryLength;

  blitz::Array<short, 1> const histogram = CalculateHistogram(image);
  // The raw-header copy is made before its transpose and rotation are overwritten below, and that
  // order must stay.
  std::memcpy(&header.user_raw_header, &data.RawHeader(), sizeof(_RDB_HEADER_REC));
  std::memcpy(&header.user_prescan, &data.PrescanHeader(), sizeof(_PRESCAN_HEADER));
  for (int bin = 0; bin < PixelHeaderLayout::HistogramBins; ++bin)
  {
    header.histo_bins[bin] = histogram(bin);
  }

  short const maximum = Maximum(image);
  short const minimum = Minimum(image);
  header.histo_max = maximum;
  header.histo_min = minimum;
  // Example: maximum 1001 and minimum 0 give window 1001 and level 500.
  header.pix_window = maximum - minimum;
  header.pix_level = boost::numeric_cast<int>((maximum + minimum) * 0.5);  // toward zero

  std::string const text = prefix + std::to_string(static_cast<long long>(imageNumber) + 1);
  std::memcpy(header.pix_id_text, text.c_str(), text.size() + 1);

  // numeric_cast throws if an orientation value falls outside short.
  header.user_raw_header.rdb_hdr_transpose = boost::numeric_cast<short>(orientation.RawTranspose());
  header.user_raw_header.rdb_hdr_rotation = boost::numeric_cast<short>(orientation.RawRotate());

  int const rows = image.extent(1);
  int const columns = image.extent(0);
  // Two bytes per 16-bit pixel, computed in 64 bits; numeric_cast throws if the total exceeds int.
  // Example: 256 by 256 gives 131072.
  header.user_image_bytes = boost::numeric_cast<int>(static_cast<std::int64_t>(rows) * columns * 2);
  header.pix_rows = rows;
  header.pix_columns = columns;
  return header;
}

_TPS_PIXHDR DicomUtils::CreatePixHeader(blitz::Array<unsigned char, 3> const& image,
                                        VoRecon::SliceOrientation const& orientation,
                                        int imageNumber, RvDownloadData const& data)
{
  // A first extent of 3 is read as components first. Example: extents (3, 512, 384) give 512
  // columns and 384 rows; only the first component is kept.
  bool const componentsFirst = image.extent(0) == 3;
  int const columns = componentsFirst ? image.extent(1) : image.extent(0);
  int const rows = componentsFirst ? image.extent(2) : image.extent(1);
  // Column-major, so extent(0) holds columns, as the short overload expects.
  blitz::Array<short, 2> first(columns, rows, blitz::ColumnMajorArray<2>());
  int const b0 = image.lbound(0);
  int const b1 = image.lbound(1);
  int const b2 = image.lbound(2);
  for (int j = 0; j < rows; ++j)
  {
    for (int i = 0; i < columns; ++i)
    {
      // Adding each lower bound lets arrays with non-zero bases be read from their first element.
      first(i, j) = componentsFirst ? image(b0, b1 + i, b2 + j) : image(b0 + i, b1 + j, b2);
    }
  }
  return CreatePixHeader(first, orientation, imageNumber, data);
}

}  // namespace Legacy
}  // namespace VoRecon
