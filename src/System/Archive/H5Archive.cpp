// The HDF5 archive: entries as datasets in nested groups, the version attribute, and the
// translation of the HDF5 library's exceptions (which do not derive from std::exception)
// into the system's exceptions.
#include "System/Archive/H5Archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "System/Archive/H5ErrorPrinting.h"
#include "System/Archive/H5OutsideData.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ByteBuffer.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/RegularInputFile.h"

namespace fs = boost::filesystem;

namespace VoSystem
{

namespace
{

unsigned int Number(Archive::Mode mode)
{
  // Enumerators are shown by their underlying number in traces and in the messages' %u fields.
  return static_cast<unsigned int>(mode);
}

unsigned int Number(Archive::Type type)
{
  return static_cast<unsigned int>(type);
}

// The library's own report of an error, for the message of the system's exception.
std::string LibraryError(H5::Exception const& error)
{
  // Joined as "<function>: <detail>" for the HDF5 part of a message.
  return error.getFuncName() + ": " + error.getDetailMsg();
}

// Runs one step against the HDF5 file, with HDF5's own error printing off on this thread; a
// library exception becomes the system's default exception naming the action, the entry and
// the archive file.
template <class Step>
auto Translated(CodeLocation const& location, char const* action, fs::path const& entry,
                fs::path const& archive, Step&& step) -> decltype(step())
{
  // Printing is switched off on every call, not once, because the setting holds per thread and a
  // step may run on any thread.
  H5ErrorPrinting::SwitchOff();
  try
  {
    return step();
  }
  catch (H5::Exception const& error)
  {
    // A link refusal that H5OutsideData has pending is reported in place of the library's own
    // failure, which would only say that the call failed.
    std::string const refusal = H5OutsideData::TakeLinkRefusal();
    if (!refusal.empty())
    {
      throw DefaultException(location, "%s", refusal, false);
    }
    throw DefaultException(location, "Failed to %s %s in archive %s: HDF5 %s", action,
                           entry.string(), archive.string(), LibraryError(error), false);
  }
}

// Entry keys without their root: the group path (all components but the last) and the
// dataset name.
struct EntryParts
{
  // Example: "/study/images/frame1" gives group path "study/images" and name "frame1"; "/frame1"
  // gives an empty group path, so the entry sits in the root group; "/" gives an empty name.
  explicit EntryParts(fs::path const& entry)
  {
    fs::path const trimmed = DiskArchive::TrimPath(entry);
    groupPath = trimmed.parent_path();
    name = trimmed.filename().string();
  }
  fs::path groupPath;
  std::string name;
};

}  // namespace

// Root-group attribute that DoOpen writes as 1 on Create and requires to be 1 on every other open.
char const* const H5Archive::VersionAttributeName = "H5ArchiveVersion";

// Not open: no HDF5 file, no descriptor (-1) and version 0, so ChangeSinceOpened reports nothing.
H5Archive::H5Archive() : myVersion(0), myCompressionLevel(0), myFileOpen(false), myDescriptor(-1)
{
  H5ErrorPrinting::SwitchOff();
}

H5Archive::H5Archive(fs::path const& path, Mode mode, unsigned int level, bool open)
    : DiskArchive(path, mode, open),
      myVersion(0),
      myCompressionLevel(level),
      myFileOpen(false),
      myDescriptor(-1)
{
  H5ErrorPrinting::SwitchOff();
  // The base takes the same flag; when it is false the file stays closed until Open is called.
  if (open)
  {
    DoOpen();
  }
}

H5Archive::~H5Archive()
{
  try
  {
    // Flush writes the list and closes the HDF5 file; its failures are only traced, since a
    // destructor must not let an exception out.
    Flush();
  }
  catch (std::exception const& error)
  {
    ArchiveTrace().Buffer().Trace(TraceLevel::Error, VO_CODE_LOCATION,
                                  "Exception thrown trying to flush %s", Path());
    ArchiveTrace().Buffer().Trace(TraceLevel::Error, VO_CODE_LOCATION, "Exception: %s",
                                  std::string(error.what()));
  }
  catch (...)
  {
    ArchiveTrace().Buffer().Trace(TraceLevel::Error, VO_CODE_LOCATION,
                                  "Exception thrown trying to flush %s", Path());
  }
  // Also reached when Flush threw before it closed the descriptor.
  CloseDescriptor();
}

void H5Archive::Open(fs::path const& path, Mode mode, unsigned int level)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  if (myFileOpen)
  {
    // Close flushes the list and the HDF5 file of the path opened before, before the path and mode
    // change.
    Close();
  }
  // The list in memory belongs to the previous file; forgetting it keeps the new file's list from
  // being mixed with it.
  ResetArchivedFileSet();
  DiskArchive::Open(path, mode);
  myCompressionLevel = level;
  // A new path may name another file: dropping the stamp keeps KeepOpenedFile from comparing it
  // with the previous file's identity.
  myOpenedStamp = boost::none;
  DoOpen();
}

void H5Archive::Open()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  if (myFileOpen)
  {
    Close();
  }
  ResetArchivedFileSet();
  // Unlike the other Open, the stamp of the first opening stays, so reopening the same path fails
  // in KeepOpenedFile when the path now names another file.
  DiskArchive::Open();
  DoOpen();
}

unsigned int H5Archive::CreateFlag(Mode mode)
{
  // Load opens read-only, Update read-write, and Create truncates: an existing file at the path is
  // emptied and rewritten.
  switch (mode)
  {
    case Mode::Load:
      return H5F_ACC_RDONLY;
    case Mode::Update:
      return H5F_ACC_RDWR;
    case Mode::Create:
      return H5F_ACC_TRUNC;
    default:
      // Reached only for a value outside the three modes, such as one cast from a number.
      throw DefaultException(VO_CODE_LOCATION, "Unknown Archive Mode %u", Number(mode), false);
  }
}

void H5Archive::DoOpen()
{
  H5ErrorPrinting::SwitchOff();
  // Called before the library opens the file, so that the refusal is in place from the file's
  // first access.
  H5OutsideData::RefuseExternalLinks();
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Open H5Archive %s, Mode %s",
                                Path(), Number(ArchiveMode()));
  // Stays 0 unless the open gets through the version step.
  myVersion = 0;
  unsigned int flag = 0;
  try
  {
    flag = CreateFlag(ArchiveMode());
  }
  catch (...)
  {
    // The base may already count the archive as open; an unknown mode must leave it closed.
    MarkNotOpen();
    throw;
  }

  if (ArchiveMode() != Mode::Create)
  {
    // The library opens the path itself and would wait on a FIFO for a writer; and its own
    // failure ("H5Fopen failed") does not say why the file cannot be read.
    VoSystem::RegularInputFile const existing(Path());
    if (!existing.IsOpen())
    {
      MarkNotOpen();
      throw DefaultException(VO_CODE_LOCATION, "Failed to open archive %s in mode %u: %s.",
                             Path().string(), Number(ArchiveMode()), existing.Problem(), false);
    }
  }
  try
  {
    myFile = H5::H5File(Path().string(), flag);
  }
  catch (H5::Exception const& error)
  {
    MarkNotOpen();
    throw DefaultException(VO_CODE_LOCATION, "Failed to open archive %s in mode %u: HDF5 %s",
                           Path().string(), Number(ArchiveMode()), LibraryError(error), false);
  }

  try
  {
    if (ArchiveMode() == Mode::Create)
    {
      // A new file gets the attribute before anything else is written; no descriptor or stamp is
      // taken for it, so ChangeSinceOpened reports nothing for a created file.
      Version(VersionAttributeName, 1);
      myVersion = 1;
    }
    else
    {
      // The descriptor and stamp are taken before the version is read, so any change to the file
      // from here on shows in ChangeSinceOpened.
      KeepOpenedFile();
      unsigned int const found = Version(VersionAttributeName);
      // A missing attribute reads as 0 and is refused like any other version.
      if (found != 1)
      {
        throw AssertException(VO_CODE_LOCATION,
                              "Archive %s has %s %u; only version 1 can be opened.",
                              Path().string(), VersionAttributeName, found, false);
      }
      myVersion = found;
    }
  }
  catch (...)
  {
    // The file is not kept half-open: nothing later writes into it or flushes it.
    myVersion = 0;
    CloseDescriptor();
    try
    {
      myFile.close();
    }
    catch (H5::Exception const&)
    {
      // The version failure is what the caller must see.
    }
    MarkNotOpen();
    throw;
  }
  // Set last: RootGroup and Flush act on the HDF5 file only once every step of the open has
  // succeeded.
  myFileOpen = true;
}

void H5Archive::KeepOpenedFile()
{
  void* handle = nullptr;
  try
  {
    // The default file driver keeps the file open on a plain descriptor; another one's handle
    // is not one.
    if (myFile.getAccessPlist().getDriver() != H5FD_SEC2)
    {
      throw DefaultException(VO_CODE_LOCATION,
                             "Failed to open archive %s: the HDF5 library opened it with a file "
                             "driver other than its default one.",
                             Path().string(), false);
    }
    myFile.getVFDHandle(&handle);
  }
  catch (H5::Exception const& error)
  {
    throw DefaultException(VO_CODE_LOCATION, "Failed to open archive %s: HDF5 %s", Path().string(),
                           LibraryError(error), false);
  }
  // Any descriptor of an earlier opening is closed before the new one is taken.
  CloseDescriptor();
  // Preset so that the message below names a bad descriptor when fcntl is never called, since
  // errno would otherwise hold whatever an earlier call left.
  errno = EBADF;
  int const library = handle != nullptr ? *static_cast<int const*>(handle) : -1;
  // A duplicate of the library's descriptor, so the file can still be examined through it whatever
  // the library does with its own; close-on-exec keeps it out of child processes.
  myDescriptor = library >= 0 ? ::fcntl(library, F_DUPFD_CLOEXEC, 0) : -1;
  boost::optional<FileStamp> const stamp =
      myDescriptor >= 0 ? FileStamp::OfDescriptor(myDescriptor) : boost::none;
  if (!stamp)
  {
    int const reason = errno;
    CloseDescriptor();
    throw DefaultException(VO_CODE_LOCATION,
                           "Failed to open archive %s: the file that the library opened cannot "
                           "be examined (%s).",
                           Path().string(), std::string(std::strerror(reason)), false);
  }
  // Only on a repeated opening (the no-argument Open keeps the stamp): the path must still name
  // the very file first opened.
  if (myOpenedStamp && !myOpenedStamp->SameFile(*stamp))
  {
    CloseDescriptor();
    throw DefaultException(VO_CODE_LOCATION,
                           "Failed to open archive %s again: its path names another file than "
                           "the one opened before, which changed while it was read.",
                           Path().string(), false);
  }
  // The first stamp is kept; later openings are compared with it, not with each other.
  if (!myOpenedStamp)
  {
    myOpenedStamp = stamp;
  }
}

void H5Archive::CloseDescriptor()
{
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
    myDescriptor = -1;
  }
}

std::string H5Archive::ChangeSinceOpened() const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // Nothing to compare: the archive was created rather than opened, or its descriptor was closed
  // by Flush or by a failed open.
  if (myDescriptor < 0 || !myOpenedStamp)
  {
    return std::string();
  }
  // The path is checked first so that a rename or deletion is reported as such, not as a change of
  // size or times.
  boost::optional<FileStamp> const named = FileStamp::OfPath(Path());
  if (!named)
  {
    int const reason = errno;
    return "its path names no file now (" + std::string(std::strerror(reason)) + ")";
  }
  if (!named->SameFile(*myOpenedStamp))
  {
    return "its path names another file now";
  }
  // The change time moves with every write, and with a rename or a link of the file too.
  boost::optional<FileStamp> const open = FileStamp::OfDescriptor(myDescriptor);
  // Compared in full, not only by identity: a write through another handle changes size or times
  // even where the path still names the same file.
  if (!open || *open != *myOpenedStamp)
  {
    return "its size, modification or change time is not what it was when it was opened";
  }
  return std::string();
}

H5::Group H5Archive::RootGroup() const
{
  H5ErrorPrinting::SwitchOff();
  // Refused while myFileOpen is false, which is also the case during DoOpen; the version steps use
  // myFile directly for that reason.
  if (!myFileOpen)
  {
    throw DefaultException(VO_CODE_LOCATION, "Archive %s is not open.", Path().string(), false);
  }
  return myFile.openGroup("/");
}

void H5Archive::Version(std::string const& name, unsigned int value) const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // Writes one unsigned value into a new one-element attribute of the root group; library failures
  // come back as the system's exception naming the attribute.
  Translated(VO_CODE_LOCATION, "write attribute", name, Path(),
             [&]
             {
               // During the open the file is not marked open yet: use the handle itself.
               H5::Group root = myFile.openGroup("/");
               hsize_t const extent = 1;
               H5::DataSpace space(1, &extent);
               H5::Attribute attribute =
                   root.createAttribute(name, H5::PredType::NATIVE_UINT, space);
               attribute.write(H5::PredType::NATIVE_UINT, &value);
             });
}

unsigned int H5Archive::Version(std::string const& name) const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  return Translated(VO_CODE_LOCATION, "read attribute", name, Path(),
                    [&]() -> unsigned int
                    {
                      H5::Group root = myFile.openGroup("/");
                      // Looked up by scanning names rather than opening by name, so a missing
                      // attribute gives 0 instead of a library error.
                      int const count = root.getNumAttrs();
                      for (int index = 0; index < count; ++index)
                      {
                        H5::Attribute attribute =
                            root.openAttribute(static_cast<unsigned int>(index));
                        if (attribute.getName() != name)
                        {
                          continue;
                        }
                        // Read every value the attribute holds: a file with more than the one
                        // expected must not overrun the result.
                        hssize_t const points = attribute.getSpace().getSimpleExtentNpoints();
                        if (points <= 0)
                        {
                          // An attribute without values reads as 0, which DoOpen refuses as a
                          // version.
                          return 0;
                        }
                        std::vector<unsigned int> values(static_cast<std::size_t>(points));
                        attribute.read(H5::PredType::NATIVE_UINT, values.data());
                        return values.front();
                      }
                      return 0;
                    });
}

// Linear scan of the group's link names, letting callers test for a name without provoking a
// library error; groups and datasets match alike.
bool H5Archive::Has(H5::Group const& group, std::string const& name)
{
  H5ErrorPrinting::SwitchOff();
  hsize_t const count = group.getNumObjs();
  for (hsize_t index = 0; index < count; ++index)
  {
    if (group.getObjnameByIdx(index) == name)
    {
      return true;
    }
  }
  return false;
}

// Walks the trimmed path from the root. Example: "/a/b" where a is a group holding a dataset b
// gives (false, empty group); an empty path gives (true, root).
std::pair<bool, H5::Group> H5Archive::TryOpenGroup(fs::path const& path) const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  fs::path const groupPath = TrimPath(path);
  return Translated(VO_CODE_LOCATION, "open group", groupPath, Path(),
                    [&]
                    {
                      H5::Group current = RootGroup();
                      for (fs::path const& element : groupPath)
                      {
                        std::string const name = element.string();
                        // A dataset on the way cannot hold anything: the path does not exist.
                        if (!Has(current, name) || current.childObjType(name) != H5O_TYPE_GROUP)
                        {
                          return std::make_pair(false, H5::Group());
                        }
                        current = current.openGroup(name);
                      }
                      return std::make_pair(true, current);
                    });
}

H5::Group H5Archive::OpenGroup(fs::path const& path) const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  fs::path const groupPath = TrimPath(path);
  return Translated(VO_CODE_LOCATION, "open group", groupPath, Path(),
                    [&]
                    {
                      H5::Group current = RootGroup();
                      for (fs::path const& element : groupPath)
                      {
                        // Unlike TryOpenGroup, a missing component makes the library throw, which
                        // comes back as the system's exception.
                        current = current.openGroup(element.string());
                      }
                      return current;
                    });
}

// Opens each component and creates those missing, so "/a/b" with only a present creates b inside
// a. A dataset in the way is opened as a group and the library's failure is translated.
H5::Group H5Archive::RealizeGroup(fs::path const& path)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  fs::path const groupPath = TrimPath(path);
  return Translated(VO_CODE_LOCATION, "create group", groupPath, Path(),
                    [&]
                    {
                      H5::Group current = RootGroup();
                      for (fs::path const& element : groupPath)
                      {
                        std::string const name = element.string();
                        current = Has(current, name) ? current.openGroup(name)
                                                     : current.createGroup(name);
                      }
                      return current;
                    });
}

// Depth-first: each group left with no links and no attributes is unlinked from its parent, and
// the result says whether the group passed in is empty afterwards, so the caller unlinks it.
// Example: for a/b/c where c is empty and b holds only c, c and then b go, and a goes too if it
// held only b.
bool RecursiveRemoveEmptyGroup(H5::Group& group, fs::path::const_iterator next,
                               fs::path::const_iterator end)
{
  if (next != end)
  {
    std::string const name = next->string();
    H5::Group child = group.openGroup(name);
    if (RecursiveRemoveEmptyGroup(child, std::next(next), end))
    {
      // The child is closed before its link is removed, so no handle of it stays open here.
      child.close();
      group.unlink(name);
    }
  }
  return group.getNumObjs() == 0 && group.getNumAttrs() == 0;
}

void H5Archive::RemoveEmptyGroups(fs::path const& path) const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  fs::path const groupPath = TrimPath(path);
  fs::path::const_iterator const first = groupPath.begin();
  // An empty path would leave only the root, which this method never removes.
  if (first == groupPath.end())
  {
    return;
  }
  Translated(VO_CODE_LOCATION, "remove empty groups of", groupPath, Path(),
             [&]
             {
               H5::Group root = RootGroup();
               std::string const name = first->string();
               H5::Group top = root.openGroup(name);
               if (RecursiveRemoveEmptyGroup(top, std::next(first), groupPath.end()))
               {
                 top.close();
                 root.unlink(name);
               }
             });
}

bool H5Archive::HasEntry(fs::path const& entry)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  EntryParts const parts(entry);
  // Root-level entries are looked up in the root group directly; deeper ones through TryOpenGroup,
  // so a missing group gives false instead of an exception.
  if (parts.groupPath.empty())
  {
    return Translated(VO_CODE_LOCATION, "look up entry", entry, Path(),
                      [&] { return Has(RootGroup(), parts.name); });
  }
  std::pair<bool, H5::Group> const found = TryOpenGroup(parts.groupPath);
  if (!found.first)
  {
    return false;
  }
  return Translated(VO_CODE_LOCATION, "look up entry", entry, Path(),
                    [&] { return Has(found.second, parts.name); });
}

// Every caller holds the lock. Groups on the way are created first, then the name is refused when
// anything of that name is there already, so an entry is never overwritten.
void H5Archive::DoSave(void const* data, unsigned long size, fs::path const& entry, Type type)
{
  EntryParts const parts(entry);
  H5::Group group = parts.groupPath.empty() ? Translated(VO_CODE_LOCATION, "save entry", entry,
                                                         Path(), [&] { return RootGroup(); })
                                            : RealizeGroup(parts.groupPath);
  bool const exists = Translated(VO_CODE_LOCATION, "save entry", entry, Path(),
                                 [&] { return Has(group, parts.name); });
  if (exists)
  {
    throw DefaultException(VO_CODE_LOCATION, "Archive entry %s already exists in archive %s.",
                           entry.string(), Path().string(), false);
  }

  Translated(VO_CODE_LOCATION, "save entry", entry, Path(),
             [&]
             {
               bool const text = type == Type::Text;
               // A text entry is one fixed-length string of all the bytes; anything else is an
               // array of bytes.
               H5::DataType const dataType =
                   text ? H5::DataType(H5::StrType(H5::PredType::C_S1, size))
                        : H5::DataType(H5::PredType::NATIVE_UCHAR);
               // Example: 100 bytes of text give one element of a 100-byte string type; 100 bytes
               // of anything else give 100 unsigned-char elements. Either way Load reads back 100
               // bytes.
               hsize_t const extent = text ? 1 : size;
               H5::DataSpace const space(1, &extent);
               H5::DSetCreatPropList properties;
               properties.copy(H5::DSetCreatPropList::DEFAULT);
               // Level 0 stores the data uncompressed and unchunked.
               if (myCompressionLevel > 0)
               {
                 // One chunk of the whole extent: the entry is compressed as a whole.
                 properties.setChunk(1, &extent);
                 properties.setDeflate(myCompressionLevel);
               }
               H5::DataSet dataSet = group.createDataSet(parts.name, dataType, space, properties);
               // An empty entry is created but nothing is written to it.
               if (size > 0)
               {
                 dataSet.write(data, dataType);
               }
               dataSet.close();
             });
}

void H5Archive::Save(void const* data, unsigned long size, fs::path const& entry, Type type)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                                "Save %p, Size %u bytes, Type %u", data, size, Number(type));
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Entry %s", entry);
  DoSave(data, size, entry, type);
}

void H5Archive::Save(ByteBuffer const& buffer, fs::path const& entry, Type type)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  unsigned long const size = buffer.Size();
  void const* const data = buffer.Data();
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                                "Save %p, Size %u bytes, Type %u", data, size, Number(type));
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Entry %s", entry);
  DoSave(data, size, entry, type);
}

void H5Archive::Save(fs::path const& sourceFile, fs::path const& entry, Type type)
{
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Save %s", sourceFile);
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Entry %s", entry);

  // Opened before the size is asked for, so a missing or unreadable file fails with its own
  // message.
  std::ifstream source(sourceFile.string().c_str(), std::ios::in | std::ios::binary);
  if (!source.is_open())
  {
    throw DefaultException(VO_CODE_LOCATION, "Failed to open source file %s.", sourceFile.string(),
                           false);
  }
  boost::system::error_code error;
  boost::uintmax_t const size = fs::file_size(sourceFile, error);
  // The size must fit ByteBuffer's unsigned long and the stream's read count; a file_size failure
  // ends here too.
  if (error || size > std::numeric_limits<unsigned long>::max() ||
      size > static_cast<boost::uintmax_t>(std::numeric_limits<std::streamsize>::max()))
  {
    throw DefaultException(VO_CODE_LOCATION, "Failed to read all data from source file %s.",
                           sourceFile.string(), false);
  }
  ByteBuffer buffer(static_cast<unsigned long>(size));
  if (size > 0)
  {
    source.read(reinterpret_cast<char*>(buffer.Data()), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken reads short and is refused; one that grew is
    // stored only up to that size.
    if (!source || static_cast<boost::uintmax_t>(source.gcount()) != size)
    {
      throw DefaultException(VO_CODE_LOCATION, "Failed to read all data from source file %s.",
                             sourceFile.string(), false);
    }
  }
  source.close();
  // The file is read without the lock: only the archive's own steps wait for each other.
  boost::recursive_mutex::scoped_lock lock(myMutex);
  DoSave(buffer.Data(), buffer.Size(), entry, type);
}

void H5Archive::Save(fs::path const& sourceFile, fs::path const& entry,
                     std::string const& restoreKey, fs::path const& restorePath, Type type)
{
  // The lock is held across the base's recording and storing, so no other step of this archive
  // runs in between; the mutex is recursive, so steps of this class called inside can lock again.
  boost::recursive_mutex::scoped_lock lock(myMutex);
  DiskArchive::Save(sourceFile, entry, restoreKey, restorePath, type);
}

void H5Archive::Remove(fs::path const& entry)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  EntryParts const parts(entry);
  // Looked up rather than created on the way: removing a missing entry must not leave
  // new groups behind.
  std::pair<bool, H5::Group> found =
      parts.groupPath.empty()
          ? std::make_pair(true, Translated(VO_CODE_LOCATION, "remove entry", entry, Path(),
                                            [&] { return RootGroup(); }))
          : TryOpenGroup(parts.groupPath);
  // A missing group and a missing name both end in the same "does not exist" message.
  bool const exists = found.first && Translated(VO_CODE_LOCATION, "remove entry", entry, Path(),
                                                [&] { return Has(found.second, parts.name); });
  if (!exists)
  {
    throw DefaultException(VO_CODE_LOCATION, "Archive entry %s does not exist in archive %s.",
                           entry.string(), Path().string(), false);
  }
  Translated(VO_CODE_LOCATION, "remove entry", entry, Path(),
             [&]
             {
               // Removes the link by name, whether it names a dataset or a group.
               found.second.unlink(parts.name);
               found.second.close();
             });
  // Groups that held only this entry go too. Example: removing "/a/b/x" where b held only x
  // removes b, and a as well if it held only b.
  RemoveEmptyGroups(parts.groupPath);
}

void H5Archive::Move(fs::path const& from, fs::path const& to)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Move %s to %s", from, to);
  EntryParts const source(from);
  EntryParts const target(to);
  // An empty name comes from a key that is only a root, such as "/": there is nothing to move, or
  // nothing to move it to.
  if (source.name.empty() || target.name.empty())
  {
    throw DefaultException(VO_CODE_LOCATION, "Cannot move archive entry %s to %s in archive %s.",
                           from.string(), to.string(), Path().string(), false);
  }
  std::pair<bool, H5::Group> found =
      source.groupPath.empty()
          ? std::make_pair(true, Translated(VO_CODE_LOCATION, "move entry", from, Path(),
                                            [&] { return RootGroup(); }))
          : TryOpenGroup(source.groupPath);
  bool const exists = found.first && Translated(VO_CODE_LOCATION, "move entry", from, Path(),
                                                [&] { return Has(found.second, source.name); });
  if (!exists)
  {
    throw DefaultException(VO_CODE_LOCATION, "Archive entry %s does not exist in archive %s.",
                           from.string(), Path().string(), false);
  }
  // Any object of the target's name counts, group or dataset, so nothing is overwritten; moving an
  // entry onto itself fails here too.
  if (HasEntry(to))
  {
    throw DefaultException(VO_CODE_LOCATION, "Archive entry %s already exists in archive %s.",
                           to.string(), Path().string(), false);
  }
  // A group cannot be moved into itself.
  fs::path const sourceKey = TrimPath(from);
  fs::path const targetKey = TrimPath(to);
  // True when every component of the source key starts the target key. Example: "/a/b" to "/a/b/c"
  // is refused; "/a/b" to "/a/bc" is not, since components are compared whole.
  if (std::mismatch(sourceKey.begin(), sourceKey.end(), targetKey.begin(), targetKey.end()).first ==
      sourceKey.end())
  {
    throw DefaultException(VO_CODE_LOCATION,
                           "Cannot move archive entry %s into itself (%s) in archive %s.",
                           from.string(), to.string(), Path().string(), false);
  }

  // Missing target groups are created before the move, which is why a failed move cleans them up
  // below.
  H5::Group destination = target.groupPath.empty() ? Translated(VO_CODE_LOCATION, "move entry", to,
                                                                Path(), [&] { return RootGroup(); })
                                                   : RealizeGroup(target.groupPath);
  // The C call reports failure by its return value rather than by an exception, so it is not run
  // through Translated.
  herr_t const moved = H5Lmove(found.second.getId(), source.name.c_str(), destination.getId(),
                               target.name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
  // Both handles are closed before any group is removed, so neither is unlinked while open here.
  destination.close();
  found.second.close();
  if (moved < 0)
  {
    // Groups made for the target are not left behind.
    RemoveEmptyGroups(target.groupPath);
    throw DefaultException(VO_CODE_LOCATION, "Failed to move archive entry %s to %s in archive %s.",
                           from.string(), to.string(), Path().string(), false);
  }
  // The source's groups left empty by the move are removed. Example: moving "/a/x" to "/b/x" where
  // a held only x leaves no group a.
  RemoveEmptyGroups(source.groupPath);
}

void H5Archive::Load(fs::path const& entry, ByteBuffer& buffer)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Load %s to ByteBuffer", entry);
  EntryParts const parts(entry);
  std::pair<bool, H5::Group> const found =
      parts.groupPath.empty()
          ? std::make_pair(true, Translated(VO_CODE_LOCATION, "load entry", entry, Path(),
                                            [&] { return RootGroup(); }))
          : TryOpenGroup(parts.groupPath);
  bool const exists = found.first && Translated(VO_CODE_LOCATION, "load entry", entry, Path(),
                                                [&] { return Has(found.second, parts.name); });
  if (!exists)
  {
    throw DefaultException(VO_CODE_LOCATION, "Archive entry %s does not exist in archive %s.",
                           entry.string(), Path().string(), false);
  }
  H5::Group const& group = found.second;
  H5::DataSet dataSet = Translated(VO_CODE_LOCATION, "load entry", entry, Path(),
                                   [&] { return group.openDataSet(parts.name); });
  // A non-empty text from H5OutsideData stops the load before any size is taken or any byte is
  // read.
  std::string const elsewhere = H5OutsideData::Refusal(dataSet.getId());
  if (!elsewhere.empty())
  {
    throw DefaultException(VO_CODE_LOCATION, "%s", elsewhere, false);
  }
  H5::DataType dataType;
  bool variableLength = false;
  hssize_t points = 0;
  std::size_t elementSize = 0;
  Translated(VO_CODE_LOCATION, "load entry", entry, Path(),
             [&]
             {
               dataType = dataSet.getDataType();
               variableLength = H5Tdetect_class(dataType.getId(), H5T_VLEN) > 0 ||
                                H5Tis_variable_str(dataType.getId()) > 0;
               points = dataSet.getSpace().getSimpleExtentNpoints();
               elementSize = dataType.getSize();
             });
  // Variable-length data would be read as pointers into the library's memory, not as the
  // entry's bytes.
  if (variableLength)
  {
    throw DefaultException(VO_CODE_LOCATION,
                           "Archive entry %s of archive %s holds variable-length data, "
                           "which cannot be read as bytes.",
                           entry.string(), Path().string(), false);
  }
  // Fewer than one point gives an empty buffer.
  unsigned long const count = points > 0 ? static_cast<unsigned long>(points) : 0;
  // Guards the product below. Example: with 8-byte elements, any count above the largest unsigned
  // long divided by 8 is refused instead of wrapping.
  if (elementSize != 0 && count > std::numeric_limits<unsigned long>::max() / elementSize)
  {
    throw DefaultException(VO_CODE_LOCATION,
                           "Archive entry %s of archive %s is too large to be read.",
                           entry.string(), Path().string(), false);
  }
  // For entries written by DoSave this equals the size saved: one element of the string's length
  // for text, size elements of one byte otherwise.
  unsigned long const bytes = count * elementSize;
  try
  {
    // Running out of memory becomes the system's exception, naming the size and the entry.
    buffer.Reset(bytes);
  }
  catch (std::bad_alloc const&)
  {
    throw DefaultException(VO_CODE_LOCATION,
                           "Cannot allocate %lu bytes for archive entry %s of archive %s.", bytes,
                           entry.string(), Path().string(), false);
  }
  Translated(VO_CODE_LOCATION, "load entry", entry, Path(),
             [&]
             {
               if (bytes > 0)
               {
                 // Read with the dataset's own type, so the bytes come out as stored, without
                 // conversion.
                 dataSet.read(buffer.Data(), dataType);
               }
               dataSet.close();
             });
}

void H5Archive::Load(fs::path const& entry, fs::path const& targetFile)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  ArchiveTrace().Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Load %s to %s", entry,
                                targetFile);
  ByteBuffer buffer;
  // The whole entry is held in memory before the target is written; the recursive lock lets this
  // inner Load lock again.
  Load(entry, buffer);
  WriteTargetFile(buffer.Data(), buffer.Size(), targetFile, entry);
}

void H5Archive::Flush()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // The base's step comes first, while the HDF5 file can still take the list that it writes in
  // Create and Update modes.
  DiskArchive::Flush();
  if (myFileOpen)
  {
    H5ErrorPrinting::SwitchOff();
    try
    {
      // Closing the descriptor first means ChangeSinceOpened reports nothing once the archive is
      // flushed.
      CloseDescriptor();
      myFile.flush(H5F_SCOPE_GLOBAL);
      myFile.close();
    }
    catch (H5::Exception const& error)
    {
      throw DefaultException(VO_CODE_LOCATION, "Failed to flush and close archive %s: HDF5 %s",
                             Path().string(), LibraryError(error), false);
    }
    // Only reached on success; when the library throws, myFileOpen stays true.
    myFileOpen = false;
  }
}

void H5Archive::Close()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // Closing is flushing here: the base's Flush marks the archive closed, and the HDF5 file is
  // closed with it.
  Flush();
}

}  // namespace VoSystem
