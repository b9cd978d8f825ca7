// The current raw-header layout `_POOL_HEADER`, revision 27.0: 13 sections back to back,
// 219828 bytes, opening with the header record whose first words give the revision and the
// offsets of the other sections.
#pragma once

#include "Legacy/LegacyCttEntry.h"
#include "Legacy/PoolHeader/ExamRecord.h"
#include "Legacy/PoolHeader/GradientData.h"
#include "Legacy/PoolHeader/HeaderRecord.h"
#include "Legacy/PoolHeader/ImageRecord.h"
#include "Legacy/PoolHeader/PrescanHeader.h"
#include "Legacy/PoolHeader/RawHeaderTables.h"
#include "Legacy/PoolHeader/SeriesRecord.h"
#include "Legacy/PoolHeader/ToolsData.h"
#include "System/Utilities/RecordFields.h"

// The sections in file order; the field map names them as listed.
#define VO_FIELDS_POOL_HEADER(FIELD, UNMAPPED)                      \
  FIELD(0, rdb_hdr_rec, _RDB_HEADER_REC, )                          \
  FIELD(4096, rdb_hdr_per_pass, _RDB_PASS_INFO_ENTRY, [2048])       \
  FIELD(20480, rdb_hdr_unlock_raw, _RDB_PASS_INFO_ENTRY, [2048])    \
  FIELD(36864, rdb_hdr_data_acq_tab, _RDB_SLICE_INFO_ENTRY, [2048]) \
  FIELD(184320, rdb_hdr_nex_tab, RDB_NEX_TYPE, )                    \
  FIELD(186372, rdb_hdr_nex_abort_tab, RDB_NEX_TYPE, )              \
  FIELD(188424, rdb_hdr_tool, _TOOLSDATA, )                         \
  FIELD(190472, rdb_hdr_ps, _PRESCAN_HEADER, )                      \
  FIELD(193660, rdb_hdr_exam, _EXAMDATATYPE, )                      \
  FIELD(195620, rdb_hdr_series, _SERIESDATATYPE, )                  \
  FIELD(198180, rdb_hdr_image, _MRIMAGEDATATYPE, )                  \
  FIELD(200628, rdb_hdr_grad_data, _RDB_GRAD_DATA_TYPE, )           \
  FIELD(214260, rdb_hdr_cttentry, _CTT_ENTRY_TYPE, )
VO_RECORD(_POOL_HEADER, 219828, VO_FIELDS_POOL_HEADER)

VO_RECORD_FIELD_MAP_DECLARATION(_POOL_HEADER)
