/*
 * Maps the patient module's four text fields to elements of group 0x0010 through one row table.
 * Write and Read both walk that table, so a row added there is written and read alike.
 */
#include "Dicom/PatientModule.h"

#include "Dicom/ModuleElements.h"

namespace VoDicom
{

namespace
{

// Rows in write and read order; each pairs a tag with the field behind it.
ElementRow<PatientModule> const PatientElements[] = {
    TextRow(0x0010, 0x0010, &PatientModule::patientName),       // PatientName, PN
    TextRow(0x0010, 0x0020, &PatientModule::patientId),         // PatientID, LO
    TextRow(0x0010, 0x0030, &PatientModule::patientBirthDate),  // PatientBirthDate, DA
    TextRow(0x0010, 0x0040, &PatientModule::patientSex),        // PatientSex, CS
};

}  // namespace

PatientModule::PatientModule() = default;

PatientModule::PatientModule(std::string const& name, std::string const& id,
                             std::string const& birthDate, std::string const& sex)
    : patientName(name), patientId(id), patientBirthDate(birthDate), patientSex(sex)
{
}

boost::shared_ptr<Module> PatientModule::Clone() const
{
  // A copy of every field, owned by the returned pointer.
  return boost::shared_ptr<Module>(new PatientModule(*this));
}

void PatientModule::Write(DataSet const& dataSet) const
{
  WriteElements(dataSet, *this, PatientElements);
}

void PatientModule::Read(DataSet const& dataSet)
{
  ReadElements(dataSet, *this, PatientElements);
}

}  // namespace VoDicom
