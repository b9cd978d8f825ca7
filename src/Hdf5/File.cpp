// The HDF5 file: open modes, "/"-separated paths, group chains and file comparison.

#include "Hdf5/File.h"

#include "Hdf5/Guarded.h"

#include "System/Archive/H5ErrorPrinting.h"
#include "System/Archive/H5OutsideData.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/RegularInputFile.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp, so h5diff runs with this process's environment.
extern char** environ;

namespace VoHdf5
{
namespace
{

// Tolerance searches stop here (the comparison counts as hopeless beyond it).
double const SearchLimit = 1000000.0;

// Bounds a tolerance search whose steps never settle (h5diff answering erratically).
int const MaximumSearchPasses = 1000;

// What one h5diff run found.
enum class DiffResult
{
  Same,
  Different
};

// Runs the h5diff program quietly with the given tolerance option (empty for none). Its
// exit status is 0 for equal contents, 1 for differences and 2 for errors; anything but 0
// counts as not equal. No shell is involved: file and object names go as single arguments.
DiffResult RunH5Diff(std::string const& file1, std::string const& object1, std::string const& file2,
                     std::string const& object2, std::string const& toleranceOption)
{
  // "-q" keeps h5diff quiet; only its exit status is used.
  std::vector<std::string> arguments{"h5diff", "-q"};
  if (!toleranceOption.empty())
  {
    arguments.push_back(toleranceOption);
  }
  // "--" keeps a file name that starts with '-' from being taken for an option.
  arguments.push_back("--");
  arguments.push_back(file1);
  arguments.push_back(file2);
  if (!object1.empty() || !object2.empty())
  {
    // When only object2 is given, the first object becomes the root "/", so object2 still lands in
    // the second object slot.
    arguments.push_back(object1.empty() ? std::string("/") : object1);
    if (!object2.empty())
    {
      arguments.push_back(object2);
    }
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments)
  {
    // argv points into the strings of arguments, which must stay alive and unchanged until the
    // spawn; &argument[0] gives the writable char* that posix_spawnp takes.
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null, so h5diff's output never mixes with this
  // process's output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // posix_spawnp looks h5diff up on PATH; when it cannot start, the result is Different, so a
  // missing program makes every comparison unequal.
  int const spawned = posix_spawnp(&child, "h5diff", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
  {
    return DiffResult::Different;
  }
  int status = 0;
  // Retried when a signal interrupts the wait; any other failure counts as not equal.
  while (waitpid(child, &status, 0) < 0)
  {
    if (errno != EINTR)
    {
      return DiffResult::Different;
    }
  }
  // A child that ended by a signal counts as not equal.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? DiffResult::Same : DiffResult::Different;
}

std::string ToleranceArgument(char const* option, double value)
{
  char text[64];
  // %.17g prints enough digits for the double to round-trip, e.g. 0.1 becomes
  // "--delta=0.10000000000000001".
  std::snprintf(text, sizeof text, "%s=%.17g", option, value);
  return text;
}

}  // namespace

File::File(std::string const& path, OpenMode mode) : myPath(path)
{
  // Switches HDF5's error printing off on this thread before the open below.
  Initialize();
  std::string const prefix("HDF5 Exception creating/opening ");
  // The mode-dependent open runs under Guarded, so an HDF5 exception comes out as
  // std::runtime_error naming the path.
  Detail::Guarded(prefix, myPath, prefix + myPath, [&]() { Initialize(mode); });
}

File::~File() = default;

void File::Close() const
{
  std::string const prefix("HDF5 Exception closing ");
  Detail::Guarded(prefix, myPath, prefix + myPath, [&]() { myFile->close(); });
}

std::vector<unsigned char> File::Image() const
{
  std::string const prefix("HDF5 Exception taking the image of ");
  return Detail::Guarded(
      prefix, myPath, prefix + myPath,
      [&]()
      {
        // Flushed first, so writes still held in HDF5's buffers are part of the image.
        myFile->flush(H5F_SCOPE_LOCAL);
        hid_t const id = myFile->getId();
        // The first call, with no buffer, only asks the size; the second fills the buffer and must
        // report that same size. An empty image skips the second call.
        ssize_t const size = H5Fget_file_image(id, nullptr, 0);
        if (size < 0)
        {
          throw std::runtime_error("Cannot take the image of HDF5 file " + myPath);
        }
        std::vector<unsigned char> image(static_cast<std::size_t>(size));
        if (size > 0 && H5Fget_file_image(id, image.data(), image.size()) != size)
        {
          throw std::runtime_error("Cannot take the image of HDF5 file " + myPath);
        }
        return image;
      });
}

void File::Initialize()
{
  VoSystem::H5ErrorPrinting::SwitchOff();
}

void File::Initialize(OpenMode mode)
{
  // External links are refused before any file is opened.
  VoSystem::H5OutsideData::RefuseExternalLinks();
  unsigned int flags = H5F_ACC_RDWR;
  H5::FileAccPropList access(H5::FileAccPropList::DEFAULT);
  switch (mode)
  {
    case OpenMode::Create:
      flags = H5F_ACC_TRUNC;
      break;
    case OpenMode::CreateInMemory:
      flags = H5F_ACC_TRUNC;
      // A fresh property list, so that setCore does not touch the shared default list.
      access = H5::FileAccPropList();
      // Grown in steps of 64 KiB; no backing store: the file never reaches the disk.
      access.setCore(65536, false);
      break;
    case OpenMode::ReadOnly:
      Verify();
      flags = H5F_ACC_RDONLY;
      break;
    case OpenMode::ReadOnlyInMemory:
      Verify();
      flags = H5F_ACC_RDONLY;
      access = H5::FileAccPropList();
      // Read whole at the open; nothing is ever written back.
      access.setCore(65536, false);
      break;
    case OpenMode::OpenOrCreate:
    {
      struct stat info;
      // Only ENOENT counts as absent; any other stat failure goes on to the probe, which gives the
      // reason.
      if (stat(myPath.c_str(), &info) != 0 && errno == ENOENT)
      {
        // Nothing there: create, but never over a file that appeared meanwhile.
        flags = H5F_ACC_EXCL;
        // H5F_ACC_EXCL fails instead of truncating when the file was created after the stat.
        break;
      }
      // Something is there: it is opened or refused, never truncated (nor waited on, when it
      // is a FIFO).
      VoSystem::RegularInputFile const probe(myPath);
      if (!probe.IsOpen())
      {
        throw std::runtime_error("File " + myPath +
                                 " exists but cannot be opened: " + probe.Problem());
      }
      Verify();
      break;
    }
    // An OpenMode value outside the enumerators opens read-write after Verify.
    default:
      Verify();
      break;
  }
  // Each mode above reaches this with its flags and access list; the scoped_ptr owns the opened
  // file.
  myFile.reset(new H5::H5File(myPath, flags, H5::FileCreatPropList::DEFAULT, access));
}

void File::Verify() const
{
  // The library's own check opens the path: a FIFO would hold it until someone writes to it,
  // and a directory or a file that cannot be read would be only "not a valid HDF5 file". A
  // missing file is left to the library, whose message says so.
  VoSystem::RegularInputFile const existing(myPath);
  // Only a path that exists but could not be opened goes to Require.
  if (!existing.IsOpen() && !existing.Missing())
  {
    existing.Require(VO_CODE_LOCATION);
  }
  if (!Util::IsHdfFile(myPath))
  {
    throw std::runtime_error("File " + myPath + " is not a valid HDF5 file!");
  }
}

std::string const& File::Separator()
{
  // The "/" string is made once for the process, across threads, by CreateSingletonOnce.
  static boost::shared_ptr<std::string> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  return *VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint,
      []() { return boost::shared_ptr<std::string>(new std::string("/")); });
}

std::vector<std::string> File::Split(std::string const& path)
{
  std::string const& separator = Separator();
  std::vector<std::string> components;
  std::string::size_type start = 0;
  // Empty components are skipped: "/a//b/" gives {"a", "b"}, and "" or "/" gives an empty list.
  while (start <= path.size())
  {
    std::string::size_type const end = path.find(separator, start);
    std::string::size_type const stop = end == std::string::npos ? path.size() : end;
    if (stop > start)
    {
      components.push_back(path.substr(start, stop - start));
    }
    if (end == std::string::npos)
    {
      break;
    }
    start = end + separator.size();
  }
  return components;
}

std::string File::Join(std::string const& a, std::string const& b)
{
  return a + Separator() + b;
}

std::string File::Join(std::string const& a, std::string const& b, std::string const& c)
{
  return a + Separator() + b + Separator() + c;
}

std::string File::Join(std::vector<std::string> const& list)
{
  // The result starts and ends with the separator: {"a", "b"} gives "/a/b/", an empty list "/",
  // and the two-argument form then appends the name, as in "/a/b/x".
  std::string joined = Separator();
  for (std::string const& component : list)
  {
    joined += component + Separator();
  }
  return joined;
}

std::string File::Join(std::vector<std::string> const& list, std::string const& name)
{
  return Join(list) + name;
}

H5::Group File::OpenGroup(std::string const& name) const
{
  return Util::OpenGroup(*myFile, name);
}

H5::Group File::OpenGroup(std::vector<std::string> const& list) const
{
  if (list.empty())
  {
    throw std::runtime_error("Cannot open group, hierarchy is empty!");
  }
  // The first group is opened from the file, each later one from the group before it.
  H5::Group group = OpenGroup(list.front());
  for (std::size_t i = 1; i < list.size(); ++i)
  {
    group = Util::OpenGroup(group, list[i]);
  }
  return group;
}

H5::Group File::CreateGroup(std::string const& name) const
{
  return Util::CreateGroup(*myFile, name);
}

H5::Group File::CreateGroup(std::vector<std::string> const& list) const
{
  if (list.empty())
  {
    throw std::runtime_error("Cannot create group, hierarchy is empty!");
  }
  H5::Group group = CreateGroup(list.front());
  for (std::size_t i = 1; i < list.size(); ++i)
  {
    group = Util::CreateGroup(group, list[i]);
  }
  return group;
}

bool File::ContainsGroupHierarchy(std::vector<std::string> const& list) const
{
  // Each level is tested before it is opened, so a missing group gives false.
  if (list.empty() || !Util::Contains(*myFile, list.front()))
  {
    return false;
  }
  H5::Group group = Util::OpenGroup(*myFile, list.front());
  for (std::size_t i = 1; i < list.size(); ++i)
  {
    if (!Util::Contains(group, list[i]))
    {
      return false;
    }
    group = Util::OpenGroup(group, list[i]);
  }
  return true;
}

bool File::ContainsDataset(std::string const& path) const
{
  std::vector<std::string> components = Split(path);
  // A path of zero or one component is tested as written against the root, e.g. "/x" is looked up
  // as "/x".
  if (components.size() < 2)
  {
    return Util::Contains(*myFile, path);
  }
  std::string const name = components.back();
  components.pop_back();
  return ContainsDataset(components, name);
}

bool File::ContainsDataset(std::string const& group, std::string const& name) const
{
  if (!Util::Contains(*myFile, group))
  {
    return false;
  }
  return Util::Contains(OpenGroup(group), name);
}

bool File::ContainsDataset(std::vector<std::string> const& list, std::string const& name) const
{
  if (!ContainsGroupHierarchy(list))
  {
    return false;
  }
  return Util::Contains(OpenGroup(list), name);
}

bool File::ContainsDataset(std::string const& group1, std::string const& group2,
                           std::string const& name) const
{
  // The two groups are not checked first; their absence is left to OpenGroup.
  return Util::Contains(OpenGroup(std::vector<std::string>{group1, group2}), name);
}

bool File::Remove(std::vector<std::string> const& path) const
{
  if (path.empty())
  {
    throw std::runtime_error("Cannot remove from file, element name is empty!");
  }
  if (path.size() == 1)
  {
    return Util::Remove(*myFile, path.front());
  }
  std::vector<std::string> const groups(path.begin(), path.end() - 1);
  // The && skips the opening when a group on the way is missing, giving false.
  return ContainsGroupHierarchy(groups) && Util::Remove(OpenGroup(groups), path.back());
}

Util::DimensionList File::Dimensions(std::string const& name) const
{
  return Util::Dimensions(*myFile, name);
}

Util::DimensionList File::Dimensions(std::string const& group, std::string const& name) const
{
  return Util::Dimensions(OpenGroup(group), name);
}

Util::DimensionList File::Dimensions(std::vector<std::string> const& list,
                                     std::string const& name) const
{
  return Util::Dimensions(OpenGroup(list), name);
}

Util::DimensionList File::Dimensions(std::string const& group1, std::string const& group2,
                                     std::string const& name) const
{
  return Util::Dimensions(OpenGroup(std::vector<std::string>{group1, group2}), name);
}

bool File::Compare(std::string const& file1, std::string const& object1, std::string const& file2,
                   std::string const& object2, CompareMode mode, double tolerance)
{
  Initialize();
  // A file that is not HDF5 makes the comparison false without running h5diff.
  if (!Util::IsHdfFile(file1) || !Util::IsHdfFile(file2))
  {
    return false;
  }
  std::string option;
  // Exact mode, or a tolerance of zero or below, runs h5diff with no tolerance option.
  if (tolerance > 0 && mode == CompareMode::Absolute)
  {
    option = ToleranceArgument("--delta", tolerance);
  }
  else if (tolerance > 0 && mode == CompareMode::Relative)
  {
    option = ToleranceArgument("--relative", tolerance);
  }
  return RunH5Diff(file1, object1, file2, object2, option) == DiffResult::Same;
}

bool File::Compare(std::string const& file1, std::string const& object1, std::string const& file2,
                   std::string const& object2)
{
  return Compare(file1, object1, file2, object2, CompareMode::Exact, 0);
}

bool File::Compare(std::string const& file1, std::string const& file2, CompareMode mode,
                   double tolerance)
{
  return Compare(file1, "", file2, "", mode, tolerance);
}

bool File::Compare(std::string const& file1, std::string const& file2)
{
  return Compare(file1, "", file2, "", CompareMode::Exact, 0);
}

double File::CompareAndSearch(std::string const& file1, std::string const& object1,
                              std::string const& file2, std::string const& object2,
                              CompareMode mode, double tolerance)
{
  Initialize();
  if (!Util::IsHdfFile(file1) || !Util::IsHdfFile(file2))
  {
    return 0;
  }
  // Equal at the given tolerance: that tolerance is the answer.
  if (Compare(file1, object1, file2, object2, mode, tolerance))
  {
    return tolerance;
  }
  double t = tolerance + 1;
  double previous = tolerance;
  double step = 1;
  // Written as !(t < SearchLimit) so that a NaN tolerance also stops the search.
  if (!(t < SearchLimit))
  {
    return t;
  }
  for (int pass = 0; pass < MaximumSearchPasses; ++pass)
  {
    // Relative and Exact modes both search with "--relative"; so does Absolute when t is not above
    // zero.
    std::string const option = mode == CompareMode::Absolute && t > 0
                                   ? ToleranceArgument("--delta", t)
                                   : ToleranceArgument("--relative", t);
    bool const same = RunH5Diff(file1, object1, file2, object2, option) == DiffResult::Same;
    double const gap = std::fabs(previous - t);
    double const used = t;
    // With h5diff equal from 2.2 upwards and tolerance 0: t runs 1, 3, 2, 2.5, 2.25, 2.125,
    // 2.1875, 2.21875; the last is equal with a gap of 0.03125, so 2.203125 is returned.
    if (same)
    {
      // An equal run steps back by half the distance to the previous tolerance and stops once that
      // distance is at most 0.1.
      t -= 0.5 * gap;
      if (gap <= 0.1)
      {
        return t;
      }
    }
    else if (gap >= step)
    {
      // While unequal runs keep moving by at least step, step doubles and t jumps by it (1, then
      // 3, then 7); after a step back it moves up by half the gap.
      step *= 2;
      t += step;
    }
    else
    {
      t += 0.5 * gap;
    }
    previous = used;
    if (!(t < SearchLimit))
    {
      return t;
    }
  }
  // After MaximumSearchPasses runs, the last tolerance reached is returned.
  return t;
}

double File::CompareAndSearch(std::string const& file1, std::string const& file2, CompareMode mode,
                              double tolerance)
{
  return CompareAndSearch(file1, "", file2, "", mode, tolerance);
}

}  // namespace VoHdf5
