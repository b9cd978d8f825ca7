/*
 * Reads the gradient-coil coefficient record from a text file of name-value lines and hands out a
 * loaded copy. The nested Source splits each line, checks the name against the record's key table,
 * refuses repeated names and values that are not numbers, and keeps the values in line order. Only
 * after the whole file has been read does it fill a fresh record and store it in the carrier. The
 * outer class loads once, at construction, through LatestValue, and Coefficients returns the copy
 * kept in a mutable field. Each refusal made through ParseError sends a syslog entry before the
 * reconstruction exception is thrown.
 */
#include "Gradwarp/GradwarpFileSource.h"

#include <cstdint>
#include <locale>
#include <sstream>

#include <boost/make_shared.hpp>

#include "Common/Path.h"
#include "Common/ReconException.h"
#include "Gradwarp/GradwarpTraces.h"
#include "System/Archive/Archive.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/SyslogEntry.h"

namespace VoRecon
{

namespace
{

// The file is looked up in the scanner-configuration directory named by ScannerConfigKey.
char const* const FileName = "gw_coils.dat";
char const* const ReadingError = "Gradwarp configuration file reading error";

// Codes of the syslog entries: one for structure errors (unknown, missing or repeated names), one
// for number conversions, and one for a failed load.
constexpr unsigned int ParseErrorCode = 2227976;
constexpr unsigned int ConversionErrorCode = 2227975;
constexpr unsigned int LoadErrorCode = 2227974;

// The key of the scanner-configuration directory, registered before the file path is formed.
std::string const& ScannerConfigKey()
{
  Path::Initialize();
  return Path::ScannerConfigKey();
}

// The syslog entry of a parse error, then the exception with the line number and the name.
[[noreturn]] void ParseError(unsigned int code, std::string const& argument, char const* format,
                             unsigned short lineNumber, std::string const& name)
{
  // The entry is sent before the throw, so it is logged even when a caller catches the exception.
  VoSystem::SyslogEntry(VO_CODE_LOCATION, code, ReadingError, argument).Send();
  throw ReconException(VO_CODE_LOCATION, format, lineNumber, name, false);
}

}  // namespace

GradwarpFileSource::Source::Source()
    : VoSystem::FileSource(ScannerConfigKey(), FileName, VoSystem::Archive::Type::Text)
{
  for (int word = 0; word < GradientCoilSphericalHarmonics::Words; ++word)
  {
    // Maps each accepted name to its word index, which the duplicate check and
    // FillCoefficientStructure compare.
    myKeys[GradientCoilSphericalHarmonics::Keys[word]] = word;
  }
}

std::ios_base::openmode GradwarpFileSource::Source::GetFileOpenMode() const
{
  return std::ios_base::in;
}

void GradwarpFileSource::Source::FillValue(ValueCarrierBase& carrier, std::ifstream& file)
{
  if (!file.is_open())
  {
    throw ReconException(VO_CODE_LOCATION, "Gradwarp configuration file could not be opened",
                         false);
  }
  GradwarpTraces::Config().Buffer().Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                                          "Using %s for gradwarp coefficients", AbsoluteFilePath());
  // Values kept from an earlier fill would otherwise count as duplicates or fill the new record.
  myValues.clear();
  // Counts every line, skipped ones too, so the reported numbers match the file; a file with no
  // lines leaves it at 0.
  unsigned short lineNumber = 0;
  std::string line;
  while (std::getline(file, line))
  {
    ++lineNumber;
    ReadLine(line, lineNumber);
  }
  // getline stops at the end of the file or on a failure; only badbit marks a read error, so a
  // clean end goes on to the record checks.
  if (file.bad())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp configuration file reading error. %s could not be read after "
                         "line %u.",
                         AbsoluteFilePath().string(), lineNumber, false);
  }
  // The holder's record changes only when the whole file was accepted.
  GradientCoilSphericalHarmonics record{};
  // lineNumber now holds the last line, which is the one reported for a name that no line gave.
  FillCoefficientStructure(record, lineNumber);
  carrier.As<GradientCoilSphericalHarmonics>().Value() = record;
}

void GradwarpFileSource::Source::ReadLine(std::string const& line, unsigned short lineNumber)
{
  if (line.empty() || line[0] == '#')
  {
    return;
  }
  // Only the space separates: a tab belongs to the token it is in.
  std::vector<std::string> tokens;
  // Example: "  N  1.5  x" gives the tokens "N", "1.5" and "x".
  std::string::size_type start = line.find_first_not_of(' ');
  while (start != std::string::npos)
  {
    std::string::size_type const end = line.find(' ', start);
    tokens.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    start = end == std::string::npos ? end : line.find_first_not_of(' ', end);
  }
  // Only a line made of spaces reaches this, because empty lines returned above.
  if (tokens.empty())
  {
    VoSystem::SyslogEntry(VO_CODE_LOCATION, ParseErrorCode, ReadingError,
                          "Value missing or not in expected order")
        .Send();
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp configuration file reading error. Parse error on line %u. "
                         "Values may be missing or not in the expected order.",
                         lineNumber, false);
  }
  std::string const& name = tokens[0];
  auto const key = myKeys.find(name);
  // The name is checked before the token count, so a lone unknown name is reported as unexpected
  // rather than as missing a value.
  if (key == myKeys.end())
  {
    ParseError(ParseErrorCode, name,
               "Gradwarp configuration file reading error. Parse error on line %u. Unexpected "
               "coefficient name %s.",
               lineNumber, name);
  }
  if (tokens.size() < 2)
  {
    ParseError(ParseErrorCode, name,
               "Gradwarp configuration file reading error. Parse error on line %u. Value for %s "
               "is missing.",
               lineNumber, name);
  }
  // Compares word indices, so a name given twice is refused at its second line.
  for (Value const& value : myValues)
  {
    if (value.word == key->second)
    {
      ParseError(ParseErrorCode, name,
                 "Gradwarp configuration file reading error. Parse error on line %u. Value for "
                 "%s is given more than once.",
                 lineNumber, name);
    }
  }
  // Only the second token is used; any tokens after it are not checked.
  AddNextCoefficientValue(name, tokens[1], lineNumber);
}

void GradwarpFileSource::Source::AddNextCoefficientValue(std::string const& name,
                                                         std::string const& value,
                                                         unsigned short lineNumber)
{
  // The name is looked up again so that a direct call with an unknown name is also refused.
  auto const key = myKeys.find(name);
  std::istringstream stream(value);
  // The classic locale makes '.' the decimal point, whatever the global locale is.
  stream.imbue(std::locale::classic());
  float number = 0.0f;
  // A value with no number at its start, such as "x1", sets failbit; "2.5e-3" gives 0.0025.
  // Characters after the number are not looked at.
  stream >> number;
  if (key == myKeys.end() || stream.fail())
  {
    ParseError(ConversionErrorCode, value,
               "Gradwarp configuration file reading error. Parse error on line %u. Value for %s "
               "cannot be converted to a floating point number",
               lineNumber, name);
  }
  myValues.push_back(Value{key->second, number, lineNumber});
}

void GradwarpFileSource::Source::FillCoefficientStructure(GradientCoilSphericalHarmonics& record,
                                                          unsigned short lastLineNumber) const
{
  for (int word = 0; word < GradientCoilSphericalHarmonics::Words; ++word)
  {
    std::string const name = GradientCoilSphericalHarmonics::Keys[word];
    Value const* found = nullptr;
    for (Value const& value : myValues)
    {
      // Keeps the last match; ReadLine refuses repeats, so at most one value matches.
      found = value.word == word ? &value : found;
    }
    if (found == nullptr)
    {
      ParseError(ParseErrorCode, name,
                 "Gradwarp configuration file reading error. Parse error on line %u. Value for "
                 "%s is missing.",
                 lastLineNumber, name);
    }
    // Word 0 goes to GRADWARPTYPE as an integer; every other word is stored as read.
    if (word != 0)
    {
      record.CoefficientWord(word) = found->value;
      continue;
    }
    // The type is the value truncated toward zero; one outside the integer range has none.
    if (!(found->value > -2147483904.0f && found->value < 2147483648.0f))
    {
      std::ostringstream text;
      text << found->value;
      // Reports the line that gave the value, not the file's last line.
      ParseError(ConversionErrorCode, text.str(),
                 "Gradwarp configuration file reading error. Parse error on line %u. Value for "
                 "%s cannot be converted to an integer",
                 found->lineNumber, name);
    }
    record.GRADWARPTYPE = static_cast<std::int32_t>(found->value);
  }
}

GradwarpFileSource::GradwarpFileSource()
    : VoSystem::SourcedData<GradientCoilSphericalHarmonics>(boost::make_shared<Source>()),
      myLoaded(false),
      myCoefficients()
{
  // A failing load propagates out of the constructor, so no object exists without a record.
  Load();
}

GradientCoilSphericalHarmonics GradwarpFileSource::Coefficients() const
{
  if (!myLoaded)
  {
    Load();
  }
  return myCoefficients;
}

void GradwarpFileSource::Load() const
{
  try
  {
    // myLoaded is set only after LatestValue returns, so a throw leaves it false.
    myCoefficients = LatestValue();
    myLoaded = true;
  }
  catch (...)
  {
    // The load-error entry is sent for any failure, then the same exception is rethrown unchanged.
    VoSystem::SyslogEntry(VO_CODE_LOCATION, LoadErrorCode).Send();
    throw;
  }
}

}  // namespace VoRecon
