/*
 * Builds the identity of the acquiring system from six string program options, and lets that
 * identity be anonymized and compared. Create runs SetupProgramOptions through a once flag, so the
 * options are declared before they are read. It then fills an array of defaults and lets each set
 * option overwrite its slot by index. The option table's order must match the constructor's
 * argument order, because the values are passed by position.
 */
#include "Common/SystemID.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "Common/AnonymizationPolicy.h"
#include "Common/ProgramOptions.h"
#include "System/Utilities/ProgramOptions.h"
#include "System/Utilities/SystemInfo.h"

namespace VoRecon
{

namespace
{

// The options in field order, with their help texts.
struct IdentityOption
{
  char const* key;
  char const* help;
};

// Entry i of this table fills values[i] in Create and then the i-th constructor argument, so
// reordering entries reorders the fields they land in.
IdentityOption const IdentityOptions[] = {
    {"VoRecon.SystemID.HospitalName", "System ID Hospital Name"},
    {"VoRecon.SystemID.SuiteID", "System ID Suite ID"},
    {"VoRecon.SystemID.HostID", "System ID Host ID"},
    {"VoRecon.SystemID.UniqueID", "System ID Unique ID"},
    {"VoRecon.SystemID.SoftwareLabel", "Software Label"},
    {"VoRecon.SystemID.IcnType", "Icn Type"}};

ProgramOptions::OnceFlag SystemIdOptionsFlag;

}  // namespace

SystemID::SystemID() {}

SystemID::SystemID(std::string const& hospitalName, std::string const& suiteID,
                   std::string const& hostID, std::string const& uid,
                   std::string const& softwareLabel, std::string const& icnType)
    : myHospitalName(hospitalName),
      mySuiteID(suiteID),
      myHostID(hostID),
      myUID(uid),
      mySoftwareLabel(softwareLabel),
      myIcnType(icnType)
{
}

void SystemID::SetupProgramOptions()
{
  namespace po = boost::program_options;
  po::options_description group;
  for (IdentityOption const& option : IdentityOptions)
  {
    group.add_options()(option.key, po::value<std::string>(), option.help);
  }
  VoSystem::ProgramOptions().AddOptions(group);
}

SystemID SystemID::Create()
{
  SystemIdOptionsFlag.Run(&SystemID::SetupProgramOptions);
  // This array must keep the same length and order as IdentityOptions, because the loop below
  // indexes both with the same i.
  std::string values[] = {
      "",           "", "", VoSystem::SystemInfo::HostName(), VoSystem::BuildInfo::PlatformString(),
      "Unsupported"};
  VoSystem::ProgramOptions const options;
  for (std::size_t i = 0; i < sizeof(IdentityOptions) / sizeof(IdentityOptions[0]); ++i)
  {
    options.Get(IdentityOptions[i].key, values[i]);
  }
  return SystemID(values[0], values[1], values[2], values[3], values[4], values[5]);
}

void SystemID::Anonymize(AnonymizationPolicy const& policy)
{
  // The software label and system type are kept at every level; below the full level nothing is
  // changed.
  if (policy.Apply(AnonymizationPolicy::Full))
  {
    myHospitalName.clear();
    mySuiteID.clear();
    myHostID.clear();
    myUID.clear();
  }
}

bool SystemID::operator==(SystemID const& other) const
{
  return myHospitalName == other.myHospitalName && mySuiteID == other.mySuiteID &&
         myHostID == other.myHostID && myUID == other.myUID &&
         mySoftwareLabel == other.mySoftwareLabel && myIcnType == other.myIcnType;
}

}  // namespace VoRecon
