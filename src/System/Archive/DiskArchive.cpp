// The archived-file list of a disk archive: recording, storing and reading the list, writing
// the files back, and renaming an exam's files. The only unit that compiles the list's XML
// form.
#include "System/Archive/DiskArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/string.hpp>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Serialization/PathSerialization.h"
#include "System/Serialization/SerializerBase.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ByteBuffer.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DescriptorIo.h"
#include "System/Utilities/PathRegistry.h"
#include "System/Utilities/TemporarySiblingFile.h"

namespace fs = boost::filesystem;

namespace VoSystem
{

namespace
{

typedef SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                       DiskArchive::ArchivedFileSet>
    ArchivedFileSerializer;

// Why a restore path read from an archive may not be used below its key's directory; empty
// when it may. The path comes from the archive file, so it is outside input: it must stay
// a plain relative path that cannot climb out of the directory.
std::string RestorePathProblem(fs::path const& fileName)
{
  std::string const& text = fileName.native();
  if (text.empty())
  {
    return "the restore path is empty";
  }
  if (text.find('\0') != std::string::npos)
  {
    return "the restore path contains a NUL character";
  }
  if (fileName.has_root_name() || fileName.has_root_directory())
  {
    return "the restore path is not relative";
  }
  for (fs::path const& element : fileName)
  {
    if (element == "..")
    {
      return "the restore path contains a \"..\" element";
    }
  }
  fs::path const last = fileName.filename();
  if (last.empty() || last == "." || last == "..")
  {
    return "the restore path does not name a file";
  }
  return std::string();
}

[[noreturn]] void RefuseRecord(CodeLocation const& location,
                               DiskArchive::ArchivedFileInfo const& record,
                               fs::path const& archivePath, std::string const& reason)
{
  throw DefaultException(
      location, "Refused to restore archived file %s (key %s, entry %s) of archive %s: %s.",
      record.FileName().string(), record.PathKey(), record.ArchiveEntry().string(),
      archivePath.string(), reason, false);
}

// Whether the (canonical) path lies at or below the (canonical) base directory.
bool IsWithin(fs::path const& path, fs::path const& base)
{
  fs::path::const_iterator p = path.begin();
  for (fs::path::const_iterator b = base.begin(); b != base.end(); ++b, ++p)
  {
    if (p == path.end() || *p != *b)
    {
      return false;
    }
  }
  return true;
}

bool IsSymbolicLink(fs::path const& path)
{
  boost::system::error_code error;
  return fs::symlink_status(path, error).type() == fs::symlink_file;
}

// Why the existing file could not be read, from errno (taken before anything else runs).
std::string UnreadableTarget(fs::path const& file)
{
  int const code = errno;
  return "the existing file " + file.string() +
         " cannot be read to compare it with the archive's copy: " +
         boost::system::error_code(code, boost::system::system_category()).message();
}

[[noreturn]] void FailDirectory(CodeLocation const& location, fs::path const& directory,
                                fs::path const& targetFile, fs::path const& entry,
                                std::string const& reason)
{
  throw DefaultException(location,
                         "Failed to create directory %s for target file %s of archive entry %s: "
                         "%s.",
                         directory.string(), targetFile.string(), entry.string(), reason, false);
}

// Why an existing file may not stay in place of an archived file's bytes: empty when it is a
// regular file holding exactly those bytes. The file is read piece by piece, so that a large
// file is never held in memory beside the archive's copy.
std::string ExistingTargetProblem(fs::path const& file, ByteBuffer const& bytes)
{
  // Not blocking on a FIFO put there after the file was looked at.
  VoSystem::ScopedDescriptor const descriptor(
      ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  if (descriptor.Get() < 0 || ::fstat(descriptor.Get(), &status) != 0)
  {
    return UnreadableTarget(file);
  }
  if (!S_ISREG(status.st_mode))
  {
    return "the existing " + file.string() + " is not a regular file";
  }
  std::string const differs =
      "the archive's copy differs from the existing file " + file.string() + ", which is kept";
  unsigned long const size = bytes.Size();
  if (static_cast<unsigned long long>(status.st_size) != size)
  {
    return differs;
  }
  std::vector<unsigned char> piece(std::size_t(1) << 16);
  unsigned long done = 0;
  while (done < size)
  {
    std::size_t const wanted =
        static_cast<std::size_t>(std::min<unsigned long>(piece.size(), size - done));
    long const got = VoSystem::ReadUpTo(descriptor.Get(), piece.data(), wanted);
    if (got < 0)
    {
      return UnreadableTarget(file);
    }
    if (static_cast<std::size_t>(got) < wanted ||
        std::memcmp(piece.data(), bytes.Data() + done, wanted) != 0)
    {
      return differs;
    }
    done += static_cast<unsigned long>(wanted);
  }
  return std::string();
}

// Makes the directory and the missing ones above it. Boost's create_directories refuses ""
// and "." (a bare file name's directory) even though they exist: an existing directory needs
// nothing.
void MakeDirectories(fs::path const& directory, boost::system::error_code& error)
{
  error.clear();
  if (fs::is_directory(directory.empty() ? fs::path(".") : directory, error))
  {
    return;
  }
  error.clear();
  fs::create_directories(directory, error);
}

// The target of a record below its key's directory. The walk goes down to the target's
// directory one level at a time, so that a link inside the key's directory cannot carry the
// file (or new directories) outside it. With create, missing directories are made; without,
// nothing is made, and an empty path says that a level is missing (so the target is too).
fs::path RestoreTarget(DiskArchive::ArchivedFileInfo const& record, fs::path const& keyDirectory,
                       fs::path const& archivePath, bool create)
{
  // A key set to the directory of a bare file name is the working directory.
  fs::path const directory = keyDirectory.empty() ? fs::path(".") : keyDirectory;
  fs::path const planned = directory / record.FileName();
  boost::system::error_code error;
  if (create)
  {
    MakeDirectories(directory, error);
    if (error)
    {
      FailDirectory(VO_CODE_LOCATION, directory, planned, record.ArchiveEntry(), error.message());
    }
  }
  else if (!fs::is_directory(directory, error))
  {
    return fs::path();
  }
  fs::path const base = fs::canonical(directory, error);
  if (error)
  {
    RefuseRecord(VO_CODE_LOCATION, record, archivePath,
                 "the directory " + directory.string() +
                     " of its key cannot be resolved: " + error.message());
  }

  fs::path current = base;
  for (fs::path const& element : record.FileName().parent_path())
  {
    if (element == ".")
    {
      continue;
    }
    fs::path const next = current / element;
    fs::file_status const status = fs::symlink_status(next, error);
    if (status.type() == fs::file_not_found)
    {
      if (!create)
      {
        return fs::path();
      }
      fs::create_directory(next, error);
      if (error)
      {
        FailDirectory(VO_CODE_LOCATION, next, planned, record.ArchiveEntry(), error.message());
      }
      current = next;
    }
    else if (status.type() == fs::symlink_file)
    {
      fs::path const resolved = fs::canonical(next, error);
      if (error || !IsWithin(resolved, base))
      {
        RefuseRecord(VO_CODE_LOCATION, record, archivePath,
                     "a symbolic link on the restore path leads outside the "
                     "directory of its key");
      }
      current = resolved;
    }
    else
    {
      current = next;
    }
    if (!create && !fs::is_directory(current, error))
    {
      return fs::path();
    }
  }
  return current / record.FileName().filename();
}

// The files that a restore renamed into place, each known by its device and inode: taking
// them back removes a name only where it still names the file that the restore wrote.
class PlacedFiles
{
public:
  void Add(fs::path const& file)
  {
    struct stat status;
    if (::lstat(file.c_str(), &status) == 0)
    {
      myFiles.push_back({file, status.st_dev, status.st_ino});
    }
  }

  void TakeBack()
  {
    for (auto placed = myFiles.rbegin(); placed != myFiles.rend(); ++placed)
    {
      struct stat status;
      if (::lstat(placed->path.c_str(), &status) == 0 && status.st_dev == placed->device &&
          status.st_ino == placed->inode)
      {
        ::unlink(placed->path.c_str());
      }
    }
    myFiles.clear();
  }

private:
  struct Placed
  {
    fs::path path;
    dev_t device;
    ino_t inode;
  };
  std::vector<Placed> myFiles;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// ArchivedFileInfo

DiskArchive::ArchivedFileInfo::ArchivedFileInfo() {}

DiskArchive::ArchivedFileInfo::ArchivedFileInfo(std::string const& pathKey,
                                                fs::path const& fileName,
                                                fs::path const& archiveEntry)
    : myPathKey(pathKey), myFileName(fileName), myArchiveEntry(archiveEntry)
{
}

template <class SerializationArchive>
void DiskArchive::ArchivedFileInfo::serialize(SerializationArchive& archive,
                                              unsigned int /*version*/)
{
  archive& boost::serialization::make_nvp("PathKey", myPathKey);
  archive& boost::serialization::make_nvp("FileName", myFileName);
  archive& boost::serialization::make_nvp("ArchiveEntry", myArchiveEntry);
}

template void DiskArchive::ArchivedFileInfo::serialize(boost::archive::xml_oarchive&, unsigned int);
template void DiskArchive::ArchivedFileInfo::serialize(VoSystem::XmlInputArchive&, unsigned int);

// ---------------------------------------------------------------------------------------
// DiskArchive

DiskArchive::DiskArchive() : myMode(Mode::Unset), myOpen(false), myListLoaded(false) {}

DiskArchive::DiskArchive(fs::path const& path, Mode mode, bool open)
    : myMode(mode), myPath(path), myOpen(open), myListLoaded(false)
{
}

DiskArchive::~DiskArchive() {}

void DiskArchive::Open()
{
  myOpen = true;
}

void DiskArchive::Open(fs::path const& path, Mode mode)
{
  myOpen = true;
  myPath = path;
  myMode = mode;
}

fs::path DiskArchive::TrimPath(fs::path const& path)
{
  if (path.has_root_name() || path.has_root_directory())
  {
    return path.relative_path();
  }
  return path;
}

fs::path DiskArchive::ArchivedFileListEntry()
{
  return MetaDataRoot() / "ArchivedFiles.xml";
}

void DiskArchive::ResetArchivedFileSet()
{
  myArchivedFiles.clear();
  myListLoaded = false;
}

void DiskArchive::Save(fs::path const& sourceFile, fs::path const& entry,
                       std::string const& restoreKey, fs::path const& restorePath, Type type)
{
  if (restorePath.has_root_name() || restorePath.has_root_directory())
  {
    throw AssertException(VO_CODE_LOCATION, "Restore path must be relative, cannot have a root.",
                          false);
  }
  ArchivedFileInfo const record(restoreKey, restorePath, TrimPath(entry));
  std::pair<ArchivedFileSet::iterator, bool> const added = myArchivedFiles.insert(record);
  if (!added.second)
  {
    return;
  }
  try
  {
    Save(sourceFile, entry, type);
  }
  catch (...)
  {
    // A file that did not reach the archive is not listed as restorable.
    myArchivedFiles.erase(added.first);
    throw;
  }
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                                "Restore Key %s, Restore Path %s", restoreKey, restorePath);
}

std::string DiskArchive::ChangeSinceOpened() const
{
  return std::string();
}

void DiskArchive::LoadArchivedFileSet()
{
  if (myListLoaded)
  {
    return;
  }
  ByteBuffer buffer;
  Load(ArchivedFileListEntry(), buffer);
  std::string const text(reinterpret_cast<char const*>(buffer.Data()),
                         boost::numeric_cast<std::string::size_type>(buffer.Size()));
  ArchivedFileSet loaded;
  ArchivedFileSerializer::LoadObject(loaded, text);
  myArchivedFiles.swap(loaded);
  myListLoaded = true;
}

void DiskArchive::Flush()
{
  if (!myOpen)
  {
    return;
  }
  if (myMode == Mode::Create || myMode == Mode::Update)
  {
    std::string const document = ArchivedFileSerializer::BuildBuffer(myArchivedFiles);
    fs::path const key = ArchivedFileListEntry();
    if (HasEntry(key))
    {
      Remove(key);
    }
    Save(document.data(), document.size(), key, Type::Text);
  }
  myOpen = false;
}

void DiskArchive::Close()
{
  Flush();
}

void DiskArchive::RestoreFiles()
{
  RestoreFiles(ExistingTargets::Replace);
}

void DiskArchive::RestoreFiles(ExistingTargets existing)
{
  if (myMode != Mode::Load)
  {
    throw AssertException(VO_CODE_LOCATION, "Can only be called for Load Archive.", false);
  }
  LoadArchivedFileSet();

  // Every record is checked before the first file is written, so that an archive with a
  // hostile record, or one whose file would replace a file it may not replace, restores
  // nothing at all.
  PathRegistry& registry = PathRegistry::Instance();
  for (ArchivedFileInfo const& record : myArchivedFiles)
  {
    std::string const problem = RestorePathProblem(record.FileName());
    if (!problem.empty())
    {
      RefuseRecord(VO_CODE_LOCATION, record, myPath, problem);
    }
    if (registry.Find(record.PathKey()) == nullptr)
    {
      RefuseRecord(VO_CODE_LOCATION, record, myPath, "the path key is unknown");
    }
  }
  // Records whose target already holds their bytes, in list order; one archived file's bytes
  // at a time are held for the comparison.
  std::vector<bool> kept;
  kept.reserve(myArchivedFiles.size());
  for (ArchivedFileInfo const& record : myArchivedFiles)
  {
    fs::path const target =
        RestoreTarget(record, registry.Get(record.PathKey()), myPath, /*create=*/false);
    boost::system::error_code error;
    fs::file_type const type =
        target.empty() ? fs::file_not_found : fs::symlink_status(target, error).type();
    if (type == fs::symlink_file)
    {
      RefuseRecord(VO_CODE_LOCATION, record, myPath, "the target is a symbolic link");
    }
    bool keep = false;
    if (existing == ExistingTargets::KeepIdentical && type != fs::file_not_found)
    {
      std::string problem;
      if (type == fs::status_error)
      {
        problem =
            "the existing file " + target.string() + " cannot be examined: " + error.message();
      }
      else if (type != fs::regular_file)
      {
        problem = "the existing " + target.string() + " is not a regular file";
      }
      else
      {
        ByteBuffer buffer;
        Load(record.ArchiveEntry(), buffer);
        problem = ExistingTargetProblem(target, buffer);
      }
      if (!problem.empty())
      {
        RefuseRecord(VO_CODE_LOCATION, record, myPath, problem);
      }
      keep = true;
    }
    kept.push_back(keep);
  }

  // The files put in place so far: where the archive turns out to have changed, they may hold
  // bytes that are not the archive's, and are taken back, whatever failed.
  PlacedFiles placed;
  auto const requireUnchanged = [this]
  {
    std::string const change = ChangeSinceOpened();
    if (!change.empty())
    {
      throw DefaultException(VO_CODE_LOCATION,
                             "Refused to restore the archived files of archive %s: the archive "
                             "changed while they were read: %s.",
                             myPath.string(), change, false);
    }
  };
  try
  {
    std::vector<bool>::const_iterator keep = kept.begin();
    for (ArchivedFileInfo const& record : myArchivedFiles)
    {
      if (*keep++)
      {
        ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                                      "Archived file %s is already in place", record.FileName());
        continue;
      }
      fs::path const target =
          RestoreTarget(record, registry.Get(record.PathKey()), myPath, /*create=*/true);
      if (IsSymbolicLink(target))
      {
        RefuseRecord(VO_CODE_LOCATION, record, myPath, "the target is a symbolic link");
      }

      ByteBuffer buffer;
      Load(record.ArchiveEntry(), buffer);
      requireUnchanged();
      WriteTargetFile(buffer.Data(), buffer.Size(), target, record.ArchiveEntry());
      placed.Add(target);
    }
    // A change between the last look and a rename.
    requireUnchanged();
  }
  catch (...)
  {
    if (!ChangeSinceOpened().empty())
    {
      placed.TakeBack();
    }
    throw;
  }
}

void DiskArchive::Load(std::string const& restoreKey, fs::path const& restorePath,
                       fs::path const& targetFile)
{
  if (myMode != Mode::Load)
  {
    throw AssertException(VO_CODE_LOCATION, "Can only be called for Load Archive.", false);
  }
  LoadArchivedFileSet();
  for (ArchivedFileInfo const& record : myArchivedFiles)
  {
    if (record.PathKey() == restoreKey && record.FileName() == restorePath)
    {
      if (IsSymbolicLink(targetFile))
      {
        RefuseRecord(VO_CODE_LOCATION, record, myPath, "the target is a symbolic link");
      }
      ByteBuffer buffer;
      Load(record.ArchiveEntry(), buffer);
      WriteTargetFile(buffer.Data(), buffer.Size(), targetFile, record.ArchiveEntry());
      return;
    }
  }
  throw DefaultException(VO_CODE_LOCATION, "Failed to find entry with key %s, restore path %s",
                         restoreKey, restorePath.string(), false);
}

void DiskArchive::AnonymizeArchivedFileSet(std::uint16_t examNumber, std::string const& restoreKey)
{
  LoadArchivedFileSet();
  std::string const examText = std::to_string(static_cast<unsigned int>(examNumber));

  // The set is ordered by entry key, and the entry keys change: work from a copy.
  std::vector<ArchivedFileInfo> const records(myArchivedFiles.begin(), myArchivedFiles.end());
  for (ArchivedFileInfo const& record : records)
  {
    if (record.PathKey() != restoreKey)
    {
      continue;
    }
    fs::path const& oldName = record.FileName();
    fs::path const& oldEntry = record.ArchiveEntry();
    fs::path const newName = oldName.parent_path().parent_path() / examText / oldName.filename();
    fs::path const newEntry = oldEntry.parent_path().parent_path() / examText / oldEntry.filename();

    if (HasEntry(oldEntry) && oldEntry != newEntry)
    {
      // The bytes move first, so that a failed move leaves the record as it was.
      ByteBuffer buffer;
      Load(oldEntry, buffer);
      Save(buffer, newEntry, Type::Binary);
      Remove(oldEntry);
    }
    else
    {
      ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                                    "No need to update the path of ArchivedFile: %s", oldEntry);
    }

    ArchivedFileInfo updated(record);
    updated.FileName(newName);
    updated.ArchiveEntry(newEntry);
    myArchivedFiles.erase(record);
    myArchivedFiles.insert(updated);
  }
}

void DiskArchive::WriteTargetFile(void const* data, unsigned long size, fs::path const& targetFile,
                                  fs::path const& entry)
{
  fs::path const parent = targetFile.parent_path();
  if (!parent.empty())
  {
    boost::system::error_code error;
    MakeDirectories(parent, error);
    if (error)
    {
      FailDirectory(VO_CODE_LOCATION, parent, targetFile, entry, error.message());
    }
  }
  TemporarySiblingFile temporary(targetFile);
  if (!temporary.IsOpen())
  {
    throw DefaultException(VO_CODE_LOCATION,
                           "Failed to create a temporary file beside target file %s for archive "
                           "entry %s: %s.",
                           targetFile.string(), entry.string(), temporary.Error().message(), false);
  }
  if (!temporary.Write(data, size))
  {
    throw DefaultException(VO_CODE_LOCATION,
                           "Failed to write all data to target file %s from archive entry %s "
                           "(temporary file %s): %s.",
                           targetFile.string(), entry.string(), temporary.Path().string(),
                           temporary.Error().message(), false);
  }
  if (!temporary.Close())
  {
    throw DefaultException(VO_CODE_LOCATION,
                           "Failed to close the temporary file %s of target file %s from archive "
                           "entry %s: %s.",
                           temporary.Path().string(), targetFile.string(), entry.string(),
                           temporary.Error().message(), false);
  }
  if (!temporary.Commit())
  {
    throw DefaultException(VO_CODE_LOCATION,
                           "Failed to rename the temporary file %s onto target file %s for "
                           "archive entry %s: %s.",
                           temporary.Path().string(), targetFile.string(), entry.string(),
                           temporary.Error().message(), false);
  }
}

}  // namespace VoSystem
