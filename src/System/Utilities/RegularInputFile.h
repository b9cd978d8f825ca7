// A file from outside opened for reading the one way that cannot hang: without waiting for a
// writer (a FIFO opens at once instead of blocking until someone writes to it), and kept only
// when it is a regular file. The readers of outside files open their path through it before
// any library (HDF5, a stream, the cfl tool) opens the same path, so that none of them blocks
// in open() or takes a directory or a device for data.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>

#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

class RegularInputFile : private boost::noncopyable
{
public:
  // Opens the path read-only and looks at what it names; never blocks and never throws.
  explicit RegularInputFile(boost::filesystem::path const& path);
  // Closes the descriptor.
  ~RegularInputFile();

  // Whether a regular file is open.
  bool IsOpen() const { return myDescriptor >= 0; }
  // Nothing at the path (the file or a folder on its way does not exist): the case that some
  // readers take as "no file" rather than as an error.
  bool Missing() const;
  // Something other than a regular file is at the path (a FIFO, a socket, a device, a
  // directory): a reader refuses it even where it would take a missing file as "no file".
  bool NotRegular() const { return myNotRegular; }
  // Why no regular file is open, as the end of a sentence: the system's reason ("Permission
  // denied") or what the path names instead ("it is a FIFO, not a regular file"); empty when
  // one is open.
  std::string const& Problem() const { return myProblem; }
  // Throws the file-access exception that names the file and the problem, unless one is open
  // (the reason "File Does Not Exist" when Missing(), "File Cannot Be Read" otherwise).
  void Require(CodeLocation const& location) const;

  boost::filesystem::path const& Path() const { return myPath; }
  // The open descriptor (O_NONBLOCK, which a regular file's reads ignore), -1 when none.
  int Descriptor() const { return myDescriptor; }
  // The file's size when it was opened; 0 when none is open.
  std::uint64_t Size() const { return mySize; }

private:
  boost::filesystem::path myPath;
  int myDescriptor;
  int myError;
  bool myNotRegular;
  std::uint64_t mySize;
  std::string myProblem;
};

// What a file mode names, for messages: "a directory", "a FIFO", "a socket", "a character
// device", "a block device", "a symbolic link", "a regular file" (else "a file of unknown
// type").
std::string FileKindText(unsigned int mode);

// Checks that the path names a regular file that opens for reading, as RegularInputFile does,
// and closes it again: for a reader that must hand the path itself to a library. Returns the
// file's size; throws as RegularInputFile::Require does.
std::uint64_t RequireRegularInputFile(boost::filesystem::path const& path,
                                      CodeLocation const& location);

}  // namespace VoSystem
