// The conversion steps 14.3 to 24.0 and the downward steps into 24.0. Each step is its table
// of byte moves; what a table cannot say (the coil entries of the header record) is code after
// the table. Offsets count from the start of the header.

#include "Legacy/PoolHeader/StepsTo24.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "Legacy/CttEntryOldLayouts.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"
#include "System/Trace/Trace.h"

namespace VoRecon
{
namespace Legacy
{
namespace Details
{

namespace
{

// 14.3, 15.001 and 16.0 carry a 2048-entry pass table of two int32 words per entry; from
// 20.006 on an entry is one 64-bit address: the second old word, sign-extended.
std::size_t const PassEntries = 2048;

// The four coil entries of the 20.006 to 24.0 header record.
std::size_t const CoilEntriesInRecord = 1696;
std::size_t const CoilEntryCount = 4;
std::size_t const CoilCodes = 32;

// The first receiver range of the header record, `rdb_hdr_dab` element 0.
std::size_t const StartReceiverInRecord = 200;
std::size_t const StopReceiverInRecord = 202;

std::vector<ByteMove> PassTable(std::size_t target, std::size_t source)
{
  std::vector<ByteMove> moves;
  for (std::size_t k = 0; k < PassEntries; ++k)
  {
    moves.push_back(WidenSigned(target + 8 * k, 8, source + 4 + 8 * k, 4));
  }
  return moves;
}

// What the steps 20.006 to 20.007, 20.007 to 21.001 and 21.001 to 24.0 have in common: the
// header record with its coil entries and the sections before the prescan header, all at the
// same offsets; only the section-offset table is the target's own.
std::vector<ByteMove> CommonRows(std::initializer_list<std::int64_t> sectionOffsets)
{
  return {
      SetRevision(),
      Copy(4, 1464, 4),
      SetInt32(1468, sectionOffsets),
      Copy(1512, 2584, 1512),
      Copy(4096, 16384, 4096),
      Copy(20480, 16384, 20480),
      Copy(36864, 98304, 36864),
      Copy(135168, 2052, 135168),
      Copy(137220, 2052, 137220),
      Copy(139272, 2048, 139272),
  };
}

// Text copied as by strncpy: the bytes after the text stay zero.
void PutText(signed char* field, std::size_t width, std::string const& text)
{
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The coil entries of a header that had none: one coil of all channels of the first receiver
// range and, when it has two or more, the body coil; the entries after them are empty.
void BuildCoilEntries(unsigned char* record)
{
  std::int32_t const start = ReadInt16(record, StartReceiverInRecord);
  std::int32_t const stop = ReadInt16(record, StopReceiverInRecord);
  std::int32_t channels = stop + 1 - start;
  if (channels < 0)
  {
    VoSystem::Trace::Instance()->Buffer().Trace(
        VoSystem::TraceLevel::Critical, VO_CODE_LOCATION,
        "Receiver range %d to %d of the raw header gives %d channels; the coil entries are "
        "built for 0 channels",
        start, stop, channels);
    channels = 0;
  }

  CTTEntry_Rev_24_0* const entries =
      reinterpret_cast<CTTEntry_Rev_24_0*>(record + CoilEntriesInRecord);
  std::memset(static_cast<void*>(entries), 0, CoilEntryCount * sizeof(CTTEntry_Rev_24_0));

  CTTEntry_Rev_24_0& coil = entries[0];
  PutText(coil.logicalCoilName, sizeof(coil.logicalCoilName),
          std::to_string(channels) + " Channel Coil");
  PutText(coil.clinicalCoilName, sizeof(coil.clinicalCoilName), std::to_string(channels) + "CH");
  coil.configUID = 123456;
  std::size_t const codes = std::min<std::size_t>(channels, CoilCodes);
  for (std::size_t k = 0; k < codes; ++k)
  {
    coil.physicalChannels[k] = static_cast<short>(k + 1);
  }
  if (codes < CoilCodes)
  {
    coil.physicalChannels[codes] = -1;
  }

  std::size_t firstFree = 1;
  if (channels >= 2)
  {
    CTTEntry_Rev_24_0& body = entries[1];
    PutText(body.logicalCoilName, sizeof(body.logicalCoilName), "Body Coil");
    PutText(body.clinicalCoilName, sizeof(body.clinicalCoilName), "BODY");
    body.configUID = 54321;
    body.physicalChannels[0] = static_cast<short>(channels + 1);
    body.physicalChannels[1] = -1;
    firstFree = 2;
  }
  for (std::size_t i = firstFree; i < CoilEntryCount; ++i)
  {
    entries[i].physicalChannels[0] = -1;
  }
}

// The coil entries of a 25.001 or 25.002 coil section put back into a 24.0 header record:
// each receiver and channel becomes a channel number counted from 1, 16 per receiver. The
// code slots after the closing -1 are left as they are.
void DowngradeCoilEntries(unsigned char* record, unsigned char const* section)
{
  CTTEntry_Rev_24_0* const targets =
      reinterpret_cast<CTTEntry_Rev_24_0*>(record + CoilEntriesInRecord);
  CTTEntry_Rev_25_001 const* const sources = reinterpret_cast<CTTEntry_Rev_25_001 const*>(section);
  for (std::size_t i = 0; i < CoilEntryCount; ++i)
  {
    CTTEntry_Rev_24_0& target = targets[i];
    CTTEntry_Rev_25_001 const& source = sources[i];
    std::memcpy(static_cast<void*>(&target), &source,
                offsetof(CTTEntry_Rev_24_0, physicalChannels));
    std::uint32_t const channels = source.numChannels;
    std::size_t const codes = std::min<std::uint32_t>(channels, CoilCodes);
    for (std::size_t j = 0; j < codes; ++j)
    {
      CTMEntry_Rev_25_001 const& slot = source.channelTranslationMap[j];
      std::uint32_t const code = 16u * slot.receiverID + slot.receiverChannel + 1u;
      target.physicalChannels[j] = static_cast<short>(static_cast<std::uint16_t>(code));
    }
    if (codes < CoilCodes)
    {
      target.physicalChannels[codes] = -1;
    }
  }
}

std::size_t const CoilSection = offsetof(Rev_25_002::_POOL_HEADER, rdb_hdr_cttentry);
static_assert(CoilSection == offsetof(Rev_25_001::_POOL_HEADER, rdb_hdr_cttentry),
              "25.001 and 25.002 keep their coil entries at the same offset");

}  // namespace

std::vector<ByteMove> const& Moves_14_3_To_15_001()
{
  static std::vector<ByteMove> const moves = {
      SetRevision(),
      Copy(4, 1464, 4),
      SetInt32(1468, {145908, 2048, 18432, 34816, 133120, 135172, 137224, 140772, 141812, 143860,
                      139272}),
      Copy(1512, 536, 1512),
      Copy(2048, 16384, 2048),
      Copy(18432, 16384, 18432),
      Copy(34816, 98304, 34816),
      Copy(133120, 2052, 133120),
      Copy(135172, 2052, 135172),
      Copy(137224, 2048, 137224),
      Copy(139272, 1424, 139272),
      SetInt16(140696, {0}),  // prescan `phase_correction_status`
      Copy(140698, 74, 140698),
      Copy(140772, 1040, 140772),
      Copy(141812, 432, 141812),
      SetInt16(142244, {0}),  // series `ombra`
      Copy(142246, 1614, 142246),
      Copy(143860, 892, 143860),
      WidenSigned(144752, 4, 144898, 2),  // image `im_no`
      WidenSigned(144756, 4, 144904, 2),  // image `imgrx`
      Zero(144760, 120),
      Copy(144880, 18, 144880),
      Copy(144898, 4, 144900),
      Copy(144902, 44, 144906),
      SetInt16(144946, {0}),
      Copy(144948, 116, 144952),
      SetInt16(145064, {0}),  // image `slice_number_inGroup`
      Zero(145066, 66),
      Copy(145132, 566, 145132),
      Zero(145698, 210),
  };
  return moves;
}

std::vector<ByteMove> const& Moves_15_001_To_16_0()
{
  static std::vector<ByteMove> const moves = {
      SetRevision(),
      Copy(4, 1464, 4),
      SetInt32(1468, {145908, 2048, 18432, 34816, 133120, 135172, 137224, 140772, 141812, 143860,
                      139272}),
      Copy(1512, 536, 1512),
      Copy(2048, 16384, 2048),
      Copy(18432, 16384, 18432),
      Copy(34816, 98304, 34816),
      Copy(133120, 2052, 133120),
      Copy(135172, 2052, 135172),
      Copy(137224, 2048, 137224),
      Copy(139272, 1500, 139272),
      Copy(140772, 1040, 140772),
      Copy(141812, 2048, 141812),
      Zero(143860, 112),
      Copy(143972, 1142, 143924),
      SetInt16(145114, {0, 0}),  // image `label_duration` and the int16 after it
      Copy(145118, 628, 145070),
      Zero(145746, 162),
  };
  return moves;
}

std::vector<ByteMove> const& Moves_16_0_To_20_006()
{
  static std::vector<ByteMove> const moves = Joined({
      // The header record.
      {
          SetRevision(),
          Copy(4, 1320, 4),
          SetInt32(1324, {0}),  // `rdb_hdr_coilConfigUID`
          Copy(1328, 140, 1328),
          SetInt32(1468, {149788, 4096, 20480, 36864, 135168, 137220, 139272, 142820, 144780,
                          147340, 141320}),
          Copy(1512, 94, 1512),
          SetInt16(1606, {0}),  // `rdb_hdr_numCoilConfigs`
          Copy(1608, 52, 1608),
          WidenUnsigned(1660, 8, 116, 4),  // `rdb_hdr_raw_pass_size`
          WidenUnsigned(1668, 8, 120, 4),  // `rdb_hdr_sspsave`
          WidenUnsigned(1676, 8, 124, 4),  // `rdb_hdr_udasave`
          Copy(1684, 12, 1660),
          Computed(1696, 944),  // the coil entries, from the receiver range
          SetInt32(2640, {0}),  // `rdb_hdr_psc_ta`
          SetInt32(2644, {0}),  // `rdb_hdr_disk_acq_ctrl`
          Copy(2648, 8, 1672),
          SetInt32(2656, {0}),  // `rdb_hdr_broad_band_select`
          Copy(2660, 212, 1680),
          Zero(2872, 1224),
      },
      // The pass tables.
      PassTable(4096, 2048),
      PassTable(20480, 18432),
      // The other sections.
      {
          Copy(36864, 98304, 34816),
          Copy(135168, 2052, 133120),
          Copy(137220, 2052, 135172),
          Copy(139272, 2048, 137224),
          Copy(141320, 1424, 139272),
          SetInt32(142744, {0}),              // prescan `psc_ta`
          WidenSigned(142748, 4, 140696, 2),  // prescan `phase_correction_status`
          SetInt32(142752, {0}),              // prescan `broad_band_select`
          Copy(142756, 64, 140708),
          Copy(142820, 8, 140772),
          Zero(142828, 248),
          Copy(143076, 16, 140852),
          Zero(143092, 128),
          Copy(143220, 40, 140900),
          Zero(143260, 128),
          Copy(143388, 20, 140976),
          Zero(143408, 108),
          Copy(143516, 34, 141044),
          Zero(143550, 70),
          Copy(143620, 61, 141100),  // exam `hist`, first 61 bytes
          Zero(143681, 196),
          Copy(143877, 33, 141174),  // exam `refphy`, first 33 bytes
          Zero(143910, 32),
          Copy(143942, 33, 141207),  // exam `diagrad`, first 33 bytes
          Zero(143975, 97),
          Copy(144072, 124, 141244),
          Copy(144196, 344, 141406),
          Zero(144540, 240),
          Zero(144780, 256),
          Copy(145036, 88, 141868),
          Zero(145124, 128),
          Copy(145252, 28, 141992),
          Zero(145280, 132),
          Copy(145412, 44, 142052),
          Zero(145456, 132),
          Copy(145588, 86, 142160),
          Zero(145674, 66),
          Copy(145740, 1349, 142296),
          Zero(147089, 251),
          Copy(147340, 48, 143860),
          Zero(147388, 256),
          Copy(147644, 452, 143972),
          Zero(148096, 132),
          Copy(148228, 4, 144552),
          Copy(148232, 20, 144560),
          Zero(148252, 136),
          Copy(148388, 196, 144612),
          SetInt32(148584, {0}),  // image `temp_phases`
          SetInt32(148588, {0}),  // image `driver_freq`
          SetInt32(148592, {0}),  // image `driver_amp`
          SetInt32(148596, {0}),  // image `driverCyc_Trig`
          SetInt32(148600, {0}),  // image `MEG_dir`
          Zero(148604, 104),
          Copy(148708, 66, 144928),
          Copy(148774, 70, 144996),
          Copy(148844, 46, 145068),
          SetInt16(148890, {0}),  // image `specnuc`
          Copy(148892, 2, 145114),
          Zero(148894, 78),
          Copy(148972, 566, 145180),
          Zero(149538, 250),
      },
  });
  return moves;
}

std::vector<ByteMove> const& Moves_20_006_To_20_007()
{
  static std::vector<ByteMove> const moves = Joined({
      CommonRows(
          {149788, 4096, 20480, 36864, 135168, 137220, 139272, 142820, 144780, 147340, 141320}),
      {
          Copy(141320, 1500, 141320),
          Copy(142820, 1320, 142820),
          Text(144140, 17, 144140, 9),  // exam `ex_sysid`, 9 bytes to 17
          Copy(144157, 623, 144149),
          Copy(144780, 2560, 144780),
          Copy(147340, 2448, 147340),
      },
  });
  return moves;
}

std::vector<ByteMove> const& Moves_20_007_To_21_001()
{
  static std::vector<ByteMove> const moves = Joined({
      CommonRows(
          {150336, 4096, 20480, 36864, 135168, 137220, 139272, 143368, 145328, 147888, 141320}),
      {
          WidenUnsigned(141320, 8, 141336, 4),  // prescan `mps_freq`
          WidenUnsigned(141328, 8, 141352, 4),  // prescan `aps_freq`
          Zero(141336, 272),
          Copy(141608, 1024, 141652),
          Copy(142632, 8, 141356),
          Zero(142640, 96),
          Copy(142736, 36, 141320),
          Copy(142772, 12, 141364),
          Copy(142784, 8, 141632),
          Copy(142792, 4, 141648),
          Copy(142796, 16, 142676),
          Copy(142812, 12, 142744),
          Zero(142824, 96),
          Copy(142920, 8, 141640),
          Zero(142928, 80),
          Copy(143008, 256, 141376),
          Copy(143264, 52, 142692),
          Zero(143316, 52),
          Copy(143368, 1328, 142820),
          SetBytes(144696, 1, 0),  // the ninth byte of the 9-byte exam `ex_sysid`
          Copy(144697, 391, 144157),
          SetBytes(145088, 240, 0),
          Copy(145328, 2560, 144780),
          Copy(147888, 2448, 147340),
      },
  });
  return moves;
}

std::vector<ByteMove> const& Moves_21_001_To_24_0()
{
  static std::vector<ByteMove> const moves = Joined({
      CommonRows(
          {157276, 4096, 20480, 36864, 135168, 137220, 139272, 142820, 144780, 147340, 141320}),
      {
          Copy(141320, 16, 142736), Copy(141336, 4, 141320),  // prescan `mps_freq`, the low half
                                                              // of the uint64
          Copy(141340, 12, 142756), Copy(141352, 4, 141328),  // prescan `aps_freq`, the low half
                                                              // of the uint64
          Copy(141356, 8, 142632), Copy(141364, 12, 142772), Copy(141376, 256, 143008),
          Copy(141632, 8, 142784), Copy(141640, 8, 142920), Copy(141648, 4, 142792),
          Copy(141652, 1024, 141608), Copy(142676, 16, 142796), Copy(142692, 52, 143264),
          Copy(142744, 12, 142812), Zero(142756, 64), Copy(142820, 1320, 143368),
          Text(144140, 17, 144688, 9),  // exam `ex_sysid`, 9 bytes to 17
          Copy(144157, 623, 144697), Copy(144780, 2560, 145328), Copy(147340, 2448, 147888),
          Zero(149788, 7488),  // `rdb_hdr_grad_data`
      },
  });
  return moves;
}

std::vector<ByteMove> const& Moves_25_002_To_24_0()
{
  static std::vector<ByteMove> const moves = {
      SetRevision(),
      Copy(4, 112, 80),
      Zero(116, 12),
      Copy(128, 600, 192),
      Zero(728, 128),
      Copy(856, 612, 792),
      SetInt32(1468, {157276, 4096, 20480, 36864, 135168, 137220, 139272, 142820, 144780, 147340,
                      141320}),
      Zero(1512, 4),
      Copy(1516, 132, 1404),
      Zero(1648, 8),
      Copy(1656, 40, 1536),
      Computed(1696, 944),  // the coil entries, from the coil section at 157276
      Copy(2640, 796, 1576),
      SetInt32(3436, {0}),
      Copy(3440, 16, 2372),
      Zero(3456, 640),
      Copy(4096, 16384, 4096),
      Copy(20480, 16384, 20480),
      Copy(36864, 98304, 36864),
      Copy(135168, 2052, 135168),
      Copy(137220, 2052, 137220),
      Copy(139272, 2048, 139272),
      Copy(141320, 1500, 141320),
      Copy(142820, 1960, 142820),
      Copy(144780, 2560, 144780),
      Copy(147340, 2448, 147340),
      Copy(149788, 7488, 149788),
  };
  return moves;
}

std::vector<ByteMove> const& Moves_25_001_To_24_0()
{
  static std::vector<ByteMove> const moves = {
      Copy(0, 4096, 0),  // the record, already in the 24.0 arrangement
      SetRevision(),
      SetInt32(1468, {157276, 4096, 20480, 36864, 135168, 137220, 139272, 142820, 144780, 147340,
                      141320}),
      Computed(1696, 944),  // the coil entries, from the coil section at 157276
      Copy(4096, 153180, 4096),
  };
  return moves;
}

}  // namespace Details

bool Rev_15_0_Header::Upgrade(Rev_14_3_Header const& source)
{
  Details::ApplyMoves(Details::Moves_14_3_To_15_001(), Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_16_0_Header::Upgrade(Rev_15_0_Header const& source)
{
  Details::ApplyMoves(Details::Moves_15_001_To_16_0(), Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_20_006_Header::Upgrade(Rev_16_0_Header const& source)
{
  Details::ApplyMoves(Details::Moves_16_0_To_20_006(), Data(), Size(), source.Data(), source.Size(),
                      Revision());
  // The receiver range is read from the record just copied.
  Details::BuildCoilEntries(Data());
  return true;
}

bool Rev_20_007_Header::Upgrade(Rev_20_006_Header const& source)
{
  Details::ApplyMoves(Details::Moves_20_006_To_20_007(), Data(), Size(), source.Data(),
                      source.Size(), Revision());
  return true;
}

bool Rev_21_0_Header::Upgrade(Rev_20_007_Header const& source)
{
  Details::ApplyMoves(Details::Moves_20_007_To_21_001(), Data(), Size(), source.Data(),
                      source.Size(), Revision());
  return true;
}

bool Rev_24_0_Header::Upgrade(Rev_21_0_Header const& source)
{
  Details::ApplyMoves(Details::Moves_21_001_To_24_0(), Data(), Size(), source.Data(), source.Size(),
                      Revision());
  return true;
}

bool Rev_24_0_Header::Downgrade(Rev_25_002_Header const& source)
{
  Details::ApplyMoves(Details::Moves_25_002_To_24_0(), Data(), Size(), source.Data(), source.Size(),
                      Revision());
  Details::DowngradeCoilEntries(Data(), source.Data() + Details::CoilSection);
  return true;
}

bool Rev_24_0_Header::Downgrade(Rev_25_001_Header const& source)
{
  Details::ApplyMoves(Details::Moves_25_001_To_24_0(), Data(), Size(), source.Data(), source.Size(),
                      Revision());
  Details::DowngradeCoilEntries(Data(), source.Data() + Details::CoilSection);
  return true;
}

}  // namespace Legacy
}  // namespace VoRecon
