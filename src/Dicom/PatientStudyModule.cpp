/*
 * Maps the patient study module's age, weight and history fields to elements of group 0x0010
 * through one row table that Write and Read share.
 */
#include "Dicom/PatientStudyModule.h"

#include "Dicom/ModuleElements.h"

namespace VoDicom
{

namespace
{

// Every field is a string, the DS weight included.
ElementRow<PatientStudyModule> const PatientStudyElements[] = {
    TextRow(0x0010, 0x1010, &PatientStudyModule::patientAge),                // PatientAge, AS
    TextRow(0x0010, 0x1030, &PatientStudyModule::patientWeight),             // PatientWeight, DS
    TextRow(0x0010, 0x21B0, &PatientStudyModule::additionalPatientHistory),  // LT
};

}  // namespace

PatientStudyModule::PatientStudyModule() = default;

boost::shared_ptr<Module> PatientStudyModule::Clone() const
{
  return boost::shared_ptr<Module>(new PatientStudyModule(*this));
}

void PatientStudyModule::Write(DataSet const& dataSet) const
{
  WriteElements(dataSet, *this, PatientStudyElements);
}

void PatientStudyModule::Read(DataSet const& dataSet)
{
  ReadElements(dataSet, *this, PatientStudyElements);
}

}  // namespace VoDicom
