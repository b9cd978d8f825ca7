// The field maps of the records declared in ImageRecord.h.

#include "Legacy/PoolHeader/ImageRecord.h"

VO_RECORD_FIELD_MAP(_AutoSubParam, VO_FIELDS_AUTOSUBPARAM)
VO_RECORD_FIELD_MAP(_MRIMAGEDATATYPE, VO_FIELDS_MRIMAGEDATATYPE)
