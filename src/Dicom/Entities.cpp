/*
 * Builds the chain of information entities; each constructor appends only its entity's own modules
 * to the Entity base, in the order shown. Default constructors make fresh modules and parents, so
 * a default Series, Study or Instance brings a new chain of its own; the other constructors hold
 * the shared modules and parents they are given. A Series built from parts may swap its study and
 * equipment for the pair from ProgramOptions. An Instance keeps a typed pointer and an index to
 * its common module, which copying and ResetUID must keep in step with the module list.
 */
#include "Dicom/Entities.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "Dicom/ProgramOptions.h"

namespace VoDicom
{

Patient::Patient() : Patient(boost::make_shared<VoDicom::PatientModule>()) {}

Patient::Patient(boost::shared_ptr<VoDicom::PatientModule> const& module) : myPatientModule(module)
{
  // The patient module is the patient's only module, so it sits at index 0.
  Append(myPatientModule, ModuleUsage::Mandatory);
}

Study::Study()
    : Study(boost::make_shared<VoDicom::StudyModule>(),
            boost::make_shared<VoDicom::PatientStudyModule>(),
            boost::make_shared<VoDicom::Patient>())
{
}

Study::Study(boost::shared_ptr<VoDicom::StudyModule> const& studyModule,
             boost::shared_ptr<VoDicom::PatientStudyModule> const& patientStudyModule,
             boost::shared_ptr<VoDicom::Patient> const& patient)
    : myStudyModule(studyModule), myPatientStudyModule(patientStudyModule), myPatient(patient)
{
  // The patient is held but not appended, so writing the study writes none of the patient's
  // modules.
  Append(myStudyModule, ModuleUsage::Mandatory);
  // The patient-study module is appended after the study module, so it comes second in write
  // order.
  Append(myPatientStudyModule, ModuleUsage::UserOptional);
}

Equipment::Equipment() : Equipment(boost::make_shared<VoDicom::EquipmentModule>()) {}

Equipment::Equipment(boost::shared_ptr<VoDicom::EquipmentModule> const& module)
    : myEquipmentModule(module)
{
  Append(myEquipmentModule, ModuleUsage::Mandatory);
}

FrameOfReference::FrameOfReference()
    : FrameOfReference(boost::make_shared<VoDicom::FrameOfReferenceModule>())
{
}

FrameOfReference::FrameOfReference(boost::shared_ptr<VoDicom::FrameOfReferenceModule> const& module)
    : myFrameOfReferenceModule(module)
{
  Append(myFrameOfReferenceModule, ModuleUsage::Mandatory);
}

Series::Series()
    : mySeriesModule(boost::make_shared<VoDicom::SeriesModule>()),
      myStudy(boost::make_shared<VoDicom::Study>()),
      myEquipment(boost::make_shared<VoDicom::Equipment>()),
      myFrameOfReference(boost::make_shared<VoDicom::FrameOfReference>())
{
  // Study, equipment and frame of reference are held as parents; only the series module is in this
  // entity's list.
  Append(mySeriesModule, ModuleUsage::Mandatory);
}

Series::Series(boost::shared_ptr<VoDicom::SeriesModule> const& seriesModule,
               boost::shared_ptr<VoDicom::Study> const& study,
               boost::shared_ptr<VoDicom::Equipment> const& equipment,
               boost::shared_ptr<VoDicom::FrameOfReference> const& frameOfReference)
    : mySeriesModule(seriesModule),
      myStudy(study),
      myEquipment(equipment),
      myFrameOfReference(frameOfReference)
{
  Append(mySeriesModule, ModuleUsage::Mandatory);
  // The study and equipment made from the options, when they are all given, replace those of
  // every series built this way; the frame of reference stays.
  if (boost::optional<ProgramOptions::StudyAndEquipment> const& replacement =
          ProgramOptions::Instance().StudyOverride())
  {
    myStudy = replacement->first;
    myEquipment = replacement->second;
  }
}

Instance::Instance() : Instance(boost::make_shared<VoDicom::Series>(), std::string()) {}

Instance::Instance(boost::shared_ptr<VoDicom::Series> const& series, std::string const& sopClassUid)
    : myCommonModule(boost::make_shared<VoDicom::CommonModule>(sopClassUid)),
      mySeries(series),
      myCommonModuleIndex(0)
{
  // The list is empty before this call, so the index is 0. It is stored so that copies can find
  // the common module again among their cloned modules.
  myCommonModuleIndex = Append(myCommonModule, ModuleUsage::Mandatory);
}

Instance::Instance(Instance const& other)
    : Entity(other), mySeries(other.mySeries), myCommonModuleIndex(other.myCommonModuleIndex)
{
  // Entity's copy constructor cloned every module. The typed pointer is taken again from the clone
  // at the same index, so it does not point at the other instance's module.
  myCommonModule =
      boost::dynamic_pointer_cast<VoDicom::CommonModule>(myModules[myCommonModuleIndex]);
}

Instance& Instance::operator=(Instance const& other)
{
  if (this != &other)
  {
    Entity::operator=(other);
    mySeries = other.mySeries;
    myCommonModuleIndex = other.myCommonModuleIndex;
    // The pointer is re-derived after Entity's assignment, which replaced every slot with a clone.
    myCommonModule =
        boost::dynamic_pointer_cast<VoDicom::CommonModule>(myModules[myCommonModuleIndex]);
  }
  return *this;
}

void Instance::ResetUID()
{
  myCommonModule = boost::make_shared<VoDicom::CommonModule>(*myCommonModule);
  // Storing the new module in the list keeps myCommonModule and the list on one object, so Write
  // and WriteDirty use the new module.
  myModules[myCommonModuleIndex] = myCommonModule;
}

std::size_t Instance::AddModule(boost::shared_ptr<Module> const& module, ModuleUsage usage)
{
  // The returned index counts the common module, so the first module added to a fresh instance
  // gets index 1.
  return Append(module, usage);
}

}  // namespace VoDicom
