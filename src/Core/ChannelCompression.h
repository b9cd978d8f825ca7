// How receive channels are compressed to virtual channels: the policy, the uniformity profile
// and the noise processing that the control sources store as parameters of these types
// ("ChannelCompressionPolicy", "CompressionUniformityProfile", "ChannelNoiseProcessingMethod").
// Stored numbers outside the lists are kept as they are; the steps that read them decide.
#pragma once

#include <cstdint>

namespace VoRecon
{

enum class ChannelCompressionPolicy : std::int32_t
{
  ChannelCompressionDisabled = 37,
  ReconDefinedVirtualChannels = 238,
  CvDefinedVirtualChannels = 630
};

enum class ChannelCompressionUniformityProfile : std::int32_t
{
  NoCompressionUniformity = 101,
  SelfSensitivityUniformityCombinedToBalanced = 299,
  CalScanCompressionUniformity = 471,
  SelfSensitivityUniformityOptimalToBalanced = 752
};

enum class ChannelNoiseProcessingMethod : std::int32_t
{
  Unscaled = 186,
  BalancedPrescanNoise = 738,
  OptimalSnrNoiseDecorrelation = 849
};

}  // namespace VoRecon
