/*
 * Builds the storage descriptions of exam files. Identity is exam, identifier and format. A size
 * not given is read from a program option at construction, and that option is declared the first
 * time this happens. Calibration descriptions rewrite their identifier to carry the coil.
 */
#include "Common/ExamDataStorageInfo.h"

#include <sstream>

#include <boost/filesystem/path.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "Common/ProgramOptions.h"
#include "System/Utilities/ProgramOptions.h"

namespace VoRecon
{

namespace
{

char const* const DefaultSizeKey = "VoRecon.DefaultExamDataSizeInMB";
std::uint32_t const FallbackSizeMB = 200;

// One flag per process, so the option group is added to the store once however many descriptions
// are made.
ProgramOptions::OnceFlag ExamDataOptionsFlag;

}  // namespace

// Each construction without an explicit size reads the option store again rather than caching the
// value.
ExamDataStorageInfo::ExamDataStorageInfo() : myExam(0), myRequiredSize(DefaultRequiredSize()) {}

ExamDataStorageInfo::ExamDataStorageInfo(std::uint32_t exam, std::string const& identifier,
                                         std::string const& format)
    : myExam(exam),
      myIdentifier(identifier),
      myFormat(format),
      myRequiredSize(DefaultRequiredSize())
{
}

ExamDataStorageInfo::ExamDataStorageInfo(std::uint32_t exam, std::string const& identifier,
                                         std::string const& format, std::uint32_t sizeMB)
    : myExam(exam), myIdentifier(identifier), myFormat(format), myRequiredSize(sizeMB)
{
}

ExamDataStorageInfo::~ExamDataStorageInfo() {}

bool ExamDataStorageInfo::operator==(ExamDataStorageInfo const& other) const
{
  return myExam == other.myExam && myIdentifier == other.myIdentifier && myFormat == other.myFormat;
}

std::string ExamDataStorageInfo::ToString() const
{
  std::ostringstream text;
  // A path is written quoted, with '&' escaping quotes and ampersands inside it.
  text << "<Ex " << myExam << " ID " << myIdentifier << " Fmt " << myFormat << " MB "
       << myRequiredSize << " Top " << myTopDirectory << ">";
  return text.str();
}

void ExamDataStorageInfo::SetupProgramOptions()
{
  namespace po = boost::program_options;
  po::options_description group;
  group.add_options()(DefaultSizeKey, po::value<unsigned int>(),
                      "Default required storage size for any ExamData. Units are MB.");
  VoSystem::ProgramOptions().AddOptions(group);
}

std::uint32_t ExamDataStorageInfo::DefaultRequiredSize()
{
  ExamDataOptionsFlag.Run(&ExamDataStorageInfo::SetupProgramOptions);
  unsigned int size = FallbackSizeMB;
  // The size starts at the fallback, so 200 is returned when the store gives no value.
  VoSystem::ProgramOptions().Get(DefaultSizeKey, size);
  return size;
}

CalibrationStorageInfo::CalibrationStorageInfo() : myCoil(0) {}

CalibrationStorageInfo::CalibrationStorageInfo(std::uint32_t exam, std::string const& type,
                                               std::string const& format, std::int32_t coil)
    : ExamDataStorageInfo(exam, type, format), myCoil(coil)
{
  // The base constructor has set the identifier to the bare type name; this replaces it, e.g. type
  // "RawCalibration" and coil -3 give "RawCalibration-Coil-3", since std::to_string keeps the
  // sign.
  Identifier(type + "-Coil" + std::to_string(coil));
}

bool CalibrationStorageInfo::operator==(CalibrationStorageInfo const& other) const
{
  // The coil is compared on top of the base fields, even though the identifier built above already
  // contains it.
  return ExamDataStorageInfo::operator==(other) && myCoil == other.myCoil;
}

}  // namespace VoRecon
