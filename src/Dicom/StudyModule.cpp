/*
 * Writes and reads the general study module through one row table, and chooses the study UID and
 * number as the module is built. The numbered constructors either take the study UID from the UID
 * manager or register the given UID for the number. CheckForOverrides then lets the exam-number
 * option replace both the number and the UID.
 */
#include "Dicom/StudyModule.h"

#include "Dicom/ModuleElements.h"
#include "Dicom/ProgramOptions.h"
#include "Dicom/UID.h"
#include "Dicom/UIDManager.h"

namespace VoDicom
{

namespace
{

// Read and Write share this one table, so rows go out and come back in this order; studyDate and
// studyTime also fill the last two rows.
ElementRow<StudyModule> const StudyElements[] = {
    NumberRow(0x0020, 0x0010, &StudyModule::studyNumber),                 // StudyID, SH
    TextRow(0x0020, 0x000D, &StudyModule::studyInstanceUid),              // StudyInstanceUID
    TextRow(0x0008, 0x0020, &StudyModule::studyDate),                     // StudyDate, DA
    TextRow(0x0008, 0x0030, &StudyModule::studyTime),                     // StudyTime, TM
    TextRow(0x0008, 0x0050, &StudyModule::accessionNumber),               // AccessionNumber
    TextRow(0x0008, 0x0090, &StudyModule::referringPhysicianName),        // PN
    TextRow(0x0008, 0x1030, &StudyModule::studyDescription),              // StudyDescription
    TextRow(0x0008, 0x1060, &StudyModule::nameOfPhysiciansReadingStudy),  // PN
    WriteOnlyTextRow(0x0040, 0x0244, &StudyModule::studyDate),            // PPS start date
    WriteOnlyTextRow(0x0040, 0x0245, &StudyModule::studyTime),            // PPS start time
};

}  // namespace

StudyModule::StudyModule() : studyInstanceUid(UID::Create(UID::Type::Study)), studyNumber(0) {}

StudyModule::StudyModule(std::string const& date, std::string const& time,
                         std::string const& referringPhysician, int number,
                         std::string const& accession)
    : studyInstanceUid(UIDManager::Instance().StudyUID(number)),
      studyDate(date),
      studyTime(time),
      referringPhysicianName(referringPhysician),
      accessionNumber(accession),
      studyNumber(number)
{
  CheckForOverrides();
}

StudyModule::StudyModule(std::string const& uid, std::string const& date, std::string const& time,
                         std::string const& referringPhysician, int number,
                         std::string const& accession)
    : studyInstanceUid(uid),
      studyDate(date),
      studyTime(time),
      referringPhysicianName(referringPhysician),
      accessionNumber(accession),
      studyNumber(number)
{
  // Registered before the override check, so the given UID stays registered under the given number
  // even when the option then changes the module's own number and UID.
  UIDManager::Instance().StudyUID(number, uid);
  CheckForOverrides();
}

boost::shared_ptr<Module> StudyModule::Clone() const
{
  return boost::shared_ptr<Module>(new StudyModule(*this));
}

void StudyModule::Write(DataSet const& dataSet) const
{
  WriteElements(dataSet, *this, StudyElements);
}

void StudyModule::Read(DataSet const& dataSet)
{
  ReadElements(dataSet, *this, StudyElements);
}

void StudyModule::CheckForOverrides()
{
  if (boost::optional<int> const& exam = ProgramOptions::Instance().ExamNumber())
  {
    studyNumber = *exam;
    // For example, number 3 with option 12 makes studyNumber 12 and sets the UID to the manager's
    // UID for 12, replacing the one set for 3.
    studyInstanceUid = UIDManager::Instance().StudyUID(*exam);
  }
}

}  // namespace VoDicom
