// The field maps of the records declared in ExamRecord.h.

#include "Legacy/PoolHeader/ExamRecord.h"

VO_RECORD_FIELD_MAP(_EXAMDATATYPE, VO_FIELDS_EXAMDATATYPE)
