/*
 * Ring buffers of trace entries. TraceBufferBase owns the slot ring, the filters and the
 * process-wide registry that dumps walk. TraceBuffer adds the entry size and the links to
 * "Critical" and "Error". Create first makes sure those two exist. It then constructs the buffer,
 * runs Initialize (configuration, then the ring), sets the links, registers the buffer and reports
 * a refused size. A trace checks the level against the active filters without a lock, fills the
 * next slot under the buffer lock, then copies the entry to the linked buffers and queues it for
 * the console as the filters allow. Every filter object ever installed stays owned in
 * myRetiredFilters, so the raw pointer in myActiveFilters never dangles while the buffer lives.
 */
#include "System/Trace/TraceBuffer.h"

#include <algorithm>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "System/Threading/Singleton.h"
#include "System/Trace/TracePrinter.h"
#include "System/Utilities/OptionValueChecks.h"
#include "System/Utilities/ProgramOptions.h"

namespace VoSystem
{

namespace
{

namespace po = boost::program_options;

// Master switch: without it no per-buffer key is read at all.
char const* const LoadConfigSwitch = "VoSystem.Trace.LoadConfig";

// KeyOf("Error", ".NumberEntries") gives "VoSystem.Trace.Error.NumberEntries"; a null name gives
// "VoSystem.Trace..NumberEntries".
std::string KeyOf(char const* bufferName, char const* suffix)
{
  return std::string("VoSystem.Trace.") + (bufferName != nullptr ? bufferName : "") + suffix;
}

// Orders by print option first, then by owning control block, which gives upper_bound a strict
// weak ordering even among entries with the same option.
bool RegistryLess(TraceBufferBase::RegistryEntry const& left,
                  TraceBufferBase::RegistryEntry const& right)
{
  if (left.first != right.first)
  {
    return left.first < right.first;
  }
  // owner_before compares ownership, not the stored pointer, so it stays valid for weak pointers
  // whose buffer has expired.
  return left.second.owner_before(right.second);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TraceBufferBase

TraceBufferBase::TraceBufferBase(char const* name, unsigned long numberEntries,
                                 boost::shared_ptr<TraceFilters> const& filters)
    : myRefusedNumberEntries(false),
      myLock(),
      myFilters(filters ? filters : TraceFilters::DefaultTraceFilters()),
      myName(name),
      myNumberEntries(numberEntries),
      mySlots(),
      myCursor(0),
      myPrinter(TracePrinter::Instance()),
      myActiveFilters(nullptr),
      myRetiredFilters()
{
  // The first filters are retained as well, so every pointer ever stored in myActiveFilters stays
  // owned.
  myRetiredFilters.push_back(myFilters);
  // Release ordering lets a thread that loads the pointer with acquire ordering see a fully built
  // filter object.
  myActiveFilters.store(myFilters.get(), std::memory_order_release);
}

TraceBufferBase::~TraceBufferBase() {}

void TraceBufferBase::Initialize()
{
  // LoadConfig runs first because it may change myNumberEntries, and PopulateList sizes the ring
  // from it.
  LoadConfig();
  PopulateList();
}

bool TraceBufferBase::ConfigPresent()
{
  // -1 while unknown; the answer is fixed by the first call after the store is ready.
  static std::atomic<int> cached(-1);
  int const known = cached.load(std::memory_order_acquire);
  if (known >= 0)
  {
    return known != 0;
  }
  // Creating the option store may itself create trace buffers; those read no
  // configuration instead of asking the store that is being made.
  static thread_local bool asking = false;
  // A nested call on the same thread answers false without caching, so a later call still asks the
  // store.
  if (asking)
  {
    return false;
  }
  asking = true;
  // Clears the flag on every way out, including the early return and exceptions.
  struct Reset
  {
    ~Reset() { asking = false; }
  } reset;

  ProgramOptions options;
  // A store that is not ready yet gives false without fixing the cache, so the question is asked
  // again next time.
  if (!options.Ready())
  {
    return false;
  }
  po::options_description description;
  description.add_options()(LoadConfigSwitch, po::bool_switch(),
                            "Load custom trace configurations");
  options.AddOptions(description);
  // An absent switch counts as "no configuration".
  bool const enabled = options.Get<bool>(LoadConfigSwitch).value_or(false);
  cached.store(enabled ? 1 : 0, std::memory_order_release);
  return enabled;
}

void TraceBufferBase::LoadConfig()
{
  if (!ConfigPresent())
  {
    return;
  }
  std::string const entriesKey = KeyOf(myName, ".NumberEntries");
  char const* const levelSuffixes[] = {".IncludeLevel", ".ConsoleLevel", ".CriticalLevel",
                                       ".ErrorLevel"};
  // Kept in the order Include, Console, Critical, Error, which is also the argument order of the
  // TraceFilters constructor used below.
  std::string levelKeys[4];
  for (int i = 0; i < 4; ++i)
  {
    levelKeys[i] = KeyOf(myName, levelSuffixes[i]);
  }

  ProgramOptions options;
  po::options_description description;
  description.add_options()(entriesKey.c_str(), po::value<unsigned int>());
  for (std::string const& key : levelKeys)
  {
    description.add_options()(key.c_str(), po::value<unsigned int>());
  }
  options.AddOptions(description);

  if (boost::optional<unsigned int> const entries = options.Get<unsigned int>(entriesKey))
  {
    // The flag makes Create report the refusal once the buffer is registered and linked.
    if (*entries == 0)
    {
      // A ring needs a slot to take: keep the size the buffer was made with.
      myRefusedNumberEntries = true;
    }
    else
    {
      myNumberEntries = *entries;
    }
  }

  // Starts from the current levels so that unconfigured ones keep their values: with only
  // ".ErrorLevel" set to 2, the new filters differ from the old ones in the error level alone.
  boost::shared_ptr<TraceFilters const> const current = Filters();
  TraceLevel levels[4] = {current->IncludeLevel(), current->ConsoleLevel(),
                          current->CriticalLevel(), current->ErrorLevel()};
  bool changed = false;
  for (int i = 0; i < 4; ++i)
  {
    boost::optional<unsigned int> const value = options.Get<unsigned int>(levelKeys[i]);
    // A value above HighestTraceLevel is ignored, and that level keeps its current value.
    if (value && *value <= static_cast<unsigned int>(HighestTraceLevel))
    {
      levels[i] = static_cast<TraceLevel>(*value);
      changed = true;
    }
  }
  // New filters are installed only on a change, so the retired list grows only then.
  if (changed)
  {
    InstallFilters(
        boost::make_shared<TraceFilters const>(levels[0], levels[1], levels[2], levels[3]));
  }
}

void TraceBufferBase::PopulateList()
{
  boost::recursive_mutex::scoped_lock lock(myLock);
  // A buffer constructed with 0 entries still gets one slot; LoadConfig itself never sets 0.
  if (myNumberEntries == 0)
  {
    myNumberEntries = 1;
  }
  // Rebuilding drops the old entries and starts writing again at slot 0.
  mySlots.clear();
  mySlots.reserve(myNumberEntries);
  for (unsigned long i = 0; i < myNumberEntries; ++i)
  {
    mySlots.push_back(CreateNewEntry());
  }
  myCursor = 0;
}

boost::shared_ptr<TraceFilters const> TraceBufferBase::Filters() const
{
  boost::recursive_mutex::scoped_lock lock(myLock);
  return myFilters;
}

void TraceBufferBase::InstallFilters(boost::shared_ptr<TraceFilters const> const& filters)
{
  boost::recursive_mutex::scoped_lock lock(myLock);
  myRetiredFilters.push_back(filters);
  myFilters = filters;
  myActiveFilters.store(filters.get(), std::memory_order_release);
}

void TraceBufferBase::ResetFilters()
{
  InstallFilters(TraceFilters::DefaultTraceFilters());
}

boost::shared_ptr<TraceEntryBase>& TraceBufferBase::GetNextTraceEntry()
{
  boost::recursive_mutex::scoped_lock lock(myLock);
  // Needs a populated ring, so Initialize must have run. The reference points into mySlots and
  // stays valid only until the ring is rebuilt. With 3 slots and cursor 2, slot 2 is cleared and
  // returned, and the cursor wraps to 0.
  boost::shared_ptr<TraceEntryBase>& slot = mySlots[myCursor];
  slot->Clear();
  ++myCursor;
  if (myCursor >= mySlots.size())
  {
    myCursor = 0;
  }
  return slot;
}

void TraceBufferBase::AddCopy(TraceEntryBase const& entry)
{
  boost::recursive_mutex::scoped_lock lock(myLock);
  // The mutex is recursive, so GetNextTraceEntry can take it again here.
  GetNextTraceEntry()->Copy(entry);
}

void TraceBufferBase::QueueTraceEntryForPrint(TraceEntryBase const& entry) const
{
  // Needs no buffer lock; the entry goes to the shared printer.
  myPrinter->QueueTraceEntry(entry);
}

std::size_t TraceBufferBase::Cursor() const
{
  boost::recursive_mutex::scoped_lock lock(myLock);
  return myCursor;
}

boost::shared_ptr<TraceEntryBase> TraceBufferBase::Slot(std::size_t index) const
{
  boost::recursive_mutex::scoped_lock lock(myLock);
  // at throws std::out_of_range for an index of at least the ring size.
  return mySlots.at(index);
}

TraceBufferBase::RegistryList& TraceBufferBase::Registry()
{
  // Never destroyed: buffers of static objects may be made or dumped during exit.
  static RegistryList& registry = *new RegistryList;
  return registry;
}

boost::mutex& TraceBufferBase::BufferRegistryMutex()
{
  // Never destroyed, like the registry it guards.
  static boost::mutex& mutex = *new boost::mutex;
  return mutex;
}

void TraceBufferBase::RegisterBuffer(boost::weak_ptr<TraceBufferBase> const& buffer,
                                     PrintOption option)
{
  boost::mutex::scoped_lock lock(BufferRegistryMutex());
  RegistryList& registry = Registry();
  RegistryEntry entry(option, buffer);
  // upper_bound keeps the list sorted and puts a new entry after those that compare equal. Only
  // weak pointers are stored, so the registry never keeps a buffer alive.
  registry.insert(std::upper_bound(registry.begin(), registry.end(), entry, RegistryLess), entry);
}

// ---------------------------------------------------------------------------------------
// TraceBuffer

TraceBuffer::TraceBuffer(char const* name, unsigned long numberEntries,
                         unsigned short bytesPerEntry,
                         boost::shared_ptr<TraceFilters> const& filters)
    : TraceBufferBase(name, numberEntries, filters),
      myCommon(boost::make_shared<TraceEntry::CommonValues>(
          name, bytesPerEntry, TraceEntryFilters::DefaultConsoleEntryFilters(),
          TraceEntryFilters::DefaultStreamEntryFilters())),
      myCriticalLink(),
      myErrorLink()
{
}

TraceBuffer::~TraceBuffer() {}

boost::shared_ptr<TraceBuffer> TraceBuffer::Create(char const* name, unsigned long numberEntries,
                                                   unsigned short bytesPerEntry, PrintOption option,
                                                   bool critical, bool error,
                                                   boost::shared_ptr<TraceFilters> const& filters)
{
  // "Error" and "Critical" exist before any other buffer. Reports into "Error" made while
  // a buffer lock is held (overflows, null texts) then never have to create a buffer,
  // which takes the registry mutex that a running dump holds while it waits for buffer
  // locks.
  CreateErrorAndCriticalBuffers();

  boost::shared_ptr<TraceBuffer> buffer(
      new TraceBuffer(name, numberEntries, bytesPerEntry, filters));
  // Configuration and ring are complete before the buffer is registered, so a dump that walks the
  // registry never finds an unpopulated ring.
  buffer->Initialize();
  if (critical)
  {
    buffer->myCriticalLink = CriticalBuffer();
  }
  if (error)
  {
    buffer->myErrorLink = ErrorBuffer();
  }
  RegisterBuffer(buffer, option);
  if (buffer->myRefusedNumberEntries)
  {
    // Made after the links exist, so the report traced through this buffer can reach the linked
    // buffers as its filters allow.
    buffer->ReportRefusedConfig();
  }
  return buffer;
}

// Fixed 100 entries of 256 bytes, printed last, no links. It does not call
// CreateErrorAndCriticalBuffers, because "Error" and "Critical" are themselves made here.
boost::shared_ptr<TraceBuffer> TraceBuffer::CreateProcessWide(char const* name)
{
  boost::shared_ptr<TraceBuffer> buffer(
      new TraceBuffer(name, 100, 256, TraceFilters::DefaultTraceFilters()));
  buffer->Initialize();
  RegisterBuffer(buffer, PrintLast);
  if (buffer->myRefusedNumberEntries)
  {
    buffer->ReportRefusedConfig();
  }
  return buffer;
}

// Making a buffer may make the option store, whose own trace handles need "Critical" and
// "Error" again on the same thread; the first buffer published wins, so that every link
// points at the one process-wide buffer.
boost::shared_ptr<TraceBuffer>& TraceBuffer::CriticalBuffer()
{
  // Never destroyed: other static objects may still trace while the process ends.
  static boost::shared_ptr<TraceBuffer>& inst_handle = *new boost::shared_ptr<TraceBuffer>;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  CreateSingletonOnce(inst_handle, inst_hint,
                      []
                      {
                        boost::shared_ptr<TraceBuffer> made = CreateProcessWide("Critical");
                        return inst_handle ? inst_handle : made;
                      });
  return inst_handle;
}

boost::shared_ptr<TraceBuffer>& TraceBuffer::ErrorBuffer()
{
  static boost::shared_ptr<TraceBuffer>& inst_handle = *new boost::shared_ptr<TraceBuffer>;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  CreateSingletonOnce(inst_handle, inst_hint,
                      []
                      {
                        boost::shared_ptr<TraceBuffer> made = CreateProcessWide("Error");
                        return inst_handle ? inst_handle : made;
                      });
  return inst_handle;
}

bool TraceBuffer::CreateErrorAndCriticalBuffers()
{
  // "Error" is made before "Critical"; once published, both calls only load their hints.
  ErrorBuffer();
  CriticalBuffer();
  return true;
}

void TraceBuffer::LoadConfig()
{
  // The base reads the entry count and the levels; this adds the entry size.
  TraceBufferBase::LoadConfig();
  if (!ConfigPresent())
  {
    return;
  }
  std::string const sizeKey = KeyOf(Name(), ".BufferSize");
  ProgramOptions options;
  po::options_description description;
  description.add_options()(sizeKey.c_str(), po::value<unsigned short>());
  options.AddOptions(description);
  if (boost::optional<unsigned short> const bytes = options.Get<unsigned short>(sizeKey))
  {
    // Replaces the shared values and keeps both entry filters; PopulateList runs later in
    // Initialize, so every slot gets the new size.
    myCommon = boost::make_shared<TraceEntry::CommonValues>(
        Name(), *bytes, myCommon->ConsoleFilters(), myCommon->StreamFilters());
  }
}

boost::shared_ptr<TraceEntryBase> TraceBuffer::CreateNewEntry() const
{
  return boost::make_shared<TraceEntry>(myCommon);
}

TraceEntry& TraceBuffer::NextEntry()
{
  // The cast holds because CreateNewEntry in this class only makes TraceEntry objects.
  return static_cast<TraceEntry&>(*GetNextTraceEntry());
}

void TraceBuffer::Trace(TraceLevel level, CodeLocation const& location, char const* format)
{
  // Excluded levels return before the lock is taken.
  if (!ActiveFilters().Include(level))
  {
    return;
  }
  // Held while the slot is filled, copied and queued, so no other thread can reuse the slot
  // meanwhile, even after the ring wraps.
  boost::recursive_mutex::scoped_lock lock(Mutex());
  TraceEntry& entry = NextEntry();
  entry.Trace(location, format);
  CopyAndQueuePrint(level, entry);
}

// No include check: the entry was built elsewhere and is copied in as given.
void TraceBuffer::Trace(TraceLevel level, TraceEntry const& entry)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  TraceEntry& slot = NextEntry();
  slot.Copy(entry);
  CopyAndQueuePrint(level, slot);
}

void TraceBuffer::CopyAndQueuePrint(TraceLevel level, TraceEntry const& entry) const
{
  TraceFilters const& filters = ActiveFilters();
  // Each linked buffer takes its own lock in AddCopy while this buffer's lock is still held.
  if (filters.Critical(level) && myCriticalLink)
  {
    myCriticalLink->AddCopy(entry);
  }
  if (filters.Error(level) && myErrorLink)
  {
    myErrorLink->AddCopy(entry);
  }
  if (filters.Console(level))
  {
    QueueTraceEntryForPrint(entry);
  }
}

void TraceBuffer::ReportRefusedConfig()
{
  // Cleared before tracing, so each refusal is reported only once.
  myRefusedNumberEntries = false;
  Trace(TraceLevel::Error, VO_CODE_LOCATION,
        "Trace buffer %s: configured number of entries 0 refused, keeping %lu entries.", Name(),
        NumberEntries());
}

}  // namespace VoSystem
