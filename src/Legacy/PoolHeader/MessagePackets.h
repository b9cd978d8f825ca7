// Scanner message packets: a 40-byte message header followed by a request record.
#pragma once

#include "System/Utilities/RecordFields.h"
#include "Legacy/LegacyCttEntry.h"

// A time stamp, 8 bytes.
#define VO_FIELDS_VOTIMESPEC(FIELD, UNMAPPED) \
  FIELD(0, tv_sec, int, )                     \
  FIELD(4, tv_nsec, int, )
// The record holds tv_sec at 0 and tv_nsec at 4, each an int, filling all 8 bytes. It is embedded
// by value in several records: the recon-ready request at offset 20, the APS start request at 224
// and 368, and the MPS start request at 12. Changing its size would shift every later offset in
// those records and break their stated totals. For example, run_no starts at 20 + 8 = 28.
VO_RECORD(__Votimespec, 8, VO_FIELDS_VOTIMESPEC)

// A database key, 16 bytes; bytes 10 to 11 are named by no field.
#define VO_FIELDS_DBKEY(FIELD, UNMAPPED) \
  FIELD(0, su_id, char, [4])             \
  FIELD(4, mg_no, short, )               \
  FIELD(6, ex_no, unsigned short, )      \
  FIELD(8, se_no, short, )               \
  UNMAPPED(10, unnamed_10, char, [2])    \
  FIELD(12, im_no, int, )
VO_RECORD(DbKey, 16, VO_FIELDS_DBKEY)

// The message header, 40 bytes.
#define VO_FIELDS_OP_HDR_TYPE(FIELD, UNMAPPED) \
  FIELD(0, rev, signed char, )                 \
  FIELD(1, endian, signed char, )              \
  FIELD(2, length, unsigned short, )           \
  FIELD(4, req_nmrid, char, [12])              \
  FIELD(16, resp_nmrid, char, [12])            \
  FIELD(28, opcode, unsigned short, )          \
  FIELD(30, packet_type, unsigned short, )     \
  FIELD(32, seq_num, unsigned short, )         \
  FIELD(34, pad, unsigned short, )             \
  FIELD(36, status, unsigned int, )
VO_RECORD(_OP_HDR_TYPE, 40, VO_FIELDS_OP_HDR_TYPE)

// The recon-ready request, 40 bytes.
#define VO_FIELDS_OP_RECN_READY_TYPE(FIELD, UNMAPPED) \
  FIELD(0, dbkey, DbKey, )                            \
  FIELD(16, seq_number, int, )                        \
  FIELD(20, time_stamp, __Votimespec, )               \
  FIELD(28, run_no, int, )                            \
  FIELD(32, prep_flag, int, )                         \
  FIELD(36, patient_checksum, unsigned int, )
VO_RECORD(_OP_RECN_READY_TYPE, 40, VO_FIELDS_OP_RECN_READY_TYPE)

// The recon-ready packet, 80 bytes.
#define VO_FIELDS_OP_RECN_READY_PACK_TYPE(FIELD, UNMAPPED) \
  FIELD(0, hdr, _OP_HDR_TYPE, )                            \
  FIELD(40, req, _OP_RECN_READY_TYPE, )
VO_RECORD(_OP_RECN_READY_PACK_TYPE, 80, VO_FIELDS_OP_RECN_READY_PACK_TYPE)

// 11344 bytes; bytes 0 to 7 and 11310 to 11311 are named by no field.
#define VO_FIELDS_OP_APS_START_TYPE(FIELD, UNMAPPED) \
  UNMAPPED(0, unnamed_0, char, [8])                  \
  FIELD(8, req_opcode, int, )                        \
  FIELD(12, pass_desc, int, )                        \
  FIELD(16, req_size, int, )                         \
  FIELD(20, start_ta, int, )                         \
  FIELD(24, start_rg, int, )                         \
  FIELD(28, start_cf, int, )                         \
  FIELD(32, cf_start_ta, int, )                      \
  FIELD(36, scan_nex, int, )                         \
  FIELD(40, acq_mode, int, )                         \
  FIELD(44, cf_mode, int, )                          \
  FIELD(48, tsp_cfac, int, )                         \
  FIELD(52, tsp_cfaf, int, )                         \
  FIELD(56, slquant, int, )                          \
  FIELD(60, xmtadd, int, [20])                       \
  FIELD(140, xaddmax, int, )                         \
  FIELD(144, max_r2_16mode, int, )                   \
  FIELD(148, max_r2_32mode, int, )                   \
  FIELD(152, ad_min_signal, int, )                   \
  FIELD(156, mr_min_signal, int, )                   \
  FIELD(160, cfh_threshold, int, )                   \
  FIELD(164, aps_peak_mode, int, )                   \
  FIELD(168, rcvn_edr_mode, int, )                   \
  FIELD(172, rcvn_std_r1_corr, int, )                \
  FIELD(176, bamtarget, int, )                       \
  FIELD(180, target, int, )                          \
  FIELD(184, min_signal, int, )                      \
  FIELD(188, max_signal, int, )                      \
  FIELD(192, breath_wait, int, )                     \
  FIELD(196, discard_points, int, )                  \
  FIELD(200, debug, int, )                           \
  FIELD(204, min_hi_points, int, )                   \
  FIELD(208, min_lo_points, int, )                   \
  FIELD(212, min_noise, int, )                       \
  FIELD(216, recv_strt, int, )                       \
  FIELD(220, recv_end, int, )                        \
  FIELD(224, timestamp, __Votimespec, )              \
  FIELD(232, control, int, [15])                     \
  FIELD(292, opnecho, int, )                         \
  FIELD(296, filter1, int, )                         \
  FIELD(300, filter2, int, )                         \
  FIELD(304, noadc, int, )                           \
  FIELD(308, nolr, int, )                            \
  FIELD(312, acq_tagwords, int, )                    \
  FIELD(316, cf_min_peak_threshold, int, )           \
  FIELD(320, suppress_pass, int, )                   \
  FIELD(324, shim_pass, int, )                       \
  FIELD(328, shim_step, int, )                       \
  FIELD(332, spec_pts, int, )                        \
  FIELD(336, spec_width, int, )                      \
  FIELD(340, exam_number, int, )                     \
  FIELD(344, seqNum, int, )                          \
  FIELD(348, series_number, int, )                   \
  FIELD(352, patient_checksum, unsigned int, )       \
  FIELD(356, as_pass, int, )                         \
  FIELD(360, plane_calc3, int, )                     \
  FIELD(364, def_plane, int, )                       \
  FIELD(368, time_stamp, __Votimespec, )             \
  FIELD(376, asxres, int, )                          \
  FIELD(380, asyres, int, )                          \
  FIELD(384, asbaseline, int, )                      \
  FIELD(388, asrhblank, int, )                       \
  FIELD(392, asptsize, int, )                        \
  FIELD(396, opfov, float, )                         \
  FIELD(400, transpose, int, [3])                    \
  FIELD(412, rotation, int, [3])                     \
  FIELD(424, cur_pos_x, int, )                       \
  FIELD(428, cur_pos_y, int, )                       \
  FIELD(432, cur_pos_z, int, )                       \
  FIELD(436, cur_ax_x, int, )                        \
  FIELD(440, cur_ax_y, int, )                        \
  FIELD(444, cur_ax_z, int, )                        \
  FIELD(448, cur_angle, int, )                       \
  FIELD(452, field_strength, int, )                  \
  FIELD(456, position, int, )                        \
  FIELD(460, ftg_rg, int, )                          \
  FIELD(464, fastrcv, int, )                         \
  FIELD(468, vox_shim, int, )                        \
  FIELD(472, boresize, int, )                        \
  FIELD(476, ftg_start_ta, int, )                    \
  FIELD(480, xtg_start_ta, int, )                    \
  FIELD(484, delta_TG, int, )                        \
  FIELD(488, fseps_iter, int, )                      \
  FIELD(492, fseps_mode, int, )                      \
  FIELD(496, fseps_b0only_last_iter, int, )          \
  FIELD(500, fseps_mc_flag, int, )                   \
  FIELD(504, fseps_slices, int, )                    \
  FIELD(508, fseps_xres, int, )                      \
  FIELD(512, fseps2_iter, int, )                     \
  FIELD(516, isZ2, int, )                            \
  FIELD(520, isZ2autoshim, int, )                    \
  FIELD(524, num_psc_vol, int, )                     \
  FIELD(528, num_psc_slab, int, )                    \
  FIELD(532, num_psc_rcvn_slab, int, )               \
  FIELD(536, cur_pos_vol2x, int, )                   \
  FIELD(540, cur_pos_vol2y, int, )                   \
  FIELD(544, cur_pos_vol2z, int, )                   \
  FIELD(548, cur_ax_vol2x, int, )                    \
  FIELD(552, cur_ax_vol2y, int, )                    \
  FIELD(556, cur_ax_vol2z, int, )                    \
  FIELD(560, ir_flag, int, )                         \
  FIELD(564, escfh_slices, int, )                    \
  FIELD(568, coil_weight, float, [4][256])           \
  FIELD(4664, fseps_rcvr, int, )                     \
  FIELD(4668, runReceiverNoise, int, )               \
  FIELD(4672, max_rg, int, )                         \
  FIELD(4676, psc_prep, int, )                       \
  FIELD(4680, cfh_raise_threshold, int, )            \
  FIELD(4684, indicate_single_peak, int, )           \
  FIELD(4688, as_std_above_mean, float, )            \
  FIELD(4692, as_max_2_floor, float, )               \
  FIELD(4696, as_hard_floor, float, )                \
  FIELD(4700, as_mask_ratio, float, )                \
  FIELD(4704, fseps2_zffactor, float, )              \
  FIELD(4708, receiverNoiseStdDev, float, [256])     \
  FIELD(5732, cttEntry, CTTEntry, [4])               \
  FIELD(11300, dd_xmit, short, )                     \
  FIELD(11302, dd_q_ta_offset, short, )              \
  FIELD(11304, default_tg, short, )                  \
  FIELD(11306, aps_tg_limit, short, )                \
  FIELD(11308, runRG, short, )                       \
  UNMAPPED(11310, unnamed_11310, char, [2])          \
  FIELD(11312, r1, int, )                            \
  FIELD(11316, r2, int, )                            \
  FIELD(11320, fseps_pc_flag, int, )                 \
  FIELD(11324, fseps_pc_necho, int, )                \
  FIELD(11328, fseps_r1, int, )                      \
  FIELD(11332, cfh_underflow_detect_mode, int, )     \
  FIELD(11336, scanRBW, float, )                     \
  FIELD(11340, rcvnRBW, float, )
VO_RECORD(OP_APS_START_TYPE, 11344, VO_FIELDS_OP_APS_START_TYPE)

// 11384 bytes.
#define VO_FIELDS_OP_APS_START_PACK_TYPE(FIELD, UNMAPPED) \
  FIELD(0, hdr, _OP_HDR_TYPE, )                           \
  FIELD(40, req, OP_APS_START_TYPE, )
VO_RECORD(_OP_APS_START_PACK_TYPE, 11384, VO_FIELDS_OP_APS_START_PACK_TYPE)

// 10852 bytes.
#define VO_FIELDS_OP_MPS_START_TYPE(FIELD, UNMAPPED) \
  FIELD(0, req_opcode, int, )                        \
  FIELD(4, pass_desc, int, )                         \
  FIELD(8, req_size, int, )                          \
  FIELD(12, timestamp, __Votimespec, )               \
  FIELD(20, nframes, int, )                          \
  FIELD(24, leftfr1, int, )                          \
  FIELD(28, leftfr2, int, )                          \
  FIELD(32, leftpg, int, )                           \
  FIELD(36, leftpt, int, )                           \
  FIELD(40, rtfr1, int, )                            \
  FIELD(44, rtfr2, int, )                            \
  FIELD(48, rtpg, int, )                             \
  FIELD(52, rtpt, int, )                             \
  FIELD(56, rcvn_edr_mode, int, )                    \
  FIELD(60, rcvn_std_r1_corr, int, )                 \
  FIELD(64, nexda, int, )                            \
  FIELD(68, mode, int, )                             \
  FIELD(72, power_on, int, )                         \
  FIELD(76, recv_strt, int, )                        \
  FIELD(80, recv_end, int, )                         \
  FIELD(84, recv_plot, int, )                        \
  FIELD(88, opnecho, int, )                          \
  FIELD(92, filter1, int, )                          \
  FIELD(96, filter2, int, )                          \
  FIELD(100, noadc, int, )                           \
  FIELD(104, acq_tagwords, int, )                    \
  FIELD(108, fastrcv, int, )                         \
  FIELD(112, passthrough, int, )                     \
  FIELD(116, num_psc_vol, int, )                     \
  FIELD(120, num_psc_slab, int, )                    \
  FIELD(124, num_psc_rcvn_slab, int, )               \
  FIELD(128, runReceiverNoise, int, )                \
  FIELD(132, coil_weight, float, [4][256])           \
  FIELD(4228, receiverNoiseStdDev, float, [256])     \
  FIELD(5252, cttEntry, CTTEntry, [4])               \
  FIELD(10820, psd_ep, char, [16])                   \
  FIELD(10836, exam_number, int, )                   \
  FIELD(10840, series_number, int, )                 \
  FIELD(10844, scanRBW, float, )                     \
  FIELD(10848, rcvnRBW, float, )
VO_RECORD(OP_MPS_START_TYPE, 10852, VO_FIELDS_OP_MPS_START_TYPE)

// 10892 bytes.
#define VO_FIELDS_OP_MPS_START_PACK_TYPE(FIELD, UNMAPPED) \
  FIELD(0, hdr, _OP_HDR_TYPE, )                           \
  FIELD(40, req, OP_MPS_START_TYPE, )
VO_RECORD(_OP_MPS_START_PACK_TYPE, 10892, VO_FIELDS_OP_MPS_START_PACK_TYPE)

// 100 bytes.
#define VO_FIELDS_OP_APS_ASHIM_DONE_TYPE(FIELD, UNMAPPED) \
  FIELD(0, ermes, unsigned int, )                         \
  FIELD(4, window, int, )                                 \
  FIELD(8, level, int, )                                  \
  FIELD(12, panel, int, )                                 \
  FIELD(16, recall_roi, int, )                            \
  FIELD(20, ashim_status, int, [3])                       \
  FIELD(32, x, float, [3])                                \
  FIELD(44, y, float, [3])                                \
  FIELD(56, x2, float, [3])                               \
  FIELD(68, y2, float, [3])                               \
  FIELD(80, points_used, float, [3])                      \
  FIELD(92, vme_addr, unsigned short, [3])                \
  FIELD(98, filler, unsigned short, )
VO_RECORD(OP_APS_ASHIM_DONE_TYPE, 100, VO_FIELDS_OP_APS_ASHIM_DONE_TYPE)

// 140 bytes.
#define VO_FIELDS_OP_APS_ASHIM_DONE_PACK_TYPE(FIELD, UNMAPPED) \
  FIELD(0, hdr, _OP_HDR_TYPE, )                                \
  FIELD(40, req, OP_APS_ASHIM_DONE_TYPE, )
VO_RECORD(_OP_APS_ASHIM_DONE_PACK_TYPE, 140, VO_FIELDS_OP_APS_ASHIM_DONE_PACK_TYPE)

// 15568 bytes; bytes 0 to 7 are named by no field.
#define VO_FIELDS_OP_APS_DONE_TYPE(FIELD, UNMAPPED) \
  UNMAPPED(0, unnamed_0, char, [8])                 \
  FIELD(8, final_ta, int, [3])                      \
  FIELD(20, final_r1, int, [3])                     \
  FIELD(32, final_r2, int, [3])                     \
  FIELD(44, final_cf, int, [3])                     \
  FIELD(56, snr_advise, int, )                      \
  FIELD(60, water, int, [3])                        \
  FIELD(72, lipid, int, [3])                        \
  FIELD(84, maximum, int, [3])                      \
  FIELD(96, signalmax, int, )                       \
  FIELD(100, gx_shim, int, )                        \
  FIELD(104, gy_shim, int, )                        \
  FIELD(108, gz_shim, int, )                        \
  FIELD(112, line_width, int, )                     \
  FIELD(116, ws_flip, int, )                        \
  FIELD(120, supp_lvl, int, )                       \
  FIELD(124, spectro_flag, int, )                   \
  FIELD(128, window, int, )                         \
  FIELD(132, level, int, )                          \
  FIELD(136, panel, int, )                          \
  FIELD(140, recall_roi, int, )                     \
  FIELD(144, cfh_centered_on_left_peak, int, )      \
  FIELD(148, cfh_single_peak, int, )                \
  FIELD(152, x, float, [3])                         \
  FIELD(164, y, float, [3])                         \
  FIELD(176, x2, float, [3])                        \
  FIELD(188, y2, float, [3])                        \
  FIELD(200, rcv_cal, float, [256][13])             \
  FIELD(13512, noise_mean, float, [256])            \
  FIELD(14536, noise_std, float, [256])             \
  FIELD(15560, vme_addr, unsigned short, [3])       \
  FIELD(15566, filler, unsigned short, )
VO_RECORD(OP_APS_DONE_TYPE, 15568, VO_FIELDS_OP_APS_DONE_TYPE)

// 15608 bytes.
#define VO_FIELDS_OP_APS_DONE_PACK_TYPE(FIELD, UNMAPPED) \
  FIELD(0, hdr, _OP_HDR_TYPE, )                          \
  FIELD(40, req, OP_APS_DONE_TYPE, )
VO_RECORD(_OP_APS_DONE_PACK_TYPE, 15608, VO_FIELDS_OP_APS_DONE_PACK_TYPE)

VO_RECORD_FIELD_MAP_DECLARATION(__Votimespec)
VO_RECORD_FIELD_MAP_DECLARATION(DbKey)
VO_RECORD_FIELD_MAP_DECLARATION(_OP_HDR_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(_OP_RECN_READY_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(_OP_RECN_READY_PACK_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(OP_APS_START_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(_OP_APS_START_PACK_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(OP_MPS_START_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(_OP_MPS_START_PACK_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(OP_APS_ASHIM_DONE_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(_OP_APS_ASHIM_DONE_PACK_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(OP_APS_DONE_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(_OP_APS_DONE_PACK_TYPE)
