/*
 * Keeps one process-wide registry and forwards each Save overload to whichever archive is
 * registered when the call is made. Register and Unregister replace the weak reference while
 * holding the mutex. Each Save gets a strong reference through Current and calls the archive after
 * the lock has been released.
 */
#include "System/Archive/ArchiveRegistry.h"

namespace VoSystem
{

ArchiveRegistry::ArchiveRegistry() {}

ArchiveRegistry& ArchiveRegistry::Instance()
{
  // This function-local static is constructed on the first call, and C++11 makes that
  // initialisation thread-safe.
  static ArchiveRegistry registry;
  return registry;
}

void ArchiveRegistry::Register(boost::shared_ptr<Archive> const& archive)
{
  boost::mutex::scoped_lock lock(myMutex);
  myArchive = archive;
}

void ArchiveRegistry::Unregister()
{
  boost::mutex::scoped_lock lock(myMutex);
  myArchive.reset();
}

boost::shared_ptr<Archive> ArchiveRegistry::Current() const
{
  boost::mutex::scoped_lock lock(myMutex);
  // lock() returns an empty pointer once the last owner has released the archive, so an expired
  // archive is treated the same as an unregistered one.
  return myArchive.lock();
}

// Each offer holds a strong reference for the length of the archive's Save, so an archive
// released meanwhile by its owner stays alive until the offer returns.

void ArchiveRegistry::Save(boost::filesystem::path const& sourceFile,
                           boost::filesystem::path const& entry, Archive::Type type) const
{
  // The declaration in the if skips the call when Current returns an empty pointer.
  if (boost::shared_ptr<Archive> const archive = Current())
  {
    archive->Save(sourceFile, entry, type);
  }
}

void ArchiveRegistry::Save(void const* data, unsigned long size,
                           boost::filesystem::path const& entry, Archive::Type type) const
{
  if (boost::shared_ptr<Archive> const archive = Current())
  {
    // The data pointer and size go straight to the archive without any check here.
    archive->Save(data, size, entry, type);
  }
}

void ArchiveRegistry::Save(ByteBuffer const& buffer, boost::filesystem::path const& entry,
                           Archive::Type type) const
{
  if (boost::shared_ptr<Archive> const archive = Current())
  {
    archive->Save(buffer, entry, type);
  }
}

void ArchiveRegistry::Save(boost::filesystem::path const& sourceFile,
                           boost::filesystem::path const& entry, std::string const& restoreKey,
                           boost::filesystem::path const& restorePath, Archive::Type type) const
{
  if (boost::shared_ptr<Archive> const archive = Current())
  {
    // The restore key and restore path are passed unchanged, so the archive's own checks on them
    // apply.
    archive->Save(sourceFile, entry, restoreKey, restorePath, type);
  }
}

}  // namespace VoSystem
