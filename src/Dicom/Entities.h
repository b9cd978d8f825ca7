// The six information entities: patient, study, series, equipment, frame of reference and
// the SOP instance. They form a chain (instance, series, study, patient; the series also
// refers to its equipment and frame of reference); everything above the instance is shared,
// never copied.
#pragma once

#include <cstddef>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Dicom/CommonModule.h"
#include "Dicom/Entity.h"
#include "Dicom/EquipmentModule.h"
#include "Dicom/FrameOfReferenceModule.h"
#include "Dicom/PatientModule.h"
#include "Dicom/PatientStudyModule.h"
#include "Dicom/SeriesModule.h"
#include "Dicom/StudyModule.h"

namespace VoDicom
{

class Patient : public Entity
{
public:
  Patient();
  explicit Patient(boost::shared_ptr<VoDicom::PatientModule> const& module);

  boost::shared_ptr<VoDicom::PatientModule> const& PatientModule() const { return myPatientModule; }

private:
  boost::shared_ptr<VoDicom::PatientModule> myPatientModule;
};

class Study : public Entity
{
public:
  Study();
  Study(boost::shared_ptr<VoDicom::StudyModule> const& studyModule,
        boost::shared_ptr<VoDicom::PatientStudyModule> const& patientStudyModule,
        boost::shared_ptr<VoDicom::Patient> const& patient);

  boost::shared_ptr<VoDicom::StudyModule> const& StudyModule() const { return myStudyModule; }
  boost::shared_ptr<VoDicom::PatientStudyModule> const& PatientStudyModule() const
  {
    return myPatientStudyModule;
  }
  boost::shared_ptr<VoDicom::Patient> const& Patient() const { return myPatient; }

private:
  boost::shared_ptr<VoDicom::StudyModule> myStudyModule;
  boost::shared_ptr<VoDicom::PatientStudyModule> myPatientStudyModule;
  boost::shared_ptr<VoDicom::Patient> myPatient;
};

class Equipment : public Entity
{
public:
  Equipment();
  explicit Equipment(boost::shared_ptr<VoDicom::EquipmentModule> const& module);

  boost::shared_ptr<VoDicom::EquipmentModule> const& EquipmentModule() const
  {
    return myEquipmentModule;
  }

private:
  boost::shared_ptr<VoDicom::EquipmentModule> myEquipmentModule;
};

class FrameOfReference : public Entity
{
public:
  FrameOfReference();
  explicit FrameOfReference(boost::shared_ptr<VoDicom::FrameOfReferenceModule> const& module);

  boost::shared_ptr<VoDicom::FrameOfReferenceModule> const& FrameOfReferenceModule() const
  {
    return myFrameOfReferenceModule;
  }

private:
  boost::shared_ptr<VoDicom::FrameOfReferenceModule> myFrameOfReferenceModule;
};

class Series : public Entity
{
public:
  // Default modules and entities throughout; the study override is not consulted.
  Series();
  // The study and equipment give way to the study override of the DICOM program options when
  // one is set.
  Series(boost::shared_ptr<VoDicom::SeriesModule> const& seriesModule,
         boost::shared_ptr<VoDicom::Study> const& study,
         boost::shared_ptr<VoDicom::Equipment> const& equipment,
         boost::shared_ptr<VoDicom::FrameOfReference> const& frameOfReference);

  boost::shared_ptr<VoDicom::SeriesModule> const& SeriesModule() const { return mySeriesModule; }
  boost::shared_ptr<VoDicom::Study> const& Study() const { return myStudy; }
  boost::shared_ptr<VoDicom::Equipment> const& Equipment() const { return myEquipment; }
  boost::shared_ptr<VoDicom::FrameOfReference> const& FrameOfReference() const
  {
    return myFrameOfReference;
  }

private:
  boost::shared_ptr<VoDicom::SeriesModule> mySeriesModule;
  boost::shared_ptr<VoDicom::Study> myStudy;
  boost::shared_ptr<VoDicom::Equipment> myEquipment;
  boost::shared_ptr<VoDicom::FrameOfReference> myFrameOfReference;
};

// The SOP instance: its common module first, then every module added through its object. A
// copy clones the modules (so it has a SOP instance UID of its own) and shares the series.
class Instance : public Entity
{
public:
  // An empty SOP class UID and a default series.
  Instance();
  Instance(boost::shared_ptr<VoDicom::Series> const& series, std::string const& sopClassUid);
  Instance(Instance const& other);
  Instance& operator=(Instance const& other);

  // Puts a copy of the common module (same class, new instance UID, dirty) in place of the
  // current one; holders of the old module keep it unchanged.
  void ResetUID();

  // Appends a module with its usage; returns its index in the module list.
  std::size_t AddModule(boost::shared_ptr<Module> const& module, ModuleUsage usage);

  boost::shared_ptr<VoDicom::CommonModule> const& CommonModule() const { return myCommonModule; }
  boost::shared_ptr<VoDicom::Series> const& Series() const { return mySeries; }
  std::size_t CommonModuleIndex() const { return myCommonModuleIndex; }

private:
  boost::shared_ptr<VoDicom::CommonModule> myCommonModule;
  boost::shared_ptr<VoDicom::Series> mySeries;
  std::size_t myCommonModuleIndex;
};

}  // namespace VoDicom
