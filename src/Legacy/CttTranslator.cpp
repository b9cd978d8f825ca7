// The channel-translation conversions, entry by entry and slot by slot.

#include "Legacy/CttTranslator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <boost/numeric/conversion/cast.hpp>

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

// Short name for the channel position enumeration used in both directions of the conversion.
typedef ChannelConfiguration::ActiveChannelInfo::PositionValue PositionValue;

// Stops at the first NUL or at `width`, so a field that fills its whole width with text yields
// exactly `width` characters.
std::string FieldText(signed char const* field, std::size_t width)
{
  char const* text = reinterpret_cast<char const*>(field);
  return std::string(text, std::find(text, text + width, '\0'));
}

// Copies at most width - 1 bytes and writes no terminator. The destination must already be zeroed
// so that its last byte, and anything past a short text, reads as NUL. Example: a 40-character
// name into the 32-byte clinical field copies 31 bytes.
void CopyText(signed char* field, std::size_t width, std::string const& text)
{
  std::size_t const count = std::min(text.size(), width - 1);
  std::memcpy(field, text.data(), count);
}

}  // namespace

// Reads CttEntryCount consecutive entries, so `entries` must point at that many.
ChannelTranslationTable CttTranslator::CreateNativeChannelTranslationTable(CTTEntry const* entries)
{
  ChannelTranslationTable table;
  for (unsigned c = 0; c < static_cast<unsigned>(CttEntryCount); ++c)
  {
    CTTEntry const& entry = entries[c];
    // No slot beyond the layout's 256 is read, whatever the count says.
    unsigned const count = std::min<unsigned>(entry.numChannels, CttSlotCount);
    // Sized by the stored count rather than the clamped one, so with more than 256 channels the
    // entries past the 256th stay default-constructed.
    std::vector<ChannelConfiguration::ActiveChannelInfo> channels(entry.numChannels);
    unsigned volumeIndex = 0;
    for (unsigned i = 0; i < count; ++i)
    {
      CTMEntry const& slot = entry.channelTranslationMap[i];
      unsigned short const mask = slot.mask;
      // Counts the position bits set in the mask. A mask carrying both Position1 and Position3
      // counts 2 and is rejected with the configuration and slot index.
      int const positionBits = ((mask & CttPosition1) != 0) + ((mask & CttPosition2) != 0) +
                               ((mask & CttPosition3) != 0);
      if (positionBits > 1)
      {
        throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
            VO_CODE_LOCATION, "Invalid CTT Mask Value %x for Config %u, Index %u.",
            static_cast<unsigned int>(mask), c, i, false);
      }
      PositionValue position = PositionValue::NoPosition;
      // With at most one position bit left after the check above, the order of these tests cannot
      // change the result.
      if (mask & CttPosition3)
        position = PositionValue::Position3;
      else if (mask & CttPosition1)
        position = PositionValue::Position1;
      else if (mask & CttPosition2)
        position = PositionValue::Position2;
      bool const imaging = (mask & CttImagingReceive) != 0;
      bool const volume = (mask & CttVolumeReceive) != 0;
      float weight = 0.0f;
      float phase = 0.0f;
      // Volume weights are taken in slot order: the k-th volume channel takes volRecData[k].
      // Example: if slots 0 and 2 are volume channels, they get entries 0 and 1. Volume channels
      // beyond CttVolumeWeightCount get weight 1 and phase 0, and non-volume channels get 0 and 0.
      if (volume && volumeIndex < CttVolumeWeightCount)
      {
        weight = entry.volRecData[volumeIndex].quadVolumeWeight;
        phase = entry.volRecData[volumeIndex].quadVolumePhase;
        ++volumeIndex;
      }
      else if (volume)
      {
        weight = 1.0f;
      }
      channels[i](slot.receiverID, slot.receiverChannel, position, imaging, volume, weight, phase);
    }
    // Only a stored value of exactly 1 marks the active configuration; any other nonzero value
    // reads as inactive.
    table[c] = ChannelConfiguration(FieldText(entry.logicalCoilName, 128),
                                    FieldText(entry.clinicalCoilName, 32), entry.configUID,
                                    entry.isActiveScanConfig == 1, channels);
  }
  return table;
}

std::vector<CTTEntry> CttTranslator::CreateLegacyChannelTranslationTable(
    ChannelTranslationTable const& table)
{
  // Zeroing every entry first leaves unused volume records and the unfilled tails of the name
  // fields at zero, which CopyText depends on.
  std::vector<CTTEntry> entries(CttEntryCount);
  std::memset(static_cast<void*>(entries.data()), 0, entries.size() * sizeof(CTTEntry));
  for (unsigned c = 0; c < static_cast<unsigned>(CttEntryCount); ++c)
  {
    ChannelConfiguration const& configuration = table[c];
    CTTEntry& entry = entries[c];
    CopyText(entry.logicalCoilName, sizeof(entry.logicalCoilName), configuration.LogicalName);
    CopyText(entry.clinicalCoilName, sizeof(entry.clinicalCoilName), configuration.ClinicalName);
    entry.configUID = configuration.ConfigUID;
    // boost::numeric_cast throws if the channel count does not fit an unsigned int. The stored
    // count may exceed 256 even though only 256 slots are written.
    entry.numChannels = boost::numeric_cast<unsigned int>(configuration.ActiveChannels.size());
    entry.isActiveScanConfig = configuration.IsActiveScanningConfig ? 1u : 0u;
    unsigned volumeIndex = 0;
    unsigned i = 0;
    for (; i < entry.numChannels && i < CttSlotCount; ++i)
    {
      ChannelConfiguration::ActiveChannelInfo const& channel = configuration.ActiveChannels[i];
      CTMEntry& slot = entry.channelTranslationMap[i];
      slot.receiverID = channel.ReceiverID;
      slot.receiverChannel = channel.ReceiverChannel;
      // Each flag and position maps back to the single bit the native conversion reads; NoPosition
      // sets no position bit.
      unsigned short mask = channel.IsImagingReceive ? CttImagingReceive : 0;
      mask |= channel.IsQuadVolumeReceive ? CttVolumeReceive : 0;
      if (channel.Position == PositionValue::Position2)
        mask |= CttPosition2;
      else if (channel.Position == PositionValue::Position3)
        mask |= CttPosition3;
      else if (channel.Position == PositionValue::Position1)
        mask |= CttPosition1;
      slot.mask = mask;
      // Weights are packed in the same volume-channel order the native conversion reads them, so a
      // round trip pairs each weight with its channel again.
      if (channel.IsQuadVolumeReceive && volumeIndex < CttVolumeWeightCount)
      {
        VolRecEntry& weight = entry.volRecData[volumeIndex++];
        weight.receiverID = channel.ReceiverID;
        weight.receiverChannel = channel.ReceiverChannel;
        weight.quadVolumeWeight = channel.QuadVolumeWeight;
        weight.quadVolumePhase = channel.QuadVolumePhase;
      }
    }
    // Slots past the last channel are marked receiver 255, channel 255, mask 0.
    for (; i < CttSlotCount; ++i)
    {
      entry.channelTranslationMap[i].receiverID = 255;
      entry.channelTranslationMap[i].receiverChannel = 255;
      entry.channelTranslationMap[i].mask = 0;
    }
  }
  return entries;
}

}  // namespace Legacy
}  // namespace VoRecon
