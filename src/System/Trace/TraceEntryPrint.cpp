// Turning a stored trace entry into one line of text.
#include <exception>
#include <iostream>
#include <string>

#include <boost/format.hpp>

#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceEntry.h"

namespace VoSystem
{

namespace
{

// Cast so the value matches the "%u" conversion used in the error messages below.
unsigned int PrintedLineOf(CodeLocation const& location)
{
  return static_cast<unsigned int>(location.LineNumber());
}

// Streaming a null char pointer is undefined behaviour, so a null is replaced by an empty text.
char const* TextOrEmpty(char const* text)
{
  return text != nullptr ? text : "";
}

}  // namespace

// An invalid entry writes nothing and returns false. PrintHeader always returns true, so the
// result is that of the body.
bool TraceEntry::Print(std::ostream& stream)
{
  if (!Valid())
  {
    return false;
  }
  PrintHeader(stream);
  return PrintBody(stream);
}

bool TraceEntry::PrintHeader(std::ostream& stream) const
{
  // Standard output and ConsoleLine streams, which TracePrinter::PrintOne prints into, get the
  // console set. Any other stream gets the stream set.
  bool const console =
      &stream == &std::cout || dynamic_cast<ConsoleLine const*>(&stream) != nullptr;
  TraceEntryFilters const& filters =
      console ? myCommon->ConsoleFilters() : myCommon->StreamFilters();
  // With the header off, the base string and body are still written. With it on the result looks
  // like "Name(sub)|fields| base body".
  if (filters.ShowHeader)
  {
    stream << TextOrEmpty(myCommon->Name());
    if (mySubName != nullptr)
    {
      stream << '(' << mySubName << ')';
    }
    stream << '|';
    myHeader.Print(stream, filters);
    stream << ' ';
  }
  if (myBaseString != nullptr)
  {
    stream << myBaseString << ' ';
  }
  return true;
}

bool TraceEntry::PrintBody(std::ostream& stream) const
{
  // A null print routine marks an entry without arguments, which prints only its filtered format
  // string.
  try
  {
    (myPrintRoutine != nullptr ? myPrintRoutine : &TraceEntry::Print0Args)(stream, *this);
    return true;
  }
  catch (std::exception const& error)
  {
    // The formatted body is never partly written, because BodyFormatter::Write builds the whole
    // text before streaming it. The raw format string then stands in for it, and two entries in
    // the error buffer name the trace site and the exception text.
    stream << "(Bad Format) " << FilteredFormatString();
    CodeLocation const site = myHeader.Location();
    boost::shared_ptr<TraceBuffer> const errorBuffer = TraceBuffer::ErrorBuffer();
    errorBuffer->Trace(TraceLevel::Error, VO_CODE_LOCATION,
                       "Failed to print trace made from %s:%u|%s (%s) ... ", site.FileName(),
                       PrintedLineOf(site), site.FunctionName(), TextOrEmpty(myFormat));
    errorBuffer->Trace(TraceLevel::Error, VO_CODE_LOCATION, " ... due to: %s", error.what());
    return false;
  }
}

// Returns a copy of the format string without '\n', '\t' and '\r', so one entry stays on one line.
// An entry in the error buffer reports when anything was removed.
std::string TraceEntry::FilteredFormatString() const
{
  std::string filtered;
  if (TraceDetails::TraceUtils::FilterString(std::string(TextOrEmpty(myFormat)), filtered))
  {
    CodeLocation const site = myHeader.Location();
    TraceBuffer::ErrorBuffer()->Trace(
        TraceLevel::Error, VO_CODE_LOCATION,
        "Trace made from %s:%u|%s had escape characters (\\n\\t\\r) filtered from the format "
        "string.",
        site.FileName(), PrintedLineOf(site), site.FunctionName());
  }
  return filtered;
}

void TraceEntry::Print0Args(std::ostream& stream, TraceEntry const& entry)
{
  stream << entry.FilteredFormatString();
}

namespace TraceDetails
{

// A null text is stored as "(null)". Escape characters are stripped from the stored text, not from
// the caller's string.
PrintArgument<char const*>::PrintArgument(char const* const& text, TraceEntryHeader const& header)
    : myText(text != nullptr ? text : "(null)"), myHeader(header)
{
  if (TraceUtils::FilterString(myText))
  {
    CodeLocation const site = myHeader.Location();
    TraceBuffer::ErrorBuffer()->Trace(
        TraceLevel::Error, VO_CODE_LOCATION,
        "Trace made from %s:%u|%s had escape characters (\\n\\t\\r) filtered from one of the "
        "arguments.",
        site.FileName(), PrintedLineOf(site), site.FunctionName());
  }
}

// Holds the boost::format that each Feed call supplies with the next argument, in call order.
struct BodyFormatter::Impl
{
  explicit Impl(std::string const& format) : Format(format) {}
  boost::format Format;
};

BodyFormatter::BodyFormatter(std::string const& format) : myImpl(new Impl(format)) {}

BodyFormatter::~BodyFormatter() {}

// boost::format fills placeholders left to right. By default it throws when given more arguments
// than the format has, and that exception reaches PrintBody's handler.
void BodyFormatter::Feed(std::string const& text)
{
  myImpl->Format % text;
}
void BodyFormatter::Feed(bool value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(char value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(signed char value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(unsigned char value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(short value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(unsigned short value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(int value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(unsigned int value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(long value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(unsigned long value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(long long value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(unsigned long long value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(float value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(double value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(long double value)
{
  myImpl->Format % value;
}
void BodyFormatter::Feed(void const* value)
{
  myImpl->Format % value;
}

// Fills the next placeholder with TraceEntry::dArg, so a dropped argument still uses up its slot
// and later arguments stay in place.
void BodyFormatter::FeedDropped()
{
  myImpl->Format % TraceEntry::dArg;
}

void BodyFormatter::Write(std::ostream& stream, bool dropped)
{
  // str() raises for missing arguments before anything is written.
  std::string const text = myImpl->Format.str();
  stream << text;
  // The notice is written after the formatted text, never in its place.
  if (dropped)
  {
    stream << TraceEntry::droppedArgumentMessage;
  }
}

}  // namespace TraceDetails
}  // namespace VoSystem
