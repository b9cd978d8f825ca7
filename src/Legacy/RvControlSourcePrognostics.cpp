// The prognostics that end a build: six descriptive parameters, then the "Scan Info",
// "Anatomy" and "Recon Note" records for service monitoring.

#include <iomanip>
#include <sstream>
#include <string>

#include "Common/ChannelTranslationTable.h"
#include "Common/EnhancerType.h"
#include "Common/PrescanHardwareValues.h"
#include "Core/ChannelCompression.h"
#include "Legacy/ControlSourceRows.h"
#include "System/Utilities/Prognostic.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::HasParam;
using ControlRows::Scan;
using ControlRows::Table;
using ControlRows::Walk;

// A flag that is present and true.
bool On(VoRecon::Control::ProcessingControl const& control, char const* name)
{
  // Presence is checked first, so flags that some scans never create simply count as off.
  return HasParam(control, name) && control.ValueStrict<bool>(name);
}

// Each record is a string-typed prognostic tagged with the recon ID and sent at once.
void SendRecord(char const* name, std::string const& value)
{
  VoSystem::Prognostic const record(VoSystem::Prognostic::ReconID(), name, "string", value, true,
                                    false);
  record.Send();
}

}  // namespace

// The six rows must be walked first, because the scan-info and recon-note steps read CoilName,
// PSDName, Anatomy, ScanDuration and ScanPlane from control.
void RvControlSource::CreateAndLogPrognostics(ProcessingControl& control,
                                              RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_PARAM(std::string, "CoilName",
                       ControlRows::Text(scan.data.ImageHeaderData().cname)),
      VO_CONTROL_PARAM(std::string, "PSDName",
                       ControlRows::Text(scan.data.ImageHeaderData().psdname)),
      VO_CONTROL_PARAM(std::string, "Anatomy",
                       ControlRows::Text(scan.data.ImageHeaderData().anatomy)),
      VO_CONTROL_PARAM(std::string, "PSDNameAnnotation",
                       ControlRows::Text(scan.data.ImageHeaderData().psdnameannot)),
      VO_CONTROL_PARAM(float, "ScanDuration", scan.data.ImageHeaderData().sctime),
      VO_CONTROL_PARAM(std::string, "ScanPlane", RvControlSource::ScanPlaneAsString(scan.data)),
  };
  Walk(rows, Scan(*this, control, data));
  CreateAndLogScanInfoPrognostics(control);
  CreateAndLogReconNotePrognostics(control);
}

// This needs PSDName, PSDNameAnnotation, CoilName, CTT, ScanDuration, ScanCenter and PrescanValues
// in control. ScanDuration is divided by 1000000, so 2500000 is shown as "ScanTime: 2.5 [sec]".
void RvControlSource::CreateAndLogScanInfoPrognostics(ProcessingControl const& control) const
{
  std::ostringstream text;
  text << "PSD:" << control.ValueStrict<std::string>("PSDName");
  std::string const& annotation = control.ValueStrict<std::string>("PSDNameAnnotation");
  // An empty annotation or one holding a single space is left out, along with its separating
  // space.
  if (!annotation.empty() && annotation != " ")
  {
    text << " " << annotation;
  }
  text << ", "
       << "Coil: " << CoilName(control);
  text << ", "
       << "ScanTime: " << control.Value<float>("ScanDuration") / 1000000.0f << " [sec]";
  text << ", "
       << "TablePosition: " << control.Value<float>("ScanCenter") << " [mm]";
  // The receive gains are reported one higher than they are stored.
  VoRecon::PrescanHardwareValues const& prescan =
      control.ValueStrict<VoRecon::PrescanHardwareValues>("PrescanValues");
  // For example, stored R1 12 and R2 20 are printed as "R1:13/R2:21". CF and TA are printed as
  // stored.
  text << ", "
       << "Prescan: "
       << "R1:" << prescan.R1 + 1 << "/"
       << "R2:" << prescan.R2 + 1 << "/"
       << "CF:" << prescan.CF << "/"
       << "TA:" << prescan.TA;

  VoSystem::Prognostic scanInfo(VoSystem::Prognostic::ReconID(), "Scan Info", "string", text.str(),
                                true, false);
  scanInfo.Send(VoSystem::Prognostic::PrognosticType::ScanInfo);
  // Anatomy is sent as its own record, after the Scan Info record.
  SendRecord("Anatomy", control.ValueStrict<std::string>("Anatomy"));
}

// For example, this gives "Acq: Slice(20) x Echo(1) x FreqX(256) x PhaseY(192) x Ch(8) EDR, Plane:
// " followed by the plane. NumPhase appears only when there is more than one phase.
std::string RvControlSource::CreateAcquisitionPrognostics(ProcessingControl const& control) const
{
  std::ostringstream text;
  text << "Acq: ";
  int const phases = control.Value<int>("NumPhases");
  if (phases > 1)
  {
    text << "NumPhase(" << phases << ") x ";
  }
  text << "Slice(" << control.Value<int>("NumSlices") << ") x "
       << "Echo(" << control.Value<int>("NumEchoes") << ") x "
       << "FreqX(" << control.Value<int>("AcquiredXRes") << ") x "
       << "PhaseY(" << control.Value<int>("AcquiredYRes") << ") x "
       << "Ch(" << control.Value<int>("NumChannels") << ") ";
  text << (control.ValueStrict<VoRecon::DataSampleType>("DataSampleType") ==
                   VoRecon::DataSampleType::Sample32
               ? "EDR"
               : "NonEDR");
  text << ", "
       << "Plane: " << control.ValueStrict<std::string>("ScanPlane");
  return text.str();
}

void RvControlSource::CreateAndLogReconNotePrognostics(ProcessingControl const& control) const
{
  std::ostringstream text;
  text << "App: "
       << ", "
       << "Opt: ";
  // The compression tokens appear only when CompressionEnabled is present and true.
  if (On(control, "CompressionEnabled"))
  {
    if (control.ValueStrict<VoRecon::ChannelNoiseProcessingMethod>(
            "ChannelNoiseProcessingMethod") ==
        VoRecon::ChannelNoiseProcessingMethod::OptimalSnrNoiseDecorrelation)
    {
      text << "Optimal ";
    }
    if (control.ValueStrict<VoRecon::ChannelCompressionPolicy>("ChannelCompressionPolicy") !=
        VoRecon::ChannelCompressionPolicy::ChannelCompressionDisabled)
    {
      text << "Compression(" << control.Value<int>("NumCompressedChannels") << ") ";
    }
    if (control.Value<bool>("UniformityCorrectionEnabled"))
    {
      text << (control.ValueStrict<VoRecon::ChannelCompressionUniformityProfile>(
                   "CompressionUniformityProfile") ==
                       VoRecon::ChannelCompressionUniformityProfile::CalScanCompressionUniformity
                   ? "CalscanUnif "
                   : "SelfUnif ");
    }
  }
  if (On(control, "IsRealtimeScan"))
  {
    text << "Realtime ";
  }

  // These flags and accelerations are read without a presence check, so the Parax and Zeb groups
  // must have run first.
  bool const phaseParax = control.ValueStrict<bool>("PhaseParax");
  bool const sliceParax = control.ValueStrict<bool>("SliceParax");
  float const phaseAcceleration = control.Value<float>("PhaseParaxAcceleration");
  float const sliceAcceleration = control.Value<float>("SliceParaxAcceleration");
  // Once fixed notation with two decimals is set it stays for the rest of the text.
  if (phaseParax || sliceParax)
  {
    // When both flags are set, the label is PhaseParax. Both accelerations are always printed, for
    // example "PhaseParax(2.00 x 1.00) ".
    text << (phaseParax ? "PhaseParax" : "SliceParax") << "(" << std::fixed << std::setprecision(2)
         << phaseAcceleration << " x " << sliceAcceleration << ") ";
  }
  if (control.ValueStrict<bool>("ZebScan"))
  {
    text << "ZEB"
         << "(" << std::fixed << std::setprecision(2) << phaseAcceleration << " x "
         << sliceAcceleration << ") ";
  }
  if (On(control, "CSScan"))
  {
    text << "CS(" << std::fixed << std::setprecision(2) << control.Value<float>("CSFactor") << ") ";
  }

  struct Token
  {
    char const* flag;
    char const* text;
  };
  // The tokens are written in this fixed order, each followed by a space, and only for flags that
  // are present and true.
  static Token const tokens[] = {
      {"OmbraEnabled", "OMBRA "},
      {"PhaseContrastEnabled", "PC "},
      {"HalfEcho", "HalfEcho "},
      {"HalfNex", "HalfNex "},
      {"ThreeQuarterNexData", "3QNex "},
      {"ThreeDGradwarpEnabled", "3DGW "},
      {"PSMDE", "PSMDE "},
      {"UseComplexCombine", "C3 "},
  };
  for (Token const& token : tokens)
  {
    if (On(control, token.flag))
    {
      text << token.text;
    }
  }
  // eC3 takes precedence over C3-Mag. The C3 token from the table above can still appear next to
  // either one.
  if (On(control, "UseEnhancedComplexChannelCombine"))
  {
    text << "eC3 ";
  }
  else if (On(control, "UseComplexCombineForMagPhaseIQImages"))
  {
    text << "C3-Mag ";
  }
  if (On(control, "NoPhaseWrapData"))
  {
    text << "NPW ";
  }
  int const zip = control.Value<int>("SliceZipFactor");
  // For example, a zip factor of 2 adds "ZIP2 "; a factor of 1 or less adds nothing.
  if (zip > 1)
  {
    text << "ZIP" << zip << " ";
  }
  static Token const laterTokens[] = {
      {"TurnOnEchoPhaseCorrection", "EchoPC "},
      {"MiroEnabled", "MIRO1 "},
      {"Miro2Enabled", "MIRO2 "},
      {"ScicEnabled", "SCIC "},
  };
  for (Token const& token : laterTokens)
  {
    if (On(control, token.flag))
    {
      text << token.text;
    }
  }
  if (On(control, "DromelineEnabled"))
  {
    text << "DrmlFilter("
         << static_cast<int>(control.ValueStrict<VoRecon::EnhancerType>("DromelineType")) << ") ";
  }
  bool const define2D = On(control, "Define2DModeEnabled");
  // 2D wins when both mode flags are on. Unlike the other tokens, this one ends without a trailing
  // space.
  if (define2D || On(control, "Define3DModeEnabled"))
  {
    text << "DefFilter(" << (define2D ? "2D" : "3D") << "/N"
         << control.Value<int>("DefineFilterNoiseReduction") << "/S"
         << control.Value<int>("DefineFilterSharpening") << ")";
  }
  // The application text is appended with no separator, while the acquisition text follows ", ".
  std::string const application = CreateApplicationPrognostics(control);
  if (!application.empty())
  {
    text << application;
  }
  std::string const acquisition = CreateAcquisitionPrognostics(control);
  if (!acquisition.empty())
  {
    text << ", " << acquisition;
  }
  SendRecord("Recon Note", text.str());
}

// The loop stops at the first active configuration in index order. For example, coil "C1" with
// active logical name "L1" gives "C1(L1)". With no active configuration, or an empty logical name,
// only "C1" is returned.
std::string RvControlSource::CoilName(ProcessingControl const& control)
{
  std::string const& name = control.ValueStrict<std::string>("CoilName");
  VoRecon::ChannelTranslationTable const& table =
      control.ValueStrict<VoRecon::ChannelTranslationTable>("CTT");
  std::string logical;
  // The first active configuration in index order wins.
  unsigned long const configurations = table.Configs().size();
  for (unsigned long k = 0; k < configurations && logical.empty(); ++k)
  {
    VoRecon::ChannelConfiguration const& configuration = table[k];
    if (configuration.IsActiveScanningConfig)
    {
      logical = configuration.LogicalName;
    }
  }
  return logical.empty() ? name : name + "(" + logical + ")";
}

}  // namespace Legacy
}  // namespace VoRecon
