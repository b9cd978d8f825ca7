#pragma once
// The process-wide program option store: declarations, command line and option files.

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

namespace VoSystem
{

// Holds every option any component declared and answers lookups from one cached parsed view
// of the command line and the registered option files; the view is rebuilt when declarations
// change or an option file changes or disappears.
class ProgramOptionsImpl : private boost::noncopyable
{
public:
  // Option-file groups, stored after the command line in ascending value; the first source
  // that gives a key wins.
  enum Priorities
  {
    Application = 78,
    Recon = 232,
    System = 9012
  };

  class ConfigFile;  // one registered option file (OptionFile.h)
  typedef std::map<boost::filesystem::path, boost::shared_ptr<ConfigFile>> ConfigFileGroup;
  typedef std::map<Priorities, ConfigFileGroup> ConfigFileRegistry;

  // The process-wide store, created on first use.
  static boost::shared_ptr<ProgramOptionsImpl> Instance();

  // The process uses Instance(); a separate store is only made by tests that must not touch
  // the process-wide one.
  ProgramOptionsImpl();
  virtual ~ProgramOptionsImpl();

  // Keeps the command line, declares the store's own options, handles "Help" and registers
  // the System option files. A second call changes nothing.
  void SetupCommandLine(int argc, const char* const* argv);

  // Drops the parsed view and appends the group. An option already declared with the same
  // name and value type is skipped, so that a component may declare its keys repeatedly.
  void AddOptions(const boost::program_options::options_description& group);
  void AddPositionalOption(const std::string& name, int maxCount);

  bool Ready() const;
  bool Has(const std::string& name);

  // The value when the view holds one of exactly type T; another type throws
  // boost::bad_any_cast.
  template <class T>
  boost::optional<T> Get(const std::string& name)
  {
    boost::recursive_mutex::scoped_lock lock(myMutex);
    if (!Has(name))
    {
      return boost::none;
    }
    return boost::any_cast<T>(AllOptionsInternal()[name].value());
  }

  boost::program_options::variables_map AllOptions();
  void PrintUsage();
  const boost::program_options::variables_map& AllOptionsInternal();
  void RefreshOptions();

  // The store lock: held by every operation; callers hold it across a test and a read.
  boost::recursive_mutex& Lock() const;

  // Option files.
  void AddConfigFile(const boost::filesystem::path& path, Priorities priority);
  void AddConfigFile(const boost::filesystem::path& path,
                     const boost::program_options::options_description& group, Priorities priority);
  boost::shared_ptr<ConfigFile> AddInternal(const boost::filesystem::path& path,
                                            Priorities priority);
  void RemoveConfigFile(const boost::filesystem::path& path);
  void ChangePriority(const boost::filesystem::path& path, Priorities priority);
  bool CheckForChangedConfigFiles();
  void StoreFromConfigFiles(ConfigFileGroup& group);
  // Writes key and value lines in front of a registered file's content; false when the file
  // is not registered and cannot be opened, or when the rewrite fails.
  bool WriteToConfigFile(const boost::filesystem::path& path,
                         const std::map<std::string, std::string>& pairs, Priorities priority);
  bool WriteToConfigFile(const boost::filesystem::path& path, const std::string& key,
                         const std::string& value, Priorities priority);
  std::pair<boost::filesystem::path, boost::filesystem::path> DefaultConfigFiles() const;

  // The registered files (for inspection).
  ConfigFileRegistry ConfigFiles() const;

private:
  ConfigFileRegistry myConfigFiles;
  boost::program_options::options_description myOptions;
  boost::program_options::positional_options_description myPositional;
  boost::scoped_ptr<boost::program_options::variables_map> myView;
  std::vector<std::string> myArguments;
  std::vector<const char*> myArgumentPointers;
  bool myCommandLineParsed;
  bool myReady;
  mutable boost::recursive_mutex myMutex;
};

}  // namespace VoSystem
