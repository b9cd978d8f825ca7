// Named rings of trace entries, routed by level into "Critical", "Error" and the printer.
#pragma once

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "System/Trace/TraceEntry.h"
#include "System/Trace/TraceFilters.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

class TracePrinter;

// Whether a dump file name carries a time stamp (AddTimestamp) or not (any other value).
enum class TraceDumpAddTimestamp : int
{
  AddTimestamp = 0,
  NoTimestamp = 1
};

// A ring of entries allocated once; every recorded trace overwrites the oldest slot.
// Every buffer is listed in a process-wide registry that dumps walk.
class TraceBufferBase
{
public:
  // Registry order, and with it the order of dumps.
  enum PrintOption
  {
    PrintFirst = 1,
    PrintLast = 2
  };
  using RegistryEntry = std::pair<PrintOption, boost::weak_ptr<TraceBufferBase>>;
  using RegistryList = std::list<RegistryEntry>;

  TraceBufferBase(TraceBufferBase const&) = delete;
  TraceBufferBase& operator=(TraceBufferBase const&) = delete;
  virtual ~TraceBufferBase();

  virtual void LoadConfig();
  virtual boost::shared_ptr<TraceEntryBase> CreateNewEntry() const = 0;

  // Configuration, then the ring.
  void Initialize();
  // Whether the switch "VoSystem.Trace.LoadConfig" is on; fixed once the option store is ready.
  static bool ConfigPresent();
  void PopulateList();

  boost::shared_ptr<TraceFilters const> Filters() const;
  boost::recursive_mutex& Mutex() const { return myLock; }
  // Takes (and clears) the slot under the cursor and moves the cursor on.
  boost::shared_ptr<TraceEntryBase>& GetNextTraceEntry();
  // Records a copy of the entry in the next slot; no routing.
  void AddCopy(TraceEntryBase const& entry);
  void QueueTraceEntryForPrint(TraceEntryBase const& entry) const;
  // Shares the default filter set again.
  void ResetFilters();

  static void RegisterBuffer(boost::weak_ptr<TraceBufferBase> const& buffer, PrintOption option);
  static RegistryList& Registry();
  static boost::mutex& BufferRegistryMutex();

  char const* Name() const { return myName; }
  unsigned long NumberEntries() const { return myNumberEntries; }
  std::size_t Cursor() const;
  // The entry in a ring slot (0 is the first slot), for dumps and checks.
  boost::shared_ptr<TraceEntryBase> Slot(std::size_t index) const;

  // The banner and every recorded entry, oldest first.
  void Print(std::ostream& os);
  // "trace" + name + suffix [+ "_" + time stamp] + ".txt" in the log directory.
  void Dump(std::string const& suffix, TraceDumpAddTimestamp stamp);
  void Dump(TraceDumpAddTimestamp stamp);
  static void DumpBuffers(std::ostream& os);
  static void DumpBuffers(std::string const& suffix, TraceDumpAddTimestamp stamp);
  static void DumpBuffers(TraceDumpAddTimestamp stamp);
  static void DumpBuffersToFile(boost::filesystem::path const& file);
  static void BuildFileName(std::string& fileName, std::string const& bufferName,
                            std::string const& suffix, TraceDumpAddTimestamp stamp);

protected:
  TraceBufferBase(char const* name, unsigned long numberEntries,
                  boost::shared_ptr<TraceFilters> const& filters);

  // The filters that recording tests without a lock.
  TraceFilters const& ActiveFilters() const
  {
    return *myActiveFilters.load(std::memory_order_acquire);
  }
  void InstallFilters(boost::shared_ptr<TraceFilters const> const& filters);

  // A configured entry count that was refused (0); reported once the buffer is complete.
  bool myRefusedNumberEntries;

private:
  mutable boost::recursive_mutex myLock;
  boost::shared_ptr<TraceFilters const> myFilters;
  char const* myName;
  unsigned long myNumberEntries;
  std::vector<boost::shared_ptr<TraceEntryBase>> mySlots;
  std::size_t myCursor;
  boost::shared_ptr<TracePrinter> myPrinter;

  // Recording threads read the filters without the lock; every set the buffer ever used
  // stays alive with the buffer, so a replaced set is never freed under a reader.
  std::atomic<TraceFilters const*> myActiveFilters;
  std::vector<boost::shared_ptr<TraceFilters const>> myRetiredFilters;
};

// The buffer that components trace into, through their trace handle.
class TraceBuffer : public TraceBufferBase
{
public:
  // Configuration, ring, links, registration. The registry keeps a weak reference.
  static boost::shared_ptr<TraceBuffer> Create(char const* name, unsigned long numberEntries,
                                               unsigned short bytesPerEntry, PrintOption option,
                                               bool critical, bool error,
                                               boost::shared_ptr<TraceFilters> const& filters);
  // The process-wide "Critical" and "Error" buffers (100 entries of 256 bytes).
  static boost::shared_ptr<TraceBuffer>& CriticalBuffer();
  static boost::shared_ptr<TraceBuffer>& ErrorBuffer();
  static bool CreateErrorAndCriticalBuffers();

  ~TraceBuffer() override;

  // Records one entry and routes it; below the include level returns at once.
  void Trace(TraceLevel level, CodeLocation const& location, char const* format);
  template <typename... Args>
  void Trace(TraceLevel level, CodeLocation const& location, char const* format,
             Args const&... arguments);
  // Records a copy of an entry filled elsewhere, whatever the level, and routes it.
  void Trace(TraceLevel level, TraceEntry const& entry);

  // The routing step; the buffer lock is held.
  void CopyAndQueuePrint(TraceLevel level, TraceEntry const& entry) const;

  void LoadConfig() override;
  boost::shared_ptr<TraceEntryBase> CreateNewEntry() const override;

  unsigned short BytesPerEntry() const { return myCommon->BufferSize(); }
  boost::shared_ptr<TraceEntry::CommonValues> const& Common() const { return myCommon; }
  bool HasCriticalLink() const { return static_cast<bool>(myCriticalLink); }
  bool HasErrorLink() const { return static_cast<bool>(myErrorLink); }

protected:
  TraceBuffer(char const* name, unsigned long numberEntries, unsigned short bytesPerEntry,
              boost::shared_ptr<TraceFilters> const& filters);

private:
  static boost::shared_ptr<TraceBuffer> CreateProcessWide(char const* name);
  TraceEntry& NextEntry();
  void ReportRefusedConfig();

  boost::shared_ptr<TraceEntry::CommonValues> myCommon;
  boost::shared_ptr<TraceBuffer> myCriticalLink;
  boost::shared_ptr<TraceBuffer> myErrorLink;
};

template <typename... Args>
void TraceBuffer::Trace(TraceLevel level, CodeLocation const& location, char const* format,
                        Args const&... arguments)
{
  if (!ActiveFilters().Include(level))
  {
    return;
  }
  boost::recursive_mutex::scoped_lock lock(Mutex());
  TraceEntry& entry = NextEntry();
  entry.Trace(location, format, arguments...);
  CopyAndQueuePrint(level, entry);
}

}  // namespace VoSystem
