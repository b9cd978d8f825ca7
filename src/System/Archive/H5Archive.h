// The archive stored in one HDF5 file: every entry key is a chain of nested groups ending
// in one dataset that holds the entry's bytes. Failures of the HDF5 library reach callers
// as the system's exceptions, naming the archive file and the entry.
//
// One recursive mutex per archive serialises every step that touches the file, so that
// entries can be saved on one thread while another reads; an owner that combines several
// steps into one (or uses the file directly) holds Mutex() across them.
#pragma once

#include <string>
#include <utility>

#include <H5Cpp.h>

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "System/Archive/DiskArchive.h"
#include "System/Utilities/FileDigest.h"

namespace VoSystem
{

class H5Archive : public DiskArchive
{
public:
  // The root attribute that carries the archive's format version.
  static char const* const VersionAttributeName;  // "H5ArchiveVersion"

  H5Archive();
  // With open true the file is opened at once. A level above 0 stores every dataset as
  // one chunk compressed with deflate at that level.
  H5Archive(boost::filesystem::path const& path, Mode mode, unsigned int level, bool open);
  ~H5Archive() override;

  // Opening an archive that is open closes it first (as Close does) and forgets its list.
  // Opening the same path again (Open()) in Load or Update mode must open the file that the
  // first open of the path opened: where the path names another file by then (replaced by a
  // rename), the open fails.
  void Open(boost::filesystem::path const& path, Mode mode, unsigned int level);
  void Open();

  // The HDF5 access flag of a mode; "Unknown Archive Mode %u" for any other value.
  static unsigned int CreateFlag(Mode mode);

  // Writes an unsigned integer attribute on the root group.
  void Version(std::string const& name, unsigned int value) const;
  // Reads the first root attribute of that name; 0 when there is none.
  unsigned int Version(std::string const& name) const;
  // The format version of the open archive (1), 0 before it was opened.
  unsigned int FormatVersion() const { return myVersion; }
  unsigned int CompressionLevel() const { return myCompressionLevel; }
  // The deflate level of later saves; entries already stored keep theirs.
  void CompressionLevel(unsigned int level)
  {
    boost::recursive_mutex::scoped_lock lock(myMutex);
    myCompressionLevel = level;
  }
  // The HDF5 file itself, for direct access by the archive's owner (under Mutex()).
  H5::H5File const& File() const { return myFile; }
  // The archive's lock: held by each of its steps, and by an owner across several.
  boost::recursive_mutex& Mutex() const { return myMutex; }

  // The file that the library has open, in Load and Update mode: a descriptor of its own on it
  // (closed with the archive; read it at an offset, never moving its position), -1 where none
  // is open or the archive is being created.
  int Descriptor() const { return myDescriptor; }
  // What changed since the path was first opened: empty where the path still names the file
  // that the library has open and that file has the size and times it had then; otherwise why
  // not, as the end of a sentence. Empty where no file is open. (Of an archive opened for
  // loading: the saves into an updated one change its size and times.)
  std::string ChangeSinceOpened() const override;

  bool HasEntry(boost::filesystem::path const& entry) override;
  void Save(boost::filesystem::path const& sourceFile, boost::filesystem::path const& entry,
            Type type) override;
  void Save(boost::filesystem::path const& sourceFile, boost::filesystem::path const& entry,
            std::string const& restoreKey, boost::filesystem::path const& restorePath,
            Type type) override;
  void Save(ByteBuffer const& buffer, boost::filesystem::path const& entry, Type type) override;
  void Save(void const* data, unsigned long size, boost::filesystem::path const& entry,
            Type type) override;
  void Remove(boost::filesystem::path const& entry) override;
  // Moves an entry (or a group) to another key without copying its bytes: groups along the
  // new key are made, groups left empty along the old one are removed. A missing source or
  // an existing target fails and changes nothing.
  void Move(boost::filesystem::path const& from, boost::filesystem::path const& to);
  void Load(boost::filesystem::path const& entry,
            boost::filesystem::path const& targetFile) override;
  void Load(boost::filesystem::path const& entry, ByteBuffer& buffer) override;
  using DiskArchive::Load;

  // Writes the archived-file list (Create and Update modes), then flushes and closes the
  // file.
  void Flush() override;
  void Close() override;

  // Group paths are taken without their root, as entry keys are.
  // Whether the group has a member (group or dataset) of exactly that name.
  static bool Has(H5::Group const& group, std::string const& name);
  // The deepest group of the path, when every level exists as a group.
  std::pair<bool, H5::Group> TryOpenGroup(boost::filesystem::path const& groupPath) const;
  // The deepest group of the path; a missing level fails.
  H5::Group OpenGroup(boost::filesystem::path const& groupPath) const;
  // The deepest group of the path, creating missing levels.
  H5::Group RealizeGroup(boost::filesystem::path const& groupPath);
  // Removes, from the deepest level up, the groups of the path left without members and
  // attributes.
  void RemoveEmptyGroups(boost::filesystem::path const& groupPath) const;

private:
  void DoOpen();
  // Takes a descriptor of the file that the library opened, and its stamp when the path is
  // first opened; throws where the path named another file when it was first opened.
  void KeepOpenedFile();
  void CloseDescriptor();
  void DoSave(void const* data, unsigned long size, boost::filesystem::path const& entry,
              Type type);
  H5::Group RootGroup() const;

  unsigned int myVersion;
  unsigned int myCompressionLevel;
  bool myFileOpen;
  H5::H5File myFile;
  mutable boost::recursive_mutex myMutex;
  int myDescriptor;
  // The file's stamp when its path was first opened (device and inode tell which file it is).
  boost::optional<FileStamp> myOpenedStamp;
};

// From the group down the components [next, end): removes every child group that is left
// empty and answers whether the group itself is now empty.
bool RecursiveRemoveEmptyGroup(H5::Group& group, boost::filesystem::path::const_iterator next,
                               boost::filesystem::path::const_iterator end);

}  // namespace VoSystem
