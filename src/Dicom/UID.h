// DICOM unique identifiers made under the organisation's root from the host, the process and
// a per-process microsecond counter, fitted to the DICOM limit of 64 characters.
#pragma once

#include <cstdint>
#include <string>

#include <boost/thread/mutex.hpp>

namespace VoDicom
{

// Only static members. A time-based UID reads
//   root.2.156.<host id>.<process id>.<seconds>.<microseconds>
// and a host-based one root.1.156.5.<host id>.
class UID
{
public:
  enum class Type : int
  {
    Host = 1,
    FrameOfReference = 2,
    Study = 3,
    Series = 4,
    Instance = 5
  };

  UID() = delete;

  // A new UID of the type; throws std::runtime_error "UID generation failed!" when the root
  // leaves no room for the time hash, or when the configured root is not a valid one.
  static std::string Create(Type type);

  // The text cut to 64 characters, without a period at the end.
  static std::string Fix(std::string const& uid);
  // At most 64 characters that end with "." and the whole suffix; what is cut is the end of
  // the part before the suffix.
  static std::string Fix(std::string const& uid, std::string const& suffix);

  // The next value of the process's time counter: seconds, ".", microseconds.
  static std::string TimeHash();
  static std::string HostID();
  static std::string ProcessID();
  static int PlatformID();

  // Keeps only the decimal digits; "0" when none is left.
  static void AssureNumericString(std::string& text);
  static void ErasePeriodAtEnd(std::string& text);
  static bool IsInvalidCharacter(char const& c);

  // The root in force: the option VoDicom.UIDRoot when it is given (read once, on the first
  // use after the command line is set up), otherwise ourVoHeader.
  static std::string Root();
  // A dotted decimal root without leading zeros, of at most MaximumRootLength characters.
  static bool IsValidRoot(std::string const& root);
  // A dotted decimal UID without leading zeros or empty components, of at most MaximumLength
  // characters.
  static bool IsValid(std::string const& uid);

  // The built-in root: the documentation arc of the private enterprise numbers, to be
  // replaced by the organisation's registered root through VoDicom.UIDRoot.
  static std::string const ourVoHeader;
  static std::string const ourImplementationID;
  static std::string const ourSeparator;
  static char const* const RootOptionKey;
  // Any longer root leaves no room for the time hash in 64 characters.
  static constexpr std::size_t MaximumRootLength = 45;
  // The longest UID.
  static constexpr std::size_t MaximumLength = 64;

private:
  static boost::mutex ourMutex;
};

// The counter behind UID::TimeHash: starts at a time (whole seconds and the microsecond
// remainder) and goes up by one microsecond per value.
class TimeCounter
{
public:
  TimeCounter(std::int64_t seconds, std::int64_t micros);

  // The current value ("seconds.micros", micros without padding), then one step on.
  std::string Next();

private:
  std::int64_t myLeft;
  std::int64_t myRight;
};

}  // namespace VoDicom
