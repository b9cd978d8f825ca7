// The process-wide hook through which components that read side files offer each file to
// the archive being written, when there is one.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "System/Archive/Archive.h"

namespace VoSystem
{

class ByteBuffer;

// Keeps a weak reference to the current archive and never owns it: once the archive's last
// owner lets it go, offers do nothing. Without an archive every Save returns at once.
class ArchiveRegistry : private boost::noncopyable
{
public:
  static ArchiveRegistry& Instance();

  void Save(boost::filesystem::path const& sourceFile, boost::filesystem::path const& entry,
            Archive::Type type) const;
  void Save(void const* data, unsigned long size, boost::filesystem::path const& entry,
            Archive::Type type) const;
  void Save(ByteBuffer const& buffer, boost::filesystem::path const& entry,
            Archive::Type type) const;
  void Save(boost::filesystem::path const& sourceFile, boost::filesystem::path const& entry,
            std::string const& restoreKey, boost::filesystem::path const& restorePath,
            Archive::Type type) const;

  // Makes the archive the current one (replacing any other); an empty handle clears it.
  void Register(boost::shared_ptr<Archive> const& archive);
  void Unregister();

private:
  ArchiveRegistry();

  // A strong reference to the current archive, empty when there is none (any longer).
  boost::shared_ptr<Archive> Current() const;

  // Guards only the weak reference itself, so that registering while another thread
  // offers a file is safe; the archive's Save runs outside it.
  mutable boost::mutex myMutex;
  boost::weak_ptr<Archive> myArchive;
};

}  // namespace VoSystem
