// The gradient data `_RDB_GRAD_DATA_TYPE` of the raw header: the diffusion gradient
// amplitudes of every repetition and the high-order eddy-current basis.
#pragma once

#include "System/Utilities/RecordFields.h"

// The 56 terms of the eddy-current basis, 1344 bytes.
#define VO_FIELDS_RDB_HOEC_BASES_TYPE(FIELD, UNMAPPED) \
  FIELD(0, hoec_coef, float, [56][3])                  \
  FIELD(672, hoec_xorder, int, [56])                   \
  FIELD(896, hoec_yorder, int, [56])                   \
  FIELD(1120, hoec_zorder, int, [56])
VO_RECORD(RDB_HOEC_BASES_TYPE, 1344, VO_FIELDS_RDB_HOEC_BASES_TYPE)

// 13632 bytes.
#define VO_FIELDS_RDB_GRAD_DATA_TYPE(FIELD, UNMAPPED)    \
  FIELD(0, rdb_hdr_diffusion_grad_amp, float, [1024][3]) \
  FIELD(12288, rdb_hdr_hoec_bases, RDB_HOEC_BASES_TYPE, )
VO_RECORD(_RDB_GRAD_DATA_TYPE, 13632, VO_FIELDS_RDB_GRAD_DATA_TYPE)

VO_RECORD_FIELD_MAP_DECLARATION(RDB_HOEC_BASES_TYPE)
VO_RECORD_FIELD_MAP_DECLARATION(_RDB_GRAD_DATA_TYPE)
