// The program options of the DICOM object model: the exam number, the series number and
// description, and the study, patient and station values that replace what the images would
// take from the raw header.
#pragma once

#include <string>
#include <utility>

#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/once.hpp>

namespace VoDicom
{

class Study;
class Equipment;

// One instance per process, made on the first Instance() call; the three values below are
// read then and not again, the study override on its first request. Patient name and ID are
// best given in an option file readable by its owner only; nothing here prints option values.
class ProgramOptions
{
public:
  // The study (with its patient) and the equipment that replace those of every series built
  // from its modules and entities.
  using StudyAndEquipment = std::pair<boost::shared_ptr<Study>, boost::shared_ptr<Equipment>>;

  // Throws what the option store's parse throws (an int option given as text that is no
  // number); no instance is then kept, and the next call tries again.
  static ProgramOptions const& Instance();

  boost::optional<int> const& ExamNumber() const { return examNumber; }
  boost::optional<int> const& SeriesNumber() const { return seriesNumber; }
  boost::optional<std::string> const& SeriesDescription() const { return seriesDescription; }

  // Built once, on the first call, from the study, patient and station options; empty for
  // good when any of the eight is missing. Every call returns the same study and equipment
  // objects. Throws boost::bad_any_cast when the study number is stored with another type;
  // the next call then tries again.
  boost::optional<StudyAndEquipment> const& StudyOverride() const;
  // Builds the override; called only through StudyOverride.
  void InitializeStudy() const;

  // The eleven options, in the order they are registered.
  static boost::program_options::options_description Description();

  static char const* const ExamNumberKey;
  static char const* const SeriesNumberKey;
  static char const* const SeriesDescriptionKey;
  static char const* const StudyDescriptionKey;
  static char const* const StudyUidKey;
  static char const* const StudyDateKey;
  static char const* const StudyTimeKey;
  static char const* const StudyNumberKey;
  static char const* const PatientNameKey;
  static char const* const PatientIdKey;
  static char const* const StationKey;

  ProgramOptions(ProgramOptions const&) = delete;
  ProgramOptions& operator=(ProgramOptions const&) = delete;

private:
  ProgramOptions();

  boost::optional<int> examNumber;
  boost::optional<int> seriesNumber;
  boost::optional<std::string> seriesDescription;
  mutable boost::once_flag studyOnce = BOOST_ONCE_INIT;
  mutable boost::optional<StudyAndEquipment> studyOverride;
};

}  // namespace VoDicom
