// One option file parsed on its own, against a caller's option group, without touching the
// process-wide option store; and the writer of whole option files.
#pragma once

#include <map>
#include <string>

#include <boost/any.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

namespace VoSystem
{

// Read exactly once, in the constructor; the values are never mixed with the command line
// or with other option files. A missing or unreadable file gives an object without values, and
// so does something other than a regular file (a FIFO is not waited on), with a trace line.
class ConfigurationFile : private boost::noncopyable
{
public:
  // Keys the group does not declare are ignored; a file the parser rejects throws the
  // parser's error.
  ConfigurationFile(boost::filesystem::path const& file,
                    boost::program_options::options_description const& group);
  virtual ~ConfigurationFile();

  bool Has(std::string const& name) const;

  // True and the value assigned when the file gives the name; false and `value` unchanged
  // otherwise. A value held as another type than T throws boost::bad_any_cast.
  template <class T>
  bool Get(std::string const& name, T& value) const
  {
    if (!Has(name))
    {
      return false;
    }
    value = boost::any_cast<T const&>(myValues[name].value());
    return true;
  }

  // The name's bool value; false when the file does not give it.
  bool SwitchEnabled(std::string const& name) const;

  // Writes "key=value" lines in ascending key order as the whole content of the file. The
  // lines go to a temporary file beside the target, which then replaces the target, so a
  // failed write leaves the former file as it was. False when the new file cannot be
  // written (also when the path names a directory); a failure to read the target's status
  // or to replace it throws boost::filesystem::filesystem_error.
  static bool Write(boost::filesystem::path const& file,
                    std::map<std::string, std::string> const& pairs);

private:
  boost::program_options::variables_map myValues;
};

}  // namespace VoSystem
