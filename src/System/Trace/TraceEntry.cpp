/*
 * Implements the trace entry. Each entry gets an argument area sized from the values its buffer
 * shares, is copied and cleared as ring slots are reused, and packs its text arguments into that
 * area and reads them back. Null-text and overflow reports go to the process-wide "Error" buffer.
 * A trace call runs StartTrace, then packs each argument through BufferString or BufferArg, then
 * FinishTrace. Printing reads the area back in the same order, and myCopiedText tells an inline
 * copy from a stored address.
 */
#include "System/Trace/TraceEntry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>

#include <boost/make_shared.hpp>

#include "System/Trace/TraceBuffer.h"

namespace VoSystem
{

namespace
{

// Stored in place of a null text argument.
char const* const NullStringDropped = "<null string dropped>";

// The line number is narrowed to unsigned int to match the %u conversion in the report formats.
unsigned int LineOf(CodeLocation const& location)
{
  return static_cast<unsigned int>(location.LineNumber());
}

}  // namespace

char const* const TraceEntry::dArg = "<dropped>";
char const* const TraceEntry::droppedArgumentMessage =
    " (Argument(s) have been dropped from this entry.)";

// ---------------------------------------------------------------------------------------

TraceEntryBase::TraceEntryBase() : myPrintKey(InvalidTracePrintKey) {}

// Only the print key is copied; the derived copy constructor copies the rest of the entry.
TraceEntryBase::TraceEntryBase(TraceEntryBase const& other) : myPrintKey(other.myPrintKey) {}

TraceEntryBase::~TraceEntryBase() {}

void TraceEntryBase::Copy(TraceEntryBase const& other)
{
  myPrintKey = other.myPrintKey;
}

void TraceEntryBase::Clear()
{
  myPrintKey = InvalidTracePrintKey;
}

// ---------------------------------------------------------------------------------------

TraceEntry::CommonValues::CommonValues()
    : myName("Unknown"),
      myBytes(0),
      myConsoleFilters(TraceEntryFilters::AllOnEntryFilters()),
      myStreamFilters(TraceEntryFilters::AllOnEntryFilters()),
      myUtils(TraceDetails::TraceUtils::Instance())
{
}

TraceEntry::CommonValues::CommonValues(char const* name, unsigned short bytes,
                                       TraceEntryFilters const& console,
                                       TraceEntryFilters const& stream)
    : myName(name),
      myBytes(bytes),
      myConsoleFilters(console),
      myStreamFilters(stream),
      myUtils(TraceDetails::TraceUtils::Instance())
{
}

TraceEntry::CommonValues::~CommonValues() {}

// ---------------------------------------------------------------------------------------

TraceEntry::TraceEntry(boost::shared_ptr<CommonValues> const& values)
    : TraceEntryBase(),
      myCommon(values),
      mySubName(nullptr),
      myHeader(),
      myBaseString(nullptr),
      myFormat(nullptr),
      myPrintRoutine(nullptr),
      myArguments(values->BufferSize() > 0 ? new char[values->BufferSize()]() : nullptr),
      myCopiedText(),
      myPacking(false),
      myNullArgument(false)
{
}

// The entry gets its own CommonValues with the default filters, so it shares no values with any
// buffer.
TraceEntry::TraceEntry(char const* name, unsigned short bytes)
    : TraceEntry(boost::make_shared<CommonValues>(name, bytes,
                                                  TraceEntryFilters::DefaultConsoleEntryFilters(),
                                                  TraceEntryFilters::DefaultStreamEntryFilters()))
{
}

// With 0 bytes there is no argument area, so every argument fails to pack except a null text,
// which only raises its report.
TraceEntry::TraceEntry()
    : TraceEntry(boost::make_shared<CommonValues>("Unknown", 0,
                                                  TraceEntryFilters::DefaultConsoleEntryFilters(),
                                                  TraceEntryFilters::DefaultStreamEntryFilters()))
{
}

// The copy owns a fresh area of the source's size, filled byte for byte; the packing flags start
// false instead of being copied.
TraceEntry::TraceEntry(TraceEntry const& other)
    : TraceEntryBase(other),
      myCommon(other.myCommon),
      mySubName(other.mySubName),
      myHeader(other.myHeader),
      myBaseString(other.myBaseString),
      myFormat(other.myFormat),
      myPrintRoutine(other.myPrintRoutine),
      myArguments(other.BufferSize() > 0 ? new char[other.BufferSize()] : nullptr),
      myCopiedText(other.myCopiedText),
      myPacking(false),
      myNullArgument(false)
{
  if (myArguments)
  {
    std::memcpy(myArguments.get(), other.myArguments.get(), other.BufferSize());
  }
}

TraceEntry::~TraceEntry() {}

boost::shared_ptr<TraceEntryBase> TraceEntry::Clone() const
{
  // Goes through the copy constructor, so the clone has its own argument area.
  return boost::make_shared<TraceEntry>(*this);
}

void TraceEntry::Copy(TraceEntryBase const& other)
{
  TraceEntryBase::Copy(other);
  // A reference dynamic_cast throws std::bad_cast when other is not a TraceEntry; a self-copy
  // stops after the print key.
  TraceEntry const& source = dynamic_cast<TraceEntry const&>(other);
  if (&source == this)
  {
    return;
  }
  mySubName = source.mySubName;
  myHeader = source.myHeader;
  myBaseString = source.myBaseString;
  myFormat = source.myFormat;
  myPrintRoutine = source.myPrintRoutine;
  // Only the smaller size is copied: a 256-byte entry copied into a 64-byte slot keeps 64 bytes,
  // and a copied text cut there has no terminator, which UnbufferText then treats as dropped.
  std::size_t const bytes = std::min(source.BufferSize(), BufferSize());
  if (bytes > 0)
  {
    std::memcpy(myArguments.get(), source.myArguments.get(), bytes);
  }
  myCopiedText = source.myCopiedText;
}

// A null format makes Valid() false, so dumps skip the slot.
void TraceEntry::Clear()
{
  TraceEntryBase::Clear();
  mySubName = nullptr;
  myHeader.Location(CodeLocation());
  myHeader.Thread().Clear();
  myBaseString = nullptr;
  myFormat = nullptr;
  myPrintRoutine = nullptr;
  if (myArguments)
  {
    std::memset(myArguments.get(), 0, BufferSize());
  }
  myCopiedText.reset();
  myPacking = false;
  myNullArgument = false;
}

void TraceEntry::StartTrace(CodeLocation const& location, char const* format, PrintRoutine routine)
{
  myHeader.Init(location);
  myFormat = format;
  myPrintRoutine = routine;
  // While packing, null-text reports are held back until FinishTrace.
  myPacking = true;
  myNullArgument = false;
}

void TraceEntry::FinishTrace(bool packed)
{
  myPacking = false;
  // The null-text report is made before the overflow report.
  if (myNullArgument)
  {
    myNullArgument = false;
    ReportNullArgument();
  }
  if (!packed)
  {
    HandleOverflow();
  }
}

void TraceEntry::Trace(CodeLocation const& location, char const* format)
{
  StartTrace(location, format, &TraceEntry::Print0Args);
  // Nothing is packed, so a null-text report can never be pending here.
  myPacking = false;
}

bool TraceEntry::BufferString(unsigned long& offset, unsigned long index, char const* text,
                              bool forceCopy)
{
  unsigned long const size = BufferSize();
  // A null text stores the address of a fixed marker if a pointer still fits; it returns true
  // either way, so packing goes on.
  if (text == nullptr)
  {
    if (offset + sizeof(char const*) <= size)
    {
      std::memcpy(myArguments.get() + offset, &NullStringDropped, sizeof(char const*));
      offset += sizeof(char const*);
    }
    if (myPacking)
    {
      myNullArgument = true;
    }
    else
    {
      ReportNullArgument();
    }
    return true;
  }

  // A text that lives as long as the process costs one pointer and sets no copied-text bit, so
  // reading it back takes the address path.
  if (!forceCopy && TraceDetails::TraceUtils::Instance()->IsPersistent(text) &&
      offset + sizeof(char const*) <= size)
  {
    std::memcpy(myArguments.get() + offset, &text, sizeof(char const*));
    offset += sizeof(char const*);
    return true;
  }

  unsigned long const length = std::strlen(text);
  // For example, with a size of 64 and an offset of 10, a 60-character text does not fit: 52 bytes
  // are kept, '~' goes at 62 and '\0' at 63, and the offset becomes 64, so later arguments are
  // dropped.
  if (offset + length + 1 < size)
  {
    std::memcpy(myArguments.get() + offset, text, length + 1);
    offset += length + 1;
  }
  else if (offset + 3 < size)
  {
    unsigned long const kept = size - offset - 2;
    std::memcpy(myArguments.get() + offset, text, kept);
    myArguments[offset + kept] = '~';
    myArguments[offset + kept + 1] = '\0';
    offset = size;
  }
  else
  {
    // Fewer than four bytes are left: the area counts as full and packing stops.
    offset = size;
    return false;
  }
  // The bitset has one bit for each of the six possible arguments.
  if (index < myCopiedText.size())
  {
    myCopiedText.set(index);
  }
  return true;
}

// Mirrors BufferString: copied texts are read in place, anything else as a stored pointer.
bool TraceEntry::UnbufferText(unsigned long& offset, char const*& value, unsigned long index) const
{
  unsigned long const size = BufferSize();
  if (offset >= size)
  {
    return false;
  }
  if (index < myCopiedText.size() && myCopiedText.test(index))
  {
    char const* text = myArguments.get() + offset;
    // A copy cut short by a smaller area has no terminator left inside it: dropped.
    std::size_t const length = strnlen(text, size - offset);
    // No terminator before the end of the area means the copy was cut by Copy into a smaller area.
    if (length == size - offset)
    {
      offset = size;
      return false;
    }
    value = text;
    offset += length + 1;
    return true;
  }
  if (offset + sizeof(char const*) <= size)
  {
    std::memcpy(&value, myArguments.get() + offset, sizeof(char const*));
    offset += sizeof(char const*);
    return true;
  }
  // Setting the offset to the end makes every later argument read as dropped too.
  offset = size;
  return false;
}

void TraceEntry::ReportNullArgument() const
{
  // The site is copied before the report is traced, since the report may reuse this entry's slot.
  CodeLocation const site = myHeader.Location();
  TraceBuffer::ErrorBuffer()->Trace(TraceLevel::Error, VO_CODE_LOCATION,
                                    "Trace made from %s:%u|%s has a null string argument.",
                                    site.FileName(), LineOf(site), site.FunctionName());
}

void TraceEntry::HandleOverflow() const
{
  // A report that does not fit "Error" either is reported once more, then given up: an
  // "Error" ring configured with tiny entries must not make this repeat without end.
  static thread_local int depth = 0;
  // For example, the first overflow raises depth to 1 and reports; if that report overflows, depth
  // becomes 2 and it reports again; a third overflow returns here.
  if (depth >= 2)
  {
    return;
  }
  struct DepthGuard
  {
    DepthGuard() { ++depth; }
    ~DepthGuard() { --depth; }
  } guard;

  // Keep the site: the report may land in this very slot of a one-slot "Error" ring.
  CodeLocation const site = myHeader.Location();
  // At Info level the report is skipped when the "Error" buffer's filters exclude Info.
  TraceBuffer::ErrorBuffer()->Trace(
      TraceLevel::Info, VO_CODE_LOCATION,
      "Trace made from %s:%u|%s has overflown the buffer. This can be fixed by removing some of "
      "the arguments, or splitting up the trace.",
      site.FileName(), LineOf(site), site.FunctionName());
}

}  // namespace VoSystem
