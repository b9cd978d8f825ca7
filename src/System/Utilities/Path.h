#pragma once
// Static front end of the path registry with the framework's own path keys.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>

#include "System/Utilities/PathRegistry.h"

namespace VoSystem
{

class ProgramOptions;

// Owns the keys of the temporary, log and unit-test data directories; derived key sets
// (the reconstruction's) register theirs through LoadPaths.
class Path : private boost::noncopyable
{
public:
  virtual ~Path();

  static void BaseSet(const std::string& key, const boost::filesystem::path& directory,
                      SetPathOption option);
  static const boost::filesystem::path& BaseGet(const std::string& key);
  static void LoadPaths(const ProgramOptions& options, const std::vector<std::string>& keys);
  // Registers the three system keys, once per process.
  static void InitialzePaths();
  static void PrintAllPaths();
  static void PrintPaths();
  static void RestorePaths(const std::string& prefix);

  static const std::string& TmpKey();
  static const std::string& LogKey();
  static const std::string& UnitTestDataKey();
};

}  // namespace VoSystem
