// Parsing a stand-alone option file and writing one whole.

#include "System/Utilities/ConfigurationFile.h"

#include <fstream>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options/parsers.hpp>

namespace po = boost::program_options;

namespace VoSystem
{

ConfigurationFile::ConfigurationFile(boost::filesystem::path const& file,
                                     po::options_description const& group)
{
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
  fs::path const directory = file.has_parent_path() ? file.parent_path() : fs::path(".");
  fs::path const temporary =
      directory / fs::unique_path(file.filename().string() + ".tmp-%%%%-%%%%-%%%%");
  {
    std::ofstream out(temporary.string().c_str(), std::ios::out | std::ios::trunc);
    if (!out)
    {
      return false;
    }
    for (auto const& pair : pairs)
    {
      out << pair.first << "=" << pair.second << "\n";
      out.flush();
    }
    out.close();
    if (!out)
    {
      boost::system::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  boost::system::error_code error;
  fs::rename(temporary, file, error);
  if (error)
  {
    boost::system::error_code ignored;
    fs::remove(temporary, ignored);
    throw fs::filesystem_error("ConfigurationFile cannot replace the file", temporary, file, error);
  }
  return true;
}

}  // namespace VoSystem
