// The field maps of the records declared in PrescanHeader.h.

#include "Legacy/PoolHeader/PrescanHeader.h"

VO_RECORD_FIELD_MAP(_PRESCAN_HEADER, VO_FIELDS_PRESCAN_HEADER)
