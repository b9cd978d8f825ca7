// Distortion correction (the switches of the header's control word, the RPG volume they need
// and the hidden T2 images), the two EPI program options, and the EPI features that the
// "Recon Note" prognostic names.

#include <sstream>
#include <string>

#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "Common/ProgramOptions.h"
#include "Epi/RvControlSource.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Epi
{

namespace
{
using VoRecon::Legacy::ControlRows::Bit;
using VoRecon::Legacy::ControlRows::HasParam;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

namespace
{

namespace po = boost::program_options;

char const* const TemporalFilterRate = "VoRecon.DynamicPhaseCorrection.TemporalFilterRate";
char const* const DistCorr = "VoRecon.DistCorr";

// The bits of the distortion-correction word, in the header and in the option alike.
enum DistortionBit : unsigned int
{
  B0Bit = 0,
  RigidBit = 1,
  AffineBit = 2,
  RpgVolumeBit = 3,
  ReverseT2Bit = 4
};

struct Switch
{
  char const* name;
  unsigned int bit;
};

Switch const Switches[] = {{"B0CorrectionEnabled", B0Bit},
                           {"RigidCorrectionEnabled", RigidBit},
                           {"AffineCorrectionEnabled", AffineBit},
                           {"IsRpgVolumeAcquired", RpgVolumeBit},
                           {"GenerateReverseT2Images", ReverseT2Bit}};

bool CorrectionOn(int word)
{
  return Bit(word, B0Bit) || Bit(word, RigidBit) || Bit(word, AffineBit);
}

// B0 correction and reverse T2 images are made from an RPG volume.
void CheckRpgVolume(bool b0, bool rpgVolume, bool reverseT2)
{
  if (b0 && !rpgVolume)
  {
    throw ReconException(VO_CODE_LOCATION,
                         " B0 correction is enabled but RPG volume is not acquired", false);
  }
  if (!rpgVolume && reverseT2)
  {
    throw ReconException(VO_CODE_LOCATION,
                         " RPG volume is not acquired. So, we cannot output reverse T2 images",
                         false);
  }
}

po::options_description EpiOptions()
{
  po::options_description group;
  group.add_options()
      // clang-format off
      (TemporalFilterRate, po::value<float>(),
       "Temporal filter rate for EPI dynamic phase correction")
      (DistCorr, po::value<int>(), "Enable Distortion Correction");
  // clang-format on
  return group;
}

// Declared with the store once per process.
VoRecon::ProgramOptions::OnceFlag Declared;

}  // namespace

void RvControlSource::AddDistortionCorrectionParams(ProcessingControl& control,
                                                    RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  int const word = h.rdb_hdr_distcorr_ctrl;
  for (Switch const& entry : Switches)
  {
    CreateAndAddParam(control, entry.name, Bit(word, entry.bit));
  }
  CreateAndAddParam(control, "GaussianKernelSize", h.rdb_hdr_distcorr_B0_filter_size);
  CreateAndAddParam(control, "GaussianKernelStdDev", h.rdb_hdr_distcorr_B0_filter_std_dev);
  CreateAndAddParam(control, "TensorFileNumber", h.rdb_hdr_tensor_file_number);
  CreateAndAddParam(control, "DistortionCorrectionEnabled", CorrectionOn(word));

  bool const rpgVolume = Bit(word, RpgVolumeBit);
  CheckRpgVolume(Bit(word, B0Bit), rpgVolume, Bit(word, ReverseT2Bit));
  // The RPG volume's T2 images are not shown; with no T2 excitation of its own the scan
  // gets one, and a second hidden image.
  int hidden = 0;
  if (rpgVolume)
  {
    if (control.Value<int>("DiffusionT2NumberOfNexes") == 0)
    {
      hidden = 2;
      control.Update("DiffusionT2NumberOfNexes", 1);
    }
    else
    {
      hidden = 1;
    }
  }
  CreateAndAddParam(control, "NumHiddenT2Images", hidden);
  CreateAndAddParam(control, "RpgT2Index", 0u);
}

void RvControlSource::ApplyEpiProgramOptions(ProcessingControl& control) const
{
  VoRecon::ProgramOptions const options;
  Declared.Run([&options] { options.AddOptions(EpiOptions()); });

  if (boost::optional<float> const rate = options.Get<float>(TemporalFilterRate))
  {
    // A site may set the rate for every scan; only dynamic correction has the parameter.
    if (HasParam(control, "DynamicPCTemporalFilterRate"))
    {
      control.Update("DynamicPCTemporalFilterRate", *rate);
    }
    else
    {
      ControlTrace()->Buffer().Trace(
          VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
          "%s ignored: the scan's phase correction is not dynamic, it has no temporal filter.",
          std::string(TemporalFilterRate));
    }
  }

  if (boost::optional<int> const word = options.Get<int>(DistCorr))
  {
    for (Switch const& entry : Switches)
    {
      AddOrReplaceParam(control, entry.name, Bit(*word, entry.bit));
    }
    AddOrReplaceParam(control, "DistortionCorrectionEnabled", CorrectionOn(*word));
    CheckRpgVolume(control.ValueStrict<bool>("B0CorrectionEnabled"),
                   control.ValueStrict<bool>("IsRpgVolumeAcquired"),
                   control.ValueStrict<bool>("GenerateReverseT2Images"));
  }
}

std::string RvControlSource::CreateApplicationPrognostics(ProcessingControl const& control) const
{
  std::ostringstream text;
  if (HasParam(control, "DiffusionNexType") &&
      control.ValueStrict<NexType>("DiffusionNexType") == NexType::Complex)
  {
    text << "CompNex ";
  }
  if (HasParam(control, "HoecEnabled") && control.ValueStrict<bool>("HoecEnabled"))
  {
    text << "HOEC ";
  }
  if (HasParam(control, "IntegratedReferenceScan") &&
      control.ValueStrict<bool>("IntegratedReferenceScan"))
  {
    text << "Integrated Reference Scan ";
  }
  if (HasParam(control, "MultibandEnabled") && control.ValueStrict<bool>("MultibandEnabled"))
  {
    text << "MultiBand:" << control.Value<int>("MultibandFactor") << " ";
  }
  return text.str();
}

}  // namespace Epi
}  // namespace VoRecon
