// One fixed-size trace record: filled at trace time without formatting, printed later.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <sstream>
#include <string>

#include <boost/scoped_array.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Trace/TraceArgument.h"
#include "System/Trace/TraceEntryFilters.h"
#include "System/Trace/TraceEntryHeader.h"
#include "System/Trace/TraceUtils.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

// The print key of an entry that is not queued for printing; never given out as a key.
constexpr std::uint32_t InvalidTracePrintKey = 0xFFFFFFFFu;

// Base of every trace entry: the print key that the printer queue stamps on its copies.
class TraceEntryBase
{
public:
  TraceEntryBase();
  TraceEntryBase(TraceEntryBase const& other);
  TraceEntryBase& operator=(TraceEntryBase const&) = delete;
  virtual ~TraceEntryBase();

  virtual void Copy(TraceEntryBase const& other);
  // Every override calls this body first: it resets the print key.
  virtual void Clear() = 0;
  virtual bool Valid() const = 0;
  virtual boost::shared_ptr<TraceEntryBase> Clone() const = 0;
  virtual bool Print(std::ostream& stream) = 0;

  std::uint32_t PrintKey() const { return myPrintKey; }
  void PrintKey(std::uint32_t key) { myPrintKey = key; }

private:
  std::uint32_t myPrintKey;
};

// One console line made whole before it is written to standard output in one write (the
// program's own threads write there too, and a line written in parts could be cut by theirs).
// Entries print into it as into std::cout: the console's filters apply.
class ConsoleLine : public std::ostringstream
{
};

// The concrete entry. A trace call stores the site, the time, the thread, the format, the
// print routine for the argument types and the packed argument bytes; texts that live as
// long as the process are kept by address, all others are copied (and cut with "~").
class TraceEntry : public TraceEntryBase
{
public:
  // The values shared by all entries of one buffer.
  class CommonValues
  {
  public:
    CommonValues();
    CommonValues(char const* name, unsigned short bytes, TraceEntryFilters const& console,
                 TraceEntryFilters const& stream);
    CommonValues(CommonValues const&) = delete;
    CommonValues& operator=(CommonValues const&) = delete;
    virtual ~CommonValues();

    unsigned short BufferSize() const { return myBytes; }
    char const* Name() const { return myName; }
    TraceEntryFilters const& ConsoleFilters() const { return myConsoleFilters; }
    TraceEntryFilters const& StreamFilters() const { return myStreamFilters; }

  private:
    char const* myName;
    unsigned short myBytes;
    TraceEntryFilters myConsoleFilters;
    TraceEntryFilters myStreamFilters;
    boost::shared_ptr<TraceDetails::TraceUtils> myUtils;
  };

  using PrintRoutine = void (*)(std::ostream&, TraceEntry const&);

  // "<dropped>": stands in the body for an argument that did not fit.
  static char const* const dArg;
  // " (Argument(s) have been dropped from this entry.)"
  static char const* const droppedArgumentMessage;

  explicit TraceEntry(boost::shared_ptr<CommonValues> const& values);
  TraceEntry(char const* name, unsigned short bytes);
  TraceEntry();
  TraceEntry(TraceEntry const& other);
  ~TraceEntry() override;

  void Copy(TraceEntryBase const& other) override;
  void Clear() override;
  bool Valid() const override { return myFormat != nullptr; }
  boost::shared_ptr<TraceEntryBase> Clone() const override;
  bool Print(std::ostream& stream) override;

  // A trace without arguments.
  void Trace(CodeLocation const& location, char const* format);

  // A trace with one to six arguments. The entry must be empty (new or cleared).
  template <typename... Args>
  void Trace(CodeLocation const& location, char const* format, Args const&... arguments);

  // Packs one scalar at the offset; false (offset unchanged) when it does not fit.
  template <typename T>
  bool BufferArg(unsigned long& offset, unsigned long index,
                 TraceDetails::TraceArgument<T> const& argument);
  // Packs one text; false when not even a cut copy fits.
  bool BufferString(unsigned long& offset, unsigned long index, char const* text, bool forceCopy);
  // Reads one argument back; false when it was dropped at packing time.
  template <typename T>
  bool UnbufferArg(unsigned long& offset, T& value, unsigned long index) const;

  // Records the overflow report of this entry in the "Error" buffer.
  void HandleOverflow() const;

  unsigned short BufferSize() const { return myCommon->BufferSize(); }
  TraceEntryHeader const& Header() const { return myHeader; }
  void Location(CodeLocation const& location) { myHeader.Location(location); }
  void BaseString(char const* text) { myBaseString = text; }

  // Printing (header, then body).
  bool PrintHeader(std::ostream& stream) const;
  bool PrintBody(std::ostream& stream) const;
  std::string FilteredFormatString() const;

  static void Print0Args(std::ostream& stream, TraceEntry const& entry);
  template <typename T1>
  static void Print1Args(std::ostream& stream, TraceEntry const& entry);
  template <typename T1, typename T2>
  static void Print2Args(std::ostream& stream, TraceEntry const& entry);
  template <typename T1, typename T2, typename T3>
  static void Print3Args(std::ostream& stream, TraceEntry const& entry);
  template <typename T1, typename T2, typename T3, typename T4>
  static void Print4Args(std::ostream& stream, TraceEntry const& entry);
  template <typename T1, typename T2, typename T3, typename T4, typename T5>
  static void Print5Args(std::ostream& stream, TraceEntry const& entry);
  template <typename T1, typename T2, typename T3, typename T4, typename T5, typename T6>
  static void Print6Args(std::ostream& stream, TraceEntry const& entry);

  // Read access for printing, copying and checks.
  boost::shared_ptr<CommonValues> const& Common() const { return myCommon; }
  char const* SubName() const { return mySubName; }
  char const* BaseStringText() const { return myBaseString; }
  char const* Format() const { return myFormat; }
  PrintRoutine Routine() const { return myPrintRoutine; }
  char const* ArgumentArea() const { return myArguments.get(); }
  std::bitset<6> const& CopiedText() const { return myCopiedText; }

private:
  template <typename... Ts>
  static PrintRoutine RoutineFor();
  template <typename... Ts>
  static void PrintArgs(std::ostream& stream, TraceEntry const& entry);
  template <typename T>
  void FeedArgument(TraceDetails::BodyFormatter& formatter, unsigned long& offset,
                    unsigned long index, bool& reading) const;
  template <typename T>
  bool PackArgument(unsigned long& offset, unsigned long index, T const& argument);
  bool UnbufferText(unsigned long& offset, char const*& value, unsigned long index) const;
  void StartTrace(CodeLocation const& location, char const* format, PrintRoutine routine);
  // Makes the reports of a finished packing: a null text, then an overflow.
  void FinishTrace(bool packed);
  void ReportNullArgument() const;

  boost::shared_ptr<CommonValues> myCommon;
  char const* mySubName;
  TraceEntryHeader myHeader;
  char const* myBaseString;
  char const* myFormat;
  PrintRoutine myPrintRoutine;
  boost::scoped_array<char> myArguments;
  std::bitset<6> myCopiedText;
  // Reports raised while the arguments are packed are made once packing is complete, so
  // that a report into the same ring never lands in the slot that is being filled.
  bool myPacking;
  bool myNullArgument;
};

// ---------------------------------------------------------------------------------------
// Template members.

template <typename... Args>
void TraceEntry::Trace(CodeLocation const& location, char const* format, Args const&... arguments)
{
  static_assert(sizeof...(Args) >= 1 && sizeof...(Args) <= 6,
                "a trace call takes at most six arguments");
  StartTrace(location, format,
             RoutineFor<typename TraceDetails::ArgumentTraits<Args>::PrintType...>());
  unsigned long offset = 0;
  unsigned long index = 0;
  bool packed = true;
  ((packed = packed && PackArgument(offset, index++, arguments)), ...);
  FinishTrace(packed);
}

template <typename T>
bool TraceEntry::PackArgument(unsigned long& offset, unsigned long index, T const& argument)
{
  using Traits = TraceDetails::ArgumentTraits<T>;
  if constexpr (Traits::IsText)
  {
    TraceDetails::TraceArgument<T> wrapped(argument);
    return BufferString(offset, index, Traits::Text(wrapped.Argument()), Traits::ForceCopy);
  }
  else if constexpr (std::is_pointer<T>::value)
  {
    void const* address = argument;
    TraceDetails::TraceArgument<void const*> wrapped(address);
    return BufferArg(offset, index, wrapped);
  }
  else
  {
    TraceDetails::TraceArgument<T> wrapped(argument);
    return BufferArg(offset, index, wrapped);
  }
}

template <typename T>
bool TraceEntry::BufferArg(unsigned long& offset, unsigned long index,
                           TraceDetails::TraceArgument<T> const& argument)
{
  unsigned long const size = BufferSize();
  if (offset + sizeof(T) > size)
  {
    return false;
  }
  std::memcpy(myArguments.get() + offset, argument.ArgumentAddress(), sizeof(T));
  offset += sizeof(T);
  return true;
}

template <typename T>
bool TraceEntry::UnbufferArg(unsigned long& offset, T& value, unsigned long index) const
{
  if constexpr (std::is_same<T, char const*>::value || std::is_same<T, char*>::value)
  {
    char const* text = nullptr;
    bool const found = UnbufferText(offset, text, index);
    if (found)
    {
      value = const_cast<T>(text);
    }
    return found;
  }
  else
  {
    unsigned long const size = BufferSize();
    if (offset >= size)
    {
      return false;
    }
    if (offset + sizeof(T) > size)
    {
      offset = size;
      return false;
    }
    std::memcpy(&value, myArguments.get() + offset, sizeof(T));
    offset += sizeof(T);
    return true;
  }
}

template <typename... Ts>
TraceEntry::PrintRoutine TraceEntry::RoutineFor()
{
  constexpr std::size_t count = sizeof...(Ts);
  if constexpr (count == 1)
  {
    return &Print1Args<Ts...>;
  }
  else if constexpr (count == 2)
  {
    return &Print2Args<Ts...>;
  }
  else if constexpr (count == 3)
  {
    return &Print3Args<Ts...>;
  }
  else if constexpr (count == 4)
  {
    return &Print4Args<Ts...>;
  }
  else if constexpr (count == 5)
  {
    return &Print5Args<Ts...>;
  }
  else
  {
    return &Print6Args<Ts...>;
  }
}

template <typename T>
void TraceEntry::FeedArgument(TraceDetails::BodyFormatter& formatter, unsigned long& offset,
                              unsigned long index, bool& reading) const
{
  if (reading)
  {
    T value{};
    if (UnbufferArg<T>(offset, value, index))
    {
      TraceDetails::PrintArgument<T> argument(value, myHeader);
      TraceDetails::FeedValue(formatter, argument.Argument());
      return;
    }
    // The first argument that did not fit ends the reading: the later ones count as
    // dropped even if they would have fitted.
    reading = false;
  }
  formatter.FeedDropped();
}

template <typename... Ts>
void TraceEntry::PrintArgs(std::ostream& stream, TraceEntry const& entry)
{
  TraceDetails::BodyFormatter formatter(entry.FilteredFormatString());
  unsigned long offset = 0;
  unsigned long index = 0;
  bool reading = true;
  (entry.FeedArgument<Ts>(formatter, offset, index++, reading), ...);
  formatter.Write(stream, !reading);
}

template <typename T1>
void TraceEntry::Print1Args(std::ostream& stream, TraceEntry const& entry)
{
  PrintArgs<T1>(stream, entry);
}

template <typename T1, typename T2>
void TraceEntry::Print2Args(std::ostream& stream, TraceEntry const& entry)
{
  PrintArgs<T1, T2>(stream, entry);
}

template <typename T1, typename T2, typename T3>
void TraceEntry::Print3Args(std::ostream& stream, TraceEntry const& entry)
{
  PrintArgs<T1, T2, T3>(stream, entry);
}

template <typename T1, typename T2, typename T3, typename T4>
void TraceEntry::Print4Args(std::ostream& stream, TraceEntry const& entry)
{
  PrintArgs<T1, T2, T3, T4>(stream, entry);
}

template <typename T1, typename T2, typename T3, typename T4, typename T5>
void TraceEntry::Print5Args(std::ostream& stream, TraceEntry const& entry)
{
  PrintArgs<T1, T2, T3, T4, T5>(stream, entry);
}

template <typename T1, typename T2, typename T3, typename T4, typename T5, typename T6>
void TraceEntry::Print6Args(std::ostream& stream, TraceEntry const& entry)
{
  PrintArgs<T1, T2, T3, T4, T5, T6>(stream, entry);
}

}  // namespace VoSystem
