// The coil channel-translation entries of the raw header in the current layout.
#pragma once

#include "System/Utilities/RecordFields.h"

// One volume-receive weight, 12 bytes; bytes 2 and 3 hold no value.
#define VO_FIELDS_VOLRECENTRY(FIELD, UNMAPPED) \
  FIELD(0, receiverID, unsigned char, )        \
  FIELD(1, receiverChannel, unsigned char, )   \
  UNMAPPED(2, unnamed_2, char, [2])            \
  FIELD(4, quadVolumeWeight, float, )          \
  FIELD(8, quadVolumePhase, float, )
VO_RECORD(VolRecEntry, 12, VO_FIELDS_VOLRECENTRY)

// One channel slot, 4 bytes; `mask` holds the role bits and has no map entry.
#define VO_FIELDS_CTMENTRY(FIELD, UNMAPPED)  \
  FIELD(0, receiverID, unsigned char, )      \
  FIELD(1, receiverChannel, unsigned char, ) \
  UNMAPPED(2, mask, unsigned short, )
VO_RECORD(CTMEntry, 4, VO_FIELDS_CTMENTRY)

// One configuration, 1392 bytes; `volRecData` has no map entry.
#define VO_FIELDS_CTTENTRY(FIELD, UNMAPPED)          \
  FIELD(0, logicalCoilName, signed char, [128])      \
  FIELD(128, clinicalCoilName, signed char, [32])    \
  FIELD(160, configUID, unsigned int, )              \
  FIELD(164, coilConnector, int, )                   \
  FIELD(168, isActiveScanConfig, unsigned int, )     \
  FIELD(172, channelTranslationMap, CTMEntry, [256]) \
  UNMAPPED(1196, volRecData, VolRecEntry, [16])      \
  FIELD(1388, numChannels, unsigned int, )
VO_RECORD(CTTEntry, 1392, VO_FIELDS_CTTENTRY)

// The section: four configurations, 5568 bytes.
#define VO_FIELDS_CTT_ENTRY_TYPE(FIELD, UNMAPPED) FIELD(0, cttentry, CTTEntry, [4])
VO_RECORD(_CTT_ENTRY_TYPE, 5568, VO_FIELDS_CTT_ENTRY_TYPE)

VO_RECORD_FIELD_MAP_DECLARATION(VolRecEntry)
VO_RECORD_FIELD_MAP_DECLARATION(CTMEntry)
VO_RECORD_FIELD_MAP_DECLARATION(CTTEntry)
VO_RECORD_FIELD_MAP_DECLARATION(_CTT_ENTRY_TYPE)

#include "Legacy/CttEntryOldLayouts.h"

namespace VoRecon
{
namespace Legacy
{

// Bits of `CTMEntry::mask`.
enum CttMaskBits : unsigned short
{
  CttVolumeReceive = 0x01,
  CttImagingReceive = 0x02,
  CttPosition2 = 0x04,
  CttPosition1 = 0x08,
  CttPosition3 = 0x10
};

// The number of configurations of a table, of slots of a configuration and of weights.
constexpr int CttEntryCount = 4;
constexpr unsigned CttSlotCount = 256;
constexpr unsigned CttVolumeWeightCount = 16;

// Every conversion works in place on four consecutive entries owned by the caller.

// 24.0 to 25.001: physical channel numbers 1 to 16 become channels 0 to 15 of receiver 0,
// 17 to 32 channels 0 to 15 of receiver 1.
void UpgradeCtt(Details::CTTEntry_Rev_25_001* target, Details::CTTEntry_Rev_24_0 const* source);
// 25.001 to the current layout, with the channels' roles and volume-receive weights.
void UpgradeCtt(CTTEntry* target, Details::CTTEntry_Rev_25_001 const* source);
// 24.0 straight to the current layout.
void UpgradeCtt(CTTEntry* target, Details::CTTEntry_Rev_24_0 const* source);

// Marks the channels of every configuration against the volume configuration
// `volumeIndex` and gives its shared channels weight 1.
void CreateVolRecDataForStandardOrDST(CTTEntry* entries, int volumeIndex);
// Makes configuration `index` a one-channel volume configuration beside the imaging coil.
void CreateVolRecDataFor7TMissingBodycoil(CTTEntry* entries, int index);
// Replaces the table by one channel that is both imaging and volume channel.
void PopulateVolumeReceiveCtt(CTTEntry* entries);

}  // namespace Legacy
}  // namespace VoRecon
