// The field maps of the records declared in GradientData.h.

#include "Legacy/PoolHeader/GradientData.h"

VO_RECORD_FIELD_MAP(RDB_HOEC_BASES_TYPE, VO_FIELDS_RDB_HOEC_BASES_TYPE)
VO_RECORD_FIELD_MAP(_RDB_GRAD_DATA_TYPE, VO_FIELDS_RDB_GRAD_DATA_TYPE)
