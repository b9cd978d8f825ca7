// The program-option overrides: site and command-line settings that replace what the raw
// header gave, applied once every group has run.

#include <cmath>
#include <complex>
#include <fstream>
#include <string>

#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "Common/ChannelTranslationTable.h"
#include "Common/EnhancerType.h"
#include "Common/Gradwarp2DInterpType.h"
#include "Common/GradwarpMode.h"
#include "Common/GradwarpSphericalHarmonicFunType.h"
#include "Common/ProgramOptions.h"
#include "Core/ChannelCompression.h"
#include "Legacy/ControlSourceRows.h"
#include "System/Utilities/RegularInputFile.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::ComplexVector;

namespace po = boost::program_options;

// The option keys, in the order of their declaration.
char const* const DisableGradwarp = "VoRecon.DisableGradwarp";
// The keys are read only by ApplyProgramOptions; this one, when set, makes it ignore the four
// ReceiverCompression keys below and fill the compression parameters itself.
char const* const DisableExpanded = "VoRecon.Gradwarp.DisableExpandedSphericalHarmonicFun";
char const* const DisableSeparable = "VoRecon.Gradwarp.DisableSeperableProcess";
char const* const Compute2DJacobian = "VoRecon.Gradwarp.Compute2DJacobianInRecurSphHarm";
char const* const PositionDetection = "VoRecon.PositionDetection.EnablePositionDetection";
char const* const OptimalRecon = "VoRecon.OptimalRecon";
char const* const CompressionPolicy = "VoRecon.ReceiverCompression.CompressionPolicy";
char const* const UniformityProfile = "VoRecon.ReceiverCompression.UniformityProfile";
char const* const NoiseProcessing = "VoRecon.ReceiverCompression.NoiseProcessing";
// Giving a channel count also forces the CV-defined compression policy, so it overrides whatever
// CompressionPolicy selected.
char const* const CompressedChannels = "VoRecon.ReceiverCompression.NumCompressedChannels";
// When this is true, each weight that the receiver count needs must have both its magnitude and
// phase key, or ApplyProgramOptions throws.
char const* const OverrideWeights = "VoRecon.VolumeReceiver.OverrideWeightWithConfig";
char const* const Weight0Magnitude = "VoRecon.VolumeReceiver.VolumeReceiverWeight0Magnitude";
char const* const Weight0Phase = "VoRecon.VolumeReceiver.VolumeReceiverWeight0PhaseDeg";
char const* const Weight1Magnitude = "VoRecon.VolumeReceiver.VolumeReceiverWeight1Magnitude";
char const* const Weight1Phase = "VoRecon.VolumeReceiver.VolumeReceiverWeight1PhaseDeg";
// The save is handled before the load, so this file holds the table from the header even when
// LoadCtt replaces it in the same run.
char const* const SaveCtt = "VoRecon.SaveCTT";
char const* const LoadCtt = "VoRecon.LoadCTT";
char const* const FilterNR = "VoRecon.FilterNR";
char const* const FilterSH = "VoRecon.FilterSH";
char const* const DefinePassthrough = "VoRecon.DefinePassthrough";
char const* const DefineDimension = "VoRecon.DefineDimension";
// Each of the four Parax keys replaces only its own parameter among the four that AddParaxParams
// created.
char const* const ParaxTuningFactor = "VoRecon.Parax.TuningFactor";
char const* const ParaxSnrMin = "VoRecon.Parax.SnrMin";
char const* const ParaxSnrMax = "VoRecon.Parax.SnrMax";
char const* const ParaxSnrScalar = "VoRecon.Parax.SnrScalar";

// The po::bool_switch keys take no argument, so they can only turn their feature on. The
// po::value<bool> keys, such as PositionDetection, need an explicit true or false, and that value
// is applied as given, so they can turn a feature off as well.
po::options_description OverrideOptions()
{
  po::options_description group;
  group.add_options()
      // clang-format off
      (DisableGradwarp, po::bool_switch(), "Disable Gradwarp Processing")
      (DisableExpanded, po::bool_switch(),
       "Disable Expanded Spherical Harmonic Function Processing")
      (DisableSeparable, po::bool_switch(), "Disable 2D Seperable Processing")
      (Compute2DJacobian, po::bool_switch(),
       "Compute 2D Jacobian in 2D Gradwarp when using Recursive Spherical Harmonic Function")
      (PositionDetection, po::value<bool>(), "Enable Position Detection Processing")
      (OptimalRecon, po::bool_switch(),
       "Enable optimal SNR reconstruction with uniformity correction. It voids the options of "
       "'VoRecon.ReceiverCompression.*' ")
      (CompressionPolicy, po::value<int>(),
       "Set channel compression policy. 0:Disable, 1:ReconAuto, 2:CVDefined")
      (UniformityProfile, po::value<int>(),
       "Set compression uniformity correction profile. 0:Disable, 1:CalScan, "
       "2:Self-Sensitivity(Optimal->Balanced), 3:Self-Sensitivity(Combined->Balanced)")
      (NoiseProcessing, po::value<int>(),
       "Set compression noise processing method. 0:Balanced, 1:Optimal, 2:Unscaled")
      (CompressedChannels, po::value<int>(),
       "Set the number of compressed channels for receiver compression")
      (OverrideWeights, po::value<bool>(), "Use program ReceiverWeights instead of CTT weights")
      (Weight0Magnitude, po::value<float>(),
       "Set the magnitude for the first volume receiver weight")
      (Weight0Phase, po::value<float>(), "Set the phase for the first volume receiver weight")
      (Weight1Magnitude, po::value<float>(),
       "Set the magnitude for the second volume receiver weight")
      (Weight1Phase, po::value<float>(), "Set the phase for the second volume receiver weight")
      (SaveCtt, po::value<std::string>(), "Save the CTT to the specified file.")
      (LoadCtt, po::value<std::string>(), "Load the CTT from the specified file.")
      (FilterNR, po::value<int>(), "Define Filter Noise Reduction value")
      (FilterSH, po::value<int>(), "Define Filter Sharpening value")
      (DefinePassthrough, po::value<bool>(), "Enable pass-through for define filter testing.")
      (DefineDimension, po::value<int>(), "Define Filter mode 2 or 3 value")
      (ParaxTuningFactor, po::value<float>(), "Parax Tuning Factor for regularization")
      (ParaxSnrMin, po::value<float>(), "Parax SNR Min limitation for regularization")
      (ParaxSnrMax, po::value<float>(), "Parax SNR Max limitation for regularization")
      (ParaxSnrScalar, po::value<float>(), "Parax SNR Scaling factor");
  // clang-format on
  return group;
}

// Declared with the store once per process; the store then parses the command line and the
// option files again, so that options given at start-up are seen.
VoRecon::ProgramOptions::OnceFlag Declared;

// Gives false both when the key yields no value and when it yields false, so callers treat an
// absent key and an explicit false the same way.
bool SwitchOn(VoRecon::ProgramOptions const& options, char const* key)
{
  boost::optional<bool> const value = options.Get<bool>(key);
  return value && *value;
}

// A volume-receiver weight: magnitude x exp(i pi phase / 180), the phase in degrees.
std::complex<float> Weight(float magnitude, float phaseDegrees)
{
  // This is pi to float precision. For example, magnitude 2 and phase 90 give radians of about
  // 1.5708 and a weight of about (0, 2).
  float const pi = 3.1415927f;
  float const radians = pi * phaseDegrees / 180.0f;
  return magnitude * std::complex<float>(std::cos(radians), std::sin(radians));
}

}  // namespace

// Each override group reads its own keys and writes through AddOrReplaceParam, so a parameter
// changes only when one of its keys is given. The groups run in a fixed order: gradient warp,
// Parax tuning, position detection and the define filter, channel compression, receiver weights,
// and finally saving and then loading the table. It throws ReconException when a needed weight key
// is missing, or when the table file cannot be opened or read.
void RvControlSource::ApplyProgramOptions(ProcessingControl& control,
                                          RvDownloadData const& data) const
{
  // A fresh options object is made on every call, but the keys are declared only once, through
  // Declared.
  VoRecon::ProgramOptions const options;
  // The declaration must run before any Get below, so that the store knows these keys and their
  // types when it parses the start-up options again.
  Declared.Run([&options] { options.AddOptions(OverrideOptions()); });
  VoSystem::TraceBuffer& trace = ControlTrace()->Buffer();

  // Gradient warp.
  if (SwitchOn(options, DisableGradwarp))
  {
    AddOrReplaceParam(control, "GradwarpMode", VoRecon::GradwarpMode::Off);
  }
  if (SwitchOn(options, DisableExpanded))
  {
    AddOrReplaceParam(control, "GradwarpSphericalHarmonicFunType",
                      VoRecon::GradwarpSphericalHarmonicFunType::Recursive);
  }
  if (SwitchOn(options, DisableSeparable))
  {
    AddOrReplaceParam(control, "Gradwarp2DInterpType", VoRecon::Gradwarp2DInterpType::NonSeparable);
  }
  if (SwitchOn(options, Compute2DJacobian))
  {
    AddOrReplaceParam(control, "TwoDJacobianInRecurSphFuncEnabled", true);
  }

  // Parallel-imaging regularisation.
  boost::optional<float> const tuning = options.Get<float>(ParaxTuningFactor);
  boost::optional<float> const snrMin = options.Get<float>(ParaxSnrMin);
  boost::optional<float> const snrMax = options.Get<float>(ParaxSnrMax);
  boost::optional<float> const snrScalar = options.Get<float>(ParaxSnrScalar);
  // Any one of the four keys triggers this group. The current values are traced first, so the log
  // shows the values both before and after the change.
  if (tuning || snrMin || snrMax || snrScalar)
  {
    // ValueStrict here relies on all four Parax tuning parameters already being present, as
    // AddParaxParams creates them.
    trace.Trace(
        VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
        "Parax Tuning: Current setting (TuningFactor=%f, SNR_Min=%f, SNR_Max=%f, "
        "SNR_Scalar=%f)",
        control.ValueStrict<float>("ParaxTuningFactor"), control.ValueStrict<float>("ParaxSnrMin"),
        control.ValueStrict<float>("ParaxSnrMax"), control.ValueStrict<float>("ParaxSnrScalar"));
    // The entry refers to the optionals declared above, which live longer than the array, so
    // nothing is copied.
    struct Override
    {
      boost::optional<float> const& value;
      char const* parameter;
      char const* text;
    };
    Override const overrides[] = {
        {tuning, "ParaxTuningFactor", "Parax Tuning: Updated tuningFactor=%f"},
        {snrMin, "ParaxSnrMin", "Parax Tuning: Updated snrMin=%f"},
        {snrMax, "ParaxSnrMax", "Parax Tuning: Updated snrMax=%f"},
        {snrScalar, "ParaxSnrScalar", "Parax Tuning: Updated snrScalar=%f"},
    };
    for (Override const& entry : overrides)
    {
      // Only keys that were given are replaced and traced. For example, giving only SnrMax=50
      // changes ParaxSnrMax and leaves the other three as the header set them.
      if (entry.value)
      {
        AddOrReplaceParam(control, entry.parameter, *entry.value);
        trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, entry.text, *entry.value);
      }
    }
  }

  // Position detection and the define filter.
  if (boost::optional<bool> const detection = options.Get<bool>(PositionDetection))
  {
    AddOrReplaceParam(control, "PositionDetectionEnabled", *detection);
  }
  if (SwitchOn(options, DefinePassthrough))
  {
    AddOrReplaceParam(control, "DefineFilterPassthrough", true);
  }
  boost::optional<int> const noiseReduction = options.Get<int>(FilterNR);
  boost::optional<int> const sharpening = options.Get<int>(FilterSH);
  boost::optional<int> const dimension = options.Get<int>(DefineDimension);
  // Any one of the three keys rewrites both the noise reduction and the sharpening, and a missing
  // one becomes 0. For example, FilterSH=3 alone sets noise reduction 0, sharpening 3, and, with
  // no dimension, 3D mode.
  if (noiseReduction || sharpening || dimension)
  {
    AddOrReplaceParam(control, "DefineFilterNoiseReduction", noiseReduction.value_or(0));
    AddOrReplaceParam(control, "DefineFilterSharpening", sharpening.value_or(0));
    // Only a dimension of exactly 2 selects 2D. A value of 3, any other value, or no value selects
    // 3D. The two mode flags are always written as opposites.
    if (dimension && *dimension == 2)
    {
      AddOrReplaceParam(control, "DefineFilterType", VoRecon::EnhancerType::Define2D);
      AddOrReplaceParam(control, "Define2DModeEnabled", true);
      AddOrReplaceParam(control, "Define3DModeEnabled", false);
      trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                  "Define Filter overridden to 2D Mode");
    }
    else
    {
      AddOrReplaceParam(control, "DefineFilterType", VoRecon::EnhancerType::Define3D);
      AddOrReplaceParam(control, "Define3DModeEnabled", true);
      AddOrReplaceParam(control, "Define2DModeEnabled", false);
      trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                  "Define Filter overridden to 3D Mode");
    }
  }

  // Channel compression.
  bool const optimal = SwitchOn(options, OptimalRecon);
  boost::optional<int> const policy = options.Get<int>(CompressionPolicy);
  boost::optional<int> const profile = options.Get<int>(UniformityProfile);
  boost::optional<int> const noise = options.Get<int>(NoiseProcessing);
  boost::optional<int> const channels = options.Get<int>(CompressedChannels);
  if (optimal || policy || profile || noise || channels)
  {
    typedef VoRecon::ChannelCompressionPolicy Policy;
    typedef VoRecon::ChannelCompressionUniformityProfile Profile;
    typedef VoRecon::ChannelNoiseProcessingMethod Noise;
    trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                "Channel compression and optimal SNR recon options are enabled. Overriding "
                "control parameters.");
    // The optimal switch takes precedence: the four keys read above are then ignored. The
    // compressed channel count is set equal to NumChannels.
    if (optimal)
    {
      AddOrReplaceParam(control, "ChannelCompressionPolicy", Policy::ReconDefinedVirtualChannels);
      AddOrReplaceParam(control, "NumCompressedChannelsOverride",
                        control.Value<int>("NumChannels"));
      AddOrReplaceParam(control, "ChannelNoiseProcessingMethod",
                        Noise::OptimalSnrNoiseDecorrelation);
      AddOrReplaceParam(control, "CompressionUniformityProfile",
                        Profile::CalScanCompressionUniformity);
    }
    else
    {
      // The enumerated options are matched on their low 16 bits.
      if (policy)
      {
        // For example, 65537 keeps 1 and selects ReconDefined, while -1 becomes 65535 and selects
        // Disabled. Any code other than 1 or 2 disables compression.
        unsigned short const code = static_cast<unsigned short>(*policy);
        AddOrReplaceParam(control, "ChannelCompressionPolicy",
                          code == 1   ? Policy::ReconDefinedVirtualChannels
                          : code == 2 ? Policy::CvDefinedVirtualChannels
                                      : Policy::ChannelCompressionDisabled);
      }
      if (profile)
      {
        unsigned short const code = static_cast<unsigned short>(*profile);
        AddOrReplaceParam(control, "CompressionUniformityProfile",
                          code == 1   ? Profile::CalScanCompressionUniformity
                          : code == 2 ? Profile::SelfSensitivityUniformityOptimalToBalanced
                          : code == 3 ? Profile::SelfSensitivityUniformityCombinedToBalanced
                                      : Profile::NoCompressionUniformity);
      }
      if (noise)
      {
        unsigned short const code = static_cast<unsigned short>(*noise);
        AddOrReplaceParam(control, "ChannelNoiseProcessingMethod",
                          code == 1   ? Noise::OptimalSnrNoiseDecorrelation
                          : code == 2 ? Noise::Unscaled
                                      : Noise::BalancedPrescanNoise);
      }
      // This runs after the policy is handled, so it replaces any policy given there. For example,
      // policy 1 with channels 8 ends as CV-defined with 8 channels.
      if (channels)
      {
        AddOrReplaceParam(control, "ChannelCompressionPolicy", Policy::CvDefinedVirtualChannels);
        AddOrReplaceParam(control, "NumCompressedChannelsOverride", *channels);
      }
    }
    // This is called after all the replacements, so it works from the overridden values. It is not
    // called at all when no compression key was given.
    AddCompressionParams(control, data);
  }

  // Volume-receiver weights from the options instead of the coil table.
  if (SwitchOn(options, OverrideWeights))
  {
    // A receiver count of zero or less gives an empty vector, so no weight key is read and an
    // empty array is stored.
    int const receivers = control.Value<int>("NumVolumeReceivers");
    ComplexVector weights(receivers > 0 ? receivers : 0);
    // The vector is zero-filled so that receivers beyond the second keep a zero weight.
    weights = std::complex<float>(0.0f, 0.0f);
    // The second weight is checked first.
    if (receivers > 1)
    {
      // With one receiver, only the Weight0 keys are needed. With two or more, both pairs are
      // needed, and a missing Weight1 is reported even when Weight0 is missing too.
      boost::optional<float> const magnitude = options.Get<float>(Weight1Magnitude);
      boost::optional<float> const phase = options.Get<float>(Weight1Phase);
      if (!magnitude || !phase)
      {
        throw ReconException(VO_CODE_LOCATION,
                             "VolumeReceiverWeights for the 2nd (Weight1) channel were not found",
                             false);
      }
      weights(1) = Weight(*magnitude, *phase);
    }
    if (receivers > 0)
    {
      boost::optional<float> const magnitude = options.Get<float>(Weight0Magnitude);
      boost::optional<float> const phase = options.Get<float>(Weight0Phase);
      if (!magnitude || !phase)
      {
        throw ReconException(VO_CODE_LOCATION,
                             "VolumeReceiverWeights for the 1st (Weight0) channel were not found",
                             false);
      }
      weights(0) = Weight(*magnitude, *phase);
    }
    // Updated in place: the parameter must hold such an array already.
    control.Collection()
        .Get(VoRecon::Control::ParamKey("VolumeReceiverWeights"))
        ->ValueStrict(weights);
  }

  // Saving the header's coil table comes before loading another.
  if (boost::optional<std::string> const file = options.Get<std::string>(SaveCtt))
  {
    // The table is read through ValueStrict, so the CTT parameter must already be present before a
    // save is asked for.
    VoRecon::ChannelTranslationTable const& table =
        control.ValueStrict<VoRecon::ChannelTranslationTable>("CTT");
    // A table that cannot be saved is reported on the console; the build goes on.
    try
    {
      // A failure here is only traced at Error level; the saved file may then be absent or
      // partial, and the function carries on.
      table.SaveAsXml(*file);
    }
    catch (std::exception const& error)
    {
      trace.Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                  "Cannot save the channel translation table to %s: %s", *file,
                  std::string(error.what()));
    }
  }
  if (boost::optional<std::string> const file = options.Get<std::string>(LoadCtt))
  {
    // Looked at without waiting for a writer: a FIFO is refused, not waited on.
    VoSystem::RegularInputFile const checked(*file);
    // The check happens before parsing, so a file that cannot be opened is reported with the
    // Problem text from RegularInputFile instead of a parser error.
    if (!checked.IsOpen())
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Cannot open the channel translation table file %s given by %s: %s.",
                           *file, std::string(LoadCtt), checked.Problem(), false);
    }
    // The table is read into a local object, so the CTT parameter is replaced only after a read
    // that does not throw.
    VoRecon::ChannelTranslationTable table;
    try
    {
      table.LoadFromXml(*file);
    }
    catch (std::exception const& error)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Cannot read the channel translation table file %s given by %s: %s",
                           *file, std::string(LoadCtt), std::string(error.what()), false);
    }
    AddOrReplaceParam(control, "CTT", table);
  }
}

}  // namespace Legacy
}  // namespace VoRecon
