// The conversion steps 24.0 to 27.0 and the downward steps from 26.002. Each step walks its
// byte-move table; the channel-translation sections and the carried words follow in code.

#include "Legacy/PoolHeader/StepsFrom24.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Legacy/LegacyCttEntry.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"
#include "System/Exceptions/CommonExceptionBaseT.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

// Where a 24.0 header record keeps its four channel-translation entries, and where it keeps
// the two words that 25.001 and 25.002 carry beside their bytes.
constexpr std::size_t Rev24CttOffset = 1696;
constexpr std::size_t Rev24BlurEnableOffset = 3456;
constexpr std::size_t Rev24BlurOffset = 3460;

// Where 25.003 keeps the carried words: rdb_hdr_miro_blur_enable and rdb_hdr_miro_blur.
constexpr std::size_t BlurEnableOffset = 2392;
constexpr std::size_t BlurOffset = 2396;

void Apply(std::vector<Details::ByteMove> const& moves, PoolHeader& target,
           PoolHeader const& source)
{
  Details::ApplyMoves(moves, target.Data(), target.Size(), source.Data(), source.Size(),
                      target.Revision());
}

template <class Entry>
Entry* EntriesAt(unsigned char* bytes)
{
  return reinterpret_cast<Entry*>(bytes);
}

template <class Entry>
Entry const* EntriesAt(unsigned char const* bytes)
{
  return reinterpret_cast<Entry const*>(bytes);
}

// Current entries back to the 25.001 layout: each used slot's receiver and channel widened
// to 32 bits. The role bits and the volume weights have no place there; the upgrade makes
// them anew. A count above the slots there are is refused before anything is written.
void DowngradeCtt(Details::CTTEntry_Rev_25_001* target, CTTEntry const* source)
{
  for (int e = 0; e < CttEntryCount; ++e)
  {
    if (source[e].numChannels > CttSlotCount)
    {
      throw VoSystem::CommonExceptionBaseT<VoSystem::AssertExceptionInfo>(
          VO_CODE_LOCATION, "CTT to be upgraded has %d channels but the limit is %d",
          static_cast<int>(source[e].numChannels), static_cast<int>(CttSlotCount), false);
    }
  }
  for (int e = 0; e < CttEntryCount; ++e)
  {
    Details::CTTEntry_Rev_25_001& to = target[e];
    CTTEntry const& from = source[e];
    std::memcpy(&to, &from, offsetof(CTTEntry, channelTranslationMap));
    for (unsigned j = 0; j < from.numChannels; ++j)
    {
      to.channelTranslationMap[j].receiverID = from.channelTranslationMap[j].receiverID;
      to.channelTranslationMap[j].receiverChannel = from.channelTranslationMap[j].receiverChannel;
    }
    to.numChannels = from.numChannels;
  }
}

}  // namespace

namespace Details
{

namespace
{

// A revision's section-offset table at record bytes 4 to 55, in record order: the header
// size, then the offsets of the sections (rdb_hdr_ps eleventh, after rdb_hdr_image).
template <class Layout>
ByteMove OffsetTable()
{
  return SetInt32(
      4, {sizeof(Layout), offsetof(Layout, rdb_hdr_per_pass), offsetof(Layout, rdb_hdr_unlock_raw),
          offsetof(Layout, rdb_hdr_data_acq_tab), offsetof(Layout, rdb_hdr_nex_tab),
          offsetof(Layout, rdb_hdr_nex_abort_tab), offsetof(Layout, rdb_hdr_tool),
          offsetof(Layout, rdb_hdr_exam), offsetof(Layout, rdb_hdr_series),
          offsetof(Layout, rdb_hdr_image), offsetof(Layout, rdb_hdr_ps),
          offsetof(Layout, rdb_hdr_grad_data), offsetof(Layout, rdb_hdr_cttentry)});
}

// float32 1.0, the scale of a slice entry that had none.
constexpr std::int64_t One = 0x3F800000;

}  // namespace

std::vector<ByteMove> const& Moves_24_0_To_25_001()
{
  static std::vector<ByteMove> const moves = {
      Copy(0, 4096, 0),  // the header record
      SetRevision(),     // rdb_hdr_rdbm_rev
      // 25.001 keeps its offset table where 24.0 has it, the two new offsets further on.
      SetInt32(1468, {166172, 4096, 20480, 36864, 135168, 137220, 139272, 142820, 144780, 147340,
                      141320}),
      SetInt32(3436, {149788}),  // rdb_hdr_off_grad_data
      SetInt32(3456, {157276}),  // rdb_hdr_off_CTT_data
      Copy(4096, 153180, 4096),  // rdb_hdr_per_pass to rdb_hdr_grad_data
  };
  return moves;
}

std::vector<ByteMove> const& Moves_25_001_To_25_002()
{
  static std::vector<ByteMove> const moves = {
      SetRevision(),                            // rdb_hdr_rdbm_rev
      OffsetTable<Rev_25_002::_POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
      SetInt32(56, {0, 0, 0, 0, 0, 0}),         // rdb_hdr_off_spare1 to rdb_hdr_off_spare6
      Copy(80, 112, 4),                         // rdb_hdr_run_int to rdb_hdr_rc_zres
      Copy(192, 600, 128),                      // rdb_hdr_fermi_radius to rdb_hdr_ps_filler2
      Copy(792, 612, 856),                      // halfecho to rdb_hdr_miro_scale
      Copy(1404, 132, 1516),                    // rdb_hdr_new_wnd_level_flag to rdb_hdr_bw
      Copy(1536, 40, 1656),                     // rdb_hdr_feextra to rdb_hdr_kacq_uid
      Copy(1576, 796, 2640),                    // rdb_hdr_psc_ta to rdb_hdr_psmde_pixel_offset
      Copy(2372, 16, 3440),                     // rdb_hdr_hoecc to rdb_hdr_viewSharing3D
      Zero(2388, 1708),                         // left zero
      Copy(4096, 162076, 4096),                 // every other section, rdb_hdr_cttentry included
  };
  return moves;
}

std::vector<ByteMove> const& Moves_25_002_To_25_003()
{
  constexpr std::size_t ps = 141320;
  static std::vector<ByteMove> const moves = {
      Copy(0, 4096, 0),                        // the header record
      SetRevision(),                           // rdb_hdr_rdbm_rev
      OffsetTable<Rev_25_003::POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
      Copy(4096, 137224, 4096),                // rdb_hdr_per_pass to rdb_hdr_tool
      // rdb_hdr_ps: rec_std and rec_mean grow from 128 to 256 elements.
      Copy(ps + 0, 844, ps + 0),       // command to rec_std[127]
      Zero(ps + 844, 512),             // rec_std[128] to rec_std[255]
      Copy(ps + 1356, 512, ps + 844),  // rec_mean[0] to rec_mean[127]
      Zero(ps + 1868, 512),            // rec_mean[128] to rec_mean[255]
      Copy(ps + 2380, 96, ps + 1356),  // line_width to dummy_for_32bit_align
      Zero(ps + 2476, 48),             // left zero
      Copy(143844, 1960, 142820),      // rdb_hdr_exam
      Copy(145804, 2560, 144780),      // rdb_hdr_series
      Copy(148364, 2448, 147340),      // rdb_hdr_image
      Copy(150812, 7488, 149788),      // rdb_hdr_grad_data
      Copy(158300, 8896, 157276),      // rdb_hdr_cttentry
  };
  return moves;
}

std::vector<ByteMove> const& Moves_25_003_To_26_0()
{
  static std::vector<ByteMove> const moves = {
      SetRevision(),                          // rdb_hdr_rdbm_rev
      OffsetTable<Rev_26_0::_POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
      Zero(56, 24),                           // rdb_hdr_off_spare1 to rdb_hdr_off_spare6
      Copy(80, 2320, 80),                     // rdb_hdr_run_int to rdb_hdr_miro_blur
      Zero(2400, 1696),                       // left zero
      Copy(4096, 154204, 4096),               // rdb_hdr_per_pass to rdb_hdr_grad_data
  };
  return moves;
}

std::vector<ByteMove> const& Moves_26_0_To_26_001()
{
  constexpr std::size_t ps = 141320;
  static std::vector<ByteMove> const moves = {
      SetRevision(),                            // rdb_hdr_rdbm_rev
      OffsetTable<Rev_26_001::_POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
      Zero(56, 24),                             // rdb_hdr_off_spare1 to rdb_hdr_off_spare6
      Copy(80, 2404, 80),                       // rdb_hdr_run_int to rdb_hdr_calmode
      Zero(2484, 32),                           // rdb_hdr_cine_ctrl to rdb_hdr_cardt1map_ti
      Copy(2516, 24, 2484),                     // rdb_hdr_spindrelCtrl to rdb_hdr_npwfactor
      Zero(2540, 1556),                         // left zero
      Copy(4096, 137224, 4096),                 // rdb_hdr_per_pass to rdb_hdr_tool
      Copy(ps + 0, 2474, ps + 0),               // command to dd_mode
      Zero(ps + 2474, 714),        // dummy_for_32bit_align, delta_tg, delta_tg_num_slices, buffer
      Copy(144508, 1960, 143844),  // rdb_hdr_exam
      Copy(146468, 2560, 145804),  // rdb_hdr_series
      Copy(149028, 2448, 148364),  // rdb_hdr_image
      Copy(151476, 7488, 150812),  // rdb_hdr_grad_data
      Copy(158964, 5568, 158300),  // rdb_hdr_cttentry
  };
  return moves;
}

std::vector<ByteMove> const& Moves_26_001_To_26_002()
{
  constexpr std::size_t slices = 36864;
  constexpr std::size_t series = 195620, fromSeries = 146468;
  constexpr std::size_t image = 198180, fromImage = 149028;
  static std::vector<ByteMove> const moves = Joined({
      {
          Copy(0, 4096, 0),                         // the header record
          SetRevision(),                            // rdb_hdr_rdbm_rev
          OffsetTable<Rev_26_002::_POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
          Copy(4096, 32768, 4096),                  // rdb_hdr_per_pass, rdb_hdr_unlock_raw
      },
      // rdb_hdr_data_acq_tab: the slice entries grow from 48 to 72 bytes.
      Repeated(2048, 72, 48,
               {
                   Copy(slices + 0, 48, slices + 0),  // pass_number to coilConfigUID
                   // fov_freq_scale, fov_phase_scale, slthick_scale, then the three shifts
                   SetInt32(slices + 48, {One, One, One, 0, 0, 0}),
               }),
      {
          Copy(184320, 2052, 135168),  // rdb_hdr_nex_tab
          Copy(186372, 2052, 137220),  // rdb_hdr_nex_abort_tab
          Copy(188424, 2048, 139272),  // rdb_hdr_tool
          Copy(190472, 3188, 141320),  // rdb_hdr_ps
          Copy(193660, 1960, 144508),  // rdb_hdr_exam
          Copy(200628, 7488, 151476),  // rdb_hdr_grad_data
          Copy(208116, 5568, 158964),  // rdb_hdr_cttentry
          // rdb_hdr_series, re-arranged
          Copy(series + 0, 736, fromSeries + 0),              // double_padding to eMiro_enable
          WidenSigned(series + 736, 4, fromSeries + 842, 2),  // se_no
          SetInt32(series + 740, {0, 0}),  // defineFilter_noice_reduction, defineFilter_sharpen
          Zero(series + 748, 60),          // int_padding2
          Copy(series + 808, 34, fromSeries + 808),      // se_exno to echo1_level
          Copy(series + 842, 60, fromSeries + 844),      // se_typ to locMode
          Zero(series + 902, 58),                        // short_padding
          Copy(series + 960, 135, fromSeries + 960),     // se_verscre to end_ras
          Zero(series + 1095, 50),                       // left zero
          Copy(series + 1145, 1244, fromSeries + 1095),  // series_uid to dzPETMR
          Zero(series + 2389, 171),                      // se_padding
          // rdb_hdr_image, re-arranged
          Copy(image + 0, 1284, fromImage + 0),        // up to hoecc
          SetInt32(image + 1284, {0}),                 // between hoecc and user_bitmap2
          Copy(image + 1288, 24, fromImage + 1284),    // user_bitmap2 and the five after it
          SetInt32(image + 1312, {0}),                 // saveOriginalImage
          Zero(image + 1316, 52),                      // cardt1map_hb_pattern to int_padding2
          Copy(image + 1368, 1080, fromImage + 1368),  // imatrix_X to img_hdr_padding
      },
  });
  return moves;
}

std::vector<ByteMove> const& Moves_25_004_To_26_002()
{
  constexpr std::size_t ps = 190472;
  constexpr std::size_t series = 195620, fromSeries = 194956;
  constexpr std::size_t image = 198180, fromImage = 197516;
  static std::vector<ByteMove> const moves = {
      SetRevision(),                            // rdb_hdr_rdbm_rev
      OffsetTable<Rev_26_002::_POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
      Zero(56, 24),                             // rdb_hdr_off_spare1 to rdb_hdr_off_spare6
      Copy(80, 2324, 80),          // rdb_hdr_run_int to rdb_hdr_slice_info_tab_checksum
      Zero(2404, 1692),            // left zero
      Copy(4096, 186376, 4096),    // rdb_hdr_per_pass to rdb_hdr_tool, 72-byte slice entries
      Copy(ps + 0, 2474, ps + 0),  // command to dd_mode
      Zero(ps + 2474, 714),        // dummy_for_32bit_align, delta_tg, delta_tg_num_slices, buffer
      Copy(193660, 1960, 192996),  // rdb_hdr_exam
      Copy(200628, 7488, 199964),  // rdb_hdr_grad_data
      // rdb_hdr_series, re-arranged; miro_blur_enable to eMiro_enable are not taken from 25.004
      Copy(series + 0, 700, fromSeries + 0),              // double_padding to isMRAC
      Zero(series + 700, 36),                             // miro_blur_enable to eMiro_enable
      WidenSigned(series + 736, 4, fromSeries + 842, 2),  // se_no
      SetInt32(series + 740, {0, 0}),  // defineFilter_noice_reduction, defineFilter_sharpen
      Zero(series + 748, 60),          // int_padding2
      Copy(series + 808, 34, fromSeries + 808),      // se_exno to echo1_level
      Copy(series + 842, 60, fromSeries + 844),      // se_typ to locMode
      Zero(series + 902, 58),                        // short_padding
      Copy(series + 960, 135, fromSeries + 960),     // se_verscre to end_ras
      Zero(series + 1095, 50),                       // left zero
      Copy(series + 1145, 1244, fromSeries + 1095),  // series_uid to dzPETMR
      Zero(series + 2389, 171),                      // se_padding
      // rdb_hdr_image, re-arranged
      Copy(image + 0, 1284, fromImage + 0),        // up to hoecc
      SetInt32(image + 1284, {0}),                 // between hoecc and user_bitmap2
      Copy(image + 1288, 4, fromImage + 1284),     // user_bitmap2
      Zero(image + 1292, 76),                      // the five after it to int_padding2
      Copy(image + 1368, 1080, fromImage + 1368),  // imatrix_X to img_hdr_padding
  };
  return moves;
}

std::vector<ByteMove> const& Moves_26_002_To_27_000()
{
  constexpr std::size_t grad = 200628;
  static std::vector<ByteMove> const moves = {
      Copy(0, 4096, 0),                         // the header record, its spare words included
      SetRevision(),                            // rdb_hdr_rdbm_rev
      OffsetTable<Rev_27_000::_POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
      Copy(4096, 196532, 4096),                 // rdb_hdr_per_pass to rdb_hdr_image
      // rdb_hdr_grad_data: rdb_hdr_diffusion_grad_amp grows from 512 to 1024 rows.
      Copy(grad + 0, 6144, grad + 0),         // rows 0 to 511
      Zero(grad + 6144, 6144),                // rows 512 to 1023
      Copy(grad + 12288, 1344, grad + 6144),  // rdb_hdr_hoec_bases
      Copy(214260, 5568, 208116),             // rdb_hdr_cttentry
  };
  return moves;
}

std::vector<ByteMove> const& Moves_26_002_To_25_004()
{
  constexpr std::size_t ps = 190472;
  constexpr std::size_t series = 194956, fromSeries = 195620;
  constexpr std::size_t image = 197516, fromImage = 198180;
  static std::vector<ByteMove> const moves = {
      SetRevision(),                           // rdb_hdr_rdbm_rev
      OffsetTable<Rev_25_004::POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
      Copy(56, 2348, 56),  // the spare words, rdb_hdr_run_int to rdb_hdr_slice_info_tab_checksum
      Zero(2404, 1692),    // left zero
      Copy(4096, 186376, 4096),    // rdb_hdr_per_pass to rdb_hdr_tool, 72-byte slice entries
      Copy(ps + 0, 2474, ps + 0),  // command to dd_mode
      Zero(ps + 2474, 50),         // left zero
      Copy(192996, 1960, 193660),  // rdb_hdr_exam
      Copy(199964, 7488, 200628),  // rdb_hdr_grad_data
      // rdb_hdr_series and rdb_hdr_image go back to the arrangement that the step up from
      // 25.004 reads, so that a header taken down and up again keeps them.
      Copy(series + 0, 700, fromSeries + 0),         // double_padding to isMRAC
      Zero(series + 700, 108),                       // left zero
      Copy(series + 808, 34, fromSeries + 808),      // se_exno to echo1_level
      Copy(series + 842, 2, fromSeries + 736),       // se_no, its low 16 bits
      Copy(series + 844, 60, fromSeries + 842),      // se_typ to locMode
      Zero(series + 904, 56),                        // left zero
      Copy(series + 960, 135, fromSeries + 960),     // se_verscre to end_ras
      Copy(series + 1095, 1244, fromSeries + 1145),  // series_uid to dzPETMR
      Zero(series + 2339, 221),                      // left zero
      Copy(image + 0, 1284, fromImage + 0),          // up to hoecc
      Copy(image + 1284, 4, fromImage + 1288),       // user_bitmap2
      Zero(image + 1288, 80),                        // left zero
      Copy(image + 1368, 1080, fromImage + 1368),    // imatrix_X to img_hdr_padding
  };
  return moves;
}

std::vector<ByteMove> const& Moves_25_004_To_25_003()
{
  constexpr std::size_t slices = 36864;
  static std::vector<ByteMove> const moves = Joined({
      {
          SetRevision(),                           // rdb_hdr_rdbm_rev
          OffsetTable<Rev_25_003::POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
          Copy(56, 2344, 56),       // the spare words, rdb_hdr_run_int to rdb_hdr_miro_blur
          Zero(2400, 1696),         // left zero
          Copy(4096, 32768, 4096),  // rdb_hdr_per_pass, rdb_hdr_unlock_raw
      },
      // rdb_hdr_data_acq_tab: the slice entries shrink from 72 to 48 bytes.
      Repeated(2048, 48, 72, {Copy(slices + 0, 48, slices + 0)}),  // pass_number to coilConfigUID
      {
          Copy(135168, 2052, 184320),  // rdb_hdr_nex_tab
          Copy(137220, 2052, 186372),  // rdb_hdr_nex_abort_tab
          Copy(139272, 2048, 188424),  // rdb_hdr_tool
          Copy(141320, 2524, 190472),  // rdb_hdr_ps
          Copy(143844, 1960, 192996),  // rdb_hdr_exam
          Copy(145804, 2560, 194956),  // rdb_hdr_series
          Copy(148364, 2448, 197516),  // rdb_hdr_image
          Copy(150812, 7488, 199964),  // rdb_hdr_grad_data
          Copy(158300, 8896, 207452),  // rdb_hdr_cttentry
      },
  });
  return moves;
}

std::vector<ByteMove> const& Moves_25_003_To_25_002()
{
  constexpr std::size_t ps = 141320;
  static std::vector<ByteMove> const moves = {
      Copy(0, 4096, 0),  // the header record, the bytes 25.002 does not use included
      SetRevision(),     // rdb_hdr_rdbm_rev
      OffsetTable<Rev_25_002::_POOL_HEADER>(),  // rdb_hdr_off_data to rdb_hdr_off_CTT_data
      Copy(4096, 137224, 4096),                 // rdb_hdr_per_pass to rdb_hdr_tool
      // rdb_hdr_ps: rec_std and rec_mean shrink from 256 to 128 elements.
      Copy(ps + 0, 844, ps + 0),       // command to rec_std[127]
      Copy(ps + 844, 512, ps + 1356),  // rec_mean[0] to rec_mean[127]
      Copy(ps + 1356, 96, ps + 2380),  // line_width to dummy_for_32bit_align
      Zero(ps + 1452, 48),             // left zero
      Copy(142820, 1960, 143844),      // rdb_hdr_exam
      Copy(144780, 2560, 145804),      // rdb_hdr_series
      Copy(147340, 2448, 148364),      // rdb_hdr_image
      Copy(149788, 7488, 150812),      // rdb_hdr_grad_data
      Copy(157276, 8896, 158300),      // rdb_hdr_cttentry
  };
  return moves;
}

}  // namespace Details

bool Rev_25_001_Header::Upgrade(Rev_24_0_Header const& source)
{
  Apply(Details::Moves_24_0_To_25_001(), *this, source);
  carriedBlurEnable =
      static_cast<std::uint32_t>(Details::ReadInt32(source.Data(), Rev24BlurEnableOffset));
  carriedBlur = static_cast<std::uint32_t>(Details::ReadInt32(source.Data(), Rev24BlurOffset));
  UpgradeCtt(EntriesAt<Details::CTTEntry_Rev_25_001>(Header().rdb_hdr_cttentry),
             EntriesAt<Details::CTTEntry_Rev_24_0>(source.Header().rdb_hdr_rec + Rev24CttOffset));
  return true;
}

bool Rev_25_002_Header::Upgrade(Rev_25_001_Header const& source)
{
  Apply(Details::Moves_25_001_To_25_002(), *this, source);
  carriedBlurEnable = source.carriedBlurEnable;
  carriedBlur = source.carriedBlur;
  return true;
}

bool Rev_25_002_Header::Downgrade(Rev_25_003_Header const& source)
{
  // The carried words stay zero: the 25.003 record keeps its own copy of them.
  Apply(Details::Moves_25_003_To_25_002(), *this, source);
  return true;
}

bool Rev_25_003_Header::Upgrade(Rev_25_002_Header const& source)
{
  Apply(Details::Moves_25_002_To_25_003(), *this, source);
  Details::WriteInt32(Data(), BlurEnableOffset,
                      static_cast<std::int32_t>(source.carriedBlurEnable));
  Details::WriteInt32(Data(), BlurOffset, static_cast<std::int32_t>(source.carriedBlur));
  return true;
}

bool Rev_25_003_Header::Downgrade(Rev_25_004_Header const& source)
{
  Apply(Details::Moves_25_004_To_25_003(), *this, source);
  return true;
}

bool Rev_25_004_Header::Downgrade(Rev_26_002_Header const& source)
{
  Apply(Details::Moves_26_002_To_25_004(), *this, source);
  DowngradeCtt(EntriesAt<Details::CTTEntry_Rev_25_001>(Header().rdb_hdr_cttentry),
               EntriesAt<CTTEntry>(source.Header().rdb_hdr_cttentry));
  return true;
}

bool Rev_26_0_Header::Upgrade(Rev_25_003_Header const& source)
{
  Apply(Details::Moves_25_003_To_26_0(), *this, source);
  UpgradeCtt(EntriesAt<CTTEntry>(Header().rdb_hdr_cttentry),
             EntriesAt<Details::CTTEntry_Rev_25_001>(source.Header().rdb_hdr_cttentry));
  return true;
}

bool Rev_26_001_Header::Upgrade(Rev_26_0_Header const& source)
{
  Apply(Details::Moves_26_0_To_26_001(), *this, source);
  return true;
}

bool Rev_26_002_Header::Upgrade(Rev_26_001_Header const& source)
{
  Apply(Details::Moves_26_001_To_26_002(), *this, source);
  return true;
}

bool Rev_26_002_Header::Upgrade(Rev_25_004_Header const& source)
{
  Apply(Details::Moves_25_004_To_26_002(), *this, source);
  UpgradeCtt(EntriesAt<CTTEntry>(Header().rdb_hdr_cttentry),
             EntriesAt<Details::CTTEntry_Rev_25_001>(source.Header().rdb_hdr_cttentry));
  return true;
}

bool Rev_27_000_Header::Upgrade(Rev_26_002_Header const& source)
{
  Apply(Details::Moves_26_002_To_27_000(), *this, source);
  return true;
}

}  // namespace Legacy
}  // namespace VoRecon
