// The channel-compression groups: whether and how the receive channels are compressed into
// virtual channels, and the site file that switches quadrature-volume combination off.

#include <boost/filesystem/operations.hpp>

#include "Common/Path.h"
#include "Core/ChannelCompression.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::Bit;
using ControlRows::HasParam;
using ControlRows::Scan;
using ControlRows::Table;
using ControlRows::Walk;

VoRecon::ChannelCompressionPolicy PolicyOf(_RDB_HEADER_REC const& h)
{
  // Only codes 1 and 2 choose virtual channels; 0 and every other code disable compression.
  switch (h.rdb_hdr_virtual_chan_policy)
  {
    case 1:
      return VoRecon::ChannelCompressionPolicy::ReconDefinedVirtualChannels;
    case 2:
      return VoRecon::ChannelCompressionPolicy::CvDefinedVirtualChannels;
  }
  return VoRecon::ChannelCompressionPolicy::ChannelCompressionDisabled;
}

VoRecon::ChannelCompressionUniformityProfile ProfileOf(_RDB_HEADER_REC const& h)
{
  // Codes 1 to 3 choose a profile; every other code means no uniformity correction.
  switch (h.rdb_hdr_virtual_chan_uniformity_type)
  {
    case 1:
      return VoRecon::ChannelCompressionUniformityProfile::CalScanCompressionUniformity;
    case 2:
      return VoRecon::ChannelCompressionUniformityProfile::
          SelfSensitivityUniformityOptimalToBalanced;
    case 3:
      return VoRecon::ChannelCompressionUniformityProfile::
          SelfSensitivityUniformityCombinedToBalanced;
  }
  return VoRecon::ChannelCompressionUniformityProfile::NoCompressionUniformity;
}

VoRecon::ChannelNoiseProcessingMethod NoiseOf(_RDB_HEADER_REC const& h)
{
  // Codes other than 1 and 2 select balanced prescan noise, not the unscaled method.
  switch (h.rdb_hdr_optimal_snr_noise_type)
  {
    case 1:
      return VoRecon::ChannelNoiseProcessingMethod::OptimalSnrNoiseDecorrelation;
    case 2:
      return VoRecon::ChannelNoiseProcessingMethod::Unscaled;
  }
  return VoRecon::ChannelNoiseProcessingMethod::BalancedPrescanNoise;
}

char const* TextOf(VoRecon::ChannelCompressionPolicy policy)
{
  switch (policy)
  {
    case VoRecon::ChannelCompressionPolicy::ChannelCompressionDisabled:
      return "ChannelCompressionDisabled";
    case VoRecon::ChannelCompressionPolicy::ReconDefinedVirtualChannels:
      return "ReconDefinedVirtualChannels";
    case VoRecon::ChannelCompressionPolicy::CvDefinedVirtualChannels:
      return "CvDefinedVirtualChannels";
  }
  // This fallback text is returned for a value outside the listed enumerators.
  return "UnknownCompressionPolicy";
}

char const* TextOf(VoRecon::ChannelCompressionUniformityProfile profile)
{
  typedef VoRecon::ChannelCompressionUniformityProfile Profile;
  switch (profile)
  {
    case Profile::NoCompressionUniformity:
      return "NoCompressionUniformity";
    case Profile::SelfSensitivityUniformityCombinedToBalanced:
      return "SelfSensitivityUniformityCombinedToBalanced";
    case Profile::CalScanCompressionUniformity:
      return "CalScanCompressionUniformity";
    case Profile::SelfSensitivityUniformityOptimalToBalanced:
      return "SelfSensitivityUniformityOptimalToBalanced";
  }
  return "UnknownUniformityProfile";
}

char const* TextOf(VoRecon::ChannelNoiseProcessingMethod method)
{
  switch (method)
  {
    case VoRecon::ChannelNoiseProcessingMethod::Unscaled:
      return "Unscaled";
    case VoRecon::ChannelNoiseProcessingMethod::BalancedPrescanNoise:
      return "BalancedPrescanNoise";
    case VoRecon::ChannelNoiseProcessingMethod::OptimalSnrNoiseDecorrelation:
      return "OptimalSnrNoiseDecorrelation";
  }
  return "UnknownNoiseProcessingMethod";
}

char const* TrueFalse(bool value)
{
  return value ? "true" : "false";
}

}  // namespace

void RvControlSource::AddChannelCompressionOptimalReconParams(ProcessingControl& control,
                                                              RvDownloadData const& data) const
{
  // These rows are defaults: one compressed channel, with uniformity correction and compression
  // off. The steps below replace them with AddOrReplaceParam, and they stay as they are when no
  // step does.
  static Table const rows = {
      VO_CONTROL_PARAM(int, "NumCompressedChannels", 1),
      VO_CONTROL_PARAM(bool, "UniformityCorrectionEnabled", false),
      VO_CONTROL_PARAM(bool, "CompressionEnabled", false),
      VO_CONTROL_PARAM(VoRecon::ChannelCompressionPolicy, "ChannelCompressionPolicy", PolicyOf(h)),
      VO_CONTROL_PARAM(VoRecon::ChannelCompressionUniformityProfile, "CompressionUniformityProfile",
                       ProfileOf(h)),
      VO_CONTROL_PARAM(VoRecon::ChannelNoiseProcessingMethod, "ChannelNoiseProcessingMethod",
                       NoiseOf(h)),
  };
  Walk(rows, Scan(*this, control, data));

  // Multi-volume needs volume receive and more than one volume receiver. A volume coil with one
  // receiver goes to AddCompressionParams.
  bool multiVolume = false;
  if (control.ValueStrict<bool>("IsVolumeReceive"))
  {
    multiVolume = control.ValueStrict<int>("NumVolumeReceivers") > 1;
  }
  // Saved intermediate results keep every channel.
  if (Bit(data.RawHeader().rdb_hdr_exec_ctrl, 6))
  {
    return;
  }
  if (multiVolume)
  {
    AddQuadVolumeCompressionParams(control, data);
  }
  else
  {
    AddCompressionParams(control, data);
  }
}

void RvControlSource::AddCompressionParams(ProcessingControl& control,
                                           RvDownloadData const& data) const
{
  typedef VoRecon::ChannelCompressionPolicy Policy;
  VoRecon::ChannelNoiseProcessingMethod const noise =
      control.Get("ChannelNoiseProcessingMethod")
          ->RawValue()
          .As<VoRecon::ChannelNoiseProcessingMethod>();
  Policy const policy = control.Get("ChannelCompressionPolicy")->RawValue().As<Policy>();
  // Optimal-SNR noise decorrelation turns compression on even when the policy disables it. In that
  // case the count below still falls back to every channel.
  bool const enabled = policy != Policy::ChannelCompressionDisabled ||
                       noise == VoRecon::ChannelNoiseProcessingMethod::OptimalSnrNoiseDecorrelation;
  AddOrReplaceParam(control, "CompressionEnabled", enabled);

  // A volume receive that reaches this method keeps the default of one compressed channel, and its
  // uniformity correction is switched off.
  if (!control.ValueStrict<bool>("IsVolumeReceive") && enabled)
  {
    int const channels = control.Value<int>("NumChannels");
    // Recon-defined channels use 32, CV-defined channels use the header's count, and an
    // "NumCompressedChannelsOverride" parameter replaces either.
    int virtualChannels = policy == Policy::ReconDefinedVirtualChannels
                              ? 32
                              : data.RawHeader().rdb_hdr_num_virtual_channels;
    if (HasParam(control, "NumCompressedChannelsOverride"))
    {
      virtualChannels = control.Value<int>("NumCompressedChannelsOverride");
    }
    // The virtual count is used only when it is below the channel count and the policy is not
    // disabled. Examples: 48 channels with recon-defined give 32, 16 channels give 16, and an
    // override of 8 with 16 channels gives 8.
    int const count = virtualChannels < channels && policy != Policy::ChannelCompressionDisabled
                          ? virtualChannels
                          : channels;
    AddOrReplaceParam(control, "NumCompressedChannels", count);
    VoRecon::ChannelCompressionUniformityProfile const profile =
        control.Get("CompressionUniformityProfile")
            ->RawValue()
            .As<VoRecon::ChannelCompressionUniformityProfile>();
    AddOrReplaceParam(
        control, "UniformityCorrectionEnabled",
        profile != VoRecon::ChannelCompressionUniformityProfile::NoCompressionUniformity);
  }
  else
  {
    AddOrReplaceParam(control, "UniformityCorrectionEnabled", false);
  }

  // The traces read the stored parameters back, so they show the final values, including the
  // defaults this method did not replace.
  VoSystem::TraceBuffer& trace = ControlTrace()->Buffer();
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "CompressionEnabled: %s",
              TrueFalse(enabled));
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "ChannelNoiseProcessingMethod: %s",
              TextOf(noise));
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "NumCompressedChannels: %d, ChannelCompressionPolicy: %s",
              control.Value<int>("NumCompressedChannels"), TextOf(policy));
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "UniformityCorrectionEnabled: %s, CompressionUniformityProfile: %s",
              TrueFalse(control.Value<bool>("UniformityCorrectionEnabled")),
              TextOf(control.Get("CompressionUniformityProfile")
                         ->RawValue()
                         .As<VoRecon::ChannelCompressionUniformityProfile>()));
}

void RvControlSource::AddQuadVolumeCompressionParams(ProcessingControl& control,
                                                     RvDownloadData const&) const
{
  // Only "CompressionEnabled" changes here. The compressed-channel count and uniformity correction
  // keep their defaults, and an existing lockout file is traced as an error.
  if (!LockoutFeatureViaFile("DisableQuadVolumeCombine.txt", true))
  {
    AddOrReplaceParam(control, "CompressionEnabled", true);
  }
}

bool RvControlSource::LockoutFeatureViaFile(std::string const& file, bool errorTrace) const
{
  VoRecon::Path::Initialize();
  // The file is looked up directly inside the scanner-configuration base directory.
  boost::filesystem::path const full =
      VoSystem::Path::BaseGet(VoRecon::Path::ScannerConfigKey()) / file;
  // Any kind of entry counts, a directory or a dangling link too.
  if (!boost::filesystem::exists(boost::filesystem::symlink_status(full)))
  {
    // When nothing exists at the path, nothing is traced.
    return false;
  }
  // The flag only chooses the trace level; the result is true either way.
  if (errorTrace)
  {
    ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                                   "Feature is deactivated because Lockout File exists: %s",
                                   full.string());
  }
  else
  {
    ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                   "Feature Lockout File exists: %s", full.string());
  }
  return true;
}

}  // namespace Legacy
}  // namespace VoRecon
