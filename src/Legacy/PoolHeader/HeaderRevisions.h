// The header revisions older than the current layout, each bound to its own layout record.
// A layout record is only its sections, as byte arrays at their offsets: the conversion
// steps address the bytes by offset; field by field only the current layout is read.
#pragma once

#include <cstdint>

#include "Legacy/PoolHeader/PoolHeader.h"
#include "System/Utilities/RecordFields.h"

namespace VoRecon
{
namespace Legacy
{
namespace Details
{

// Revision 14.3, 145908 bytes.
namespace Rev_14_3
{
// Eleven sections are laid end to end, each offset being the previous offset plus the previous
// length: rdb_hdr_per_pass sits at 0 + 2048 = 2048 and rdb_hdr_nex_tab at 34816 + 98304 = 133120.
// The two nex tables are 2052 bytes, so every offset from rdb_hdr_nex_abort_tab on is off the 2048
// grid. Resizing a section here moves all later offsets and the total.
#define VO_FIELDS_REV_14_3(FIELD, UNMAPPED)                   \
  FIELD(0, rdb_hdr_rec, unsigned char, [2048])                \
  FIELD(2048, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(18432, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(34816, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(133120, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(135172, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(137224, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(139272, rdb_hdr_ps, unsigned char, [1500])            \
  FIELD(140772, rdb_hdr_exam, unsigned char, [1040])          \
  FIELD(141812, rdb_hdr_series, unsigned char, [2048])        \
  FIELD(143860, rdb_hdr_image, unsigned char, [2048])
// The total, 145908, is rdb_hdr_image's offset 143860 plus its 2048 bytes; 15.001 and 16.0 use
// this size and these offsets unchanged.
VO_RECORD(POOL_HEADER, 145908, VO_FIELDS_REV_14_3)
}  // namespace Rev_14_3

// Revision 15.001, 145908 bytes.
namespace Rev_15_0
{
// Identical section for section to 14.3: same offsets, same lengths, same total.
#define VO_FIELDS_REV_15_0(FIELD, UNMAPPED)                   \
  FIELD(0, rdb_hdr_rec, unsigned char, [2048])                \
  FIELD(2048, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(18432, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(34816, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(133120, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(135172, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(137224, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(139272, rdb_hdr_ps, unsigned char, [1500])            \
  FIELD(140772, rdb_hdr_exam, unsigned char, [1040])          \
  FIELD(141812, rdb_hdr_series, unsigned char, [2048])        \
  FIELD(143860, rdb_hdr_image, unsigned char, [2048])
VO_RECORD(POOL_HEADER, 145908, VO_FIELDS_REV_15_0)
}  // namespace Rev_15_0

// Revision 16.0, 145908 bytes.
namespace Rev_16_0
{
// Again the 14.3 layout, so 14.3, 15.001 and 16.0 records differ in no offset.
#define VO_FIELDS_REV_16_0(FIELD, UNMAPPED)                   \
  FIELD(0, rdb_hdr_rec, unsigned char, [2048])                \
  FIELD(2048, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(18432, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(34816, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(133120, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(135172, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(137224, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(139272, rdb_hdr_ps, unsigned char, [1500])            \
  FIELD(140772, rdb_hdr_exam, unsigned char, [1040])          \
  FIELD(141812, rdb_hdr_series, unsigned char, [2048])        \
  FIELD(143860, rdb_hdr_image, unsigned char, [2048])
VO_RECORD(POOL_HEADER, 145908, VO_FIELDS_REV_16_0)
}  // namespace Rev_16_0

// Revision 20.006, 149788 bytes.
namespace Rev_20_006
{
// Against 16.0, rdb_hdr_rec doubles to 4096, pushing every later section 2048 bytes up; for
// example, rdb_hdr_ps moves from 139272 to 141320. rdb_hdr_exam grows from 1040 to 1960,
// rdb_hdr_series from 2048 to 2560 and rdb_hdr_image from 2048 to 2448. The offsets from
// rdb_hdr_series on therefore also absorb those growths: 142820 + 1960 = 144780.
#define VO_FIELDS_REV_20_006(FIELD, UNMAPPED)                 \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(135168, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(137220, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(139272, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(141320, rdb_hdr_ps, unsigned char, [1500])            \
  FIELD(142820, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(144780, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(147340, rdb_hdr_image, unsigned char, [2448])
// The total is 149788 = 147340 + 2448.
VO_RECORD(_POOL_HEADER, 149788, VO_FIELDS_REV_20_006)
}  // namespace Rev_20_006

// Revision 20.007, 149788 bytes.
namespace Rev_20_007
{
// The same offsets and lengths as 20.006, under the record name POOL_HEADER instead of
// _POOL_HEADER.
#define VO_FIELDS_REV_20_007(FIELD, UNMAPPED)                 \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(135168, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(137220, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(139272, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(141320, rdb_hdr_ps, unsigned char, [1500])            \
  FIELD(142820, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(144780, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(147340, rdb_hdr_image, unsigned char, [2448])
VO_RECORD(POOL_HEADER, 149788, VO_FIELDS_REV_20_007)
}  // namespace Rev_20_007

// Revision 21.001, 150336 bytes.
namespace Rev_21_0
{
// Only rdb_hdr_ps changes against 20.007, from 1500 to 2048 bytes. As a result rdb_hdr_exam,
// rdb_hdr_series and rdb_hdr_image each sit 548 bytes later (exam moves from 142820 to 143368),
// and the total grows by 548 to 150336.
#define VO_FIELDS_REV_21_0(FIELD, UNMAPPED)                   \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(135168, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(137220, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(139272, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(141320, rdb_hdr_ps, unsigned char, [2048])            \
  FIELD(143368, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(145328, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(147888, rdb_hdr_image, unsigned char, [2448])
VO_RECORD(_POOL_HEADER, 150336, VO_FIELDS_REV_21_0)
}  // namespace Rev_21_0

// Revision 24.0, 157276 bytes.
namespace Rev_24_0
{
// rdb_hdr_ps is back to 1500 bytes, so the first eleven sections have exactly the 20.006 and
// 20.007 offsets, not 21.001's. rdb_hdr_grad_data, 7488 bytes, is appended at 149788, the former
// end of the record.
#define VO_FIELDS_REV_24_0(FIELD, UNMAPPED)                   \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(135168, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(137220, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(139272, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(141320, rdb_hdr_ps, unsigned char, [1500])            \
  FIELD(142820, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(144780, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(147340, rdb_hdr_image, unsigned char, [2448])         \
  FIELD(149788, rdb_hdr_grad_data, unsigned char, [7488])
// The total is 157276 = 149788 + 7488.
VO_RECORD(_POOL_HEADER, 157276, VO_FIELDS_REV_24_0)
}  // namespace Rev_24_0

// Revision 25.001, 166172 bytes.
namespace Rev_25_001
{
// The 24.0 layout plus rdb_hdr_cttentry, 8896 bytes, appended at 157276; 157276 + 8896 = 166172.
#define VO_FIELDS_REV_25_001(FIELD, UNMAPPED)                 \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(135168, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(137220, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(139272, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(141320, rdb_hdr_ps, unsigned char, [1500])            \
  FIELD(142820, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(144780, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(147340, rdb_hdr_image, unsigned char, [2448])         \
  FIELD(149788, rdb_hdr_grad_data, unsigned char, [7488])     \
  FIELD(157276, rdb_hdr_cttentry, unsigned char, [8896])
VO_RECORD(_POOL_HEADER, 166172, VO_FIELDS_REV_25_001)
}  // namespace Rev_25_001

// Revision 25.002, 166172 bytes.
namespace Rev_25_002
{
// Byte for byte the 25.001 layout.
#define VO_FIELDS_REV_25_002(FIELD, UNMAPPED)                 \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(135168, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(137220, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(139272, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(141320, rdb_hdr_ps, unsigned char, [1500])            \
  FIELD(142820, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(144780, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(147340, rdb_hdr_image, unsigned char, [2448])         \
  FIELD(149788, rdb_hdr_grad_data, unsigned char, [7488])     \
  FIELD(157276, rdb_hdr_cttentry, unsigned char, [8896])
VO_RECORD(_POOL_HEADER, 166172, VO_FIELDS_REV_25_002)
}  // namespace Rev_25_002

// Revision 25.003, 167196 bytes.
namespace Rev_25_003
{
// rdb_hdr_ps grows from 1500 to 2524 against 25.002, shifting every later section up by 1024 and
// the total to 167196. For example, rdb_hdr_exam moves from 142820 to 143844 and rdb_hdr_cttentry
// from 157276 to 158300.
#define VO_FIELDS_REV_25_003(FIELD, UNMAPPED)                 \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(135168, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(137220, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(139272, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(141320, rdb_hdr_ps, unsigned char, [2524])            \
  FIELD(143844, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(145804, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(148364, rdb_hdr_image, unsigned char, [2448])         \
  FIELD(150812, rdb_hdr_grad_data, unsigned char, [7488])     \
  FIELD(158300, rdb_hdr_cttentry, unsigned char, [8896])
VO_RECORD(POOL_HEADER, 167196, VO_FIELDS_REV_25_003)
}  // namespace Rev_25_003

// Revision 25.004, 216348 bytes.
namespace Rev_25_004
{
// rdb_hdr_data_acq_tab grows from 98304 to 147456 against 25.003, so every section after it moves
// up 49152 bytes; rdb_hdr_nex_tab goes from 135168 to 184320. The total is 167196 + 49152 =
// 216348, and all other lengths are those of 25.003.
#define VO_FIELDS_REV_25_004(FIELD, UNMAPPED)                 \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [147456]) \
  FIELD(184320, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(186372, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(188424, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(190472, rdb_hdr_ps, unsigned char, [2524])            \
  FIELD(192996, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(194956, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(197516, rdb_hdr_image, unsigned char, [2448])         \
  FIELD(199964, rdb_hdr_grad_data, unsigned char, [7488])     \
  FIELD(207452, rdb_hdr_cttentry, unsigned char, [8896])
VO_RECORD(POOL_HEADER, 216348, VO_FIELDS_REV_25_004)
}  // namespace Rev_25_004

// Revision 26.0, 163868 bytes.
namespace Rev_26_0
{
// Starting from 25.003, only rdb_hdr_cttentry shrinks, from 8896 to 5568. All offsets stay, and
// the total falls by 3328 to 163868, which is smaller than both 25.003 and 25.004.
#define VO_FIELDS_REV_26_0(FIELD, UNMAPPED)                   \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(135168, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(137220, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(139272, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(141320, rdb_hdr_ps, unsigned char, [2524])            \
  FIELD(143844, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(145804, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(148364, rdb_hdr_image, unsigned char, [2448])         \
  FIELD(150812, rdb_hdr_grad_data, unsigned char, [7488])     \
  FIELD(158300, rdb_hdr_cttentry, unsigned char, [5568])
VO_RECORD(_POOL_HEADER, 163868, VO_FIELDS_REV_26_0)
}  // namespace Rev_26_0

// Revision 26.001, 164532 bytes.
namespace Rev_26_001
{
// rdb_hdr_ps grows from 2524 to 3188 against 26.0. The 664 extra bytes shift rdb_hdr_exam to
// 144508 and everything after it, giving a total of 164532.
#define VO_FIELDS_REV_26_001(FIELD, UNMAPPED)                 \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [98304])  \
  FIELD(135168, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(137220, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(139272, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(141320, rdb_hdr_ps, unsigned char, [3188])            \
  FIELD(144508, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(146468, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(149028, rdb_hdr_image, unsigned char, [2448])         \
  FIELD(151476, rdb_hdr_grad_data, unsigned char, [7488])     \
  FIELD(158964, rdb_hdr_cttentry, unsigned char, [5568])
VO_RECORD(_POOL_HEADER, 164532, VO_FIELDS_REV_26_001)
}  // namespace Rev_26_001

// Revision 26.002, 213684 bytes.
namespace Rev_26_002
{
// This is 26.001 with rdb_hdr_data_acq_tab enlarged to 147456, the size 25.004 has. Later sections
// move up 49152 (rdb_hdr_nex_tab to 184320), and the total is 164532 + 49152 = 213684. Against
// 25.004, the only differences are rdb_hdr_ps, 664 bytes longer, and rdb_hdr_cttentry, 3328 bytes
// shorter.
#define VO_FIELDS_REV_26_002(FIELD, UNMAPPED)                 \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [147456]) \
  FIELD(184320, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(186372, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(188424, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(190472, rdb_hdr_ps, unsigned char, [3188])            \
  FIELD(193660, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(195620, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(198180, rdb_hdr_image, unsigned char, [2448])         \
  FIELD(200628, rdb_hdr_grad_data, unsigned char, [7488])     \
  FIELD(208116, rdb_hdr_cttentry, unsigned char, [5568])
VO_RECORD(_POOL_HEADER, 213684, VO_FIELDS_REV_26_002)
}  // namespace Rev_26_002

// Revision 27.0, 219828 bytes.
namespace Rev_27_000
{
// rdb_hdr_grad_data grows from 7488 to 13632 against 26.002. Only rdb_hdr_cttentry moves, from
// 208116 to 214260, and the total is 213684 + 6144 = 219828.
#define VO_FIELDS_REV_27_000(FIELD, UNMAPPED)                 \
  FIELD(0, rdb_hdr_rec, unsigned char, [4096])                \
  FIELD(4096, rdb_hdr_per_pass, unsigned char, [16384])       \
  FIELD(20480, rdb_hdr_unlock_raw, unsigned char, [16384])    \
  FIELD(36864, rdb_hdr_data_acq_tab, unsigned char, [147456]) \
  FIELD(184320, rdb_hdr_nex_tab, unsigned char, [2052])       \
  FIELD(186372, rdb_hdr_nex_abort_tab, unsigned char, [2052]) \
  FIELD(188424, rdb_hdr_tool, unsigned char, [2048])          \
  FIELD(190472, rdb_hdr_ps, unsigned char, [3188])            \
  FIELD(193660, rdb_hdr_exam, unsigned char, [1960])          \
  FIELD(195620, rdb_hdr_series, unsigned char, [2560])        \
  FIELD(198180, rdb_hdr_image, unsigned char, [2448])         \
  FIELD(200628, rdb_hdr_grad_data, unsigned char, [13632])    \
  FIELD(214260, rdb_hdr_cttentry, unsigned char, [5568])
VO_RECORD(_POOL_HEADER, 219828, VO_FIELDS_REV_27_000)
}  // namespace Rev_27_000

}  // namespace Details

// These forward declarations let a class name a revision declared after it as a conversion source.
// For example, Rev_24_0_Header::Downgrade takes Rev_25_002_Header and Rev_25_001_Header, and
// Rev_25_004_Header::Downgrade takes Rev_26_002_Header.
class Rev_14_3_Header;
class Rev_15_0_Header;
class Rev_16_0_Header;
class Rev_20_006_Header;
class Rev_20_007_Header;
class Rev_21_0_Header;
class Rev_24_0_Header;
class Rev_25_001_Header;
class Rev_25_002_Header;
class Rev_25_003_Header;
class Rev_25_004_Header;
class Rev_26_0_Header;
class Rev_26_001_Header;
class Rev_26_002_Header;
class Rev_27_000_Header;

// Revision 14.3 (bits 0x4164CCCD).
class Rev_14_3_Header : public PoolHeaderT<Details::Rev_14_3::POOL_HEADER>
{
public:
  // The start of the conversion chain: 14.3 declares no Upgrade or Downgrade, only its
  // constructor.
  Rev_14_3_Header();
};

// Revision 15.001 (bits 0x41700419).
class Rev_15_0_Header : public PoolHeaderT<Details::Rev_15_0::POOL_HEADER>
{
public:
  Rev_15_0_Header();
  // Converts from 14.3 into this object; the source is taken by const reference and is not
  // modified. Both layouts have every section at the same offset and length, so no section has to
  // move between them.
  bool Upgrade(Rev_14_3_Header const& source);
};

// Revision 16.0 (bits 0x41800000).
class Rev_16_0_Header : public PoolHeaderT<Details::Rev_16_0::POOL_HEADER>
{
public:
  Rev_16_0_Header();
  // Converts from 15.001, whose layout matches 16.0 exactly.
  bool Upgrade(Rev_15_0_Header const& source);
};

// Revision 20.006 (bits 0x41A00C4A).
class Rev_20_006_Header : public PoolHeaderT<Details::Rev_20_006::_POOL_HEADER>
{
public:
  Rev_20_006_Header();
  // Converts from 16.0. Here rdb_hdr_rec grows from 2048 to 4096, later sections sit 2048 bytes
  // further on, and rdb_hdr_exam, rdb_hdr_series and rdb_hdr_image each grow. No single block copy
  // at one offset therefore maps the whole record.
  bool Upgrade(Rev_16_0_Header const& source);
};

// Revision 20.007 (bits 0x41A00E56).
class Rev_20_007_Header : public PoolHeaderT<Details::Rev_20_007::POOL_HEADER>
{
public:
  Rev_20_007_Header();
  // Converts from 20.006, which has the same offsets and lengths.
  bool Upgrade(Rev_20_006_Header const& source);
};

// Revision 21.001 (bits 0x41A8020C).
class Rev_21_0_Header : public PoolHeaderT<Details::Rev_21_0::_POOL_HEADER>
{
public:
  Rev_21_0_Header();
  // Converts from 20.007; only rdb_hdr_ps lengthens, by 548 bytes, which moves the last three
  // sections.
  bool Upgrade(Rev_20_007_Header const& source);
};

// Revision 24.0 (bits 0x41C00000).
class Rev_24_0_Header : public PoolHeaderT<Details::Rev_24_0::_POOL_HEADER>
{
public:
  Rev_24_0_Header();
  // Converts from 21.001. rdb_hdr_ps shrinks from 2048 to 1500, pulling rdb_hdr_exam,
  // rdb_hdr_series and rdb_hdr_image 548 bytes back, and rdb_hdr_grad_data has no 21.001
  // counterpart.
  bool Upgrade(Rev_21_0_Header const& source);
  // The first twelve sections of 25.002 and 25.001 match 24.0 in offset and length. Only their
  // trailing rdb_hdr_cttentry, 8896 bytes at 157276, has no place in 24.0.
  bool Downgrade(Rev_25_002_Header const& source);
  // The 25.001 counterpart of the overload above; the two source layouts are identical.
  bool Downgrade(Rev_25_001_Header const& source);
};

// Revision 25.001 (bits 0x41C8020C).
class Rev_25_001_Header : public PoolHeaderT<Details::Rev_25_001::_POOL_HEADER>
{
public:
  // Also zeroes carriedBlurEnable and carriedBlur.
  Rev_25_001_Header();
  // Converts from 24.0, whose twelve sections keep their offsets here; 25.001 adds the 8896-byte
  // rdb_hdr_cttentry after them.
  bool Upgrade(Rev_24_0_Header const& source);

  // Two words of a 24.0 header record that 25.001 and 25.002 have no place for; the step
  // to 25.003 writes them back into the record.
  std::uint32_t carriedBlurEnable;
  std::uint32_t carriedBlur;
};

// Revision 25.002 (bits 0x41C80419).
class Rev_25_002_Header : public PoolHeaderT<Details::Rev_25_002::_POOL_HEADER>
{
public:
  Rev_25_002_Header();
  // Converts from 25.001, an identical layout. Both classes have the carried words, so those can
  // pass along this step.
  bool Upgrade(Rev_25_001_Header const& source);
  // Converts from 25.003, whose rdb_hdr_ps is 1024 bytes longer (2524 against 1500). Every later
  // section lies 1024 bytes further on in the source than here.
  bool Downgrade(Rev_25_003_Header const& source);

  // Two words of a 24.0 header record that 25.001 and 25.002 have no place for; the step
  // to 25.003 writes them back into the record.
  std::uint32_t carriedBlurEnable;
  std::uint32_t carriedBlur;
};

// Revision 25.003 (bits 0x41C80625).
class Rev_25_003_Header : public PoolHeaderT<Details::Rev_25_003::POOL_HEADER>
{
public:
  Rev_25_003_Header();
  // Converts from 25.002; this is the step the carried-word comments on 25.001 and 25.002 point
  // to. rdb_hdr_ps grows by 1024 here.
  bool Upgrade(Rev_25_002_Header const& source);
  // Converts from 25.004, whose rdb_hdr_data_acq_tab is 49152 bytes longer. Sections from
  // rdb_hdr_nex_tab on sit 49152 bytes further in the source.
  bool Downgrade(Rev_25_004_Header const& source);
};

// Revision 25.004 (bits 0x41C80831).
class Rev_25_004_Header : public PoolHeaderT<Details::Rev_25_004::POOL_HEADER>
{
public:
  Rev_25_004_Header();
  // 25.004 declares no Upgrade, so among the declared conversions it is entered only from 26.002.
  // That source has the same rdb_hdr_data_acq_tab size but a 664-byte longer rdb_hdr_ps and a
  // 3328-byte shorter rdb_hdr_cttentry.
  bool Downgrade(Rev_26_002_Header const& source);
};

// Revision 26.0 (bits 0x41D00000).
class Rev_26_0_Header : public PoolHeaderT<Details::Rev_26_0::_POOL_HEADER>
{
public:
  Rev_26_0_Header();
  // Converts from 25.003, which has the same offsets throughout; only rdb_hdr_cttentry is cut from
  // 8896 to 5568 bytes.
  bool Upgrade(Rev_25_003_Header const& source);
};

// Revision 26.001 (bits 0x41D0020C).
class Rev_26_001_Header : public PoolHeaderT<Details::Rev_26_001::_POOL_HEADER>
{
public:
  Rev_26_001_Header();
  // Converts from 26.0; rdb_hdr_ps grows by 664 bytes and every later section follows.
  bool Upgrade(Rev_26_0_Header const& source);
};

// Revision 26.002 (bits 0x41D00419).
class Rev_26_002_Header : public PoolHeaderT<Details::Rev_26_002::_POOL_HEADER>
{
public:
  Rev_26_002_Header();
  // There are two ways into 26.002, and the source type selects the overload. From 26.001,
  // rdb_hdr_data_acq_tab grows by 49152. From 25.004, rdb_hdr_data_acq_tab is already 147456,
  // while rdb_hdr_ps grows by 664 and rdb_hdr_cttentry shrinks by 3328.
  bool Upgrade(Rev_26_001_Header const& source);
  bool Upgrade(Rev_25_004_Header const& source);
};

// Revision 27.0 (bits 0x41D80000).
class Rev_27_000_Header : public PoolHeaderT<Details::Rev_27_000::_POOL_HEADER>
{
public:
  Rev_27_000_Header();
  // Converts from 26.002, the last declared step. Only the rdb_hdr_grad_data length (+6144) and
  // the rdb_hdr_cttentry offset change.
  bool Upgrade(Rev_26_002_Header const& source);
};

}  // namespace Legacy
}  // namespace VoRecon
