// Prognostic records and the built-in prognostic sink.

#include "System/Utilities/Prognostic.h"

#include <atomic>
#include <sstream>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>

#include "System/Threading/Singleton.h"

namespace VoSystem
{

namespace
{

// A value counts as holding T when As<T> succeeds without an AnyException.
template <class T>
bool Holds(Any const& value)
{
  try
  {
    value.As<T>();
    return true;
  }
  catch (AnyException const&)
  {
    return false;
  }
}

std::uint64_t SizeOf(Any const& value)
{
  // An empty value is counted as 4 too; for example values int 7, text "abc" and char 'x' give 4 +
  // 3 + 1 = 8.
  if (value.IsEmpty() || Holds<int>(value) || Holds<long>(value) || Holds<short>(value) ||
      Holds<unsigned int>(value) || Holds<unsigned long>(value) || Holds<float>(value))
  {
    return 4;
  }
  if (Holds<std::string>(value))
  {
    // The text's length in bytes, without a terminator.
    return value.As<std::string>().size();
  }
  if (Holds<char>(value))
  {
    return 1;
  }
  // Doubles, bools and any other held type add nothing.
  return 0;
}

}  // namespace

// ---- Prognostic ----------------------------------------------------------------------------

Prognostic::Prognostic()
    : myFirstTime(CurrentTime()),
      mySecondTime(CurrentTime()),
      mySent(false),
      mySink(PrognosticInterface::New()),
      myType(PrognosticType::Default)
{
}

// Each flag picks the current UTC time or the epoch for its stamp; the sink is taken from New
// here, so the record keeps the implementation bound at construction even if another is bound
// later.
Prognostic::Prognostic(std::string const& id, std::string const& name, std::string const& unit,
                       bool firstNow, bool secondNow)
    : myId(id),
      myName(name),
      myUnit(unit),
      myFirstTime(firstNow ? CurrentTime() : Epoch()),
      mySecondTime(secondNow ? CurrentTime() : Epoch()),
      mySent(false),
      mySink(PrognosticInterface::New()),
      myType(PrognosticType::Default)
{
}

Prognostic::Prognostic(std::string const& id, std::string const& name, std::string const& unit,
                       char const* value, bool firstNow, bool secondNow)
    : Prognostic(id, name, unit, firstNow, secondNow)
{
  // Stored as std::string, so the record owns a copy of the caller's text.
  myValues.push_back(Any(std::string(value)));
}

Prognostic::Prognostic(std::string const& id, std::string const& name, std::string const& unit,
                       char const* value1, char const* value2, bool firstNow, bool secondNow)
    : Prognostic(id, name, unit, firstNow, secondNow)
{
  myValues.push_back(Any(std::string(value1)));
  myValues.push_back(Any(std::string(value2)));
}

Prognostic::~Prognostic() {}

std::string const& Prognostic::ReconID()
{
  static std::string const id("reconID");
  return id;
}

std::string const& Prognostic::PrescanID()
{
  static std::string const id("prescnID");
  return id;
}

boost::posix_time::ptime Prognostic::Epoch()
{
  // Built from a date alone, so the time of day is midnight.
  return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1));
}

boost::posix_time::ptime Prognostic::CurrentTime()
{
  return boost::posix_time::microsec_clock::universal_time();
}

void Prognostic::SecondsFromEpoch(int& seconds, int& nanoseconds, boost::posix_time::ptime const& t)
{
  if (t.is_special())
  {
    seconds = 0;
    nanoseconds = 0;
    return;
  }
  // For example epoch plus 2.5 s gives total 2500000000, so seconds 2 and nanoseconds 500000000;
  // before the epoch both parts are negative.
  std::int64_t const total = (t - Epoch()).total_nanoseconds();
  seconds = static_cast<int>(total / 1000000000LL);
  nanoseconds = static_cast<int>(total % 1000000000LL);
}

std::string Prognostic::ToString() const
{
  std::ostringstream text;
  text << "ID: " << myId << " Name: " << myName << " Unit: " << myUnit << " Value: ";
  for (std::size_t i = 0; i < myValues.size(); ++i)
  {
    if (i != 0)
    {
      text << ",";
    }
    text << myValues[i].AsString();
  }
  return text.str();
}

std::uint64_t Prognostic::DataSize() const
{
  std::uint64_t size = 0;
  for (Any const& value : myValues)
  {
    size += SizeOf(value);
  }
  return size;
}

void Prognostic::Send() const
{
  // Being const it cannot set the mark, so each call delivers again until a non-const Send marks
  // the record.
  if (!mySent)
  {
    Resend();
  }
}

void Prognostic::Resend() const
{
  // Ignores the mark and delivers through the sink held since construction.
  mySink->Send(*this);
}

void Prognostic::Send(PrognosticType type)
{
  myType = type;
  // A plain typed send clears any tag left by a named send.
  myTag.clear();
  if (!mySent)
  {
    Resend();
    // Marked only after delivery returns, so a sink that throws leaves the record unsent and a
    // later send tries again.
    mySent = true;
  }
}

void Prognostic::Send(std::string const& name, unsigned int number, PrognosticType type)
{
  // For example name "scan" and number 3 give the tag "scan_3"; type and tag change even when the
  // record was already sent, only the delivery is skipped.
  myTag = name + "_" + std::to_string(number);
  myType = type;
  if (!mySent)
  {
    Resend();
    mySent = true;
  }
}

// ---- PrognosticInterface -------------------------------------------------------------------

boost::shared_ptr<PrognosticInterface> PrognosticInterface::TheImplementation;

// Every sink instance shares the one trace from SharedTrace.
PrognosticInterface::PrognosticInterface() : trace(SharedTrace()) {}

PrognosticInterface::~PrognosticInterface() {}

boost::shared_ptr<PrognosticInterface> PrognosticInterface::New()
{
  boost::mutex::scoped_lock lock(BindLock());
  // The built-in sink is made lazily under BindLock; once an implementation is bound, New returns
  // that one instead.
  if (!TheImplementation)
  {
    TheImplementation.reset(new PrognosticInterface);
  }
  return TheImplementation;
}

void PrognosticInterface::BindImplementation(
    boost::shared_ptr<PrognosticInterface> const& implementation)
{
  boost::mutex::scoped_lock lock(BindLock());
  // Binding a null pointer makes the next New create a new built-in sink; records made earlier
  // keep their old sink.
  TheImplementation = implementation;
}

boost::mutex& PrognosticInterface::BindLock()
{
  // A function static, built on first use, so it exists even for callers running during static
  // initialization.
  static boost::mutex lock;
  return lock;
}

boost::shared_ptr<Trace> const& PrognosticInterface::SharedTrace()
{
  static boost::shared_ptr<Trace> inst_handle;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  return CreateSingletonOnce(
      inst_handle, inst_hint,
      [] { return boost::shared_ptr<Trace>(new Trace("PrognosticLog", 50, 512)); });
}

void PrognosticInterface::Send(Prognostic const& record)
{
  // The trace line is written for every sink, a delivering one too, before DoSend runs.
  trace->Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Sent Prognostic entry : %s",
                        record.ToString());
  DoSend(record);
}

void PrognosticInterface::DoSend(Prognostic const& record)
{
  // The built-in delivery only writes a second trace line.
  trace->Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Simulated Prognostic entry sent :  %s",
                        record.ToString());
}

}  // namespace VoSystem
