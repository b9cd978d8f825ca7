// A debug snapshot: an HDF5 file into which processing code dumps intermediate values. It is
// switched on by snapshot name (switch file "HdfSnap.cfg" in the temporary directory, or the
// program options VoHdf5.Snap.*); a snapshot that is off creates nothing and its writes
// cost one flag test, so callers create and write snapshots unconditionally.
#pragma once

#include "Hdf5/File.h"

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <set>
#include <string>

namespace VoSystem
{
class SwitchConfig;
}

namespace VoHdf5
{

class Snap : private boost::noncopyable
{
public:
  // The file is temporary directory / (snapName + "Snap") / fileName, created anew when the
  // snapshot is on and no other live snapshot of the process holds it.
  Snap(std::string const& fileName, std::string const& snapName);
  ~Snap();

  // Writes one value under a "/"-separated dataset path when the snapshot is on.
  template <typename T>
  void Write(T const& value, std::string const& path) const
  {
    if (!myEnabled)
    {
      return;
    }
    boost::mutex::scoped_lock lock(OurMutex());
    myFile->Write(value, path);
  }

  // Callers that would prepare data only for a dump ask this first.
  bool Enabled() const { return myEnabled; }

  static bool IsEnabled(std::string const& snapName);
  static boost::filesystem::path SnapFile(std::string const& fileName, std::string const& snapName);

  // The process-wide objects, each made on first use.
  static std::string const& Prefix();
  static boost::filesystem::path const& ConfigFile();
  static VoSystem::SwitchConfig& OurConfig();
  static boost::mutex& OurMutex();
  static std::set<boost::filesystem::path>& OurOpenFiles();

  // Registers a file as held open; true when another snapshot already held it.
  static bool IsFileActive(boost::filesystem::path const& path);
  static void DeactivateFile(boost::filesystem::path const& path);

private:
  // Makes the snapshot directory private to the user, or checks an existing one.
  static void PrepareDirectory(boost::filesystem::path const& directory);

  bool myEnabled;
  boost::filesystem::path myPath;
  boost::scoped_ptr<File> myFile;
};

}  // namespace VoHdf5
