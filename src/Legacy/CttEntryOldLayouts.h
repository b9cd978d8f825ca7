// The older layouts of the coil channel-translation entries: revision 24.0 and revisions
// 25.001 to 25.004.
#pragma once

#include "System/Utilities/RecordFields.h"

namespace VoRecon
{
namespace Legacy
{
namespace Details
{

// 236 bytes.
#define VO_FIELDS_CTTENTRY_REV_24_0(FIELD, UNMAPPED) \
  FIELD(0, logicalCoilName, signed char, [128])      \
  FIELD(128, clinicalCoilName, signed char, [32])    \
  FIELD(160, configUID, unsigned int, )              \
  FIELD(164, coilConnector, int, )                   \
  FIELD(168, isActiveScanConfig, unsigned int, )     \
  FIELD(172, physicalChannels, short, [32])
// The 24.0 entry is 236 bytes: 128 + 32 bytes of names, three 4-byte words up to offset 172, then
// 32 shorts (64 bytes). The 25.001 entry below keeps the same first 172 bytes. In their place it
// has 256 eight-byte translation slots (2048 bytes, ending at 2220) and a 4-byte channel count,
// giving 2224. Each offset in a field list must match the byte position the record's stated size
// implies.
VO_RECORD(CTTEntry_Rev_24_0, 236, VO_FIELDS_CTTENTRY_REV_24_0)

// One slot of the 25.001 layout, 8 bytes.
#define VO_FIELDS_CTMENTRY_REV_25_001(FIELD, UNMAPPED) \
  FIELD(0, receiverID, unsigned int, )                 \
  FIELD(4, receiverChannel, unsigned int, )
VO_RECORD(CTMEntry_Rev_25_001, 8, VO_FIELDS_CTMENTRY_REV_25_001)

// 2224 bytes.
#define VO_FIELDS_CTTENTRY_REV_25_001(FIELD, UNMAPPED)          \
  FIELD(0, logicalCoilName, signed char, [128])                 \
  FIELD(128, clinicalCoilName, signed char, [32])               \
  FIELD(160, configUID, unsigned int, )                         \
  FIELD(164, coilConnector, int, )                              \
  FIELD(168, isActiveScanConfig, unsigned int, )                \
  FIELD(172, channelTranslationMap, CTMEntry_Rev_25_001, [256]) \
  FIELD(2220, numChannels, unsigned int, )
VO_RECORD(CTTEntry_Rev_25_001, 2224, VO_FIELDS_CTTENTRY_REV_25_001)

}  // namespace Details
}  // namespace Legacy
}  // namespace VoRecon
