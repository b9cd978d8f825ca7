#pragma once
// The cheap, copyable handle on the process-wide program option store.

#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Utilities/ProgramOptionsImpl.h"

namespace VoSystem
{

// Every handle shares the one store; components keep a handle to declare and read options.
class ProgramOptions
{
public:
  ProgramOptions();
  ProgramOptions(const boost::filesystem::path& file, ProgramOptionsImpl::Priorities priority);
  explicit ProgramOptions(const boost::program_options::options_description& group);
  virtual ~ProgramOptions();

  void SetupCommandLine(int argc, const char* const* argv) const;
  void AddOptions(const boost::program_options::options_description& group) const;
  void PrintUsage() const;

  bool Ready() const;
  bool Has(const std::string& name) const;

  // Empty when the option has no value; a value of another type than T throws
  // boost::bad_any_cast.
  template <class T>
  boost::optional<T> Get(const std::string& name) const
  {
    return myImpl->Get<T>(name);
  }

  // True and the value copied into `value` when the option has one; otherwise false and
  // `value` unchanged.
  template <class T>
  bool Get(const std::string& name, T& value) const
  {
    boost::optional<T> found = myImpl->Get<T>(name);
    if (!found)
    {
      return false;
    }
    value = *found;
    return true;
  }

  // The option's bool value, false when it has none.
  bool SwitchEnabled(const std::string& name) const;

  // The store itself, for its lock and option-file operations.
  ProgramOptionsImpl& Impl() const;

  // A general and a platform option-file path: TOPDIR (default "/vobs") + dir + name
  // [+ "LinuxSim"] + ".voopts".
  static std::pair<boost::filesystem::path, boost::filesystem::path> BuildConfigFilePaths(
      const boost::filesystem::path& dir, const std::string& name);

private:
  boost::shared_ptr<ProgramOptionsImpl> myImpl;
};

}  // namespace VoSystem
