// The general study module: the study's UID, date and time, physicians, accession number,
// description and number (the study ID).
#pragma once

#include <string>

#include "Dicom/Module.h"

namespace VoDicom
{

class StudyModule : public Module
{
public:
  // A new, unregistered study UID and study number 0; no option is applied.
  StudyModule();
  // The UID manager's study UID for the number, then the exam-number option.
  StudyModule(std::string const& date, std::string const& time,
              std::string const& referringPhysician, int number, std::string const& accession);
  // Registers the UID for the number with the UID manager, then the exam-number option.
  StudyModule(std::string const& uid, std::string const& date, std::string const& time,
              std::string const& referringPhysician, int number, std::string const& accession);

  boost::shared_ptr<Module> Clone() const override;
  // The study ID first, so that a study module written by itself leaves its own UID.
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  // With the option VoDicom.ExamNumber: that number and the UID manager's UID for it.
  void CheckForOverrides();

  VO_DICOM_FIELD(std::string, studyInstanceUid, StudyInstanceUid)
  VO_DICOM_FIELD(std::string, studyDate, StudyDate)
  VO_DICOM_FIELD(std::string, studyTime, StudyTime)
  VO_DICOM_FIELD(std::string, referringPhysicianName, ReferringPhysicianName)
  VO_DICOM_FIELD(std::string, accessionNumber, AccessionNumber)
  VO_DICOM_FIELD(std::string, studyDescription, StudyDescription)
  VO_DICOM_FIELD(std::string, nameOfPhysiciansReadingStudy, NameOfPhysiciansReadingStudy)
  VO_DICOM_FIELD(int, studyNumber, StudyNumber)
};

}  // namespace VoDicom
