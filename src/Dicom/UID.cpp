/*
 * Makes DICOM UIDs of the form root.1.implementation.platform.host for the host type and
 * root.2.implementation.host.process.seconds.micros for every other type. It also checks UIDs and
 * roots for the dotted decimal form. The root is the VoDicom.UIDRoot option, read and cached on
 * the first call that finds the option store ready, or the built-in root when the option is
 * absent. The trailing time part comes from one counter, started from the clock and advanced under
 * a lock on each call. Fix cuts results to 64 characters while keeping that part whole.
 */
#include "Dicom/UID.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "System/Threading/ProcessPriority.h"
#include "System/Utilities/ProgramOptions.h"

namespace VoDicom
{

// The built-in root, used when the option is absent or the option store is not ready yet.
std::string const UID::ourVoHeader = "1.3.6.1.4.1.32473";
std::string const UID::ourImplementationID = "156";
std::string const UID::ourSeparator = ".";
char const* const UID::RootOptionKey = "VoDicom.UIDRoot";
boost::mutex UID::ourMutex;

namespace
{

std::string const GenerationFailed = "UID generation failed!";

// The configured root, once it has been read; guarded by its own mutex, which is never held
// while another lock of this file is taken.
std::mutex rootMutex;
boost::optional<std::string> resolvedRoot;

TimeCounter StartCounter()
{
  boost::posix_time::ptime const epoch =
      boost::posix_time::time_from_string("1970-01-01 00:00:00.000");
  boost::posix_time::ptime const now = boost::posix_time::microsec_clock::local_time();
  boost::posix_time::time_duration const diff = now - epoch;
  std::int64_t const microSeconds = diff.total_microseconds();
  // Microseconds since the epoch by the local clock, split into whole seconds and the remaining 0
  // to 999999 microseconds.
  return TimeCounter(microSeconds / 1000000, microSeconds % 1000000);
}

}  // namespace

TimeCounter::TimeCounter(std::int64_t seconds, std::int64_t micros)
    : myLeft(seconds), myRight(micros)
{
}

std::string TimeCounter::Next()
{
  std::ostringstream text;
  text << myLeft << UID::ourSeparator << myRight;
  // Returns the pair as it stood, then advances it and carries into the seconds: (42, 999999)
  // returns "42.999999" and leaves (43, 0).
  if (++myRight > 999999)
  {
    myRight = 0;
    ++myLeft;
  }
  return text.str();
}

std::string UID::Create(Type type)
{
  std::string const root = Root();
  std::ostringstream text;
  if (type == Type::Host)
  {
    text << root << ourSeparator << 1 << ourSeparator << ourImplementationID << ourSeparator
         << PlatformID() << ourSeparator << HostID();
    return Fix(text.str());
  }
  text << root << ourSeparator << 2 << ourSeparator << ourImplementationID << ourSeparator
       << HostID() << ourSeparator << ProcessID() << ourSeparator;
  std::string const hash = TimeHash();
  text << hash;
  // Past 64 characters the hash is kept whole at the end. With hash "42.5" the tail ".42.5" has 5
  // characters, so the head is cut to 59.
  return Fix(text.str(), hash);
}

std::string UID::Fix(std::string const& uid)
{
  std::string result = uid.substr(0, 64);
  ErasePeriodAtEnd(result);
  return result;
}

std::string UID::Fix(std::string const& uid, std::string const& suffix)
{
  if (uid.size() <= 64)
  {
    return uid;
  }
  std::string const tail = ourSeparator + suffix;
  // Throws when the root and the tail alone would already reach 64 characters.
  if (Root().size() + tail.size() >= 64)
  {
    throw std::runtime_error(GenerationFailed);
  }
  std::string head = uid.substr(0, 64 - tail.size());
  // A cut that ends on a period would leave two periods in a row once the tail is appended.
  ErasePeriodAtEnd(head);
  return head + tail;
}

std::string UID::TimeHash()
{
  boost::mutex::scoped_lock lock(ourMutex);
  // Made on the first call, under the lock: the local time of that call to the microsecond.
  static TimeCounter counter = StartCounter();
  return counter.Next();
}

std::string UID::HostID()
{
  // gethostid can return a negative value, and AssureNumericString drops the sign, so -123 becomes
  // "123".
  std::string text = std::to_string(gethostid());
  AssureNumericString(text);
  return text;
}

std::string UID::ProcessID()
{
  std::string text = std::to_string(VoSystem::ProcessPriority::MyProcessID());
  AssureNumericString(text);
  return text;
}

int UID::PlatformID()
{
  return 5;
}

void UID::AssureNumericString(std::string& text)
{
  text.erase(std::remove_if(text.begin(), text.end(), &UID::IsInvalidCharacter), text.end());
  if (text.empty())
  {
    // An empty result means there were no digits at all, and "0" keeps the component non-empty.
    text = "0";
  }
}

void UID::ErasePeriodAtEnd(std::string& text)
{
  if (!text.empty() && text.back() == '.')
  {
    text.pop_back();
  }
}

bool UID::IsInvalidCharacter(char const& c)
{
  return c < '0' || c > '9';
}

bool UID::IsValidRoot(std::string const& root)
{
  return root.size() <= MaximumRootLength && IsValid(root);
}

bool UID::IsValid(std::string const& uid)
{
  if (uid.empty() || uid.size() > MaximumLength)
  {
    return false;
  }
  std::size_t start = 0;
  for (;;)
  {
    std::size_t const dot = uid.find('.', start);
    std::string const component =
        uid.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    bool const digits = !component.empty() &&
                        std::none_of(component.begin(), component.end(), &UID::IsInvalidCharacter);
    // Each component must be all digits with no leading zero: "1.0.3" passes, while "1.02", "1..2"
    // and "1." fail.
    if (!digits || (component.size() > 1 && component[0] == '0'))
    {
      return false;
    }
    if (dot == std::string::npos)
    {
      return true;
    }
    start = dot + 1;
  }
}

std::string UID::Root()
{
  std::lock_guard<std::mutex> lock(rootMutex);
  if (resolvedRoot)
  {
    return *resolvedRoot;
  }
  VoSystem::ProgramOptions const options;
  if (!options.Ready())
  {
    // Too early for options: the built-in root, and the option is read on a later call.
    return ourVoHeader;
  }
  namespace po = boost::program_options;
  po::options_description group("DICOM UID options");
  group.add_options()(RootOptionKey, po::value<std::string>(),
                      "The organisation's registered UID root for every UID the program makes.");
  options.AddOptions(group);
  boost::optional<std::string> const configured = options.Get<std::string>(RootOptionKey);
  std::string const root = configured ? *configured : ourVoHeader;
  // The built-in root is checked too. On failure nothing is cached, so each later call reads and
  // checks the option again.
  if (!IsValidRoot(root))
  {
    throw std::runtime_error(GenerationFailed + " The option " + RootOptionKey + " holds '" + root +
                             "', which is not a dotted decimal UID root of at most " +
                             std::to_string(MaximumRootLength) + " characters.");
  }
  resolvedRoot = root;
  return root;
}

}  // namespace VoDicom
