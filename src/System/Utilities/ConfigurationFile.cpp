// Parsing a stand-alone option file and writing one whole.

#include "System/Utilities/ConfigurationFile.h"

#include <fstream>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options/parsers.hpp>

#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/RegularInputFile.h"
#include "System/Utilities/TemporarySiblingFile.h"

namespace po = boost::program_options;

namespace VoSystem
{

ConfigurationFile::ConfigurationFile(boost::filesystem::path const& file,
                                     po::options_description const& group)
{
  // Looked at without waiting for a writer: a FIFO, a directory or a device in the file's
  // place is not read, as an unreadable file is not, and the trace names it.
  RegularInputFile const checked(file);
  if (checked.NotRegular())
  {
    Trace::Instance()->Buffer().Trace(TraceLevel::Error, VO_CODE_LOCATION,
                                      "Option file %s is not read: %s.", file, checked.Problem());
    return;
  }
  if (!checked.IsOpen())
  {
    return;
  }
  std::ifstream stream(file.string().c_str());
  if (!stream)
  {
    return;
  }
  // No notify: nothing is bound to variables, and the group's defaults are entered by store.
  po::store(po::parse_config_file(stream, group, true), myValues);
}

ConfigurationFile::~ConfigurationFile() {}

bool ConfigurationFile::Has(std::string const& name) const
{
  return myValues.count(name) != 0;
}

bool ConfigurationFile::SwitchEnabled(std::string const& name) const
{
  bool on = false;
  Get<bool>(name, on);
  return on;
}

bool ConfigurationFile::Write(boost::filesystem::path const& file,
                              std::map<std::string, std::string> const& pairs)
{
  namespace fs = boost::filesystem;
  // Throws when the status cannot be read, as deleting the former file would.
  if (fs::is_directory(file))
  {
    return false;
  }
  std::string text;
  for (auto const& pair : pairs)
  {
    text += pair.first + "=" + pair.second + "\n";
  }
  TemporarySiblingFile temporary(file);
  if (!temporary.IsOpen() || !temporary.Write(text) || !temporary.Close())
  {
    return false;
  }
  if (!temporary.Commit())
  {
    throw fs::filesystem_error("ConfigurationFile cannot replace the file", temporary.Path(), file,
                               temporary.Error());
  }
  return true;
}

}  // namespace VoSystem
