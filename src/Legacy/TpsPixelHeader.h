// The legacy image pixel header `_TPS_PIXHDR`: an image's size and display window, a
// 1022-bin histogram of its pixels, byte copies of the scan's prescan and raw-header
// records, and an identification text, in one 10272-byte record.
#pragma once

#include "Legacy/PoolHeader/HeaderRecord.h"
#include "Legacy/PoolHeader/PrescanHeader.h"
#include "System/Utilities/RecordFields.h"

// Bytes named unset_* are written by no builder (they stay zero). The user block's directory
// counts its section offsets from record byte 2204, twelve bytes into the block, so the
// sections lie at 2204 + 44, 2204 + 3232 and 2204 + 7328.
#define VO_FIELDS_TPS_PIXHDR(FIELD, UNMAPPED)     \
  FIELD(0, pix_magic, int, )                      \
  FIELD(4, pix_length, int, )                     \
  FIELD(8, pix_rows, int, )                       \
  FIELD(12, pix_columns, int, )                   \
  FIELD(16, pix_depth, int, )                     \
  FIELD(20, pix_format_code, int, )               \
  FIELD(24, pix_window, int, )                    \
  FIELD(28, pix_level, int, )                     \
  UNMAPPED(32, unset_32, char, [4])               \
  FIELD(36, pix_preset_value, int, )              \
  UNMAPPED(40, unset_40, char, [12])              \
  FIELD(52, pix_revision, short, )                \
  UNMAPPED(54, unset_54, char, [2])               \
  FIELD(56, pix_id_offset, int, )                 \
  FIELD(60, pix_id_length, int, )                 \
  UNMAPPED(64, unset_64, char, [8])               \
  FIELD(72, pix_tail_offset, int, )               \
  FIELD(76, pix_tail_length, int, )               \
  FIELD(80, pix_histo_offset, int, )              \
  FIELD(84, pix_histo_length, int, )              \
  UNMAPPED(88, unset_88, char, [28])              \
  FIELD(116, pix_user_offset, int, )              \
  FIELD(120, pix_user_length, int, )              \
  FIELD(124, histo_revision, int, )               \
  UNMAPPED(128, unset_128, char, [6])             \
  FIELD(134, histo_min, short, )                  \
  FIELD(136, histo_max, short, )                  \
  UNMAPPED(138, unset_138, char, [4])             \
  FIELD(142, histo_bin_count, short, )            \
  FIELD(144, histo_bins, short, [1022])           \
  UNMAPPED(2188, unset_2188, char, [4])           \
  FIELD(2192, user_magic, int, )                  \
  FIELD(2196, user_directory_length, int, )       \
  FIELD(2200, user_entry1_kind, int, )            \
  FIELD(2204, user_entry1_offset, int, )          \
  FIELD(2208, user_entry1_length, int, )          \
  FIELD(2212, user_entry2_kind, int, )            \
  FIELD(2216, user_entry2_offset, int, )          \
  FIELD(2220, user_entry2_length, int, )          \
  FIELD(2224, user_entry3_kind, int, )            \
  FIELD(2228, user_entry3_offset, int, )          \
  FIELD(2232, user_entry3_length, int, )          \
  UNMAPPED(2236, unset_2236, char, [12])          \
  FIELD(2248, user_prescan, _PRESCAN_HEADER, )    \
  FIELD(5436, user_raw_header, _RDB_HEADER_REC, ) \
  UNMAPPED(9532, unset_9532, char, [4])           \
  FIELD(9536, user_image_bytes, int, )            \
  UNMAPPED(9540, unset_9540, char, [132])         \
  UNMAPPED(9672, pix_tail, char, [512])           \
  FIELD(10184, pix_id_text, char, [80])           \
  UNMAPPED(10264, unset_10264, char, [8])
VO_RECORD(_TPS_PIXHDR, 10272, VO_FIELDS_TPS_PIXHDR)

namespace VoRecon
{
namespace Legacy
{

// Where the blocks of the pixel header lie, from the record's first byte.
struct PixelHeaderLayout
{
  static constexpr int HistogramOffset = 124;
  static constexpr int HistogramLength = 2068;
  static constexpr int UserOffset = 2192;
  static constexpr int UserLength = 7480;
  static constexpr int TailOffset = 9672;
  static constexpr int IdOffset = 10184;
  static constexpr int IdLength = 80;
  static constexpr int HistogramBins = 1022;
};

}  // namespace Legacy
}  // namespace VoRecon
