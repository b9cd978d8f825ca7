// The prescan header `_PRESCAN_HEADER` of the raw header: prescan values, shims, receiver
// statistics per channel and per-slice transmit gains.
#pragma once

#include "System/Utilities/RecordFields.h"

// 3188 bytes.
#define VO_FIELDS_PRESCAN_HEADER(FIELD, UNMAPPED) \
  FIELD(0, command, int, )                        \
  FIELD(4, mps_r1, int, )                         \
  FIELD(8, mps_r2, int, )                         \
  FIELD(12, mps_tg, int, )                        \
  FIELD(16, mps_freq, unsigned int, )             \
  FIELD(20, aps_r1, int, )                        \
  FIELD(24, aps_r2, int, )                        \
  FIELD(28, aps_tg, int, )                        \
  FIELD(32, aps_freq, unsigned int, )             \
  FIELD(36, scalei, float, )                      \
  FIELD(40, scaleq, float, )                      \
  FIELD(44, snr_warning, int, )                   \
  FIELD(48, aps_or_mps, int, )                    \
  FIELD(52, mps_bitmap, int, )                    \
  FIELD(56, powerspec, signed char, [256])        \
  FIELD(312, filler1, int, )                      \
  FIELD(316, filler2, int, )                      \
  FIELD(320, xshim, short, )                      \
  FIELD(322, yshim, short, )                      \
  FIELD(324, zshim, short, )                      \
  FIELD(326, recon_enable, short, )               \
  FIELD(328, autoshim_status, int, )              \
  FIELD(332, rec_std, float, [256])               \
  FIELD(1356, rec_mean, float, [256])             \
  FIELD(2380, line_width, int, )                  \
  FIELD(2384, ws_flip, int, )                     \
  FIELD(2388, supp_lvl, int, )                    \
  FIELD(2392, psc_reuse, int, )                   \
  FIELD(2396, psc_reuse_string, char, [52])       \
  FIELD(2448, psc_ta, int, )                      \
  FIELD(2452, phase_correction_status, int, )     \
  FIELD(2456, broad_band_select, int, )           \
  FIELD(2460, dd_q_phase_delay_qd, float, )       \
  FIELD(2464, dd_q_phase_delay_from_qd, float, )  \
  FIELD(2468, dd_q_ta_offset_qd, short, )         \
  FIELD(2470, dd_q_ta_offset_from_qd, short, )    \
  FIELD(2472, dd_mode, short, )                   \
  FIELD(2474, dummy_for_32bit_align, short, )     \
  FIELD(2476, delta_tg, int, [128])               \
  FIELD(2988, delta_tg_num_slices, int, )         \
  FIELD(2992, buffer, char, [196])
// Each FIELD gives a byte offset, a name, a type and an optional array bound, and the offsets run
// back to back, so the list closes at the size given here: buffer at 2992 plus 196 bytes gives
// 3188, and rec_std at 332 plus 256 four-byte floats gives rec_mean's 1356. The conversion steps
// address these same offsets by number, so moving or resizing a field also means changing their
// byte-move tables. For example, the step to 26.001 copies command to dd_mode as 2474 bytes and
// zeroes the remaining 714, and 2474 + 714 = 3188.
VO_RECORD(_PRESCAN_HEADER, 3188, VO_FIELDS_PRESCAN_HEADER)

VO_RECORD_FIELD_MAP_DECLARATION(_PRESCAN_HEADER)
