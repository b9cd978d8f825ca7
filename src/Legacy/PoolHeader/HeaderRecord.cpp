// The field maps of the records declared in HeaderRecord.h.

#include "Legacy/PoolHeader/HeaderRecord.h"

VO_RECORD_FIELD_MAP(_RDB_HEADER_REC, VO_FIELDS_RDB_HEADER_REC)
