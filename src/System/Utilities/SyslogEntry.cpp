// System-log entries and the built-in syslog sink.

#include "System/Utilities/SyslogEntry.h"

#include <atomic>
#include <sstream>

#include <boost/thread/locks.hpp>

#include "System/Threading/Singleton.h"

namespace VoSystem
{

namespace
{

// Writes the value held as T with a stream's default formatting (characters as themselves; a
// float as the double it widens to, texts as they stand).
template <class T>
std::string TextOf(Any const& value)
{
  // A fresh stream for each call, so formatting flags never carry over between arguments.
  std::ostringstream text;
  // Example: a signed char holding 65 prints as "A", while a short holding 65 prints as "65".
  text << value.As<T>();
  return text.str();
}

}  // namespace

// ---- SyslogEntry::Argument -----------------------------------------------------------------

SyslogEntry::Argument::Argument() : myType(static_cast<std::int32_t>(ValueKind::Other)), myValue()
{
}

// Kind String makes AsString read the value back through TextOf<std::string>.
SyslogEntry::Argument::Argument(std::string const& text)
    : myType(static_cast<std::int32_t>(ValueKind::String)), myValue(text)
{
}

// The characters are copied into a std::string, so the argument owns them and the held type
// matches kind String.
SyslogEntry::Argument::Argument(char const* text)
    : myType(static_cast<std::int32_t>(ValueKind::String)), myValue(std::string(text))
{
}

SyslogEntry::Argument::Argument(Argument const& other)
    : myType(other.myType), myValue(other.myValue)
{
}

SyslogEntry::Argument& SyslogEntry::Argument::operator=(Argument const& other)
{
  myType = other.myType;
  myValue = other.myValue;
  return *this;
}

SyslogEntry::Argument::~Argument() {}

std::string SyslogEntry::Argument::AsString() const
{
  // The stored number is cast back without a check; a number that is no row of the table matches
  // no case and ends at the empty string.
  switch (static_cast<ValueKind>(myType))
  {
// One case per table row, so a row added to VO_VALUE_KINDS gets its text form here with no edit.
#define VO_VALUE_KIND_TEXT(Type, Name, Number) \
  case ValueKind::Name:                        \
    return TextOf<Type>(myValue);
    VO_VALUE_KINDS(VO_VALUE_KIND_TEXT)
#undef VO_VALUE_KIND_TEXT
    case ValueKind::Other:
      break;
  }
  return std::string();
}

// ---- SyslogEntry ---------------------------------------------------------------------------

SyslogEntry::SyslogEntry()
    : myLocation(),
      myErrorCode(0),
      myOperatorAdviceCode(0),
      myUseFormattedString(false),
      mySent(false),
      mySink(SyslogInterface::New())
{
}

// Every constructor calls SyslogInterface::New, so the sink is fixed when the entry is made;
// binding another sink later does not redirect this entry. Advice code 0 and no formatted message
// make ToString list the arguments.
SyslogEntry::SyslogEntry(CodeLocation const& location, unsigned int code)
    : myLocation(location),
      myErrorCode(code),
      myOperatorAdviceCode(0),
      myUseFormattedString(false),
      mySent(false),
      mySink(SyslogInterface::New())
{
}

// With a formatted message, ToString prints the message and ignores any arguments.
SyslogEntry::SyslogEntry(CodeLocation const& location, unsigned int code,
                         FormattedString const& message)
    : myLocation(location),
      myErrorCode(code),
      myOperatorAdviceCode(0),
      myUseFormattedString(true),
      myFormattedString(message),
      mySent(false),
      mySink(SyslogInterface::New())
{
}

SyslogEntry::~SyslogEntry() {}

std::string SyslogEntry::ToString() const
{
  // Example: code 12, advice 0 and the arguments 3 and "x" give "Code 12. Operator advice code 0.
  // Arg0: 3. Arg1: x".
  std::ostringstream text;
  text << "Code " << myErrorCode << ". Operator advice code " << myOperatorAdviceCode;
  if (myUseFormattedString)
  {
    text << ". Message " << myFormattedString.Message();
  }
  else
  {
    for (std::size_t i = 0; i < myArguments.size(); ++i)
    {
      text << ". Arg" << i << ": " << myArguments[i].AsString();
    }
  }
  return text.str();
}

// mySent is set only after Resend returns, so an exception from the sink leaves the entry unsent
// and a later Send tries again.
void SyslogEntry::Send()
{
  if (!mySent)
  {
    Resend();
    mySent = true;
  }
}

// A const entry cannot be marked, so each call on it sends again until a non-const Send marks it.
void SyslogEntry::Send() const
{
  if (!mySent)
  {
    Resend();
  }
}

void SyslogEntry::Resend() const
{
  // Delivery goes to the sink captured at construction, not to the one bound now.
  mySink->Send(*this);
}

// ---- SyslogInterface -----------------------------------------------------------------------

boost::shared_ptr<SyslogInterface> SyslogInterface::TheImplementation;

// Every instance writes into the one shared "Syslog" trace.
SyslogInterface::SyslogInterface() : trace(SharedTrace()) {}

SyslogInterface::~SyslogInterface() {}

boost::shared_ptr<SyslogInterface> SyslogInterface::New()
{
  // The lock makes the check and the creation one step, so two first callers get the same sink.
  boost::mutex::scoped_lock lock(BindLock());
  if (!TheImplementation)
  {
    // Each entry holds its own shared pointer, so a sink that is later replaced stays alive while
    // any entry made with it exists.
    TheImplementation.reset(new SyslogInterface);
  }
  return TheImplementation;
}

void SyslogInterface::BindImplementation(boost::shared_ptr<SyslogInterface> const& implementation)
{
  boost::mutex::scoped_lock lock(BindLock());
  // Only the pointer is replaced; entries already made keep their sink.
  TheImplementation = implementation;
}

boost::mutex& SyslogInterface::BindLock()
{
  // A function-local static, built on first use, so callers from other static constructors find it
  // ready.
  static boost::mutex lock;
  return lock;
}

boost::shared_ptr<Trace> const& SyslogInterface::SharedTrace()
{
  static boost::shared_ptr<Trace> inst_handle;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  return CreateSingletonOnce(inst_handle, inst_hint,
                             [] { return boost::shared_ptr<Trace>(new Trace("Syslog", 50, 512)); });
}

void SyslogInterface::Send(SyslogEntry const& entry)
{
  CodeLocation const& origin = entry.Location();
  // The origin is traced before DoSend, so a throwing DoSend still leaves a record of where the
  // entry came from, but no "Sent" line.
  trace->Buffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "Sending SyslogEntry from %s:%u:%s.",
                        origin.FileName(), static_cast<unsigned int>(origin.LineNumber()),
                        origin.FunctionName());
  // DoSend is virtual and Send is not, so in a bound subclass the two trace lines always surround
  // the delivery.
  DoSend(entry);
  trace->Buffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "Sent SyslogEntry %s.",
                        entry.ToString());
}

void SyslogInterface::DoSend(SyslogEntry const& entry)
{
  // The built-in delivery writes only this trace line, so while no other sink is bound nothing
  // leaves the process.
  trace->Buffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "Simulated syslog message send: %s.",
                        entry.ToString());
}

}  // namespace VoSystem
