// The one way the system replaces a file: the new content goes into a new file under a unique
// temporary name beside the target, and one rename puts it in place once it is complete. A
// reader sees either the former file or the complete new one, and a failed write leaves the
// former file as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/system/error_code.hpp>

namespace VoSystem
{

// Made with the target's name: creates the temporary file at once, never through a link and
// never over an existing file (mode 0666 less the umask). Content is written through the
// descriptor, or, after Close, by a writer that opens the temporary file by its Path (an HDF5
// file, for example). Commit renames it over the target; a file that was not committed is
// removed when the object goes. Used by one thread. The temporary file is among the process's
// live temporary paths (LiveTemporaryPaths) until it is committed or removed.
class TemporarySiblingFile : private boost::noncopyable
{
public:
  explicit TemporarySiblingFile(boost::filesystem::path const& target);
  // Closes the descriptor and removes the temporary file unless it was committed; never throws.
  ~TemporarySiblingFile();

  // Whether the temporary file exists under its temporary name: created (when not, Error()
  // says why) and not yet committed.
  bool IsOpen() const { return (myDescriptor >= 0 || myClosed) && !myCommitted; }

  boost::filesystem::path const& Path() const { return myPath; }
  boost::filesystem::path const& Target() const { return myTarget; }

  // Each returns false on failure and keeps the reason in Error(); nothing is thrown.
  // Appends all bytes, continuing after short writes.
  bool Write(void const* data, std::size_t size);
  bool Write(std::string const& text) { return Write(text.data(), text.size()); }
  // Reserves room for a file of `size` bytes where the file system can (where it cannot, the
  // writes find out), so that a file that does not fit fails before anything is written.
  bool Reserve(std::size_t size);
  // Gives the file these permission bits.
  bool SetMode(mode_t mode);
  // Flushes the file's data to the disk.
  bool Sync();
  // Closes the descriptor; the file stays, under its temporary name.
  bool Close();
  // Closes the descriptor when it is open, then renames the file over the target (a link at
  // the target is replaced, not followed). After a failed commit the file is still removed
  // when the object goes.
  bool Commit();

  // The reason of the last failure (empty before any).
  boost::system::error_code const& Error() const { return myError; }

  // The name tried first for a temporary sibling of the target: the target's name followed by
  // ".tmp", the process id, "_" and a counter of the process.
  static boost::filesystem::path SiblingName(boost::filesystem::path const& target);
  // Whether a file name has the form of SiblingName's names: a name of at least one
  // character, ".tmp", digits, "_" and digits. Leftovers of a process that was killed have
  // it.
  static bool IsSiblingName(std::string const& fileName);
  // The name of the target whose sibling name fileName is ("" when it is none).
  static std::string TargetOfSiblingName(std::string const& fileName);

private:
  bool Fail();

  boost::filesystem::path myTarget;
  boost::filesystem::path myPath;
  int myDescriptor;
  bool myClosed;
  bool myCommitted;
  std::uint64_t myRecord;  // among the process's live temporary paths
  boost::system::error_code myError;
};

}  // namespace VoSystem
