// The field map of the whole current raw header.

#include "Legacy/PoolHeader/CurrentLayout.h"

VO_RECORD_FIELD_MAP(_POOL_HEADER, VO_FIELDS_POOL_HEADER)
