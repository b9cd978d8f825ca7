// The patient study module: age, weight and history of the patient at this study.
#pragma once

#include <string>

#include "Dicom/Module.h"

namespace VoDicom
{

class PatientStudyModule : public Module
{
public:
  PatientStudyModule();

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, patientAge, PatientAge)
  VO_DICOM_FIELD(std::string, patientWeight, PatientWeight)
  VO_DICOM_FIELD(std::string, additionalPatientHistory, AdditionalPatientHistory)
};

}  // namespace VoDicom
