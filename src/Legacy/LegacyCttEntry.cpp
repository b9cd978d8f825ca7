// The field maps of the channel-translation entries and the conversions of older layouts.

#include "Legacy/LegacyCttEntry.h"

#include <cstring>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "Legacy/LegacyException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"

// The field maps are built from the same field lists that define the record layouts. Fields listed
// as unmapped (the weight padding, the slot mask and the weights) stay out of the maps.
VO_RECORD_FIELD_MAP(VolRecEntry, VO_FIELDS_VOLRECENTRY)
VO_RECORD_FIELD_MAP(CTMEntry, VO_FIELDS_CTMENTRY)
VO_RECORD_FIELD_MAP(CTTEntry, VO_FIELDS_CTTENTRY)
VO_RECORD_FIELD_MAP(_CTT_ENTRY_TYPE, VO_FIELDS_CTT_ENTRY_TYPE)

namespace VoRecon
{
namespace Legacy
{

namespace
{

// Names, configuration UID, connector and active flag: the same bytes in every layout.
constexpr std::size_t CommonBytes = 172;
// These are the masks the upgrades assign. Slots used only for imaging get 0x12. The volume
// configuration's own shared slots get 0x05, unless that configuration is entry 0. Shared slots in
// any other entry, and all shared slots when the volume configuration is entry 0, get 0x07.
constexpr unsigned short ImagingAtPosition3 = CttImagingReceive | CttPosition3;    // 0x12
constexpr unsigned short VolumeAtPosition2 = CttVolumeReceive | CttPosition2;      // 0x05
constexpr unsigned short BothAtPosition2 = VolumeAtPosition2 | CttImagingReceive;  // 0x07
// This configuration UID is given to every single-channel configuration built here.
constexpr unsigned VolumeConfigUID = 12345;
// In the byte-wide current layout, 255 marks an unused receiver or channel.
constexpr unsigned char NoEntryReceiver = 255;

void ClearWeights(CTTEntry& entry)
{
  // All 16 weights are cleared: receiver and channel set to 255, weight and phase set to zero.
  for (VolRecEntry& weight : entry.volRecData)
  {
    weight.receiverID = NoEntryReceiver;
    weight.receiverChannel = NoEntryReceiver;
    weight.quadVolumeWeight = 0.0f;
    weight.quadVolumePhase = 0.0f;
  }
}

void SetWeight(VolRecEntry& weight, unsigned char receiver, unsigned char channel)
{
  weight.receiverID = receiver;
  weight.receiverChannel = channel;
  weight.quadVolumeWeight = 1.0f;
  weight.quadVolumePhase = 0.0f;
}

// A 25.001 slot word: 0xFFFFFFFF marks a slot not in use; anything else must fit 8 bits.
unsigned char SlotByte(unsigned int word)
{
  // The unused marker maps to 255. Any other word above 255 makes numeric_cast throw
  // positive_overflow.
  if (word == 0xFFFFFFFFu)
  {
    return NoEntryReceiver;
  }
  return boost::numeric_cast<unsigned char>(word);
}

// The used slots of an entry, never more than the slots there are.
unsigned UsedSlots(CTTEntry const& entry)
{
  // A numChannels of 300 counts as 256, so loops bounded by this value never index past
  // channelTranslationMap.
  return entry.numChannels < CttSlotCount ? entry.numChannels : CttSlotCount;
}

// Makes `entry` the configuration of one channel (receiver 0, channel 0) with the given
// role, weighted 1 as the first volume channel.
void MakeSingleChannel(CTTEntry& entry, unsigned short mask)
{
  entry.configUID = VolumeConfigUID;
  entry.coilConnector = 0;
  entry.isActiveScanConfig = 0;
  entry.numChannels = 1;
  entry.channelTranslationMap[0].receiverID = 0;
  entry.channelTranslationMap[0].receiverChannel = 0;
  entry.channelTranslationMap[0].mask = mask;
  SetWeight(entry.volRecData[0], 0, 0);
}

}  // namespace

void UpgradeCtt(Details::CTTEntry_Rev_25_001* target, Details::CTTEntry_Rev_24_0 const* source)
{
  // For each entry, the 172 common bytes are copied and every slot is marked unused. Physical
  // channels are then read in order up to the first -1. Channel 5 becomes receiver 0, channel 4;
  // channel 20 becomes receiver 1, channel 3. numChannels ends as the number of channels read, at
  // most 32.
  for (int e = 0; e < CttEntryCount; ++e)
  {
    Details::CTTEntry_Rev_25_001& to = target[e];
    Details::CTTEntry_Rev_24_0 const& from = source[e];
    std::memcpy(&to, &from, CommonBytes);
    for (Details::CTMEntry_Rev_25_001& slot : to.channelTranslationMap)
    {
      slot.receiverID = 0xFFFFFFFFu;
      slot.receiverChannel = 0xFFFFFFFFu;
    }
    to.numChannels = 0;
    for (int i = 0; i < 32; ++i)
    {
      int const channel = from.physicalChannels[i];
      if (channel == -1)
      {
        break;
      }
      int const receiver = channel <= 16 ? 0 : 1;
      int const within = channel <= 16 ? channel - 1 : channel - 17;
      to.channelTranslationMap[i].receiverID = static_cast<unsigned int>(receiver);
      to.channelTranslationMap[i].receiverChannel = static_cast<unsigned int>(within);
      to.numChannels = static_cast<unsigned int>(i + 1);
    }
  }
}

void UpgradeCtt(CTTEntry* target, Details::CTTEntry_Rev_25_001 const* source)
{
  for (int e = 0; e < CttEntryCount; ++e)
  {
    CTTEntry& to = target[e];
    Details::CTTEntry_Rev_25_001 const& from = source[e];
    std::memcpy(&to, &from, CommonBytes);
    // Slots are narrowed to bytes and their masks cleared before the count is checked. A count
    // above 256 therefore throws the assert exception with target already partly written.
    for (unsigned s = 0; s < CttSlotCount; ++s)
    {
      to.channelTranslationMap[s].receiverID = SlotByte(from.channelTranslationMap[s].receiverID);
      to.channelTranslationMap[s].receiverChannel =
          SlotByte(from.channelTranslationMap[s].receiverChannel);
      to.channelTranslationMap[s].mask = 0;
    }
    to.numChannels = from.numChannels;
    if (from.numChannels > CttSlotCount)
    {
      throw VoSystem::CommonExceptionBaseT<VoSystem::AssertExceptionInfo>(
          VO_CODE_LOCATION, "CTT to be upgraded has %d channels but the limit is %d",
          static_cast<int>(from.numChannels), static_cast<int>(CttSlotCount), false);
    }
    ClearWeights(to);
  }
  // The volume configuration is the last entry that has any channels, and if no entry has any the
  // upgrade throws. With counts 8,0,0,0 only entry 0 qualifies, and because it has more than one
  // channel, entry 1 is rebuilt as a single volume channel. With counts 8,1,0,0, entry 1 is the
  // volume configuration and the roles are derived against it.
  int volume = -1;
  for (int e = CttEntryCount - 1; e >= 0; --e)
  {
    if (target[e].numChannels != 0)
    {
      volume = e;
      break;
    }
  }
  if (volume < 0)
  {
    throw LegacyException(VO_CODE_LOCATION,
                          "While upgrading CTT past 25.001, all hubs have no channels", false);
  }
  if (volume == 0 && target[0].numChannels > 1)
  {
    CreateVolRecDataFor7TMissingBodycoil(target, 1);
  }
  else
  {
    CreateVolRecDataForStandardOrDST(target, volume);
  }
}

void UpgradeCtt(CTTEntry* target, Details::CTTEntry_Rev_24_0 const* source)
{
  Details::CTTEntry_Rev_25_001 middle[CttEntryCount];
  // The intermediate table is zeroed, so any bytes the first step does not write are defined when
  // the second step copies the common bytes.
  std::memset(middle, 0, sizeof(middle));
  UpgradeCtt(middle, source);
  UpgradeCtt(target, middle);
}

void CreateVolRecDataForStandardOrDST(CTTEntry* entries, int volumeIndex)
{
  CTTEntry const& volume = entries[volumeIndex];
  for (int f = 0; f < CttEntryCount; ++f)
  {
    CTTEntry& entry = entries[f];
    // The n-th volume channel of an entry, in slot order, has its weight at index n: where
    // the translation into the channel table looks for it.
    unsigned volumeChannels = 0;
    // Each used slot starts as imaging only. It becomes a volume slot if the volume configuration
    // has a slot with the same receiver and channel. For example, with entry 2 as the volume
    // configuration holding (0,0) and (0,1), a (0,1) slot in entry 0 gets 0x07 and takes weight
    // index 0 of entry 0.
    for (unsigned d = 0; d < UsedSlots(entry); ++d)
    {
      CTMEntry& slot = entry.channelTranslationMap[d];
      slot.mask = ImagingAtPosition3;
      for (unsigned k = 0; k < UsedSlots(volume); ++k)
      {
        CTMEntry const& shared = volume.channelTranslationMap[k];
        if (slot.receiverID == shared.receiverID && slot.receiverChannel == shared.receiverChannel)
        {
          slot.mask = (f == volumeIndex && volumeIndex != 0) ? VolumeAtPosition2 : BothAtPosition2;
        }
      }
      if ((slot.mask & CttVolumeReceive) != 0)
      {
        // Only the first 16 volume slots of an entry get weights. Later volume slots are still
        // counted, but there is no room to weight them.
        if (volumeChannels < CttVolumeWeightCount)
        {
          SetWeight(entry.volRecData[volumeChannels], slot.receiverID, slot.receiverChannel);
        }
        ++volumeChannels;
      }
    }
  }
}

void CreateVolRecDataFor7TMissingBodycoil(CTTEntry* entries, int index)
{
  // Entry index becomes receiver 0, channel 0, marked volume only and weighted 1. Its other slots
  // keep their bytes, but numChannels of 1 leaves them outside the used range. Every other entry's
  // used slots become imaging only, and no weights are set in those entries.
  MakeSingleChannel(entries[index], VolumeAtPosition2);
  for (int f = 0; f < CttEntryCount; ++f)
  {
    if (f == index)
    {
      continue;
    }
    for (unsigned d = 0; d < UsedSlots(entries[f]); ++d)
    {
      entries[f].channelTranslationMap[d].mask = ImagingAtPosition3;
    }
  }
}

void PopulateVolumeReceiveCtt(CTTEntry* entries)
{
  // Every entry is emptied first: UID, connector and active flag set to zero, numChannels set to
  // zero, all 256 slots unused with mask 0, and all weights cleared. The coil names keep their
  // bytes. Entry 0 then becomes the one channel, marked 0x07 with weight 1.
  for (int e = 0; e < CttEntryCount; ++e)
  {
    CTTEntry& entry = entries[e];
    entry.configUID = 0;
    entry.coilConnector = 0;
    entry.isActiveScanConfig = 0;
    entry.numChannels = 0;
    for (CTMEntry& slot : entry.channelTranslationMap)
    {
      slot.receiverID = NoEntryReceiver;
      slot.receiverChannel = NoEntryReceiver;
      slot.mask = 0;
    }
    ClearWeights(entry);
  }
  MakeSingleChannel(entries[0], BothAtPosition2);
}

}  // namespace Legacy
}  // namespace VoRecon
