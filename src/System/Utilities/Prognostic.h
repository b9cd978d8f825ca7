// Prognostic records: named, typed measurements for service monitoring, sent once to the
// process's prognostic sink. The only sink of the system writes into the trace
// "PrognosticLog". Records are not archived.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "System/Trace/Trace.h"
#include "System/Utilities/Any.h"

namespace VoSystem
{

class PrognosticInterface;

// An identifier, a name, a unit, the values and two time stamps (the UTC time of
// construction, or the epoch, by the constructor's flags), with the type and tag that a
// typed send sets for a delivering sink. Used by one thread.
class Prognostic
{
public:
  enum class PrognosticType : std::int32_t
  {
    Default = 2336,
    ScanInfo = 9219
  };

  // No values; both stamps at the current UTC time.
  Prognostic();
  Prognostic(std::string const& id, std::string const& name, std::string const& unit,
             char const* value, bool firstNow, bool secondNow);
  Prognostic(std::string const& id, std::string const& name, std::string const& unit,
             char const* value1, char const* value2, bool firstNow, bool secondNow);

  template <class T>
  Prognostic(std::string const& id, std::string const& name, std::string const& unit,
             T const& value, bool firstNow, bool secondNow)
      : Prognostic(id, name, unit, firstNow, secondNow)
  {
    if constexpr (std::is_array<T>::value)
    {
      myValues.push_back(Any(std::string(value)));
    }
    else
    {
      myValues.push_back(Any(value));
    }
  }

  ~Prognostic();

  static std::string const& ReconID();
  static std::string const& PrescanID();
  // 1970-01-01 00:00:00.
  static boost::posix_time::ptime Epoch();
  // The current UTC time with microsecond precision.
  static boost::posix_time::ptime CurrentTime();
  // Whole seconds and the remaining nanoseconds since the epoch, truncated toward zero;
  // a time that is not an ordinary date (not-a-date-time, infinities) gives 0 and 0.
  static void SecondsFromEpoch(int& seconds, int& nanoseconds, boost::posix_time::ptime const& t);

  // "ID: <id> Name: <name> Unit: <unit> Value: " and the values' texts joined by ",".
  std::string ToString() const;
  // 4 per number of the types int, long, short, unsigned int, unsigned long and float (and
  // per empty value), the length of a text, 1 for a char, 0 for anything else.
  std::uint64_t DataSize() const;

  // Sends when not yet sent, without marking.
  void Send() const;
  // Sends whatever the mark says.
  void Resend() const;
  // Sets the type (and clears the tag), then sends once and marks the record sent.
  void Send(PrognosticType type);
  // Sets the tag to name + "_" + number and the type, then sends once and marks.
  void Send(std::string const& name, unsigned int number, PrognosticType type);

  std::string const& Id() const { return myId; }
  std::string const& Name() const { return myName; }
  std::string const& Unit() const { return myUnit; }
  std::vector<Any> const& Values() const { return myValues; }
  boost::posix_time::ptime const& FirstTime() const { return myFirstTime; }
  boost::posix_time::ptime const& SecondTime() const { return mySecondTime; }
  bool Sent() const { return mySent; }
  boost::shared_ptr<PrognosticInterface> const& Sink() const { return mySink; }
  PrognosticType Type() const { return myType; }
  std::string const& Tag() const { return myTag; }

private:
  // Everything but the values.
  Prognostic(std::string const& id, std::string const& name, std::string const& unit, bool firstNow,
             bool secondNow);

  std::string myId;
  std::string myName;
  std::string myUnit;
  std::vector<Any> myValues;
  boost::posix_time::ptime myFirstTime;
  boost::posix_time::ptime mySecondTime;
  bool mySent;
  boost::shared_ptr<PrognosticInterface> mySink;
  PrognosticType myType;
  std::string myTag;
};

// The process-wide prognostic sink. The built-in implementation delivers nothing: it traces
// the record's text into the shared trace "PrognosticLog" (50 entries of 512 bytes). A
// delivering sink overrides DoSend and is bound with BindImplementation.
class PrognosticInterface : private boost::noncopyable
{
public:
  PrognosticInterface();
  virtual ~PrognosticInterface();

  static boost::shared_ptr<PrognosticInterface> New();
  static void BindImplementation(boost::shared_ptr<PrognosticInterface> const& implementation);
  static boost::mutex& BindLock();
  static boost::shared_ptr<Trace> const& SharedTrace();

  // Traces the record's text, then delivers it through DoSend.
  void Send(Prognostic const& record);

protected:
  virtual void DoSend(Prognostic const& record);

  boost::shared_ptr<Trace> trace;

private:
  static boost::shared_ptr<PrognosticInterface> TheImplementation;
};

}  // namespace VoSystem
