// The field maps of the records declared in SeriesRecord.h.

#include "Legacy/PoolHeader/SeriesRecord.h"

VO_RECORD_FIELD_MAP(_SERIESDATATYPE, VO_FIELDS_SERIESDATATYPE)
