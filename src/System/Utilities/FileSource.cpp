#include "System/Utilities/FileSource.h"

#include <boost/filesystem/operations.hpp>

#include "System/Archive/ArchiveRegistry.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DataSourceException.h"
#include "System/Utilities/FileAccessException.h"
#include "System/Utilities/PathRegistry.h"
#include "System/Utilities/RegularInputFile.h"

namespace fs = boost::filesystem;

namespace VoSystem
{

FileSource::FileSource(std::string const& key, fs::path const& name, Archive::Type type)
    : DataSource(false),
      myPathKey(key),
      myRelativeFilePath(name),
      myAbsoluteFilePath(PathRegistry::Instance().Get(key) / name),
      myRemoveFileOnDestruction(false),
      myLastFileWriteTime(0),
      myArchiveType(type)
{
}

FileSource::FileSource(fs::path const& path, Archive::Type type)
    : DataSource(false),
      myAbsoluteFilePath(path),
      myRemoveFileOnDestruction(false),
      myLastFileWriteTime(0),
      myArchiveType(type)
{
}

FileSource::FileSource(Archive::Type type)
    : DataSource(false),
      myRemoveFileOnDestruction(false),
      myLastFileWriteTime(0),
      myArchiveType(type)
{
}

FileSource::~FileSource()
{
  if (!myRemoveFileOnDestruction)
  {
    return;
  }
  try
  {
    DoFileRemove();
  }
  catch (std::exception const& error)
  {
    // A destructor must not throw; the file is left behind and that is all.
    try
    {
      Trace::Instance()->Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                                        "FileSource could not remove %s: %s", myAbsoluteFilePath,
                                        std::string(error.what()));
    }
    catch (...)
    {
    }
  }
  catch (...)
  {
  }
}

void FileSource::FilePath(std::string const& key, fs::path const& name)
{
  myPathKey = key;
  myRelativeFilePath = name;
  myAbsoluteFilePath = PathRegistry::Instance().Get(key) / name;
}

bool FileSource::DoesFileExist() const
{
  return RegularInputFile(myAbsoluteFilePath).IsOpen();
}

void FileSource::DoFileRemove() const
{
  fs::remove(myAbsoluteFilePath);
}

std::ios_base::openmode FileSource::GetFileOpenMode() const
{
  return std::ios_base::in | std::ios_base::binary;
}

bool FileSource::FileIsDirty()
{
  std::time_t writeTime = 0;
  try
  {
    writeTime = fs::last_write_time(myAbsoluteFilePath);
  }
  catch (...)
  {
    // A file whose time cannot be read is reported at this fixed location, which callers match.
    throw CommonExceptionBaseT<DataSourceExceptionInfo>(
        FixedCodeLocation("FileSource", 167, "FileIsDirty"),
        "FileSource cannot get last write time for file %s.", myAbsoluteFilePath.string(), true);
  }
  bool const dirty = writeTime != myLastFileWriteTime;
  myLastFileWriteTime = writeTime;
  return dirty;
}

void FileSource::DoDefaultFill(ValueCarrierBase& /*carrier*/)
{
  // The unimplemented fill is reported at this fixed location, which callers match.
  throw CommonExceptionBaseT<NotImplementedExceptionInfo>(
      FixedCodeLocation("FileSource", 177, "DoDefaultFill"), false);
}

void FileSource::OfferToArchive() const
{
  ArchiveRegistry const& registry = ArchiveRegistry::Instance();
  if (!myPathKey.empty())
  {
    registry.Save(myAbsoluteFilePath, myAbsoluteFilePath, myPathKey, myRelativeFilePath,
                  myArchiveType);
  }
  else
  {
    registry.Save(myAbsoluteFilePath, myAbsoluteFilePath, myArchiveType);
  }
}

void FileSource::ThrowFileAccess() const
{
  RegularInputFile const file(myAbsoluteFilePath);
  if (!file.Missing())
  {
    // An unreadable file keeps the fixed location of EnsureLatestValue that callers match; the
    // reason follows the file's name.
    file.Require(FixedCodeLocation("FileSource", 105, "EnsureLatestValue"));
  }
  // A missing file keeps the fixed location of EnsureLatestValue that callers match.
  throw FileAccessException(FixedCodeLocation("FileSource", 109, "EnsureLatestValue"),
                            FileAccessException::FileDoesNotExist, myAbsoluteFilePath.string());
}

void FileSource::EnsureLatestValue(ValueCarrierBase& carrier)
{
  boost::mutex::scoped_lock lock(myMutex);

  // Looked at without waiting for a writer. Something other than a regular file in the
  // file's place (a FIFO, a directory) is refused naming it, whatever the source would do
  // about a missing file: it is never waited on nor read as data.
  RegularInputFile const checked(myAbsoluteFilePath);
  if (checked.NotRegular())
  {
    checked.Require(FixedCodeLocation("FileSource", 105, "EnsureLatestValue"));
  }
  if (checked.IsOpen())
  {
    std::time_t const previousWriteTime = myLastFileWriteTime;
    bool const isNew = AlwaysCheckSource() || FileIsDirty() || CurrentRevision() == 0;
    if (!isNew && carrier.IsUserUpToDate(CurrentRevision()))
    {
      return;
    }
    try
    {
      std::ifstream file(myAbsoluteFilePath.string().c_str(), GetFileOpenMode());
      if (!file.is_open() || file.fail())
      {
        // A file that does not open keeps the fixed location of EnsureLatestValue callers match.
        throw CommonExceptionBaseT<DataSourceExceptionInfo>(
            FixedCodeLocation("FileSource", 143, "EnsureLatestValue"),
            "FileSource cannot open file %s.", myAbsoluteFilePath.string(), true);
      }
      if (CurrentRevision() == 0)
      {
        OfferToArchive();
      }
      FillValue(carrier, file);
      if (isNew)
      {
        IncrementRevision();
      }
      carrier.UpdateUserRevision(CurrentRevision());
    }
    catch (...)
    {
      // The holder may now hold a value filled part-way. Forgetting the write time seen
      // by this request makes the next request read the file again, instead of finding
      // the holder up to date and handing that value out as fresh.
      myLastFileWriteTime = previousWriteTime;
      throw;
    }
    return;
  }

  if (AlwaysCheckSource() || CurrentRevision() == 0)
  {
    try
    {
      DoDefaultFill(carrier);
    }
    catch (CommonExceptionBaseT<NotImplementedExceptionInfo> const&)
    {
      // No default value: the missing or unreadable file is the caller's error.
      ThrowFileAccess();
    }
    IncrementRevision();
    carrier.UpdateUserRevision(CurrentRevision());
  }
  // Otherwise the file went away after a value was read: the holder keeps that value.
}

}  // namespace VoSystem
