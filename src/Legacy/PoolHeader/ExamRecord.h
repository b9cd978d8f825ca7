// The exam record `_EXAMDATATYPE` of the raw header: exam number, patient and study data.
#pragma once

#include "System/Utilities/RecordFields.h"

// 1960 bytes, packed; grouped by type (float64, float32, int32, int16, text).
#define VO_FIELDS_EXAMDATATYPE(FIELD, UNMAPPED) \
  FIELD(0, firstaxtime, double, )               \
  FIELD(8, double_padding, double, [31])        \
  FIELD(256, zerocell, float, )                 \
  FIELD(260, cellspace, float, )                \
  FIELD(264, srctodet, float, )                 \
  FIELD(268, srctoiso, float, )                 \
  FIELD(272, float_padding, float, [32])        \
  FIELD(400, ex_delta_cnt, int, )               \
  FIELD(404, ex_complete, int, )                \
  FIELD(408, ex_seriesct, int, )                \
  FIELD(412, ex_numarch, int, )                 \
  FIELD(416, ex_numseries, int, )               \
  FIELD(420, ex_numunser, int, )                \
  FIELD(424, ex_toarchcnt, int, )               \
  FIELD(428, ex_prospcnt, int, )                \
  FIELD(432, ex_modelnum, int, )                \
  FIELD(436, ex_modelcnt, int, )                \
  FIELD(440, patCheckSum, int, )                \
  FIELD(444, int_padding1, int, [31])           \
  FIELD(568, numcells, int, )                   \
  FIELD(572, magstrength, int, )                \
  FIELD(576, patweight, int, )                  \
  FIELD(580, ex_datetime, int, )                \
  FIELD(584, ex_lastmod, int, )                 \
  FIELD(588, patChecksumType, int, )            \
  FIELD(592, int_padding2, int, [26])           \
  FIELD(696, ex_no, unsigned short, )           \
  FIELD(698, ex_uniq, short, )                  \
  FIELD(700, detect, short, )                   \
  FIELD(702, tubetyp, short, )                  \
  FIELD(704, dastyp, short, )                   \
  FIELD(706, num_dcnk, short, )                 \
  FIELD(708, dcn_len, short, )                  \
  FIELD(710, dcn_density, short, )              \
  FIELD(712, dcn_stepsize, short, )             \
  FIELD(714, dcn_shiftcnt, short, )             \
  FIELD(716, patage, short, )                   \
  FIELD(718, patian, short, )                   \
  FIELD(720, patsex, short, )                   \
  FIELD(722, ex_format, short, )                \
  FIELD(724, trauma, short, )                   \
  FIELD(726, protocolflag, short, )             \
  FIELD(728, study_status, short, )             \
  FIELD(730, short_padding, short, [35])        \
  FIELD(800, hist, char, [257])                 \
  FIELD(1057, refphy, char, [65])               \
  FIELD(1122, diagrad, char, [65])              \
  FIELD(1187, operator_new, char, [65])         \
  FIELD(1252, ex_desc, char, [65])              \
  FIELD(1317, ex_typ, char, [3])                \
  FIELD(1320, ex_sysid, char, [17])             \
  FIELD(1337, ex_alloc_key, char, [13])         \
  FIELD(1350, ex_diskid, char, )                \
  FIELD(1351, hospname, char, [33])             \
  FIELD(1384, ex_suid, char, [4])               \
  FIELD(1388, ex_verscre, char, [2])            \
  FIELD(1390, ex_verscur, char, [2])            \
  FIELD(1392, uniq_sys_id, char, [16])          \
  FIELD(1408, service_id, char, [16])           \
  FIELD(1424, mobile_loc, char, [4])            \
  FIELD(1428, study_uid, char, [32])            \
  FIELD(1460, refsopcuid, char, [32])           \
  FIELD(1492, refsopiuid, char, [32])           \
  FIELD(1524, patnameff, char, [65])            \
  FIELD(1589, patidff, char, [65])              \
  FIELD(1654, reqnumff, char, [17])             \
  FIELD(1671, dateofbirth, char, [9])           \
  FIELD(1680, mwlstudyuid, char, [32])          \
  FIELD(1712, mwlstudyid, char, [16])           \
  FIELD(1728, ex_padding, char, [232])
// The offsets close with no gaps. There are 32 doubles from 0 to 256 and 36 floats up to 400.
// There are 74 ints up to 696 and 52 shorts up to 800. The text runs from 800, where 257-byte
// `hist` ends at 1057. The last piece is `ex_padding`, 1728 + 232 = 1960, which matches the size
// given here. Text fields begin at odd offsets such as 1057 and 1187, so the layout relies on the
// packing and not on natural alignment.
VO_RECORD(_EXAMDATATYPE, 1960, VO_FIELDS_EXAMDATATYPE)

VO_RECORD_FIELD_MAP_DECLARATION(_EXAMDATATYPE)
