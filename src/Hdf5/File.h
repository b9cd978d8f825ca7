// One open HDF5 file of the framework: opened or created by an open mode, addressed by
// "/"-separated paths of groups and datasets, with typed reads and writes of whole values.
#pragma once

#include "Hdf5/Util.h"

#include <H5Cpp.h>
#include <boost/noncopyable.hpp>
#include <boost/scoped_ptr.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace VoHdf5
{

class File : private boost::noncopyable
{
public:
  // Stored by callers: keep the values.
  enum class OpenMode
  {
    OpenOrCreate = 3456,  // open read-write, or create when nothing is there
    ReadOnly = 4567,
    Create = 2345,  // create, truncating any file of that name
    // create in memory only: the path is a name for messages, nothing is read or written
    // there; Image() gives the file's bytes for a writer that puts them on disk itself
    CreateInMemory = 6789,
    // read-only, the whole file read into memory when it is opened: for a small file read
    // object by object, whose every object would otherwise cost reads of a few bytes each
    ReadOnlyInMemory = 7890
  };

  enum class CompareMode
  {
    Absolute = 3349,
    Relative = 8794,
    Exact = 5834
  };

  File(std::string const& path, OpenMode mode);
  ~File();

  // Closes the file; the object keeps the closed handle until it is destroyed.
  void Close() const;

  // The bytes of the file as it stands, as they would be on disk: for a file made with
  // OpenMode::CreateInMemory, whose writer then stores them (and sees the system's reason
  // when that fails, which HDF5's own writes would hide in its error text).
  std::vector<unsigned char> Image() const;

  // The library set-up of the calling thread (HDF5's own error printing off); every operation
  // of this folder makes it on the thread it runs on.
  static void Initialize();

  // Paths.
  static std::string const& Separator();
  static std::vector<std::string> Split(std::string const& path);
  static std::string Join(std::string const& a, std::string const& b);
  static std::string Join(std::string const& a, std::string const& b, std::string const& c);
  static std::string Join(std::vector<std::string> const& list);
  static std::string Join(std::vector<std::string> const& list, std::string const& name);

  // Groups; each returns an open group that the caller releases.
  H5::Group OpenGroup(std::string const& name) const;
  H5::Group OpenGroup(std::vector<std::string> const& list) const;
  H5::Group CreateGroup(std::string const& name) const;
  H5::Group CreateGroup(std::vector<std::string> const& list) const;

  // Queries; true for a member of any kind.
  bool ContainsGroupHierarchy(std::vector<std::string> const& list) const;
  bool ContainsDataset(std::string const& path) const;
  bool ContainsDataset(std::string const& group, std::string const& name) const;
  bool ContainsDataset(std::vector<std::string> const& list, std::string const& name) const;
  bool ContainsDataset(std::string const& group1, std::string const& group2,
                       std::string const& name) const;

  // Unlinks the member (dataset or group) at the path, groups from the root inwards and then
  // its name, when it exists; true when one was removed. Its space stays in the file.
  bool Remove(std::vector<std::string> const& path) const;

  // A dataset's extents in HDF5 order (an array's extents last dimension first).
  Util::DimensionList Dimensions(std::string const& name) const;
  Util::DimensionList Dimensions(std::string const& group, std::string const& name) const;
  Util::DimensionList Dimensions(std::vector<std::string> const& list,
                                 std::string const& name) const;
  Util::DimensionList Dimensions(std::string const& group1, std::string const& group2,
                                 std::string const& name) const;

  // File comparison through the h5diff program of the HDF5 tools (run with an argument
  // vector, no shell). Empty object names compare the whole files.
  static bool Compare(std::string const& file1, std::string const& object1,
                      std::string const& file2, std::string const& object2, CompareMode mode,
                      double tolerance);
  static bool Compare(std::string const& file1, std::string const& object1,
                      std::string const& file2, std::string const& object2);
  static bool Compare(std::string const& file1, std::string const& file2, CompareMode mode,
                      double tolerance);
  static bool Compare(std::string const& file1, std::string const& file2);
  // The smallest tolerance, found by search, at which the two compare equal.
  static double CompareAndSearch(std::string const& file1, std::string const& object1,
                                 std::string const& file2, std::string const& object2,
                                 CompareMode mode, double tolerance);
  static double CompareAndSearch(std::string const& file1, std::string const& file2,
                                 CompareMode mode, double tolerance);

  // Typed values by path: a component list (groups from the root inwards, then the dataset
  // name), one "/"-separated string, or two or three strings joined with "/". Writes create
  // missing groups; reads need every group to exist.
  template <typename T>
  void Write(T const& value, std::vector<std::string> const& path) const;
  template <typename T>
  void Read(T& value, std::vector<std::string> const& path) const;

  template <typename T>
  void Write(T const& value, std::string const& path) const
  {
    Write(value, Split(path));
  }
  template <typename T>
  void Read(T& value, std::string const& path) const
  {
    Read(value, Split(path));
  }
  template <typename T>
  void Write(T const& value, std::string const& a, std::string const& b) const
  {
    Write(value, Split(Join(a, b)));
  }
  template <typename T>
  void Write(T const& value, std::string const& a, std::string const& b, std::string const& c) const
  {
    Write(value, Split(Join(a, b, c)));
  }
  template <typename T>
  void Read(T& value, std::string const& a, std::string const& b) const
  {
    Read(value, Split(Join(a, b)));
  }
  template <typename T>
  void Read(T& value, std::string const& a, std::string const& b, std::string const& c) const
  {
    Read(value, Split(Join(a, b, c)));
  }

private:
  // The constructor's steps.
  void Initialize(OpenMode mode);
  void Verify() const;

  // Single values go through the pointer-and-extents write as a one-element dataset;
  // vectors and arrays through their own forms.
  template <typename T>
  static void WriteValue(T const& value, H5::Group const& group, std::string const& name)
  {
    Util::Write(&value, Util::DimensionList(1, 1), group, name);
  }
  template <typename T>
  static void WriteValue(std::vector<T> const& value, H5::Group const& group,
                         std::string const& name)
  {
    Util::Write(value, group, name);
  }
  template <typename T, int N>
  static void WriteValue(blitz::Array<T, N> const& value, H5::Group const& group,
                         std::string const& name)
  {
    Util::Write(value, group, name);
  }

  std::string myPath;
  boost::scoped_ptr<H5::H5File> myFile;
};

template <typename T>
void File::Write(T const& value, std::vector<std::string> const& path) const
{
  if (path.empty())
  {
    throw std::runtime_error("Cannot write to file, element name is empty!");
  }
  if (path.size() == 1)
  {
    WriteValue(value, *myFile, path.front());
    return;
  }
  std::vector<std::string> const groups(path.begin(), path.end() - 1);
  H5::Group const group = CreateGroup(groups);
  WriteValue(value, group, path.back());
}

template <typename T>
void File::Read(T& value, std::vector<std::string> const& path) const
{
  if (path.empty())
  {
    throw std::runtime_error("Cannot read from file, element name is empty!");
  }
  if (path.size() == 1)
  {
    Util::Read(value, *myFile, path.front());
    return;
  }
  std::vector<std::string> const groups(path.begin(), path.end() - 1);
  H5::Group const group = OpenGroup(groups);
  Util::Read(value, group, path.back());
}

}  // namespace VoHdf5
