// The series record `_SERIESDATATYPE` of the raw header: series number, description,
// protocol, UIDs and scanner-table values.
#pragma once

#include "System/Utilities/RecordFields.h"

// 2560 bytes, packed; bytes 1095 to 1144 are named by no field.
#define VO_FIELDS_SERIESDATATYPE(FIELD, UNMAPPED)     \
  FIELD(0, double_padding, double, [32])              \
  FIELD(256, se_pds_a, float, )                       \
  FIELD(260, se_pds_c, float, )                       \
  FIELD(264, se_pds_u, float, )                       \
  FIELD(268, lmhor, float, )                          \
  FIELD(272, start_loc, float, )                      \
  FIELD(276, end_loc, float, )                        \
  FIELD(280, echo1_alpha, float, )                    \
  FIELD(284, echo1_beta, float, )                     \
  FIELD(288, echo2_alpha, float, )                    \
  FIELD(292, echo2_beta, float, )                     \
  FIELD(296, echo3_alpha, float, )                    \
  FIELD(300, echo3_beta, float, )                     \
  FIELD(304, echo4_alpha, float, )                    \
  FIELD(308, echo4_beta, float, )                     \
  FIELD(312, echo5_alpha, float, )                    \
  FIELD(316, echo5_beta, float, )                     \
  FIELD(320, echo6_alpha, float, )                    \
  FIELD(324, echo6_beta, float, )                     \
  FIELD(328, echo7_alpha, float, )                    \
  FIELD(332, echo7_beta, float, )                     \
  FIELD(336, echo8_alpha, float, )                    \
  FIELD(340, echo8_beta, float, )                     \
  FIELD(344, landmark, float, )                       \
  FIELD(348, tablePosition, float, )                  \
  FIELD(352, miro_lambda, float, )                    \
  FIELD(356, miro_tuning_factor_surface, float, )     \
  FIELD(360, miro_tuning_factor_body, float, )        \
  FIELD(364, miro_derived_cal_fraction, float, )      \
  FIELD(368, miro_derived_cal_reapodization, float, ) \
  FIELD(372, miro_blur, float, )                      \
  FIELD(376, miro_mix_lambda, float, )                \
  FIELD(380, miro_mix_tuning_factor_surface, float, ) \
  FIELD(384, miro_mix_tuning_factor_body, float, )    \
  FIELD(388, miro_mix_blur, float, )                  \
  FIELD(392, miro_mix_alpha, float, )                 \
  FIELD(396, miro_mix_exp_wt, float, )                \
  FIELD(400, topOfHead, float, )                      \
  FIELD(404, zLoc, float, )                           \
  FIELD(408, float_padding, float, [16])              \
  FIELD(472, se_complete, int, )                      \
  FIELD(476, se_numarch, int, )                       \
  FIELD(480, se_imagect, int, )                       \
  FIELD(484, se_numimages, int, )                     \
  FIELD(488, se_delta_cnt, int, )                     \
  FIELD(492, se_numunimg, int, )                      \
  FIELD(496, se_toarchcnt, int, )                     \
  FIELD(500, topOfHeadValid, int, )                   \
  FIELD(504, int_padding1, int, [32])                 \
  FIELD(632, se_datetime, int, )                      \
  FIELD(636, se_actual_dt, int, )                     \
  FIELD(640, position, int, )                         \
  FIELD(644, entry, int, )                            \
  FIELD(648, se_lndmrkcnt, int, )                     \
  FIELD(652, se_lastmod, int, )                       \
  FIELD(656, ExpType, int, )                          \
  FIELD(660, TrRest, int, )                           \
  FIELD(664, TrActive, int, )                         \
  FIELD(668, DumAcq, int, )                           \
  FIELD(672, ExptTimePts, int, )                      \
  FIELD(676, cal_pass_set_vector, int, )              \
  FIELD(680, cal_nex_vector, int, )                   \
  FIELD(684, cal_weight_vector, int, )                \
  FIELD(688, miro_filtering_mode, int, )              \
  FIELD(692, isoVectorZ, int, )                       \
  FIELD(696, isMRAC, int, )                           \
  FIELD(700, miro_blur_enable, int, )                 \
  FIELD(704, miro_mix_blur_enable, int, )             \
  FIELD(708, miro_mix_otsu_class_qty, int, )          \
  FIELD(712, miro_mix_erode_dist, int, )              \
  FIELD(716, miro_mix_dilate_dist, int, )             \
  FIELD(720, miro_mix_aniso_blur, int, )              \
  FIELD(724, miro_mix_aniso_erode_dist, int, )        \
  FIELD(728, miro_mix_aniso_dilate_dist, int, )       \
  FIELD(732, eMiro_enable, int, )                     \
  FIELD(736, se_no, int, )                            \
  FIELD(740, defineFilter_noice_reduction, int, )     \
  FIELD(744, defineFilter_sharpen, int, )             \
  FIELD(748, int_padding2, int, [15])                 \
  FIELD(808, se_exno, unsigned short, )               \
  FIELD(810, echo1_window, unsigned short, )          \
  FIELD(812, echo2_window, unsigned short, )          \
  FIELD(814, echo3_window, unsigned short, )          \
  FIELD(816, echo4_window, unsigned short, )          \
  FIELD(818, echo5_window, unsigned short, )          \
  FIELD(820, echo6_window, unsigned short, )          \
  FIELD(822, echo7_window, unsigned short, )          \
  FIELD(824, echo8_window, unsigned short, )          \
  FIELD(826, echo8_level, short, )                    \
  FIELD(828, echo7_level, short, )                    \
  FIELD(830, echo6_level, short, )                    \
  FIELD(832, echo5_level, short, )                    \
  FIELD(834, echo4_level, short, )                    \
  FIELD(836, echo3_level, short, )                    \
  FIELD(838, echo2_level, short, )                    \
  FIELD(840, echo1_level, short, )                    \
  FIELD(842, se_typ, short, )                         \
  FIELD(844, se_source, short, )                      \
  FIELD(846, se_plane, short, )                       \
  FIELD(848, scan_type, short, )                      \
  FIELD(850, se_uniq, short, )                        \
  FIELD(852, se_contrast, short, )                    \
  FIELD(854, se_pseq, short, )                        \
  FIELD(856, se_sortorder, short, )                   \
  FIELD(858, se_nacq, short, )                        \
  FIELD(860, xbasest, short, )                        \
  FIELD(862, xbaseend, short, )                       \
  FIELD(864, xenhst, short, )                         \
  FIELD(866, xenhend, short, )                        \
  FIELD(868, table_entry, short, )                    \
  FIELD(870, SwingAngle, short, )                     \
  FIELD(872, LateralOffset, short, )                  \
  FIELD(874, GradientCoil, short, )                   \
  FIELD(876, se_subtype, short, )                     \
  FIELD(878, BWRT, short, )                           \
  FIELD(880, paraxcal_serno, short, )                 \
  FIELD(882, paraxcal_scnno, short, )                 \
  FIELD(884, content_qualifn, short, )                \
  FIELD(886, mirocal_serno, short, )                  \
  FIELD(888, mirocal_scnno, short, )                  \
  FIELD(890, ombra, short, )                          \
  FIELD(892, verify_corners, short, )                 \
  FIELD(894, parax_cal_type, short, )                 \
  FIELD(896, miro_compatible, short, )                \
  FIELD(898, mirocal_type, short, )                   \
  FIELD(900, locMode, short, )                        \
  FIELD(902, short_padding, short, [29])              \
  FIELD(960, se_verscre, char, [2])                   \
  FIELD(962, se_verscur, char, [2])                   \
  FIELD(964, se_suid, char, [4])                      \
  FIELD(968, se_alloc_key, char, [13])                \
  FIELD(981, se_diskid, char, )                       \
  FIELD(982, se_desc, char, [65])                     \
  FIELD(1047, pr_sysid, char, [9])                    \
  FIELD(1056, pansysid, char, [9])                    \
  FIELD(1065, anref, char, [3])                       \
  FIELD(1068, prtcl, char, [25])                      \
  FIELD(1093, start_ras, char, )                      \
  FIELD(1094, end_ras, char, )                        \
  UNMAPPED(1095, unnamed_1095, unsigned char, [50])   \
  FIELD(1145, series_uid, char, [32])                 \
  FIELD(1177, landmark_uid, char, [32])               \
  FIELD(1209, equipmnt_uid, char, [32])               \
  FIELD(1241, refsopcuids, char, [32])                \
  FIELD(1273, refsopiuids, char, [32])                \
  FIELD(1305, schacitval, char, [16])                 \
  FIELD(1321, schacitdesc, char, [16])                \
  FIELD(1337, schacitmea, char, [64])                 \
  FIELD(1401, schprocstdesc, char, [65])              \
  FIELD(1466, schprocstid, char, [16])                \
  FIELD(1482, reqprocstid, char, [16])                \
  FIELD(1498, perprocstid, char, [16])                \
  FIELD(1514, perprocstdesc, char, [65])              \
  FIELD(1579, reqprocstid2, char, [16])               \
  FIELD(1595, reqprocstid3, char, [16])               \
  FIELD(1611, schprocstid2, char, [16])               \
  FIELD(1627, schprocstid3, char, [16])               \
  FIELD(1643, refImgUID, char, [4][32])               \
  FIELD(1771, PdgmStr, char, [64])                    \
  FIELD(1835, PdgmDesc, char, [256])                  \
  FIELD(2091, PdgmUID, char, [64])                    \
  FIELD(2155, ApplName, char, [16])                   \
  FIELD(2171, ApplVer, char, [16])                    \
  FIELD(2187, parax_appl, char, [12])                 \
  FIELD(2199, scic_a, char, [32])                     \
  FIELD(2231, scic_s, char, [32])                     \
  FIELD(2263, scic_c, char, [32])                     \
  FIELD(2295, miro_cfg_params, char, [64])            \
  FIELD(2359, dzPETMR, char, [30])                    \
  FIELD(2389, se_padding, char, [171])
// The record is packed, so character fields may start on odd offsets (se_diskid at 981, pr_sysid
// at 1047), and each offset follows from the one before: refImgUID's 4 by 32 bytes at 1643 end at
// 1771, and se_padding's 171 bytes at 2389 end at 2560. The 50 bytes from 1095 are declared with
// UNMAPPED, not FIELD. The step up from 26.001 zeroes them and copies series_uid to dzPETMR 50
// bytes further on than its source. That step also fills se_no, a 4-byte int at 736, by
// sign-widening the 2-byte value that earlier revisions keep at 842.
VO_RECORD(_SERIESDATATYPE, 2560, VO_FIELDS_SERIESDATATYPE)

VO_RECORD_FIELD_MAP_DECLARATION(_SERIESDATATYPE)
