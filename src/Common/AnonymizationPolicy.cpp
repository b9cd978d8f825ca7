/*
 * Resolves an anonymization level and the replacement identity values when a policy is built. The
 * level comes from the caller or, for FromProgramOptions, from the "VoRecon.AnonymizationMode"
 * option, which SetupProgramOptions declares through the shared once-flag before the first lookup.
 * The given flags are fixed from the constructor's arguments, so GenerateValues only ever
 * overwrites an identifier or name that was passed empty. ExistingExamNumber can later adopt the
 * exam number read from the data and regenerate those values.
 */
#include "Common/AnonymizationPolicy.h"

#include <cstdlib>
#include <ctime>

#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

ProgramOptions::OnceFlag AnonymizationPolicy::OptionsInitFlag;

namespace
{
char const* const ModeKey = "VoRecon.AnonymizationMode";
}

AnonymizationPolicy::AnonymizationPolicy(Mode mode, std::uint16_t examNumber,
                                         std::string const& patientId,
                                         std::string const& patientName)
    : myMode(mode),
      myExamNumber(examNumber),
      myExamNumberGiven(examNumber != 0),
      myPatientId(patientId),
      myPatientIdGiven(!patientId.empty()),
      myPatientName(patientName),
      myPatientNameGiven(!patientName.empty())
{
  // The option has to be declared before ProgramOptions().Get can find it; the flag runs the
  // declaration once, however many policies are built.
  OptionsInitFlag.Run(&AnonymizationPolicy::SetupProgramOptions);
  if (myMode == FromProgramOptions)
  {
    boost::optional<std::string> const value = ProgramOptions().Get<std::string>(ModeKey);
    if (!value)
    {
      myMode = Partial;
    }
    else if (*value == "None")
    {
      myMode = None;
    }
    else if (*value == "Partial")
    {
      myMode = Partial;
    }
    else if (*value == "Full")
    {
      myMode = Full;
    }
    else
    {
      throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
          VO_CODE_LOCATION,
          "VoRecon.AnonymizationMode of %s is not valid. Please use 'None', 'Partial', or 'Full'",
          *value, true);
    }
  }
  // The given flag was already set from the argument, so a generated number still counts as not
  // given.
  if (!myExamNumberGiven)
  {
    myExamNumber = GenerateExamNumber();
  }
  GenerateValues();
}

// For example, a Full policy answers true to Apply(Partial) and Apply(Full), while a Partial
// policy answers false to Apply(Full); Apply(None) is true only for a None policy.
bool AnonymizationPolicy::Apply(Mode level) const
{
  switch (level)
  {
    case None:
      return myMode == None;
    case Partial:
      return myMode == Partial || myMode == Full;
    case Full:
      return myMode == Full;
    default:
      return false;
  }
}

void AnonymizationPolicy::ExistingExamNumber(std::uint16_t examNumber)
{
  // Under Full the exam number chosen at construction, given or generated, is kept and the values
  // are not regenerated.
  if (myMode == None || myMode == Partial)
  {
    myExamNumber = examNumber;
    GenerateValues();
  }
}

void AnonymizationPolicy::GenerateValues()
{
  // An exam number of 42 gives "ANON42".
  std::string const generated = "ANON" + std::to_string(myExamNumber);
  if (!myPatientIdGiven)
  {
    myPatientId = generated;
  }
  if (!myPatientNameGiven)
  {
    myPatientName = generated;
  }
}

std::uint16_t AnonymizationPolicy::GenerateExamNumber()
{
  std::srand(static_cast<unsigned int>(std::time(nullptr)));
  // The remainder by 65535 keeps the result in 0 to 65534, inside the uint16_t range.
  return static_cast<std::uint16_t>(std::rand() % 65535);
}

void AnonymizationPolicy::SetupProgramOptions()
{
  namespace po = boost::program_options;
  po::options_description group;
  group.add_options()(ModeKey, po::value<std::string>(),
                      "Specify raw data Anonymization mode: 'None', 'Partial', or 'Full'.");
  ProgramOptions().AddOptions(group);
}

}  // namespace VoRecon
