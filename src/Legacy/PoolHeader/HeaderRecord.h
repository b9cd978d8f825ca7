// The header record `_RDB_HEADER_REC`, the first 4096 bytes of the current raw header: the
// revision, the section offsets and the scan's acquisition and reconstruction settings.
#pragma once

#include "System/Utilities/RecordFields.h"
#include "Legacy/PoolHeader/RawHeaderTables.h"

// 4096 bytes; the three uint64 fields lie at offsets that are multiples of 4 only.
#define VO_FIELDS_RDB_HEADER_REC(FIELD, UNMAPPED)                      \
  FIELD(0, rdb_hdr_rdbm_rev, float, )                                  \
  FIELD(4, rdb_hdr_off_data, int, )                                    \
  FIELD(8, rdb_hdr_off_per_pass, int, )                                \
  FIELD(12, rdb_hdr_off_unlock_raw, int, )                             \
  FIELD(16, rdb_hdr_off_data_acq_tab, int, )                           \
  FIELD(20, rdb_hdr_off_nex_tab, int, )                                \
  FIELD(24, rdb_hdr_off_nex_abort_tab, int, )                          \
  FIELD(28, rdb_hdr_off_tool, int, )                                   \
  FIELD(32, rdb_hdr_off_exam, int, )                                   \
  FIELD(36, rdb_hdr_off_series, int, )                                 \
  FIELD(40, rdb_hdr_off_image, int, )                                  \
  FIELD(44, rdb_hdr_off_ps, int, )                                     \
  FIELD(48, rdb_hdr_off_grad_data, int, )                              \
  FIELD(52, rdb_hdr_off_CTT_data, int, )                               \
  FIELD(56, rdb_hdr_off_spare1, int, )                                 \
  FIELD(60, rdb_hdr_off_spare2, int, )                                 \
  FIELD(64, rdb_hdr_off_spare3, int, )                                 \
  FIELD(68, rdb_hdr_off_spare4, int, )                                 \
  FIELD(72, rdb_hdr_off_spare5, int, )                                 \
  FIELD(76, rdb_hdr_off_spare6, int, )                                 \
  FIELD(80, rdb_hdr_run_int, int, )                                    \
  FIELD(84, rdb_hdr_scan_seq, short, )                                 \
  FIELD(86, rdb_hdr_run_char, char, [6])                               \
  FIELD(92, rdb_hdr_scan_date, char, [10])                             \
  FIELD(102, rdb_hdr_scan_time, char, [8])                             \
  FIELD(110, rdb_hdr_logo, char, [10])                                 \
  FIELD(120, rdb_hdr_file_contents, short, )                           \
  FIELD(122, rdb_hdr_lock_mode, short, )                               \
  FIELD(124, rdb_hdr_dacq_ctrl, short, )                               \
  FIELD(126, rdb_hdr_recon_ctrl, unsigned short, )                     \
  FIELD(128, rdb_hdr_exec_ctrl, unsigned short, )                      \
  FIELD(130, rdb_hdr_scan_type, short, )                               \
  FIELD(132, rdb_hdr_data_collect_type, short, )                       \
  FIELD(134, rdb_hdr_data_format, short, )                             \
  FIELD(136, rdb_hdr_recon, short, )                                   \
  FIELD(138, rdb_hdr_datacq, short, )                                  \
  FIELD(140, rdb_hdr_npasses, short, )                                 \
  FIELD(142, rdb_hdr_npomp, short, )                                   \
  FIELD(144, rdb_hdr_nslices, unsigned short, )                        \
  FIELD(146, rdb_hdr_nechoes, short, )                                 \
  FIELD(148, rdb_hdr_navs, short, )                                    \
  FIELD(150, rdb_hdr_nframes, short, )                                 \
  FIELD(152, rdb_hdr_baseline_views, short, )                          \
  FIELD(154, rdb_hdr_hnover, short, )                                  \
  FIELD(156, rdb_hdr_frame_size, unsigned short, )                     \
  FIELD(158, rdb_hdr_point_size, short, )                              \
  FIELD(160, rdb_hdr_vquant, short, )                                  \
  FIELD(162, rdb_hdr_cheart, short, )                                  \
  FIELD(164, rdb_hdr_ctr, float, )                                     \
  FIELD(168, rdb_hdr_ctrr, float, )                                    \
  FIELD(172, rdb_hdr_initpass, short, )                                \
  FIELD(174, rdb_hdr_incrpass, short, )                                \
  FIELD(176, rdb_hdr_method_ctrl, short, )                             \
  FIELD(178, rdb_hdr_da_xres, unsigned short, )                        \
  FIELD(180, rdb_hdr_da_yres, short, )                                 \
  FIELD(182, rdb_hdr_rc_xres, short, )                                 \
  FIELD(184, rdb_hdr_rc_yres, short, )                                 \
  FIELD(186, rdb_hdr_im_size, short, )                                 \
  FIELD(188, rdb_hdr_rc_zres, int, )                                   \
  FIELD(192, rdb_hdr_fermi_radius, float, )                            \
  FIELD(196, rdb_hdr_fermi_width, float, )                             \
  FIELD(200, rdb_hdr_fermi_ecc, float, )                               \
  FIELD(204, rdb_hdr_clip_min, float, )                                \
  FIELD(208, rdb_hdr_clip_max, float, )                                \
  FIELD(212, rdb_hdr_default_offset, float, )                          \
  FIELD(216, rdb_hdr_xoff, float, )                                    \
  FIELD(220, rdb_hdr_yoff, float, )                                    \
  FIELD(224, rdb_hdr_nwin, float, )                                    \
  FIELD(228, rdb_hdr_ntran, float, )                                   \
  FIELD(232, rdb_hdr_scalei, float, )                                  \
  FIELD(236, rdb_hdr_scaleq, float, )                                  \
  FIELD(240, rdb_hdr_rotation, short, )                                \
  FIELD(242, rdb_hdr_transpose, short, )                               \
  FIELD(244, rdb_hdr_kissoff_views, short, )                           \
  FIELD(246, rdb_hdr_slblank, short, )                                 \
  FIELD(248, rdb_hdr_gradcoil, short, )                                \
  FIELD(250, rdb_hdr_ddaover, short, )                                 \
  FIELD(252, rdb_hdr_sarr, short, )                                    \
  FIELD(254, rdb_hdr_fd_tr, short, )                                   \
  FIELD(256, rdb_hdr_fd_te, short, )                                   \
  FIELD(258, rdb_hdr_fd_ctrl, short, )                                 \
  FIELD(260, rdb_hdr_algor_num, short, )                               \
  FIELD(262, rdb_hdr_fd_df_dec, short, )                               \
  FIELD(264, rdb_hdr_dab, RDB_MULTI_RCV_TYPE, [4])                     \
  FIELD(280, rdb_hdr_user0, float, )                                   \
  FIELD(284, rdb_hdr_user1, float, )                                   \
  FIELD(288, rdb_hdr_user2, float, )                                   \
  FIELD(292, rdb_hdr_user3, float, )                                   \
  FIELD(296, rdb_hdr_user4, float, )                                   \
  FIELD(300, rdb_hdr_user5, float, )                                   \
  FIELD(304, rdb_hdr_user6, float, )                                   \
  FIELD(308, rdb_hdr_user7, float, )                                   \
  FIELD(312, rdb_hdr_user8, float, )                                   \
  FIELD(316, rdb_hdr_user9, float, )                                   \
  FIELD(320, rdb_hdr_user10, float, )                                  \
  FIELD(324, rdb_hdr_user11, float, )                                  \
  FIELD(328, rdb_hdr_user12, float, )                                  \
  FIELD(332, rdb_hdr_user13, float, )                                  \
  FIELD(336, rdb_hdr_user14, float, )                                  \
  FIELD(340, rdb_hdr_user15, float, )                                  \
  FIELD(344, rdb_hdr_user16, float, )                                  \
  FIELD(348, rdb_hdr_user17, float, )                                  \
  FIELD(352, rdb_hdr_user18, float, )                                  \
  FIELD(356, rdb_hdr_user19, float, )                                  \
  FIELD(360, rdb_hdr_v_type, int, )                                    \
  FIELD(364, rdb_hdr_v_coefxa, float, )                                \
  FIELD(368, rdb_hdr_v_coefxb, float, )                                \
  FIELD(372, rdb_hdr_v_coefxc, float, )                                \
  FIELD(376, rdb_hdr_v_coefxd, float, )                                \
  FIELD(380, rdb_hdr_v_coefya, float, )                                \
  FIELD(384, rdb_hdr_v_coefyb, float, )                                \
  FIELD(388, rdb_hdr_v_coefyc, float, )                                \
  FIELD(392, rdb_hdr_v_coefyd, float, )                                \
  FIELD(396, rdb_hdr_v_coefza, float, )                                \
  FIELD(400, rdb_hdr_v_coefzb, float, )                                \
  FIELD(404, rdb_hdr_v_coefzc, float, )                                \
  FIELD(408, rdb_hdr_v_coefzd, float, )                                \
  FIELD(412, rdb_hdr_vm_coef1, float, )                                \
  FIELD(416, rdb_hdr_vm_coef2, float, )                                \
  FIELD(420, rdb_hdr_vm_coef3, float, )                                \
  FIELD(424, rdb_hdr_vm_coef4, float, )                                \
  FIELD(428, rdb_hdr_v_venc, float, )                                  \
  FIELD(432, spectral_width, float, )                                  \
  FIELD(436, csi_dims, short, )                                        \
  FIELD(438, xcsi, short, )                                            \
  FIELD(440, ycsi, short, )                                            \
  FIELD(442, zcsi, short, )                                            \
  FIELD(444, roilenx, float, )                                         \
  FIELD(448, roileny, float, )                                         \
  FIELD(452, roilenz, float, )                                         \
  FIELD(456, roilocx, float, )                                         \
  FIELD(460, roilocy, float, )                                         \
  FIELD(464, roilocz, float, )                                         \
  FIELD(468, numdwell, float, )                                        \
  FIELD(472, rdb_hdr_ps_command, int, )                                \
  FIELD(476, rdb_hdr_ps_mps_r1, int, )                                 \
  FIELD(480, rdb_hdr_ps_mps_r2, int, )                                 \
  FIELD(484, rdb_hdr_ps_mps_tg, int, )                                 \
  FIELD(488, rdb_hdr_ps_mps_freq, unsigned int, )                      \
  FIELD(492, rdb_hdr_ps_aps_r1, int, )                                 \
  FIELD(496, rdb_hdr_ps_aps_r2, int, )                                 \
  FIELD(500, rdb_hdr_ps_aps_tg, int, )                                 \
  FIELD(504, rdb_hdr_ps_aps_freq, unsigned int, )                      \
  FIELD(508, rdb_hdr_ps_scalei, float, )                               \
  FIELD(512, rdb_hdr_ps_scaleq, float, )                               \
  FIELD(516, rdb_hdr_ps_snr_warning, int, )                            \
  FIELD(520, rdb_hdr_ps_aps_or_mps, int, )                             \
  FIELD(524, rdb_hdr_ps_mps_bitmap, int, )                             \
  FIELD(528, rdb_hdr_ps_powerspec, char, [256])                        \
  FIELD(784, rdb_hdr_ps_filler1, int, )                                \
  FIELD(788, rdb_hdr_ps_filler2, int, )                                \
  FIELD(792, halfecho, short, )                                        \
  FIELD(794, rdb_hdr_im_size_y, short, )                               \
  FIELD(796, rdb_hdr_data_collect_type1, int, )                        \
  FIELD(800, rdb_hdr_freq_scale, float, )                              \
  FIELD(804, rdb_hdr_phase_scale, float, )                             \
  FIELD(808, rdb_hdr_ovl, short, )                                     \
  FIELD(810, rdb_hdr_pclin, short, )                                   \
  FIELD(812, rdb_hdr_pclinnpts, short, )                               \
  FIELD(814, rdb_hdr_pclinorder, short, )                              \
  FIELD(816, rdb_hdr_pclinavg, short, )                                \
  FIELD(818, rdb_hdr_pccon, short, )                                   \
  FIELD(820, rdb_hdr_pcconnpts, short, )                               \
  FIELD(822, rdb_hdr_pcconorder, short, )                              \
  FIELD(824, rdb_hdr_pcextcorr, short, )                               \
  FIELD(826, rdb_hdr_pcgraph, short, )                                 \
  FIELD(828, rdb_hdr_pcileave, short, )                                \
  FIELD(830, rdb_hdr_hdbestky, short, )                                \
  FIELD(832, rdb_hdr_pcctrl, short, )                                  \
  FIELD(834, rdb_hdr_pcthrespts, short, )                              \
  FIELD(836, rdb_hdr_pcdiscbeg, short, )                               \
  FIELD(838, rdb_hdr_pcdiscmid, short, )                               \
  FIELD(840, rdb_hdr_pcdiscend, short, )                               \
  FIELD(842, rdb_hdr_pcthrespct, short, )                              \
  FIELD(844, rdb_hdr_pcspacial, short, )                               \
  FIELD(846, rdb_hdr_pctemporal, short, )                              \
  FIELD(848, rdb_hdr_pcspare, short, )                                 \
  FIELD(850, rdb_hdr_ileaves, short, )                                 \
  FIELD(852, rdb_hdr_kydir, short, )                                   \
  FIELD(854, rdb_hdr_alt, short, )                                     \
  FIELD(856, rdb_hdr_reps, short, )                                    \
  FIELD(858, rdb_hdr_ref, short, )                                     \
  FIELD(860, rdb_hdr_pcconnorm, float, )                               \
  FIELD(864, rdb_hdr_pcconfitwt, float, )                              \
  FIELD(868, rdb_hdr_pclinnorm, float, )                               \
  FIELD(872, rdb_hdr_pclinfitwt, float, )                              \
  FIELD(876, rdb_hdr_pcbestky, float, )                                \
  FIELD(880, rdb_hdr_vrgf, int, )                                      \
  FIELD(884, rdb_hdr_vrgfxres, int, )                                  \
  FIELD(888, rdb_hdr_bp_corr, int, )                                   \
  FIELD(892, rdb_hdr_recv_freq_s, float, )                             \
  FIELD(896, rdb_hdr_recv_freq_e, float, )                             \
  FIELD(900, rdb_hdr_hniter, int, )                                    \
  FIELD(904, rdb_hdr_fast_rec, int, )                                  \
  FIELD(908, rdb_hdr_refframes, int, )                                 \
  FIELD(912, rdb_hdr_refframep, int, )                                 \
  FIELD(916, rdb_hdr_scnframe, int, )                                  \
  FIELD(920, rdb_hdr_pasframe, int, )                                  \
  FIELD(924, rdb_hdr_user_usage_tag, unsigned int, )                   \
  FIELD(928, rdb_hdr_user_fill_mapMSW, unsigned int, )                 \
  FIELD(932, rdb_hdr_user_fill_mapLSW, unsigned int, )                 \
  FIELD(936, rdb_hdr_user20, float, )                                  \
  FIELD(940, rdb_hdr_user21, float, )                                  \
  FIELD(944, rdb_hdr_user22, float, )                                  \
  FIELD(948, rdb_hdr_user23, float, )                                  \
  FIELD(952, rdb_hdr_user24, float, )                                  \
  FIELD(956, rdb_hdr_user25, float, )                                  \
  FIELD(960, rdb_hdr_user26, float, )                                  \
  FIELD(964, rdb_hdr_user27, float, )                                  \
  FIELD(968, rdb_hdr_user28, float, )                                  \
  FIELD(972, rdb_hdr_user29, float, )                                  \
  FIELD(976, rdb_hdr_user30, float, )                                  \
  FIELD(980, rdb_hdr_user31, float, )                                  \
  FIELD(984, rdb_hdr_user32, float, )                                  \
  FIELD(988, rdb_hdr_user33, float, )                                  \
  FIELD(992, rdb_hdr_user34, float, )                                  \
  FIELD(996, rdb_hdr_user35, float, )                                  \
  FIELD(1000, rdb_hdr_user36, float, )                                 \
  FIELD(1004, rdb_hdr_user37, float, )                                 \
  FIELD(1008, rdb_hdr_user38, float, )                                 \
  FIELD(1012, rdb_hdr_user39, float, )                                 \
  FIELD(1016, rdb_hdr_user40, float, )                                 \
  FIELD(1020, rdb_hdr_user41, float, )                                 \
  FIELD(1024, rdb_hdr_user42, float, )                                 \
  FIELD(1028, rdb_hdr_user43, float, )                                 \
  FIELD(1032, rdb_hdr_user44, float, )                                 \
  FIELD(1036, rdb_hdr_user45, float, )                                 \
  FIELD(1040, rdb_hdr_user46, float, )                                 \
  FIELD(1044, rdb_hdr_user47, float, )                                 \
  FIELD(1048, rdb_hdr_user48, float, )                                 \
  FIELD(1052, rdb_hdr_pcfitorig, short, )                              \
  FIELD(1054, rdb_hdr_pcshotfirst, short, )                            \
  FIELD(1056, rdb_hdr_pcshotlast, short, )                             \
  FIELD(1058, rdb_hdr_pcmultegrp, short, )                             \
  FIELD(1060, rdb_hdr_pclinfix, short, )                               \
  FIELD(1062, rdb_hdr_pcconfix, short, )                               \
  FIELD(1064, rdb_hdr_pclinslope, float, )                             \
  FIELD(1068, rdb_hdr_pcconslope, float, )                             \
  FIELD(1072, rdb_hdr_pccoil, short, )                                 \
  FIELD(1074, rdb_hdr_vvsmode, short, )                                \
  FIELD(1076, rdb_hdr_vvsaimgs, short, )                               \
  FIELD(1078, rdb_hdr_vvstr, short, )                                  \
  FIELD(1080, rdb_hdr_vvsgender, short, )                              \
  FIELD(1082, rdb_hdr_zip_factor, short, )                             \
  FIELD(1084, rdb_hdr_maxcoef1a, float, )                              \
  FIELD(1088, rdb_hdr_maxcoef1b, float, )                              \
  FIELD(1092, rdb_hdr_maxcoef1c, float, )                              \
  FIELD(1096, rdb_hdr_maxcoef1d, float, )                              \
  FIELD(1100, rdb_hdr_maxcoef2a, float, )                              \
  FIELD(1104, rdb_hdr_maxcoef2b, float, )                              \
  FIELD(1108, rdb_hdr_maxcoef2c, float, )                              \
  FIELD(1112, rdb_hdr_maxcoef2d, float, )                              \
  FIELD(1116, rdb_hdr_maxcoef3a, float, )                              \
  FIELD(1120, rdb_hdr_maxcoef3b, float, )                              \
  FIELD(1124, rdb_hdr_maxcoef3c, float, )                              \
  FIELD(1128, rdb_hdr_maxcoef3d, float, )                              \
  FIELD(1132, rdb_hdr_ut_ctrl, int, )                                  \
  FIELD(1136, rdb_hdr_dp_type, short, )                                \
  FIELD(1138, rdb_hdr_arw, short, )                                    \
  FIELD(1140, rdb_hdr_vps, short, )                                    \
  FIELD(1142, rdb_hdr_mcReconEnable, short, )                          \
  FIELD(1144, rdb_hdr_fov, float, )                                    \
  FIELD(1148, rdb_hdr_te, int, )                                       \
  FIELD(1152, rdb_hdr_te2, int, )                                      \
  FIELD(1156, rdb_hdr_dfmrbw, float, )                                 \
  FIELD(1160, rdb_hdr_dfmctrl, int, )                                  \
  FIELD(1164, rdb_hdr_raw_nex, int, )                                  \
  FIELD(1168, rdb_hdr_navs_per_pass, int, )                            \
  FIELD(1172, rdb_hdr_dfmxres, int, )                                  \
  FIELD(1176, rdb_hdr_dfmptsize, int, )                                \
  FIELD(1180, rdb_hdr_navs_per_view, int, )                            \
  FIELD(1184, rdb_hdr_dfmdebug, int, )                                 \
  FIELD(1188, rdb_hdr_dfmthreshold, float, )                           \
  FIELD(1192, rdb_hdr_grid_control, short, )                           \
  FIELD(1194, rdb_hdr_b0map, short, )                                  \
  FIELD(1196, rdb_hdr_grid_tediff, short, )                            \
  FIELD(1198, rdb_hdr_grid_motion_comp, short, )                       \
  FIELD(1200, rdb_hdr_grid_radius_a, float, )                          \
  FIELD(1204, rdb_hdr_grid_radius_b, float, )                          \
  FIELD(1208, rdb_hdr_grid_max_gradient, float, )                      \
  FIELD(1212, rdb_hdr_grid_max_slew, float, )                          \
  FIELD(1216, rdb_hdr_grid_scan_fov, float, )                          \
  FIELD(1220, rdb_hdr_grid_a2d_time, float, )                          \
  FIELD(1224, rdb_hdr_grid_density_factor, float, )                    \
  FIELD(1228, rdb_hdr_grid_display_fov, float, )                       \
  FIELD(1232, rdb_hdr_fatwater, short, )                               \
  FIELD(1234, rdb_hdr_corvelmlf, short, )                              \
  FIELD(1236, rdb_hdr_app, short, )                                    \
  FIELD(1238, rdb_hdr_rhncoilsel, short, )                             \
  FIELD(1240, rdb_hdr_rhncoillimit, short, )                           \
  FIELD(1242, rdb_hdr_app_option, short, )                             \
  FIELD(1244, rdb_hdr_grad_mode, short, )                              \
  FIELD(1246, rdb_hdr_pfile_passes, short, )                           \
  FIELD(1248, rdb_hdr_parax, int, )                                    \
  FIELD(1252, rdb_hdr_parax_calthresh, int, )                          \
  FIELD(1256, rdb_hdr_parax_R, float, )                                \
  FIELD(1260, rdb_hdr_coilConfigUID, unsigned int, )                   \
  FIELD(1264, rdb_hdr_parax_phases, int, )                             \
  FIELD(1268, rdb_hdr_scancent, float, )                               \
  FIELD(1272, rdb_hdr_position, int, )                                 \
  FIELD(1276, rdb_hdr_entry, int, )                                    \
  FIELD(1280, rdb_hdr_lmhor, float, )                                  \
  FIELD(1284, rdb_hdr_last_slice_num, int, )                           \
  FIELD(1288, rdb_hdr_parax_slice_R, float, )                          \
  FIELD(1292, rdb_hdr_parax_slabwrap, float, )                         \
  FIELD(1296, rdb_hdr_dwnav_coeff, float, )                            \
  FIELD(1300, rdb_hdr_dwnav_cor, short, )                              \
  FIELD(1302, rdb_hdr_dwnav_view, short, )                             \
  FIELD(1304, rdb_hdr_dwnav_corecho, short, )                          \
  FIELD(1306, rdb_hdr_dwnav_sview, short, )                            \
  FIELD(1308, rdb_hdr_dwnav_eview, short, )                            \
  FIELD(1310, rdb_hdr_dwnav_sshot, short, )                            \
  FIELD(1312, rdb_hdr_dwnav_eshot, short, )                            \
  FIELD(1314, rdb_hdr_3dwin_type, short, )                             \
  FIELD(1316, rdb_hdr_3dwin_apod, float, )                             \
  FIELD(1320, rdb_hdr_3dwin_q, float, )                                \
  FIELD(1324, rdb_hdr_ime_scic_enable, short, )                        \
  FIELD(1326, rdb_hdr_dromeline_type, short, )                         \
  FIELD(1328, rdb_hdr_ime_scic_edge, float, )                          \
  FIELD(1332, rdb_hdr_ime_scic_smooth, float, )                        \
  FIELD(1336, rdb_hdr_ime_scic_focus, float, )                         \
  FIELD(1340, rdb_hdr_dromeline_edge, float, )                         \
  FIELD(1344, rdb_hdr_dromeline_smooth, float, )                       \
  FIELD(1348, rdb_hdr_dromeline_focus, float, )                        \
  FIELD(1352, rdb_hdr_scic_reduction, float, )                         \
  FIELD(1356, rdb_hdr_scic_gauss, float, )                             \
  FIELD(1360, rdb_hdr_scic_threshold, float, )                         \
  FIELD(1364, rdb_hdr_ecpellan_no_regions, int, )                      \
  FIELD(1368, rdb_hdr_ecpellan_input_regions, int, )                   \
  FIELD(1372, rdb_hdr_psc_reuse, short, )                              \
  FIELD(1374, rdb_hdr_left_blank, short, )                             \
  FIELD(1376, rdb_hdr_right_blank, short, )                            \
  FIELD(1378, rdb_hdr_acquire_type, short, )                           \
  FIELD(1380, rdb_hdr_retro_control, short, )                          \
  FIELD(1382, rdb_hdr_etl, short, )                                    \
  FIELD(1384, rdb_hdr_pcref_start, short, )                            \
  FIELD(1386, rdb_hdr_pcref_stop, short, )                             \
  FIELD(1388, rdb_hdr_ref_skip, short, )                               \
  FIELD(1390, rdb_hdr_extra_frames_top, short, )                       \
  FIELD(1392, rdb_hdr_extra_frames_bot, short, )                       \
  FIELD(1394, rdb_hdr_multiphase_type, short, )                        \
  FIELD(1396, rdb_hdr_nphases, short, )                                \
  FIELD(1398, rdb_hdr_miro, short, )                                   \
  FIELD(1400, rdb_hdr_miro_scale, float, )                             \
  FIELD(1404, rdb_hdr_new_wnd_level_flag, int, )                       \
  FIELD(1408, rdb_hdr_wnd_image_hist_area, int, )                      \
  FIELD(1412, rdb_hdr_wnd_high_hist, float, )                          \
  FIELD(1416, rdb_hdr_wnd_lower_hist, float, )                         \
  FIELD(1420, rdb_hdr_miro_filter, short, )                            \
  FIELD(1422, rdb_hdr_cfg_miro_filter, short, )                        \
  FIELD(1424, rdb_hdr_cfg_miro_fit_order, short, )                     \
  FIELD(1426, rdb_hdr_cfg_miro_kernelsize_z, short, )                  \
  FIELD(1428, rdb_hdr_cfg_miro_kernelsize_xy, short, )                 \
  FIELD(1430, rdb_hdr_cfg_miro_weight_radius, short, )                 \
  FIELD(1432, rdb_hdr_cfg_miro_intensity_scale, short, )               \
  FIELD(1434, rdb_hdr_cfg_miro_noise_threshold, short, )               \
  FIELD(1436, rdb_hdr_wienera, float, )                                \
  FIELD(1440, rdb_hdr_wienerb, float, )                                \
  FIELD(1444, rdb_hdr_wienert2, float, )                               \
  FIELD(1448, rdb_hdr_wieneresp, float, )                              \
  FIELD(1452, rdb_hdr_wiener, short, )                                 \
  FIELD(1454, rdb_hdr_flipfilter, short, )                             \
  FIELD(1456, rdb_hdr_dbgrecon, short, )                               \
  FIELD(1458, rdb_hdr_ech2skip, short, )                               \
  FIELD(1460, rdb_hdr_pellan_type, int, )                              \
  FIELD(1464, rdb_hdr_lccorvel_phase, float, )                         \
  FIELD(1468, rdb_hdr_lccorvel, short, )                               \
  FIELD(1470, rdb_hdr_herawflt, short, )                               \
  FIELD(1472, rdb_hdr_herawflt_befnwin, short, )                       \
  FIELD(1474, rdb_hdr_herawflt_befntran, short, )                      \
  FIELD(1476, rdb_hdr_herawflt_befamp, float, )                        \
  FIELD(1480, rdb_hdr_herawflt_hpfamp, float, )                        \
  FIELD(1484, rdb_hdr_heover, short, )                                 \
  FIELD(1486, rdb_hdr_miro_correction_threshold, short, )              \
  FIELD(1488, rdb_hdr_arvelenable, int, )                              \
  FIELD(1492, rdb_hdr_numslabs, short, )                               \
  FIELD(1494, rdb_hdr_numCoilConfigs, unsigned short, )                \
  FIELD(1496, rdb_hdr_ps_autoshim_status, int, )                       \
  FIELD(1500, rdb_hdr_ostrel_numphases, int, )                         \
  FIELD(1504, rdb_hdr_medal_cfg, short, )                              \
  FIELD(1506, rdb_hdr_medal_nstack, short, )                           \
  FIELD(1508, rdb_hdr_medal_echo_order, short, )                       \
  FIELD(1510, rdb_hdr_medal_kernel_up, short, )                        \
  FIELD(1512, rdb_hdr_medal_kernel_down, short, )                      \
  FIELD(1514, rdb_hdr_medal_kernel_smooth, short, )                    \
  FIELD(1516, rdb_hdr_medal_start, short, )                            \
  FIELD(1518, rdb_hdr_medal_end, short, )                              \
  FIELD(1520, rdb_hdr_rcombra, unsigned int, )                         \
  FIELD(1524, rdb_hdr_rcdixproc, unsigned int, )                       \
  FIELD(1528, rdb_hdr_df, float, )                                     \
  FIELD(1532, rdb_hdr_bw, float, )                                     \
  FIELD(1536, rdb_hdr_feextra, int, )                                  \
  FIELD(1540, rdb_hdr_raw_pass_size, unsigned long, )                  \
  FIELD(1548, rdb_hdr_sspsave, unsigned long, )                        \
  FIELD(1556, rdb_hdr_udasave, unsigned long, )                        \
  FIELD(1564, rdb_hdr_torvane, short, )                                \
  FIELD(1566, rdb_hdr_parax_torso, short, )                            \
  FIELD(1568, rdb_hdr_parax_alt_cal, int, )                            \
  FIELD(1572, rdb_hdr_kacq_uid, int, )                                 \
  FIELD(1576, rdb_hdr_psc_ta, int, )                                   \
  FIELD(1580, rdb_hdr_disk_acq_ctrl, int, )                            \
  FIELD(1584, rdb_hdr_parax_localTx, int, )                            \
  FIELD(1588, rdb_hdr_3dscale, float, )                                \
  FIELD(1592, rdb_hdr_broad_band_select, int, )                        \
  FIELD(1596, rdb_hdr_scanner_mode, short, )                           \
  FIELD(1598, rdb_hdr_numbvals, short, )                               \
  FIELD(1600, rdb_hdr_numdifdirs, short, )                             \
  FIELD(1602, rdb_hdr_difnext2, short, )                               \
  FIELD(1604, rdb_hdr_difnextab, short, [100])                         \
  FIELD(1804, rdb_hdr_channel_combine_method, short, )                 \
  FIELD(1806, rdb_hdr_nexForUnacquiredEncodes, short, )                \
  FIELD(1808, rdb_hdr_2dscale, float, )                                \
  FIELD(1812, rdb_hdr_dd_mode, short, )                                \
  FIELD(1814, rdb_hdr_dd_q_ta_offset, short, )                         \
  FIELD(1816, rdb_hdr_dd_q_phase_delay, float, )                       \
  FIELD(1820, rdb_hdr_dacq_ctrl_chksum, unsigned int, )                \
  FIELD(1824, rdb_hdr_patient_checksum, unsigned int, )                \
  FIELD(1828, rdb_hdr_rcombractrl, unsigned int, )                     \
  FIELD(1832, rdb_hdr_echotimes, float, [64])                          \
  FIELD(2088, rdb_hdr_asl_perf_weighted_scale, short, )                \
  FIELD(2090, rdb_hdr_echo_pc_extra_frames_bot, unsigned short, )      \
  FIELD(2092, rdb_hdr_echo_pc_ctrl, unsigned int, )                    \
  FIELD(2096, rdb_hdr_echo_pc_ylines, unsigned short, )                \
  FIELD(2098, rdb_hdr_echo_pc_primary_yfirst, unsigned short, )        \
  FIELD(2100, rdb_hdr_echo_pc_reverse_yfirst, unsigned short, )        \
  FIELD(2102, rdb_hdr_echo_pc_zlines, unsigned short, )                \
  FIELD(2104, rdb_hdr_echo_pc_yxfitorder, unsigned short, )            \
  FIELD(2106, rdb_hdr_channel_combine_filter_type, short, )            \
  FIELD(2108, rdb_hdr_quisel_control, unsigned int, )                  \
  FIELD(2112, rdb_hdr_quisel_ImageType, unsigned int, )                \
  FIELD(2116, rdb_hdr_quisel_bin_separation, int, )                    \
  FIELD(2120, rdb_hdr_quisel_b0_offset, float, [40])                   \
  FIELD(2280, rdb_hdr_channel_combine_filter_width, float, )           \
  FIELD(2284, rdb_hdr_channel_combine_filter_beta, float, )            \
  FIELD(2288, rdb_hdr_low_pass_nex_filter_width, float, )              \
  FIELD(2292, rdb_hdr_aps_tg_status, unsigned int, )                   \
  FIELD(2296, rdb_hdr_cal_pass_set_vector, int, )                      \
  FIELD(2300, rdb_hdr_cal_nex_vector, int, )                           \
  FIELD(2304, rdb_hdr_cal_weight_vector, int, )                        \
  FIELD(2308, rdb_hdr_miro_filtering_mode, int, )                      \
  FIELD(2312, rdb_hdr_miro_lambda, float, )                            \
  FIELD(2316, rdb_hdr_miro_tuning_factor_surface, float, )             \
  FIELD(2320, rdb_hdr_miro_tuning_factor_body, float, )                \
  FIELD(2324, rdb_hdr_miro_derived_cal_fraction, float, )              \
  FIELD(2328, rdb_hdr_miro_derived_cal_reapodization, float, )         \
  FIELD(2332, rdb_hdr_noncart_grid_factor, float, )                    \
  FIELD(2336, rdb_hdr_noncart_dual_traj, int, )                        \
  FIELD(2340, rdb_hdr_noncart_traj_kmax_ratio, int, )                  \
  FIELD(2344, rdb_hdr_noncart_traj_merge_start, int, )                 \
  FIELD(2348, rdb_hdr_noncart_traj_merge_end, int, )                   \
  FIELD(2352, rdb_hdr_oversamplingfactor, float, )                     \
  FIELD(2356, rdb_hdr_nspokes_highres, int, )                          \
  FIELD(2360, rdb_hdr_nspokes_lowres, int, )                           \
  FIELD(2364, rdb_hdr_nrefslices, int, )                               \
  FIELD(2368, rdb_hdr_psmde_pixel_offset, int, )                       \
  FIELD(2372, rdb_hdr_hoecc, int, )                                    \
  FIELD(2376, rdb_hdr_hoec_fit_order, int, )                           \
  FIELD(2380, rdb_hdr_esp, int, )                                      \
  FIELD(2384, rdb_hdr_viewSharing3D, unsigned int, )                   \
  FIELD(2388, rdb_hdr_gradwarp_interp_type, int, )                     \
  FIELD(2392, rdb_hdr_miro_blur_enable, int, )                         \
  FIELD(2396, rdb_hdr_miro_blur, float, )                              \
  FIELD(2400, rdb_hdr_slice_info_tab_checksum, unsigned int, )         \
  FIELD(2404, rdb_hdr_mb_factor, unsigned int, )                       \
  FIELD(2408, rdb_hdr_mb_slice_fov_shift_factor, unsigned int, )       \
  FIELD(2412, rdb_hdr_mb_slice_order_sign, int, )                      \
  FIELD(2416, rdb_hdr_cal_options, unsigned int, )                     \
  FIELD(2420, rdb_hdr_cs_factor, float, )                              \
  FIELD(2424, rdb_hdr_cs_flag, int, )                                  \
  FIELD(2428, rdb_hdr_cs_maxiter, int, )                               \
  FIELD(2432, rdb_hdr_cs_consistency, float, )                         \
  FIELD(2436, rdb_hdr_cs_ph_stride, int, )                             \
  FIELD(2440, rdb_hdr_cs_sl_stride, int, )                             \
  FIELD(2444, rdb_hdr_noncart_traj_mode, int, )                        \
  FIELD(2448, rdb_hdr_miro_alpha, float, )                             \
  FIELD(2452, rdb_hdr_miro_otsu_class, int, )                          \
  FIELD(2456, rdb_hdr_miro_exp_wt, float, )                            \
  FIELD(2460, rdb_hdr_miro_erode_dist, int, )                          \
  FIELD(2464, rdb_hdr_miro_dilate_dist, int, )                         \
  FIELD(2468, rdb_hdr_miro_aniso_blur, int, )                          \
  FIELD(2472, rdb_hdr_miro_aniso_erode_dist, int, )                    \
  FIELD(2476, rdb_hdr_miro_aniso_dilate_dist, int, )                   \
  FIELD(2480, rdb_hdr_calmode, int, )                                  \
  FIELD(2484, rdb_hdr_cine_ctrl, unsigned short, )                     \
  FIELD(2486, rdb_hdr_cine_ncycles, unsigned short, )                  \
  FIELD(2488, rdb_hdr_cine_recon_phases, unsigned short, )             \
  FIELD(2490, rdb_hdr_cine_acq_phases, unsigned short, )               \
  FIELD(2492, rdb_hdr_cine_virtual_coils, unsigned short, )            \
  FIELD(2494, rdb_hdr_cine_nrejects, unsigned short, )                 \
  FIELD(2496, rdb_hdr_cine_low_rr, unsigned short, )                   \
  FIELD(2498, rdb_hdr_cine_high_rr, unsigned short, )                  \
  FIELD(2500, rdb_hdr_cine_avg_rr, unsigned short, )                   \
  FIELD(2502, rdb_hdr_cine_bpm, unsigned short, )                      \
  FIELD(2504, rdb_hdr_kat_zeb_cal_size_ky, unsigned short, )           \
  FIELD(2506, rdb_hdr_kat_zeb_cal_size_kz, unsigned short, )           \
  FIELD(2508, rdb_hdr_kat_zeb_accel_outer, unsigned short, )           \
  FIELD(2510, rdb_hdr_kat_zeb_accel_center, unsigned short, )          \
  FIELD(2512, rdb_hdr_cardt1map_ctrl, unsigned short, )                \
  FIELD(2514, rdb_hdr_cardt1map_ti, unsigned short, )                  \
  FIELD(2516, rdb_hdr_spindrelCtrl, int, )                             \
  FIELD(2520, rdb_hdr_daviewsPerBlade, int, )                          \
  FIELD(2524, rdb_hdr_rotationThreshold, float, )                      \
  FIELD(2528, rdb_hdr_shiftThreshold, float, )                         \
  FIELD(2532, rdb_hdr_correlationThreshold, float, )                   \
  FIELD(2536, rdb_hdr_npwfactor, float, )                              \
  FIELD(2540, rdb_hdr_viewshd_num, int, )                              \
  FIELD(2544, rdb_hdr_bvalstab, float, [100])                          \
  FIELD(2944, rdb_hdr_synbvalstab, float, [10])                        \
  FIELD(2984, rdb_hdr_numsynbvals, unsigned short, )                   \
  FIELD(2986, rdb_hdr_position_detection, unsigned short, )            \
  FIELD(2988, rdb_hdr_medal_param, float, )                            \
  FIELD(2992, rdb_hdr_dromeline_filter_x_nr_val, unsigned short, )     \
  FIELD(2994, rdb_hdr_dromeline_filter_x_sh_val, unsigned short, )     \
  FIELD(2996, rdb_hdr_dromeline_filter_x_is_factory, unsigned short, ) \
  FIELD(2998, rdb_hdr_dromeline_filter_x_option, unsigned short, )     \
  FIELD(3000, rdb_hdr_grad_intensity_thres, float, )                   \
  FIELD(3004, rdb_hdr_anne_mask_dilation_length, int, )                \
  FIELD(3008, rdb_hdr_anne_intensity_thres, float, )                   \
  FIELD(3012, rdb_hdr_anne_channel_percentage, float, )                \
  FIELD(3016, rdb_hdr_ec3_iterations, int, )                           \
  FIELD(3020, rdb_hdr_combined_coil_map_thres, float, )                \
  FIELD(3024, rdb_hdr_coil_map_smooth_factor, float, )                 \
  FIELD(3028, rdb_hdr_coil_map_2_filter_width, float, )                \
  FIELD(3032, rdb_hdr_ec3_iteration_method, int, )                     \
  FIELD(3036, rdb_hdr_img_ctrl, int, )                                 \
  FIELD(3040, rdb_hdr_moco_ctrl, int, )                                \
  FIELD(3044, rdb_hdr_distcorr_ctrl, int, )                            \
  FIELD(3048, rdb_hdr_distcorr_B0_filter_size, int, )                  \
  FIELD(3052, rdb_hdr_distcorr_B0_filter_std_dev, float, )             \
  FIELD(3056, rdb_hdr_tensor_file_number, int, )                       \
  FIELD(3060, rdb_hdr_ravo, unsigned short, )                          \
  FIELD(3062, rdb_hdr_ravo_nav, unsigned short, )                      \
  FIELD(3064, rdb_hdr_ravo_nav_accel, unsigned short, )                \
  FIELD(3066, rdb_hdr_ravo_nav_hnover, unsigned short, )               \
  FIELD(3068, rdb_hdr_ravo_nav_yres, unsigned short, )                 \
  FIELD(3070, rdb_hdr_optimal_snr_noise_type, unsigned short, )        \
  FIELD(3072, rdb_hdr_virtual_chan_policy, unsigned short, )           \
  FIELD(3074, rdb_hdr_virtual_chan_sens_type, unsigned short, )        \
  FIELD(3076, rdb_hdr_virtual_chan_apply_type, unsigned short, )       \
  FIELD(3078, rdb_hdr_virtual_chan_uniformity_type, unsigned short, )  \
  FIELD(3080, rdb_hdr_num_virtual_channels, unsigned short, )          \
  FIELD(3082, rdb_hdr_excess, short, [507])
// The size checks out against the last field: `rdb_hdr_excess` is 507 shorts at 3082, so 3082 +
// 1014 = 4096. That leaves no slack, and a new field has to take bytes from `rdb_hdr_excess` for
// the total to stay 4096. The offsets also fix some widths. `rdb_hdr_dab` takes 16 bytes for 4
// entries, so each entry takes 4. The three `unsigned long` fields at 1540, 1548 and 1556 step by
// 8.
VO_RECORD(_RDB_HEADER_REC, 4096, VO_FIELDS_RDB_HEADER_REC)

VO_RECORD_FIELD_MAP_DECLARATION(_RDB_HEADER_REC)
