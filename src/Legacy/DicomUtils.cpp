// Patient, study, series, equipment and frame of reference from the exam and series records.

#include "Legacy/DicomUtils.h"
#include "Legacy/DicomValueText.h"

#include <cstddef>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include "Dicom/UID.h"
#include "Dicom/ValueFormat.h"
#include "Legacy/CodeTable.h"
#include "Legacy/DicomUtilHelper.h"
#include "System/Utilities/SystemInfo.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

using DicomValueText::DateText;
using DicomValueText::TimeText;

using VoDicom::Format;
using VoDicom::FormatMode;

CodeRow<char const*> const SexTexts[] = {{0, ""}, {1, "M "}, {2, "F "}, {3, "O"}};

CodeRow<char const*> const AgeUnits[] = {{0, "Y"}, {1, "M"}, {2, "D"}, {3, "W"}};

CodeRow<VoDicom::PatientEntry> const Entries[] = {
    {1, VoDicom::PatientEntry::HeadFirst},
    {2, VoDicom::PatientEntry::FeetFirst},
};

CodeRow<VoDicom::PatientOrientation> const Orientations[] = {
    {1, VoDicom::PatientOrientation::Supine},
    {2, VoDicom::PatientOrientation::Prone},
    {4, VoDicom::PatientOrientation::DecubitusLeft},
    {8, VoDicom::PatientOrientation::DecubitusRight},
};

char const* const Manufacturer = "DRAV IMAGING WORKS";
char const* const ProductName = "Quorvanta SDK";
char const* const ModelVariable = "DRAV_MR_MODEL_NAME";
// The format code whose model name comes from the environment.
constexpr int ModelFromEnvironment = 6;
// The longest LO value: Manufacturer's Model Name is one, Software Versions several.
constexpr std::size_t LongStringLength = 64;

// One LO value: backslashes and control characters as blanks, trimmed, at most 64 characters.
std::string OneLongString(std::string const& text)
{
  std::string value = Format(text, FormatMode::AsciiNoSlash);
  if (value.size() > LongStringLength)
  {
    value.resize(LongStringLength);
    value = Format(value, FormatMode::TrimOnly);
  }
  return value;
}

// Each value of a multi-valued LO text longer than 64 characters becomes several values of at
// most 64, so that no character is lost.
std::string SplitLongValues(std::string const& text)
{
  std::string split;
  std::size_t length = 0;
  for (char c : text)
  {
    if (c == '\\')
    {
      length = 0;
    }
    else if (length == LongStringLength)
    {
      split += '\\';
      length = 1;
    }
    else
    {
      ++length;
    }
    split += c;
  }
  return split;
}

// The product text most scanner models share.
char const* const CommonModel = "Quorvanta MR\\";

// The scanner model texts by the exam's format code, each with the separator that goes before
// the product name: a backslash, or a colon for codes 0 and 1 (research and service
// installations). Slot 6 is never read.
char const* const ModelTexts[] = {
    "Quorvanta Research:",    // 0
    "Quorvanta Service:",     // 1
    CommonModel,              // 2
    CommonModel,              // 3
    CommonModel,              // 4
    CommonModel,              // 5
    CommonModel,              // 6, from the environment
    CommonModel,              // 7
    CommonModel,              // 8
    CommonModel,              // 9
    "Quorvanta Open\\",       // 10
    CommonModel,              // 11
    CommonModel,              // 12
    CommonModel,              // 13
    CommonModel,              // 14
    CommonModel,              // 15
    "Quorvanta 1.5T\\",       // 16
    "Quorvanta 3T\\",         // 17
    "Quorvanta 7T\\",         // 18
    CommonModel,              // 19
    CommonModel,              // 20
    CommonModel,              // 21
    CommonModel,              // 22
    CommonModel,              // 23
    CommonModel,              // 24
    CommonModel,              // 25
    CommonModel,              // 26
    "Quorvanta Wide 1.5T\\",  // 27
    "Quorvanta Wide 3T\\",    // 28
    "Quorvanta Compact\\",    // 29
    "Quorvanta Mobile\\",     // 30
    "Quorvanta PET-MR\\",     // 31
    "Quorvanta RT\\",         // 32
    "Quorvanta Ortho\\",      // 33
    CommonModel,              // 34
    CommonModel,              // 35
    CommonModel,              // 36
    "Quorvanta Neuro\\",      // 37
    "Quorvanta Cardio\\",     // 38
};

char const* const VersionFiles[] = {"./configfiles/getver_formatted_small",
                                    "/usr/tmp/getver_formatted_small"};

// Any entry at the path counts; a failed query counts as none.
bool SomethingAt(char const* path)
{
  boost::system::error_code error;
  boost::filesystem::file_status const status = boost::filesystem::status(path, error);
  return !error && boost::filesystem::exists(status);
}

// The whole content of the file; false when it cannot be opened or read, or is empty. Only a
// regular file can be read: a directory has no bytes, and a pipe would block.
bool ReadWhole(char const* path, std::vector<char>& bytes)
{
  boost::system::error_code error;
  if (!boost::filesystem::is_regular_file(path, error) || error)
  {
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open())
  {
    return false;
  }
  file.seekg(0, std::ios::end);
  std::streamoff const size = file.tellg();
  if (size <= 0)
  {
    return false;
  }
  file.seekg(0, std::ios::beg);
  bytes.resize(static_cast<std::size_t>(size));
  return static_cast<bool>(file.read(bytes.data(), size));
}

}  // namespace

boost::shared_ptr<VoDicom::Series> DicomUtils::CreateSeries(_EXAMDATATYPE const& exam,
                                                            _SERIESDATATYPE const& series,
                                                            int seriesNumber, int studyNumber,
                                                            StudyUIDScheme scheme)
{
  auto const module = boost::make_shared<VoDicom::SeriesModule>(studyNumber, seriesNumber,
                                                                VoDicom::ModalityType::MR);
  module->SetLaterality("");
  module->SetSeriesDate(DateText(series.se_datetime));
  module->SetSeriesTime(TimeText(series.se_datetime));
  module->SetProtocolName(Format(series.prtcl, sizeof(series.prtcl), FormatMode::AsciiNoSlash));
  if (!module->SeriesDescriptionOverridden())
  {
    module->SetSeriesDescription(
        Format(series.se_desc, sizeof(series.se_desc), FormatMode::AsciiNoSlash));
  }
  module->SetOperatorsName(Format(exam.operator_new, sizeof(exam.operator_new), FormatMode::Ascii));
  module->SetPerformedProcedureStepDescription(
      Format(exam.ex_desc, sizeof(exam.ex_desc), FormatMode::Ascii));
  module->SetEntry(Entry(series.entry));
  module->SetOrientation(Orientation(series.position));

  auto const study = CreateStudy(exam, studyNumber, scheme);
  auto const equipment = CreateEquipment(exam);
  auto const frame = CreateFrameOfReference(series);
  return boost::make_shared<VoDicom::Series>(module, study, equipment, frame);
}

boost::shared_ptr<VoDicom::Study> DicomUtils::CreateStudy(_EXAMDATATYPE const& exam,
                                                          int studyNumber, StudyUIDScheme scheme)
{
  auto const patient = CreatePatient(exam);
  std::string const date = DateText(exam.ex_datetime);
  std::string const time = TimeText(exam.ex_datetime);
  std::string const referringPhysician =
      Format(exam.refphy, sizeof(exam.refphy), FormatMode::Ascii);
  std::string const accession = Format(exam.reqnumff, sizeof(exam.reqnumff), FormatMode::TrimOnly);

  // A UID is drawn for every scheme, also when the header's is taken instead.
  std::string uid = VoDicom::UID::Create(VoDicom::UID::Type::Study);
  if (scheme == StudyUIDScheme::HeaderUID)
  {
    std::string const worklist = DicomUtilHelper::CreateUID(exam.mwlstudyuid);
    std::string const own = DicomUtilHelper::CreateUID(exam.study_uid);
    if (!worklist.empty())
    {
      uid = worklist;
    }
    else if (!own.empty())
    {
      uid = own;
    }
  }

  auto const studyModule = boost::make_shared<VoDicom::StudyModule>(
      uid, date, time, referringPhysician, studyNumber, accession);
  studyModule->SetStudyDescription(Format(exam.ex_desc, sizeof(exam.ex_desc), FormatMode::Ascii));
  studyModule->SetNameOfPhysiciansReadingStudy(
      Format(exam.diagrad, sizeof(exam.diagrad), FormatMode::Ascii));

  auto const patientStudy = boost::make_shared<VoDicom::PatientStudyModule>();
  patientStudy->SetPatientAge(Age(exam));
  patientStudy->SetPatientWeight(VoDicom::ToString<double>(exam.patweight / 1000.0));
  patientStudy->SetAdditionalPatientHistory(PatientHistory(exam));
  return boost::make_shared<VoDicom::Study>(studyModule, patientStudy, patient);
}

boost::shared_ptr<VoDicom::Patient> DicomUtils::CreatePatient(_EXAMDATATYPE const& exam)
{
  return boost::make_shared<VoDicom::Patient>(boost::make_shared<VoDicom::PatientModule>(
      Format(exam.patnameff, sizeof(exam.patnameff), FormatMode::Ascii),
      Format(exam.patidff, sizeof(exam.patidff), FormatMode::AsciiNoSlash),
      Format(exam.dateofbirth, sizeof(exam.dateofbirth), FormatMode::Ascii), Gender(exam.patsex)));
}

boost::shared_ptr<VoDicom::Equipment> DicomUtils::CreateEquipment(_EXAMDATATYPE const& exam)
{
  auto const module = boost::make_shared<VoDicom::EquipmentModule>(Manufacturer);
  std::string const station = Format(exam.ex_sysid, sizeof(exam.ex_sysid), FormatMode::Ascii);
  module->SetInstitutionName(
      Format(exam.hospname, sizeof(exam.hospname), FormatMode::AsciiNoSlash));
  module->SetStationName(station);
  module->SetManufacturerModelName(ManufacturerModelName(exam.ex_format));
  module->SetDeviceSerialNumber(
      Format(exam.uniq_sys_id, sizeof(exam.uniq_sys_id), FormatMode::AsciiNoSlash));
  module->SetSoftwareVersions(SoftwareVersionInfo(exam));
  module->SetPerformedStationName(station);
  module->SetPerformedLocation(
      Format(exam.ex_suid, sizeof(exam.ex_suid), FormatMode::AsciiNoSlash));
  return boost::make_shared<VoDicom::Equipment>(module);
}

boost::shared_ptr<VoDicom::FrameOfReference> DicomUtils::CreateFrameOfReference(
    _SERIESDATATYPE const& series)
{
  // Without a landmark UID every series gets a frame of its own.
  std::string const uid = series.landmark_uid[0] != 0
                              ? DicomUtilHelper::CreateUID(series.landmark_uid)
                              : VoDicom::UID::Create(VoDicom::UID::Type::FrameOfReference);
  return boost::make_shared<VoDicom::FrameOfReference>(
      boost::make_shared<VoDicom::FrameOfReferenceModule>(
          uid, Format(series.anref, sizeof(series.anref), FormatMode::AsciiNoSlash)));
}

std::string DicomUtils::Gender(short patsex)
{
  return Lookup(SexTexts, patsex, "");
}

std::string DicomUtils::Age(_EXAMDATATYPE const& exam)
{
  char const* const unit = Lookup(AgeUnits, exam.patian, nullptr);
  if (unit == nullptr)
  {
    return std::string();
  }
  // The fill goes in front of the sign too: -5 gives 0-5.
  std::ostringstream text;
  text << std::setw(3) << std::setfill('0') << exam.patage << unit;
  return text.str();
}

std::string DicomUtils::PatientHistory(_EXAMDATATYPE const& exam)
{
  return Format(exam.hist, sizeof(exam.hist), FormatMode::StripControlAndSlash);
}

std::string DicomUtils::SoftwareVersionInfo(_EXAMDATATYPE const& exam)
{
  // Both version characters as they are, NULs included; the final Format turns these into
  // blanks and trims them.
  std::string text(exam.ex_verscre, sizeof(exam.ex_verscre));
  char const* chosen = nullptr;
  for (char const* path : VersionFiles)
  {
    if (SomethingAt(path))
    {
      chosen = path;
      break;
    }
  }
  std::vector<char> bytes;
  if (chosen != nullptr && ReadWhole(chosen, bytes))
  {
    text += "\\RV\\" + Format(bytes.data(), bytes.size(), FormatMode::Ascii);
  }
  text += "\\";
  text += ProductName;
  return SplitLongValues(Format(text, FormatMode::Ascii));
}

std::string DicomUtils::ManufacturerModelName(short code)
{
  if (code == ModelFromEnvironment)
  {
    std::pair<std::string, bool> const variable =
        VoSystem::SystemInfo::GetEnvVariable(ModelVariable);
    return variable.second && !variable.first.empty() ? OneLongString(variable.first)
                                                      : std::string(ProductName);
  }
  int const models = static_cast<int>(sizeof(ModelTexts) / sizeof(ModelTexts[0]));
  char const* const model = code >= 0 && code < models ? ModelTexts[code] : CommonModel;
  // A backslash would make two values of the one the attribute holds: it becomes a blank.
  return OneLongString(std::string(model) + ProductName);
}

VoDicom::PatientEntry DicomUtils::Entry(int entry)
{
  return Lookup(Entries, entry, VoDicom::PatientEntry::Unknown);
}

VoDicom::PatientOrientation DicomUtils::Orientation(int position)
{
  return Lookup(Orientations, position, VoDicom::PatientOrientation::Unknown);
}

}  // namespace Legacy
}  // namespace VoRecon
