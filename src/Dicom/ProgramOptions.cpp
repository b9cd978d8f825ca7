/*
 * Registers the DICOM options with the program's option store and keeps their values in one
 * instance per process. Instance() builds it, and the constructor registers all eleven options and
 * reads the exam number, series number and series description; the study and series modules apply
 * these as they are built. The study, patient and station options are read only when StudyOverride
 * is first called. They become shared Study and Equipment entities only when all eight are
 * present. Every read goes through Read, which checks for the key and then fetches it under the
 * store's lock.
 */
#include "Dicom/ProgramOptions.h"

#include <atomic>

#include <boost/make_shared.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Dicom/Entities.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/ProgramOptions.h"

namespace VoDicom
{

// Each key is the option's full name in the store, and the same text both registers the option and
// reads it back.
char const* const ProgramOptions::ExamNumberKey = "VoDicom.ExamNumber";
char const* const ProgramOptions::SeriesNumberKey = "VoDicom.SeriesNumber";
char const* const ProgramOptions::SeriesDescriptionKey = "VoDicom.SeriesDescription";
char const* const ProgramOptions::StudyDescriptionKey = "VoDicom.Study.Description";
char const* const ProgramOptions::StudyUidKey = "VoDicom.Study.UID";
char const* const ProgramOptions::StudyDateKey = "VoDicom.Study.Date";
char const* const ProgramOptions::StudyTimeKey = "VoDicom.Study.Time";
char const* const ProgramOptions::StudyNumberKey = "VoDicom.Study.Number";
char const* const ProgramOptions::PatientNameKey = "VoDicom.Patient.Name";
char const* const ProgramOptions::PatientIdKey = "VoDicom.Patient.ID";
char const* const ProgramOptions::StationKey = "VoDicom.Station";

namespace
{

// The value of the key when the store has one, read under one hold of the store's lock; a
// value of another type throws boost::bad_any_cast.
template <class T>
boost::optional<T> Read(VoSystem::ProgramOptions const& options, char const* key)
{
  // One hold covers both the check and the read, so no other holder of this lock runs between
  // them.
  boost::recursive_mutex::scoped_lock lock(options.Impl().Lock());
  if (!options.Impl().Has(key))
  {
    return boost::none;
  }
  return options.Get<T>(key);
}

}  // namespace

boost::program_options::options_description ProgramOptions::Description()
{
  namespace po = boost::program_options;
  po::options_description group("DICOM options");
  // The exam, series and study numbers are registered as int and the rest as strings, and each
  // Read below asks for the same type.
  group.add_options()(ExamNumberKey, po::value<int>(), "Exam number for DICOM images.")(
      SeriesNumberKey, po::value<int>(), "Series number for DICOM images.")(
      SeriesDescriptionKey, po::value<std::string>(), "Series description for DICOM images.")(
      StudyDescriptionKey, po::value<std::string>(), "Study description.")(
      StudyUidKey, po::value<std::string>(), "Study UID.")(StudyDateKey, po::value<std::string>(),
                                                           "Study Data (YYYYMMDD).")(
      StudyTimeKey, po::value<std::string>(), "Study Time (HHMMSS).")(
      StudyNumberKey, po::value<int>(), "Study number.")(PatientNameKey, po::value<std::string>(),
                                                         "Patient name.")(
      PatientIdKey, po::value<std::string>(), "Patient ID.")(StationKey, po::value<std::string>(),
                                                             "Station name for DICOM images.");
  return group;
}

ProgramOptions::ProgramOptions()
{
  VoSystem::ProgramOptions const options;
  // Registered before the reads below, so the store knows these keys and their value types when
  // they are read.
  options.AddOptions(Description());
  examNumber = Read<int>(options, ExamNumberKey);
  seriesNumber = Read<int>(options, SeriesNumberKey);
  // Only these three are read here; the study options wait for StudyOverride.
  seriesDescription = Read<std::string>(options, SeriesDescriptionKey);
}

boost::optional<ProgramOptions::StudyAndEquipment> const& ProgramOptions::StudyOverride() const
{
  // A throw leaves the flag unset, so that the next call builds again.
  boost::call_once(studyOnce, [this] { InitializeStudy(); });
  return studyOverride;
}

void ProgramOptions::InitializeStudy() const
{
  VoSystem::ProgramOptions const options;
  boost::optional<std::string> const description = Read<std::string>(options, StudyDescriptionKey);
  boost::optional<std::string> const uid = Read<std::string>(options, StudyUidKey);
  boost::optional<std::string> const date = Read<std::string>(options, StudyDateKey);
  boost::optional<std::string> const time = Read<std::string>(options, StudyTimeKey);
  boost::optional<std::string> const patientName = Read<std::string>(options, PatientNameKey);
  boost::optional<std::string> const patientId = Read<std::string>(options, PatientIdKey);
  boost::optional<std::string> const station = Read<std::string>(options, StationKey);
  boost::optional<int> const number = Read<int>(options, StudyNumberKey);
  // A partial set has no effect at all.
  if (!description || !uid || !date || !time || !patientName || !patientId || !station || !number)
  {
    return;
  }
  // The patient module takes its name and ID from the options and leaves the two other strings
  // empty.
  auto const patient = boost::make_shared<Patient>(
      boost::make_shared<PatientModule>(*patientName, *patientId, std::string(), std::string()));
  // Registers the UID for the number, then applies the exam-number option.
  auto const studyModule =
      boost::make_shared<StudyModule>(*uid, *date, *time, std::string(), *number, std::string());
  studyModule->SetStudyDescription(*description);
  auto const study =
      boost::make_shared<Study>(studyModule, boost::make_shared<PatientStudyModule>(), patient);
  auto const equipmentModule = boost::make_shared<EquipmentModule>();
  // The one station option fills both the station name and the performed station name.
  equipmentModule->SetStationName(*station);
  equipmentModule->SetPerformedStationName(*station);
  // Reached only when all eight options were found. With the exam-number option set, for example
  // study number 7 and exam number 12, the given UID is registered for 7, and the study then takes
  // number 12 and the UID manager's UID for 12.
  studyOverride = StudyAndEquipment(study, boost::make_shared<Equipment>(equipmentModule));
}

ProgramOptions const& ProgramOptions::Instance()
{
  // Function statics, so every call to Instance shares one handle and one hint for the whole
  // process.
  static boost::shared_ptr<ProgramOptions> handle;
  static std::atomic<bool> hint(VoSystem::StaticMutex::AtomicInitValue());
  return *VoSystem::CreateSingletonOnce(
      handle, hint, [] { return boost::shared_ptr<ProgramOptions>(new ProgramOptions); });
}

}  // namespace VoDicom
