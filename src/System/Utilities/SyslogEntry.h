// System-log entries: a coded event with typed arguments (or a ready message), sent once to
// the process's syslog sink. The only sink of the system writes into the trace "Syslog".
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "System/Trace/Trace.h"
#include "System/Utilities/Any.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/FormattedString.h"
#include "System/Utilities/SyslogValueKind.h"

namespace VoSystem
{

class SyslogInterface;

// Made, optionally sent once, dropped; the destructor never sends. The sink is the one
// bound when the entry was made. Used by one thread.
class SyslogEntry
{
public:
  // One typed argument: its kind number and a copy of the value, held with its own type.
  class Argument
  {
  public:
    // Kind Other, no value.
    Argument();
    Argument(std::string const& text);
    Argument(char const* text);
    template <class T, class = typename std::enable_if<std::is_arithmetic<T>::value>::type>
    Argument(T const& value)
        : myType(static_cast<std::int32_t>(ValueKindOf<T>::Kind)), myValue(value)
    {
    }
    Argument(Argument const& other);
    Argument& operator=(Argument const& other);
    ~Argument();

    // The value's text by its kind: characters as characters, numbers in the stream's
    // default form, text unchanged; empty for a kind outside the table. A value that does
    // not hold its kind's type throws AnyException.
    std::string AsString() const;

    std::int32_t Type() const { return myType; }
    Any const& Value() const { return myValue; }

    // "Type", then "Value". Compiled for the XML and binary archives in
    // SyslogSerialization.cpp.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

  private:
    std::int32_t myType;
    Any myValue;
  };

  SyslogEntry();
  SyslogEntry(CodeLocation const& location, unsigned int code);
  SyslogEntry(CodeLocation const& location, unsigned int code, FormattedString const& message);

  template <class A1>
  SyslogEntry(CodeLocation const& location, unsigned int code, A1 const& a1)
      : SyslogEntry(location, code)
  {
    myArguments.push_back(Argument(a1));
  }

  template <class A1, class A2>
  SyslogEntry(CodeLocation const& location, unsigned int code, A1 const& a1, A2 const& a2)
      : SyslogEntry(location, code)
  {
    myArguments.push_back(Argument(a1));
    myArguments.push_back(Argument(a2));
  }

  ~SyslogEntry();

  // "Code <code>. Operator advice code <advice>", then ". Message <text>" or, per argument,
  // ". Arg<i>: <text>".
  std::string ToString() const;

  // Sends once and marks the entry sent; a second call does nothing. A failing sink leaves
  // the entry unsent.
  void Send();
  // Sends when not yet sent, without marking.
  void Send() const;
  // Sends whatever the mark says.
  void Resend() const;

  CodeLocation const& Location() const { return myLocation; }
  std::uint32_t ErrorCode() const { return myErrorCode; }
  std::uint32_t OperatorAdviceCode() const { return myOperatorAdviceCode; }
  std::vector<Argument> const& Arguments() const { return myArguments; }
  bool UseFormattedString() const { return myUseFormattedString; }
  FormattedString const& Message() const { return myFormattedString; }
  bool Sent() const { return mySent; }
  boost::shared_ptr<SyslogInterface> const& Sink() const { return mySink; }

  // The fields in declaration order, without the sink. Compiled for the XML and binary
  // archives in SyslogSerialization.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  CodeLocation myLocation;
  std::uint32_t myErrorCode;
  std::uint32_t myOperatorAdviceCode;
  std::vector<Argument> myArguments;
  bool myUseFormattedString;
  FormattedString myFormattedString;
  bool mySent;
  boost::shared_ptr<SyslogInterface> mySink;
};

// The process-wide syslog sink. The built-in implementation delivers nothing: it traces
// what it would send into the shared trace "Syslog" (50 entries of 512 bytes). A delivering
// sink overrides DoSend and is bound with BindImplementation.
class SyslogInterface : private boost::noncopyable
{
public:
  SyslogInterface();
  virtual ~SyslogInterface();

  // The bound implementation; the built-in one is created on the first call when none is.
  static boost::shared_ptr<SyslogInterface> New();
  // Binds a sink for the entries made from now on; an empty pointer makes the next New()
  // create a new built-in sink.
  static void BindImplementation(boost::shared_ptr<SyslogInterface> const& implementation);
  static boost::mutex& BindLock();
  static boost::shared_ptr<Trace> const& SharedTrace();

  // Traces the entry's origin, delivers it through DoSend, traces its text.
  void Send(SyslogEntry const& entry);

protected:
  virtual void DoSend(SyslogEntry const& entry);

  boost::shared_ptr<Trace> trace;

private:
  static boost::shared_ptr<SyslogInterface> TheImplementation;
};

}  // namespace VoSystem

BOOST_CLASS_EXPORT_KEY2(VoSystem::SyslogEntry, "VoSystem::SyslogEntry")
BOOST_CLASS_EXPORT_KEY2(VoSystem::SyslogEntry::Argument, "VoSystem::SyslogEntry::Argument")
