/*
 * Builds the invalid-parameter exception in four forms, one per value kind. Each form puts a
 * formatted message entry naming the parameter and its value into the exception base. It then
 * sends a system-log record with a fixed code for that kind. The record goes out from the
 * constructor, so it is sent even when the exception is later caught or never thrown.
 */
#include "Control/InvalidParamException.h"

#include <boost/make_shared.hpp>

#include "System/Exceptions/ExceptionTraceEntryBaseT.h"
#include "System/Utilities/SyslogEntry.h"

namespace VoRecon
{
namespace Control
{

namespace
{

// This is the message entry type; its error string comes from the struct declared in the header.
typedef VoSystem::ExceptionTraceEntryBaseT<InvalidParamExceptionErrorString> Entry;

// The record is sent whether or not the exception is caught later.
template <class T>
void SendSyslog(VoSystem::CodeLocation const& location, unsigned int code, std::string const& name,
                T const& value)
{
  VoSystem::SyslogEntry const entry(location, code, name, value);
  entry.Send();
}

}  // namespace

// The short is widened to int for the %d format, while the log record gets the short as given.
InvalidParamException::InvalidParamException(VoSystem::CodeLocation const& location,
                                             std::string const& name, short value)
    : VoSystem::ExceptionBase(
          location, InvalidParamExceptionErrorString::Name,
          boost::make_shared<Entry>("Invalid short value for: %s, Value was: %d", name,
                                    static_cast<int>(value)),
          true)
{
  // The record carries this constructor's own location. The thrower's location goes only into the
  // exception.
  SendSyslog(VO_CODE_LOCATION, 2227938, name, value);
}

InvalidParamException::InvalidParamException(VoSystem::CodeLocation const& location,
                                             std::string const& name, int value)
    : VoSystem::ExceptionBase(
          location, InvalidParamExceptionErrorString::Name,
          boost::make_shared<Entry>("Invalid int value for: %s, Value was: %d", name, value), true)
{
  SendSyslog(VO_CODE_LOCATION, 2227919, name, value);
}

InvalidParamException::InvalidParamException(VoSystem::CodeLocation const& location,
                                             std::string const& name, float value)
    : VoSystem::ExceptionBase(
          location, InvalidParamExceptionErrorString::Name,
          boost::make_shared<Entry>("Invalid float value for: %s, Value was: %f", name, value),
          true)
{
  SendSyslog(VO_CODE_LOCATION, 2227920, name, value);
}

// This form serves values that are not a plain number: the description follows the name in place
// of a value.
InvalidParamException::InvalidParamException(VoSystem::CodeLocation const& location,
                                             std::string const& name,
                                             std::string const& description)
    : VoSystem::ExceptionBase(
          location, InvalidParamExceptionErrorString::Name,
          boost::make_shared<Entry>("Invalid value for: %s, %s", name, description), true)
{
  SendSyslog(VO_CODE_LOCATION, 2228304, name, description);
}

InvalidParamException::~InvalidParamException() = default;

}  // namespace Control
}  // namespace VoRecon
