// The realtime scan-parameter packet of this scanner generation, 576 bytes: the fields the
// reconstruction reads, between stretches it compares but does not interpret.
#pragma once

#include "System/Utilities/RecordFields.h"

#define VO_FIELDS_RSP_RECN_STRUCTURE(FIELD, UNMAPPED) \
  FIELD(0, prologue, unsigned char, [16])             \
  UNMAPPED(16, unnamed_16, unsigned char, [200])      \
  FIELD(216, excluded_word, int, )                    \
  UNMAPPED(220, unnamed_220, unsigned char, [8])      \
  FIELD(228, auto_nex_count, int, )                   \
  UNMAPPED(232, unnamed_232, unsigned char, [4])      \
  FIELD(236, rotation_degrees, int, )                 \
  FIELD(240, transpose_code, int, )                   \
  UNMAPPED(244, unnamed_244, unsigned char, [40])     \
  FIELD(284, upper_left, float, [3])                  \
  FIELD(296, upper_right, float, [3])                 \
  FIELD(308, lower_left, float, [3])                  \
  UNMAPPED(320, unnamed_320, unsigned char, [20])     \
  FIELD(340, rational_scaling_divisor, float, )       \
  UNMAPPED(344, unnamed_344, unsigned char, [228])    \
  FIELD(572, closing_word, int, )
VO_RECORD(_RSP_RECN_STRUCTURE, 576, VO_FIELDS_RSP_RECN_STRUCTURE)
