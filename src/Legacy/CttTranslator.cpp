// The field-to-field conversion of the channel-translation entries, both ways.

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

typedef ChannelConfiguration::ActiveChannelInfo ChannelInfo;
typedef ChannelInfo::PositionValue Position;

// The position bits of a slot's mask, both ways.
struct PositionBit
{
  unsigned short bit;
  Position position;
};
constexpr PositionBit PositionBits[] = {
    {CttPosition3, Position::Position3},
    {CttPosition1, Position::Position1},
    {CttPosition2, Position::Position2},
};

constexpr unsigned char NoReceiver = 255;
// The weight of a volume channel that has no weight entry.
constexpr float UnweightedVolume = 1.0f;

// Text up to the first NUL, never beyond the field.
template <std::size_t Width>
std::string FieldText(signed char const (&field)[Width])
{
  char const* const first = reinterpret_cast<char const*>(field);
  return std::string(first, std::find(first, first + Width, '\0'));
}

// The text's first Width - 1 characters, so that the field keeps a terminating NUL; the
// field is all zero on entry.
template <std::size_t Width>
void SetFieldText(signed char (&field)[Width], std::string const& text)
{
  std::memcpy(field, text.data(), std::min(text.size(), Width - 1));
}

Position ReadPosition(unsigned short mask, unsigned configuration, unsigned long slot)
{
  Position position = Position::NoPosition;
  int set = 0;
  for (PositionBit const& entry : PositionBits)
  {
    if ((mask & entry.bit) != 0)
    {
      position = entry.position;
      ++set;
    }
  }
  if (set > 1)
  {
    throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
        VO_CODE_LOCATION, "Invalid CTT Mask Value %x for Config %u, Index %u.", mask, configuration,
        slot, false);
  }
  return position;
}

unsigned short PositionMask(Position position)
{
  for (PositionBit const& entry : PositionBits)
  {
    if (entry.position == position)
    {
      return entry.bit;
    }
  }
  return 0;
}

ChannelConfiguration ReadConfiguration(CTTEntry const& entry, unsigned configuration)
{
  // A count above the slots there are never reaches past the last slot.
  unsigned const count = std::min<unsigned>(entry.numChannels, CttSlotCount);
  std::vector<ChannelInfo> channels(count);
  unsigned volumeChannels = 0;
  for (unsigned i = 0; i < count; ++i)
  {
    CTMEntry const& slot = entry.channelTranslationMap[i];
    unsigned short const mask = slot.mask;
    Position const position = ReadPosition(mask, configuration, i);
    bool const imaging = (mask & CttImagingReceive) != 0;
    bool const volume = (mask & CttVolumeReceive) != 0;
    float weight = 0.0f;
    float phase = 0.0f;
    if (volume)
    {
      if (volumeChannels < CttVolumeWeightCount)
      {
        weight = entry.volRecData[volumeChannels].quadVolumeWeight;
        phase = entry.volRecData[volumeChannels].quadVolumePhase;
        ++volumeChannels;
      }
      else
      {
        weight = UnweightedVolume;
      }
    }
    channels[i](slot.receiverID, slot.receiverChannel, position, imaging, volume, weight, phase);
  }
  return ChannelConfiguration(FieldText(entry.logicalCoilName), FieldText(entry.clinicalCoilName),
                              entry.configUID, entry.isActiveScanConfig == 1, channels);
}

void WriteConfiguration(ChannelConfiguration const& configuration, CTTEntry& entry)
{
  std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
  SetFieldText(entry.logicalCoilName, configuration.LogicalName);
  SetFieldText(entry.clinicalCoilName, configuration.ClinicalName);
  entry.configUID = configuration.ConfigUID;
  std::vector<ChannelInfo> const& channels = configuration.ActiveChannels;
  entry.numChannels = boost::numeric_cast<unsigned int>(channels.size());
  entry.isActiveScanConfig = configuration.IsActiveScanningConfig ? 1 : 0;

  unsigned const written = std::min<unsigned>(entry.numChannels, CttSlotCount);
  unsigned volumeChannels = 0;
  for (unsigned i = 0; i < written; ++i)
  {
    ChannelInfo const& channel = channels[i];
    CTMEntry& slot = entry.channelTranslationMap[i];
    slot.receiverID = channel.ReceiverID;
    slot.receiverChannel = channel.ReceiverChannel;
    slot.mask = static_cast<unsigned short>((channel.IsImagingReceive ? CttImagingReceive : 0) |
                                            (channel.IsQuadVolumeReceive ? CttVolumeReceive : 0) |
                                            PositionMask(channel.Position));
    if (channel.IsQuadVolumeReceive && volumeChannels < CttVolumeWeightCount)
    {
      VolRecEntry& weight = entry.volRecData[volumeChannels];
      weight.receiverID = channel.ReceiverID;
      weight.receiverChannel = channel.ReceiverChannel;
      weight.quadVolumeWeight = channel.QuadVolumeWeight;
      weight.quadVolumePhase = channel.QuadVolumePhase;
      ++volumeChannels;
    }
  }
  for (unsigned i = written; i < CttSlotCount; ++i)
  {
    entry.channelTranslationMap[i].receiverID = NoReceiver;
    entry.channelTranslationMap[i].receiverChannel = NoReceiver;
    entry.channelTranslationMap[i].mask = 0;
  }
}

}  // namespace

ChannelTranslationTable CttTranslator::CreateNativeChannelTranslationTable(CTTEntry const* entries)
{
  ChannelTranslationTable table;
  for (unsigned c = 0; c < static_cast<unsigned>(CttEntryCount); ++c)
  {
    table[c] = ReadConfiguration(entries[c], c);
  }
  return table;
}

std::vector<CTTEntry> CttTranslator::CreateLegacyChannelTranslationTable(
    ChannelTranslationTable const& table)
{
  std::vector<CTTEntry> entries(CttEntryCount);
  std::memset(static_cast<void*>(entries.data()), 0, entries.size() * sizeof(CTTEntry));
  for (unsigned c = 0; c < static_cast<unsigned>(CttEntryCount); ++c)
  {
    WriteConfiguration(table[c], entries[c]);
  }
  return entries;
}

}  // namespace Legacy
}  // namespace VoRecon
