#include "Common/ExamDataStorageInfo.h"

#include <sstream>

#include <boost/filesystem/path.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Common/ProgramOptions.h"

namespace VoRecon
{

namespace
{

char const* const DefaultSizeKey = "VoRecon.DefaultExamDataSizeInMB";
std::uint32_t const DefaultSizeMB = 200;

ProgramOptions::OnceFlag& OptionsOnce()
{
  static ProgramOptions::OnceFlag flag;
  return flag;
}

}  // namespace

ExamDataStorageInfo::ExamDataStorageInfo()
    : myExam(0), myIdentifier(), myFormat(), myTopDirectory(), myRequiredSize(DefaultRequiredSize())
{
}

ExamDataStorageInfo::ExamDataStorageInfo(std::uint32_t exam, std::string const& identifier,
                                         std::string const& format)
    : myExam(exam),
      myIdentifier(identifier),
      myFormat(format),
      myTopDirectory(),
      myRequiredSize(DefaultRequiredSize())
{
}

ExamDataStorageInfo::ExamDataStorageInfo(std::uint32_t exam, std::string const& identifier,
                                         std::string const& format, std::uint32_t requiredSizeMB)
    : myExam(exam),
      myIdentifier(identifier),
      myFormat(format),
      myTopDirectory(),
      myRequiredSize(requiredSizeMB)
{
}

bool ExamDataStorageInfo::operator==(ExamDataStorageInfo const& other) const
{
  return myExam == other.myExam && myIdentifier == other.myIdentifier && myFormat == other.myFormat;
}

std::string ExamDataStorageInfo::ToString() const
{
  std::ostringstream text;
  // A path streams quoted, with '&' escaping quotes and ampersands inside.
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
  ProgramOptions().AddOptions(group);
}

std::uint32_t ExamDataStorageInfo::DefaultRequiredSize()
{
  OptionsOnce().Run(&ExamDataStorageInfo::SetupProgramOptions);
  ProgramOptions const options;
  boost::recursive_mutex::scoped_lock lock(options.Impl().Lock());
  if (!options.Impl().Has(DefaultSizeKey))
  {
    return DefaultSizeMB;
  }
  return *options.Impl().Get<unsigned int>(DefaultSizeKey);
}

CalibrationStorageInfo::CalibrationStorageInfo() : ExamDataStorageInfo(), myCoil(0) {}

CalibrationStorageInfo::CalibrationStorageInfo(unsigned int exam, std::string const& typeName,
                                               std::string const& format, int coil)
    : ExamDataStorageInfo(exam, typeName, format), myCoil(coil)
{
  Identifier(typeName + "-Coil" + std::to_string(coil));
}

bool CalibrationStorageInfo::operator==(CalibrationStorageInfo const& other) const
{
  return ExamDataStorageInfo::operator==(other) && myCoil == other.myCoil;
}

}  // namespace VoRecon
