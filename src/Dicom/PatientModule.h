// The patient module: name, ID, birth date and sex of the patient entity.
#pragma once

#include <string>

#include "Dicom/Module.h"

namespace VoDicom
{

class PatientModule : public Module
{
public:
  PatientModule();
  PatientModule(std::string const& name, std::string const& id, std::string const& birthDate,
                std::string const& sex);

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, patientName, PatientName)
  VO_DICOM_FIELD(std::string, patientId, PatientId)
  VO_DICOM_FIELD(std::string, patientBirthDate, PatientBirthDate)
  VO_DICOM_FIELD(std::string, patientSex, PatientSex)
};

}  // namespace VoDicom
