// The entry records of the raw header's tables: the pass tables, the data acquisition (slice)
// table, the NEX tables and the receiver ranges of the header record.
#pragma once

#include "System/Utilities/RecordFields.h"

// A pass entry's address, 8 bytes.
#define VO_FIELDS_VME_ADDRESS(FIELD, UNMAPPED) FIELD(0, bam_address64, unsigned long, )
VO_RECORD(VME_ADDRESS, 8, VO_FIELDS_VME_ADDRESS)

// One entry of a pass table, 8 bytes.
#define VO_FIELDS_RDB_PASS_INFO_ENTRY(FIELD, UNMAPPED) FIELD(0, dab_bam, VME_ADDRESS, [1])
VO_RECORD(_RDB_PASS_INFO_ENTRY, 8, VO_FIELDS_RDB_PASS_INFO_ENTRY)

// One entry of the data acquisition table, 72 bytes: a slice's pass, position and corners.
#define VO_FIELDS_RDB_SLICE_INFO_ENTRY(FIELD, UNMAPPED) \
  FIELD(0, pass_number, short, )                        \
  FIELD(2, slice_in_pass, short, )                      \
  FIELD(4, gw_point1, float, [3])                       \
  FIELD(16, gw_point2, float, [3])                      \
  FIELD(28, gw_point3, float, [3])                      \
  FIELD(40, transpose, short, )                         \
  FIELD(42, rotate, short, )                            \
  FIELD(44, coilConfigUID, unsigned int, )              \
  FIELD(48, fov_freq_scale, float, )                    \
  FIELD(52, fov_phase_scale, float, )                   \
  FIELD(56, slthick_scale, float, )                     \
  FIELD(60, freq_loc_shift, float, )                    \
  FIELD(64, phase_loc_shift, float, )                   \
  FIELD(68, slice_loc_shift, float, )
VO_RECORD(_RDB_SLICE_INFO_ENTRY, 72, VO_FIELDS_RDB_SLICE_INFO_ENTRY)

// One NEX (repetition) table, 2052 bytes.
#define VO_FIELDS_RDB_NEX_TYPE(FIELD, UNMAPPED) FIELD(0, rdb_hdr_nex_size, short, [1026])
VO_RECORD(RDB_NEX_TYPE, 2052, VO_FIELDS_RDB_NEX_TYPE)

// One receiver range of the header record, 4 bytes.
#define VO_FIELDS_RDB_MULTI_RCV_TYPE(FIELD, UNMAPPED) \
  FIELD(0, start_rcv, short, )                        \
  FIELD(2, stop_rcv, short, )
VO_RECORD(RDB_MULTI_RCV_TYPE, 4, VO_FIELDS_RDB_MULTI_RCV_TYPE)

VO_RECORD_FIELD_MAP_DECLARATION(VME_ADDRESS)
VO_RECORD_FIELD_MAP_DECLARATION(_RDB_PASS_INFO_ENTRY)
VO_RECORD_FIELD_MAP_DECLARATION(_RDB_SLICE_INFO_ENTRY)
VO_RECORD_FIELD_MAP_DECLARATION(RDB_NEX_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(RDB_MULTI_RCV_TYPE)
