// How each kind of trace argument is packed into a trace entry and fed to the formatter.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>

#include <boost/filesystem/path.hpp>

namespace VoSystem
{

class StringHashKey;
class TraceEntryHeader;

namespace TraceDetails
{

// Holds the address of one argument while it is packed; owns nothing.
template <typename T>
class TraceArgument
{
public:
  explicit TraceArgument(T const& argument) : myArgument(argument) {}
  TraceArgument(TraceArgument const&) = delete;
  TraceArgument& operator=(TraceArgument const&) = delete;
  ~TraceArgument() {}

  void const* ArgumentAddress() const { return &myArgument; }
  T const& Argument() const { return myArgument; }

private:
  T const& myArgument;
};

// What a trace call does with an argument of type T: a text kind is packed as text and
// read back as `char const*`; any other type is a scalar whose object bytes are stored
// and read back as the same type (pointers other than text as `void const*`).
template <typename T, typename Enable = void>
struct ArgumentTraits
{
  static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value,
                "a trace argument must be a number, an enumeration, a pointer or a text");
  static constexpr bool IsText = false;
  using PrintType = T;
  using StoredType = T;
};

template <typename T>
struct ArgumentTraits<
    T*, typename std::enable_if<!std::is_same<typename std::remove_cv<T>::type, char>::value>::type>
{
  static constexpr bool IsText = false;
  using PrintType = void const*;
  using StoredType = void const*;
};

template <>
struct ArgumentTraits<char const*>
{
  static constexpr bool IsText = true;
  static constexpr bool ForceCopy = false;
  using PrintType = char const*;
  static char const* Text(char const* text) { return text; }
};

template <>
struct ArgumentTraits<char*>
{
  static constexpr bool IsText = true;
  static constexpr bool ForceCopy = false;
  using PrintType = char const*;
  static char const* Text(char const* text) { return text; }
};

template <std::size_t N>
struct ArgumentTraits<char[N]>
{
  static constexpr bool IsText = true;
  static constexpr bool ForceCopy = false;
  using PrintType = char const*;
  static char const* Text(char const (&text)[N]) { return text; }
};

template <>
struct ArgumentTraits<std::string>
{
  static constexpr bool IsText = true;
  static constexpr bool ForceCopy = true;
  using PrintType = char const*;
  static char const* Text(std::string const& text) { return text.c_str(); }
};

template <>
struct ArgumentTraits<boost::filesystem::path>
{
  static constexpr bool IsText = true;
  static constexpr bool ForceCopy = true;
  using PrintType = char const*;
  static char const* Text(boost::filesystem::path const& path) { return path.c_str(); }
};

// A key's name is copied: the key object may go before the entry is printed.
template <>
struct ArgumentTraits<StringHashKey>
{
  static constexpr bool IsText = true;
  static constexpr bool ForceCopy = true;
  using PrintType = char const*;
  template <typename Key>
  static char const* Text(Key const& key)
  {
    return key.Name().c_str();
  }
};

// Holds one argument read back from an entry while it is fed to the formatter.
template <typename T>
class PrintArgument
{
public:
  PrintArgument(T const& value, TraceEntryHeader const& header) : myValue(value), myHeader(header)
  {
  }
  T const& Argument() const { return myValue; }

private:
  T const& myValue;
  TraceEntryHeader const& myHeader;
};

// Texts are fed as a copy without newline, tab and carriage-return characters; a removal
// is reported into the "Error" buffer with the trace site of the printed entry.
template <>
class PrintArgument<char const*>
{
public:
  PrintArgument(char const* const& text, TraceEntryHeader const& header);
  std::string const& Argument() const { return myText; }

private:
  std::string myText;
  TraceEntryHeader const& myHeader;
};

template <>
class PrintArgument<char*> : public PrintArgument<char const*>
{
public:
  PrintArgument(char* const& text, TraceEntryHeader const& header)
      : PrintArgument<char const*>(text, header)
  {
  }
};

// One formatter per printed entry. Every type that a print routine can read back has a
// feed of its own here, so that the formatting library stays out of the trace headers.
class BodyFormatter
{
public:
  // Throws the formatting library's error for a malformed format.
  explicit BodyFormatter(std::string const& format);
  BodyFormatter(BodyFormatter const&) = delete;
  BodyFormatter& operator=(BodyFormatter const&) = delete;
  ~BodyFormatter();

  void Feed(std::string const& text);
  void Feed(bool value);
  void Feed(char value);
  void Feed(signed char value);
  void Feed(unsigned char value);
  void Feed(short value);
  void Feed(unsigned short value);
  void Feed(int value);
  void Feed(unsigned int value);
  void Feed(long value);
  void Feed(unsigned long value);
  void Feed(long long value);
  void Feed(unsigned long long value);
  void Feed(float value);
  void Feed(double value);
  void Feed(long double value);
  void Feed(void const* value);
  // "<dropped>" in the place of an argument that did not fit the entry.
  void FeedDropped();

  // Writes the formatted text, followed by the dropped-argument note when asked.
  void Write(std::ostream& stream, bool dropped);

private:
  struct Impl;
  std::unique_ptr<Impl> myImpl;
};

// Feeds a value as its print routine reads it: enumerations as their integer value.
template <typename T>
void FeedValue(BodyFormatter& formatter, T const& value)
{
  if constexpr (std::is_enum<T>::value)
  {
    formatter.Feed(+static_cast<typename std::underlying_type<T>::type>(value));
  }
  else
  {
    formatter.Feed(value);
  }
}

}  // namespace TraceDetails
}  // namespace VoSystem
