/*
 * Holds coil channel configurations keyed by index in an ordered map and answers volume-receive
 * questions from them. For each configuration, the counts and the purity test (no channel that is
 * imaging without also being volume) come from scanning its active channels. The table-level
 * queries combine those answers over configurations in ascending index order, so when several
 * configurations qualify the lowest index wins. Volume weights are complex numbers built from each
 * channel's stored weight and its phase in degrees.
 */
#include "Common/ChannelTranslationTable.h"

#include <algorithm>

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

// The defaults describe a channel that is neither imaging nor volume receive, with zero weight and
// phase.
ChannelConfiguration::ActiveChannelInfo::ActiveChannelInfo()
    : ReceiverID(255),
      ReceiverChannel(255),
      Position(PositionValue::NoPosition),
      IsImagingReceive(false),
      IsQuadVolumeReceive(false),
      QuadVolumeWeight(0.0f),
      QuadVolumePhase(0.0f)
{
}

ChannelConfiguration::ActiveChannelInfo::ActiveChannelInfo(
    unsigned char receiverID, unsigned char receiverChannel, PositionValue position,
    bool isImagingReceive, bool isQuadVolumeReceive, float quadVolumeWeight, float quadVolumePhase)
    : ReceiverID(receiverID),
      ReceiverChannel(receiverChannel),
      Position(position),
      IsImagingReceive(isImagingReceive),
      IsQuadVolumeReceive(isQuadVolumeReceive),
      QuadVolumeWeight(quadVolumeWeight),
      QuadVolumePhase(quadVolumePhase)
{
}

// Assigns a freshly built value, so every field is replaced at once and none is kept from before.
void ChannelConfiguration::ActiveChannelInfo::operator()(
    unsigned char receiverID, unsigned char receiverChannel, PositionValue position,
    bool isImagingReceive, bool isQuadVolumeReceive, float quadVolumeWeight, float quadVolumePhase)
{
  *this = ActiveChannelInfo(receiverID, receiverChannel, position, isImagingReceive,
                            isQuadVolumeReceive, quadVolumeWeight, quadVolumePhase);
}

bool ChannelConfiguration::ActiveChannelInfo::operator==(ActiveChannelInfo const& other) const
{
  return ReceiverID == other.ReceiverID && ReceiverChannel == other.ReceiverChannel &&
         Position == other.Position && IsImagingReceive == other.IsImagingReceive &&
         IsQuadVolumeReceive == other.IsQuadVolumeReceive &&
         QuadVolumeWeight == other.QuadVolumeWeight && QuadVolumePhase == other.QuadVolumePhase;
}

ChannelConfiguration::ChannelConfiguration()
    : LogicalName(), ClinicalName(), ConfigUID(0), IsActiveScanningConfig(false), ActiveChannels()
{
}

ChannelConfiguration::ChannelConfiguration(std::string const& logicalName,
                                           std::string const& clinicalName, unsigned int configUID,
                                           bool isActiveScanningConfig,
                                           std::vector<ActiveChannelInfo> const& activeChannels)
    : LogicalName(logicalName),
      ClinicalName(clinicalName),
      ConfigUID(configUID),
      IsActiveScanningConfig(isActiveScanningConfig),
      ActiveChannels(activeChannels)
{
}

std::uint64_t ChannelConfiguration::ImagingChannelCount() const
{
  // count_if returns a signed count, which is never negative, so converting it to the unsigned
  // result keeps its value.
  return std::count_if(ActiveChannels.begin(), ActiveChannels.end(),
                       [](ActiveChannelInfo const& channel) { return channel.IsImagingReceive; });
}

std::uint64_t ChannelConfiguration::VolumeChannelCount() const
{
  return std::count_if(ActiveChannels.begin(), ActiveChannels.end(),
                       [](ActiveChannelInfo const& channel)
                       { return channel.IsQuadVolumeReceive; });
}

bool ChannelConfiguration::AllImagingChannelsAreVolume() const
{
  return std::none_of(ActiveChannels.begin(), ActiveChannels.end(),
                      [](ActiveChannelInfo const& channel)
                      { return channel.IsImagingReceive && !channel.IsQuadVolumeReceive; });
}

std::vector<std::complex<float>> ChannelConfiguration::VolumeChannelWeights() const
{
  std::vector<std::complex<float>> weights;
  weights.reserve(ActiveChannels.size());
  for (ActiveChannelInfo const& channel : ActiveChannels)
  {
    // Single precision throughout, as the combination was calibrated with.
    float const theta = 3.1415927f * channel.QuadVolumePhase / 180.0f;
    // The phase is in degrees: weight 2 with phase 90 gives theta of about 1.5708 and a weight of
    // about (0, 2), while phase 0 gives (2, 0).
    weights.push_back(channel.QuadVolumeWeight * std::exp(std::complex<float>(0.0f, theta)));
  }
  return weights;
}

bool ChannelConfiguration::operator==(ChannelConfiguration const& other) const
{
  return LogicalName == other.LogicalName && ClinicalName == other.ClinicalName &&
         ConfigUID == other.ConfigUID && IsActiveScanningConfig == other.IsActiveScanningConfig &&
         ActiveChannels == other.ActiveChannels;
}

ChannelTranslationTable::ChannelTranslationTable() : myConfigurations() {}

ChannelConfiguration& ChannelTranslationTable::operator[](unsigned long index)
{
  return myConfigurations[index];
}

ChannelConfiguration const& ChannelTranslationTable::operator[](unsigned long index) const
{
  std::map<unsigned long, ChannelConfiguration>::const_iterator const found =
      myConfigurations.find(index);
  if (found == myConfigurations.end())
  {
    throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
        VO_CODE_LOCATION, "Invalid channel configuration index %u.",
        static_cast<unsigned int>(index), true);
  }
  return found->second;
}

std::vector<unsigned long> ChannelTranslationTable::Configs() const
{
  std::vector<unsigned long> indices;
  // The map is ordered, so the indices come out ascending; an empty table gives an empty vector.
  for (auto const& entry : myConfigurations)
  {
    indices.push_back(entry.first);
  }
  return indices;
}

std::string const& ChannelTranslationTable::ClinicalName() const
{
  // In this const method (*this)[0] picks the const operator[], so a table without index 0 throws
  // instead of gaining an entry.
  return (*this)[0].ClinicalName;
}

bool ChannelTranslationTable::ImagingReceiverIsVolume() const
{
  // all_of is true on an empty table, so a table without configurations counts as pure volume
  // receive.
  return std::all_of(myConfigurations.begin(), myConfigurations.end(),
                     [](auto const& entry) { return entry.second.AllImagingChannelsAreVolume(); });
}

bool ChannelTranslationTable::ImagingReceiverIsVolume(unsigned short channelCount) const
{
  for (auto const& entry : myConfigurations)
  {
    // A configuration whose count matches but which is not pure does not end the search. With
    // channelCount 8, a pure 8-channel configuration gives true at once; with only a mixed
    // 8-channel and a pure 16-channel configuration, the fallback fails on the mixed one and gives
    // false.
    if (entry.second.ActiveChannels.size() == channelCount &&
        entry.second.AllImagingChannelsAreVolume())
    {
      return true;
    }
  }
  return ImagingReceiverIsVolume();
}

std::uint64_t ChannelTranslationTable::NumVolumeReceivers() const
{
  // Starts at 0, so an empty table, or one without volume channels, reports 0.
  std::uint64_t most = 0;
  for (auto const& entry : myConfigurations)
  {
    most = std::max(most, entry.second.VolumeChannelCount());
  }
  return most;
}

std::vector<std::complex<float>> ChannelTranslationTable::VolumeReceiverWeights() const
{
  // Only configurations with the largest volume count are candidates, and the first pure one in
  // index order gives the weights. An empty table has count 0, no entries and throws, while a
  // configuration whose channels are neither imaging nor volume matches when the count is 0.
  std::uint64_t const count = NumVolumeReceivers();
  for (auto const& entry : myConfigurations)
  {
    if (entry.second.VolumeChannelCount() == count && entry.second.AllImagingChannelsAreVolume())
    {
      return entry.second.VolumeChannelWeights();
    }
  }
  throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
      VO_CODE_LOCATION, "CTT contained no properly identified pure volume receive hub", true);
}

bool ChannelTranslationTable::operator==(ChannelTranslationTable const& other) const
{
  // Compares keys and configurations in order, each configuration through its operator==, which
  // compares weights and phases as exact floats.
  return myConfigurations == other.myConfigurations;
}

}  // namespace VoRecon
