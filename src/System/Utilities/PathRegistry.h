#pragma once
// The process-wide map from path keys to directories.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace VoSystem
{

class ProgramOptions;

// What PathRegistry::Set does when the directory does not exist; any other value behaves
// like NoCheck.
enum class SetPathOption
{
  MustExist = 1001,
  CreateIfMissing = 2001,
  NoCheck = 3001
};

// A key's directory comes, in rising precedence, from the initial working directory, from
// the option of the same name, or from an explicit Set. Not locked: used from the main
// thread.
class PathRegistry
{
public:
  enum class PathSource
  {
    Default = 111,
    Option = 112,
    Explicit = 113
  };
  typedef std::pair<PathSource, boost::filesystem::path> Entry;

  static PathRegistry& Instance();

  PathRegistry();

  void LoadPaths(const ProgramOptions& options, const std::vector<std::string>& keys);
  void Set(const std::string& key, const boost::filesystem::path& directory, SetPathOption option);
  const boost::filesystem::path& Get(const std::string& key);
  void RestorePaths(const std::string& prefix);
  void PrintPaths(const std::string& prefix) const;
  void Initialize();
  void LoadConfig(const ProgramOptions& options, const std::string& prefix);
  void LoadNamedPaths(const ProgramOptions& options, const std::string& prefix);
  void UpdatePath(const ProgramOptions& options, const std::string& key, Entry& entry) const;

  // The entry of a key, absent when the key was never registered or set (for inspection).
  const Entry* Find(const std::string& key) const;

  // The process's working directory as first recorded.
  static const boost::filesystem::path& InitialDirectory();

private:
  std::map<std::string, Entry> myPaths;
  bool myInitialized;
};

}  // namespace VoSystem
