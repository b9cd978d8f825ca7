// The abstract keyed entry store behind the system's archives: entries are byte sequences
// under path-like keys, and files can be stored with the path key and relative path under
// which they are written back when the archive is read.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

namespace VoSystem
{

class ByteBuffer;
class Trace;

class Archive
{
public:
  // How an archive file is opened. The numbers appear in traces and messages.
  enum class Mode : unsigned int
  {
    Create = 101,  // a new file; an existing one is truncated
    Load = 102,    // an existing file, read-only; the only mode that restores files
    Update = 103,  // an existing file, read and written
    Unset = 104    // not given yet; opening fails
  };

  // How an entry's bytes are stored. Any value but Text is stored as plain bytes.
  enum class Type : unsigned int
  {
    Text = 201,      // one fixed-length string
    DataFile = 202,  // binary side files read by file sources
    Binary = 203     // acquisition segments, exam-data files
  };

  Archive();
  virtual ~Archive();

  // Whether something exists under the entry key.
  virtual bool HasEntry(boost::filesystem::path const& entry) = 0;
  // Stores the whole content of a file on disk as an entry.
  virtual void Save(boost::filesystem::path const& sourceFile, boost::filesystem::path const& entry,
                    Type type) = 0;
  // Stores a file as an entry and records it for restoring below the directory of the
  // restore key, at the restore path.
  virtual void Save(boost::filesystem::path const& sourceFile, boost::filesystem::path const& entry,
                    std::string const& restoreKey, boost::filesystem::path const& restorePath,
                    Type type) = 0;
  // Stores the bytes of a buffer.
  virtual void Save(ByteBuffer const& buffer, boost::filesystem::path const& entry, Type type) = 0;
  // Stores size bytes starting at data.
  virtual void Save(void const* data, unsigned long size, boost::filesystem::path const& entry,
                    Type type) = 0;
  virtual void Remove(boost::filesystem::path const& entry) = 0;
  // Writes every recorded file back to disk.
  virtual void RestoreFiles() = 0;
  // Writes the recorded file with that restore key and restore path to the target file.
  virtual void Load(std::string const& restoreKey, boost::filesystem::path const& restorePath,
                    boost::filesystem::path const& targetFile) = 0;
  // Writes an entry's bytes to a file.
  virtual void Load(boost::filesystem::path const& entry,
                    boost::filesystem::path const& targetFile) = 0;
  // Reads an entry's bytes into a buffer.
  virtual void Load(boost::filesystem::path const& entry, ByteBuffer& buffer) = 0;
  // Flushes and closes the archive.
  virtual void Close() = 0;

  // "/ArchiveMetaData": the container under which an archive keeps entries about itself.
  static boost::filesystem::path const& MetaDataRoot();

  // The trace "Archive" (100 entries of 256 bytes) that every archive writes to.
  static boost::shared_ptr<Trace> const& CommonTrace();

protected:
  Trace& ArchiveTrace() const { return *myTrace; }

private:
  boost::shared_ptr<Trace> myTrace;
};

}  // namespace VoSystem
