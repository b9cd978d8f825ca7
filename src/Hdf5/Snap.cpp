// Debug snapshots: switch lookup, the snapshot directory and file, and the process-wide
// bookkeeping of the files that live snapshots hold.

#include "Hdf5/Snap.h"

#include "System/Utilities/SwitchSet.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/Assert.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/Path.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace VoHdf5
{
namespace
{

typedef VoSystem::AssertException SnapAssertion;

std::string const CreateDirectoryFailure("Cannot create directory %s for Snap storage.  Reason %s");
std::string const UseDirectoryFailure("Cannot use directory %s for Snap storage.  Reason %s");

}  // namespace

// myEnabled is set before myPath, in declaration order, and the path is worked out even when the
// snapshot is off, so Write and the destructor see a null myFile only together with a false flag.
Snap::Snap(std::string const& fileName, std::string const& snapName)
    : myEnabled(IsEnabled(snapName)), myPath(SnapFile(fileName, snapName))
{
  // Off: no lock, no directory, no file; every Write returns at its flag test.
  if (!myEnabled)
  {
    return;
  }
  // The lock covers registration, directory checks and creation, so two snapshots of one path
  // cannot both pass the check; it is still held in the catch below.
  boost::mutex::scoped_lock lock(OurMutex());
  // This call also registers myPath when it was free, so from here on this snapshot owns the entry
  // and every failure must remove it.
  if (IsFileActive(myPath))
  {
    // Another live snapshot writes this file: leave it alone.
    myEnabled = false;
    return;
  }
  try
  {
    // The parent is the temporary directory / (snapName + "Snap").
    PrepareDirectory(myPath.parent_path());
    // The directory is ours and private, but a link placed before it was checked must not
    // redirect the truncation.
    struct stat info;
    // A failing lstat, such as for a file not yet there, lets creation go ahead.
    if (lstat(myPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
      throw std::runtime_error("Snap file " + myPath.string() +
                               " is a symbolic link; it is not written");
    }
    myFile.reset(new File(myPath.string(), File::OpenMode::Create));
  }
  catch (...)
  {
    // Not constructed: a later snapshot of the same file may try again.
    DeactivateFile(myPath);
    // A constructor that throws runs no destructor, so the entry is erased here; the lock is
    // released as the exception leaves the constructor's scope.
    throw;
  }
}

// myFile is set only for an enabled snapshot whose file was created and registered.
Snap::~Snap()
{
  if (myFile)
  {
    try
    {
      // Same mutex as Write, so no write runs during the close.
      boost::mutex::scoped_lock lock(OurMutex());
      myFile->Close();
      // The path is freed only after the file is closed, so a new snapshot of it never opens a
      // file still open.
      DeactivateFile(myPath);
    }
    catch (...)
    {
      // A destructor must not throw; a failed close loses nothing more than the dump.
    }
  }
  myFile.reset();
}

void Snap::PrepareDirectory(boost::filesystem::path const& directory)
{
  struct stat info;
  // lstat, not stat, so a link is judged itself and not its target.
  if (lstat(directory.c_str(), &info) != 0)
  {
    int const error = errno;
    if (error != ENOENT)
    {
      VoSystem::Assert<SnapAssertion>(false, VO_CODE_LOCATION, UseDirectoryFailure.c_str(),
                                      directory.string(), std::string(std::strerror(error)));
    }
    // One level only, private to the user: dumps may hold patient data.
    bool const made = mkdir(directory.c_str(), 0700) == 0;
    // errno is read at once, before any other call can change it.
    int const mkdirError = errno;
    // Example: mkdir succeeds, the assertion passes and the new 0700 directory is accepted
    // unchecked; mkdir fails with EACCES, the assertion raises that reason. Only EEXIST falls
    // through.
    if (made || mkdirError != EEXIST)
    {
      VoSystem::Assert<SnapAssertion>(made, VO_CODE_LOCATION, CreateDirectoryFailure.c_str(),
                                      directory.string(),
                                      std::string(made ? "" : std::strerror(mkdirError)));
      return;
    }
    // Made by someone else meanwhile: check it like any existing one.
    if (lstat(directory.c_str(), &info) != 0)
    {
      int const statError = errno;
      VoSystem::Assert<SnapAssertion>(false, VO_CODE_LOCATION, UseDirectoryFailure.c_str(),
                                      directory.string(), std::string(std::strerror(statError)));
    }
  }
  // Checks run in this order: link, then directory, then owner, compared with the effective user.
  VoSystem::Assert<SnapAssertion>(!S_ISLNK(info.st_mode), VO_CODE_LOCATION,
                                  UseDirectoryFailure.c_str(), directory.string(),
                                  std::string("it is a symbolic link"));
  VoSystem::Assert<SnapAssertion>(S_ISDIR(info.st_mode), VO_CODE_LOCATION,
                                  UseDirectoryFailure.c_str(), directory.string(),
                                  std::string("it is not a directory"));
  VoSystem::Assert<SnapAssertion>(info.st_uid == geteuid(), VO_CODE_LOCATION,
                                  UseDirectoryFailure.c_str(), directory.string(),
                                  std::string("it belongs to another user"));
}

bool Snap::IsEnabled(std::string const& snapName)
{
  return OurConfig().IsEnabled(snapName);
}

boost::filesystem::path Snap::SnapFile(std::string const& fileName, std::string const& snapName)
{
  VoSystem::Path::InitialzePaths();
  // Example: fileName "a.h5", snapName "Filter" give <tmp>/FilterSnap/a.h5.
  return VoSystem::Path::BaseGet(VoSystem::Path::TmpKey()) / (snapName + "Snap") / fileName;
}

std::string const& Snap::Prefix()
{
  static boost::shared_ptr<std::string> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  // Made once through the handle and hint; the shared_ptr keeps it for the rest of the process.
  return *VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint,
      []() { return boost::shared_ptr<std::string>(new std::string("VoHdf5.Snap")); });
}

boost::filesystem::path const& Snap::ConfigFile()
{
  static boost::shared_ptr<boost::filesystem::path> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  return *VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint,
      []()
      {
        VoSystem::Path::InitialzePaths();
        return boost::shared_ptr<boost::filesystem::path>(new boost::filesystem::path(
            VoSystem::Path::BaseGet(VoSystem::Path::TmpKey()) / "HdfSnap.cfg"));
      });
}

VoSystem::SwitchConfig& Snap::OurConfig()
{
  static boost::shared_ptr<VoSystem::SwitchConfig> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  return *VoSystem::CreateSingletonOnce(inst_handle, inst_hint,
                                        []()
                                        {
                                          // Built from the two singletons above, which are made
                                          // first if needed.
                                          return boost::shared_ptr<VoSystem::SwitchConfig>(
                                              new VoSystem::SwitchConfig(Prefix(), ConfigFile()));
                                        });
}

boost::mutex& Snap::OurMutex()
{
  static boost::shared_ptr<boost::mutex> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  // Guards the set of open files and every file write, across all snapshots.
  return *VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint, []() { return boost::shared_ptr<boost::mutex>(new boost::mutex); });
}

std::set<boost::filesystem::path>& Snap::OurOpenFiles()
{
  static boost::shared_ptr<std::set<boost::filesystem::path>> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  return *VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint,
      []()
      {
        return boost::shared_ptr<std::set<boost::filesystem::path>>(
            new std::set<boost::filesystem::path>);
      });
}

bool Snap::IsFileActive(boost::filesystem::path const& path)
{
  // insert reports false in second when the path is already present: a second snapshot of
  // <tmp>/FilterSnap/a.h5 gets true, the first got false. Callers hold OurMutex.
  return !OurOpenFiles().insert(path).second;
}

void Snap::DeactivateFile(boost::filesystem::path const& path)
{
  // Erasing a path not in the set changes nothing.
  OurOpenFiles().erase(path);
}

}  // namespace VoHdf5
