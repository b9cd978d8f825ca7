#pragma once
// An archive for tests that stores nothing and records every Save offered to it, so that
// tests can see what the archive registry forwards and what file sources offer.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Archive/Archive.h"
#include "System/Utilities/ByteBuffer.h"

namespace VoSystemTest
{

class RecordingArchive : public VoSystem::Archive
{
public:
  // Which Save overload was called.
  enum class Overload
  {
    File,
    FileWithRestore,
    Buffer,
    Data
  };

  struct SaveCall
  {
    Overload overload;
    boost::filesystem::path source;
    boost::filesystem::path entry;
    std::string restoreKey;
    boost::filesystem::path restorePath;
    VoSystem::Archive::Type type;
    std::string bytes;  // of the buffer and data forms
  };

  // Shared with the test, so that calls stay visible after the archive is gone.
  typedef boost::shared_ptr<std::vector<SaveCall>> CallLog;

  explicit RecordingArchive(CallLog const& log) : log_(log) {}
  ~RecordingArchive() override
  {
    if (onDestroy_)
    {
      onDestroy_();
    }
  }

  // Run inside every Save, before the call is recorded (to act while the registry holds
  // its reference).
  boost::function<void()> duringSave;
  // Run by the destructor.
  void OnDestroy(boost::function<void()> const& action) { onDestroy_ = action; }

  bool HasEntry(boost::filesystem::path const&) override { return false; }
  void Save(boost::filesystem::path const& source, boost::filesystem::path const& entry,
            Type type) override
  {
    Record(SaveCall{Overload::File, source, entry, "", "", type, ""});
  }
  void Save(boost::filesystem::path const& source, boost::filesystem::path const& entry,
            std::string const& restoreKey, boost::filesystem::path const& restorePath,
            Type type) override
  {
    Record(SaveCall{Overload::FileWithRestore, source, entry, restoreKey, restorePath, type, ""});
  }
  void Save(VoSystem::ByteBuffer const& buffer, boost::filesystem::path const& entry,
            Type type) override
  {
    std::string const bytes(reinterpret_cast<char const*>(buffer.Data()), buffer.Size());
    Record(SaveCall{Overload::Buffer, "", entry, "", "", type, bytes});
  }
  void Save(void const* data, unsigned long size, boost::filesystem::path const& entry,
            Type type) override
  {
    std::string const bytes(static_cast<char const*>(data), size);
    Record(SaveCall{Overload::Data, "", entry, "", "", type, bytes});
  }
  void Remove(boost::filesystem::path const&) override {}
  void RestoreFiles() override {}
  void Load(std::string const&, boost::filesystem::path const&,
            boost::filesystem::path const&) override
  {
  }
  void Load(boost::filesystem::path const&, boost::filesystem::path const&) override {}
  void Load(boost::filesystem::path const&, VoSystem::ByteBuffer&) override {}
  void Close() override {}

  // The archive's own trace, to check that every archive shares one.
  VoSystem::Trace& TraceUsed() const { return ArchiveTrace(); }

private:
  void Record(SaveCall const& call)
  {
    if (duringSave)
    {
      duringSave();
    }
    log_->push_back(call);
  }

  CallLog log_;
  boost::function<void()> onDestroy_;
};

}  // namespace VoSystemTest
