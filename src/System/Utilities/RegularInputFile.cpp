/*
 * Opens an outside path with open(2) so that opening never blocks, and keeps the descriptor only
 * when it names a regular file. Otherwise it saves errno or the kind of file it found, closes
 * anything it opened and turns the problem into text for messages. Require and
 * RequireRegularInputFile turn a failure into a FileAccessException, whose reason depends on
 * whether the path is missing. FileKindText turns the S_IFMT bits of a mode into the words those
 * messages use.
 */
#include "System/Utilities/RegularInputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "System/Utilities/FileAccessException.h"

namespace VoSystem
{

RegularInputFile::RegularInputFile(boost::filesystem::path const& path)
    : myPath(path), myDescriptor(-1), myError(0), myNotRegular(false), mySize(0)
{
  // O_NONBLOCK: a FIFO opens at once, without a writer, and is then refused below.
  int const descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Also read after the branches: when myNotRegular is set, its st_mode (from stat or fstat)
  // supplies the kind named in myProblem.
  struct stat status;
  if (descriptor < 0)
  {
    // errno is saved before stat runs, because stat may overwrite it.
    myError = errno;
    // A socket does not open at all: what it is says more than "No such device or address".
    myNotRegular = ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
  }
  else if (::fstat(descriptor, &status) != 0)
  {
    myError = errno;
  }
  else if (!S_ISREG(status.st_mode))
  {
    myNotRegular = true;
  }
  else
  {
    myDescriptor = descriptor;
    // The size is taken once, at open; later growth of the file is not seen.
    mySize = static_cast<std::uint64_t>(status.st_size);
    return;
  }
  // Reached when fstat fails or the file is not regular, so a refused object never keeps a
  // descriptor and IsOpen stays false.
  if (descriptor >= 0)
  {
    ::close(descriptor);
  }
  // A FIFO gives "it is a FIFO, not a regular file"; any other failure gives the system's text for
  // the saved errno.
  myProblem = myNotRegular ? "it is " + FileKindText(status.st_mode) + ", not a regular file"
                           : std::string(std::strerror(myError));
}

RegularInputFile::~RegularInputFile()
{
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
  }
}

bool RegularInputFile::Missing() const
{
  // Something that is not a regular file never counts as missing. ENOTDIR covers a path in which
  // an earlier component is not a directory.
  return !myNotRegular && (myError == ENOENT || myError == ENOTDIR);
}

void RegularInputFile::Require(CodeLocation const& location) const
{
  if (IsOpen())
  {
    return;
  }
  std::string detail = myProblem;
  // Only the first letter is raised for the exception's detail, so "it is a directory, not a
  // regular file" becomes "It is a directory, not a regular file".
  detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
  throw FileAccessException(
      location,
      Missing() ? FileAccessException::FileDoesNotExist : FileAccessException::FileCannotBeRead,
      myPath.string(), detail);
}

std::string FileKindText(unsigned int mode)
{
  switch (mode & S_IFMT)
  {
    case S_IFDIR:
      return "a directory";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFLNK:
      return "a symbolic link";
    case S_IFREG:
      return "a regular file";
    default:
      return "a file of unknown type";
  }
}

std::uint64_t RequireRegularInputFile(boost::filesystem::path const& path,
                                      CodeLocation const& location)
{
  // The object is destroyed on return, so the descriptor is closed before the caller hands the
  // path to a library.
  RegularInputFile const file(path);
  file.Require(location);
  return file.Size();
}

}  // namespace VoSystem
