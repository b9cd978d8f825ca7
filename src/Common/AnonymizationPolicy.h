// How far patient identity is removed from the headers a reconstruction reads, with the
// replacement exam number, patient identifier and name. A plain value.
#pragma once

#include <cstdint>
#include <string>

#include "Common/ProgramOptions.h"

namespace VoRecon
{

class AnonymizationPolicy
{
public:
  enum Mode : std::int32_t
  {
    FromProgramOptions = 1111,
    None = 2222,
    Partial = 3333,
    Full = 4444
  };

  // FromProgramOptions takes the level from "VoRecon.AnonymizationMode" (Partial when
  // absent; another word throws). An exam number of 0 is replaced by a generated one; empty
  // texts by "ANON" and the exam number.
  AnonymizationPolicy(Mode mode, std::uint16_t examNumber, std::string const& patientId,
                      std::string const& patientName);

  // Whether the policy's level includes the asked level.
  bool Apply(Mode level) const;

  // Adopts the exam number found in the data, under None and Partial.
  void ExistingExamNumber(std::uint16_t examNumber);
  // Fills the identifier and name that were not given from the exam number.
  void GenerateValues();

  std::uint16_t ExamNumber() const { return myExamNumber; }
  bool ExamNumberGiven() const { return myExamNumberGiven; }
  std::string const& PatientId() const { return myPatientId; }
  bool PatientIdGiven() const { return myPatientIdGiven; }
  std::string const& PatientName() const { return myPatientName; }
  bool PatientNameGiven() const { return myPatientNameGiven; }

  // A pseudo-random exam number in 0 to 65534, from the generator reseeded with the time.
  static std::uint16_t GenerateExamNumber();
  // Declares "VoRecon.AnonymizationMode"; run once per process by the constructor.
  static void SetupProgramOptions();

  static ProgramOptions::OnceFlag OptionsInitFlag;

private:
  Mode myMode;
  std::uint16_t myExamNumber;
  bool myExamNumberGiven;
  std::string myPatientId;
  bool myPatientIdGiven;
  std::string myPatientName;
  bool myPatientNameGiven;
};

}  // namespace VoRecon
